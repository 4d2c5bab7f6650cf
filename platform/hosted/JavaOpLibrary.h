// The hosted-operator support library and its raw-buffer entry.
//
// open() takes the library's file name as the operators give it ("libtorrix-stdtk-javaop.so")
// and resolves it among the libraries built into this process; it never loads a file, so no
// working directory or environment variable can choose code. An unknown name fails with
// FLQRuntimeJavaOperatorException carrying QDVMR5157E with the name.
#pragma once

#include <string>

#include "platform/hosted/JNIBridgeInvoker.h"
#include "platform/hosted/NativeByteBuffer.h"

namespace FLQ::JNI {

using ProcessTupleEntry = void (*)(JNIBridgeInvoker& invoker, Bridge& bridge,
                                   const NativeByteBuffer& buffer, uint32 port);

// Hands a serialised record to the bridge's object (its processRaw).
void callProcessTupleWithNativeByteBuffer(JNIBridgeInvoker& invoker, Bridge& bridge,
                                          const NativeByteBuffer& buffer, uint32 port);

class JavaOpLibrary {
 public:
  static constexpr const char* kLibraryName = "libtorrix-stdtk-javaop.so";
  static const JavaOpLibrary& open(const std::string& name);
  // The entry called `symbol`, or nullptr.
  ProcessTupleEntry lookup(const std::string& symbol) const;

 private:
  JavaOpLibrary() = default;
};

}  // namespace FLQ::JNI
