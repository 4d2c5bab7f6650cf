// Drives the hosted object of an operator. newBridge resolves the set-up's `className` to its
// native implementation (HostedClassRegistry); an unknown class fails with
// FLQRuntimeJavaOperatorException naming the operator and the class. The other calls pass
// straight through to the object, on the caller's thread.
#pragma once

#include <memory>

#include "platform/hosted/HostedObject.h"
#include "platform/hosted/JVMControl.h"

namespace FLQ::JNI {

// The handle of one hosted object.
class Bridge {
 public:
  explicit Bridge(std::unique_ptr<HostedObject> object) : object_(std::move(object)) {}
  HostedObject& object() const { return *object_; }

 private:
  std::unique_ptr<HostedObject> object_;
};

class JNIBridgeInvoker {
 public:
  std::unique_ptr<Bridge> newBridge(JNIEnv* env, Operator& op, const OpSetup& setup, uint8 flag,
                                    int reserved);
  void construct(Bridge& b) { b.object().construct(); }
  void allPortsReady(Bridge& b) { b.object().allPortsReady(); }
  void processTuple(Bridge& b, const Tuple& t, uint32 port) { b.object().processTuple(t, port); }
  void processPunctuation(Bridge& b, Punctuation p, uint32 port) {
    b.object().processPunctuation(p, port);
  }
  void complete(Bridge& b) { b.object().complete(); }
  void shutdown(Bridge& b) { b.object().shutdown(); }
  void destruct(std::unique_ptr<Bridge>& b) { b.reset(); }
};

}  // namespace FLQ::JNI
