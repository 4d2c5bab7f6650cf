// The contract of a hosted operator class: what the bridge drives in place of a Java operator
// object. A native implementation is registered under the Java class name that operators give
// as `className` (LUMO_REGISTER_HOSTED_CLASS) and is created from the operator and its set-up.
//
// Threads: construct and the destructor run on the constructing thread; processTuple, processRaw
// and processPunctuation on the runtime's delivery threads (concurrently when the operator is
// multi-threaded on inputs); complete on the operator's one thread; shutdown after that thread
// has ended.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/hosted/NativeByteBuffer.h"
#include "platform/hosted/OpSetup.h"
#include "platform/runtime/Operator.h"

namespace FLQ::JNI {

class HostedObject {
 public:
  virtual ~HostedObject() = default;
  virtual void construct() {}
  virtual void allPortsReady() {}
  virtual void processTuple(const Tuple& tuple, uint32 port) = 0;
  virtual void processRaw(const NativeByteBuffer& buffer, uint32 port) = 0;
  virtual void processPunctuation(Punctuation punct, uint32 port) = 0;
  virtual void complete() {}
  virtual void shutdown() {}
};

// Native implementations by Java class name.
class HostedClassRegistry {
 public:
  using Factory = std::function<std::unique_ptr<HostedObject>(Operator&, const OpSetup&)>;
  static HostedClassRegistry& instance();
  void add(const std::string& class_name, Factory factory);
  const Factory* find(const std::string& class_name) const;

 private:
  std::map<std::string, Factory> classes_;
};

}  // namespace FLQ::JNI

#define LUMO_HOSTED_CONCAT_INNER(a, b) a##b
#define LUMO_HOSTED_CONCAT(a, b) LUMO_HOSTED_CONCAT_INNER(a, b)
// Registers native class `Impl` (constructor (Operator&, const OpSetup&)) under `ClassName`.
#define LUMO_REGISTER_HOSTED_CLASS(ClassName, Impl)                                         \
  static const bool LUMO_HOSTED_CONCAT(lumo_hosted_class_, __LINE__) = [] {                 \
    ::FLQ::JNI::HostedClassRegistry::instance().add(                                        \
        ClassName,                                                                          \
        [](::FLQ::Operator& op,                                                             \
           const ::FLQ::JNI::OpSetup& setup) -> std::unique_ptr<::FLQ::JNI::HostedObject> { \
          return std::make_unique<Impl>(op, setup);                                         \
        });                                                                                 \
    return true;                                                                            \
  }()
