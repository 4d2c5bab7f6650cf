// The bridge calls: JVMControl, OpSetupInvoker, JNIBridgeInvoker, the support library.
#include <cstdlib>

#include "platform/hosted/JNIBridgeInvoker.h"
#include "platform/hosted/JVMControl.h"
#include "platform/hosted/JavaOpLibrary.h"
#include "platform/hosted/OpSetupInvoker.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/RuntimeMessages.h"

namespace FLQ::JNI {
namespace {
// Each thread has its own attachment record. attach and detach only flip its flag, and the pointer
// attach returns refers to the calling thread's record.
thread_local JNIEnv t_env;
}  // namespace

// The function-local static is built once, even with concurrent first calls. The mutex then orders
// the check of started_, so exactly one caller sees flag 1 and records its directory and options.
// Later callers get flag 0, and their arguments are dropped.
JVMControl* JVMControl::getJVM(const std::string& toolkit_directory,
                               const std::vector<std::string>& options, uint8& flag) {
  static JVMControl control;
  std::lock_guard lock(control.mutex_);
  flag = control.started_ ? 0 : 1;
  if (!control.started_) {
    control.started_ = true;
    control.toolkit_directory_ = toolkit_directory;
    control.options_ = options;
  }
  return &control;
}

JNIEnv* JVMControl::attach() {
  t_env.attached = true;
  return &t_env;
}

void JVMControl::detach() { t_env.attached = false; }

// One invoker of each kind serves every operator in the process.
OpSetupInvoker& JVMControl::getOpSetupInvoker() {
  static OpSetupInvoker invoker;
  return invoker;
}

JNIBridgeInvoker& JVMControl::getBridgeInvoker() {
  static JNIBridgeInvoker invoker;
  return invoker;
}

std::string JVMControl::toolkitDirectory() const {
  std::lock_guard lock(mutex_);
  return toolkit_directory_;
}

std::vector<std::string> JVMControl::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

// With the variable unset, the result is the default install directory followed by the toolkit
// suffix. With it set to /x, it is /x followed by the suffix.
std::string JVMControl::toolkitDirectoryFromEnvironment() {
  const char* install = std::getenv("TORRIX_INSTALL");
  return std::string(install != nullptr ? install : kDefaultInstallDirectory) + kToolkitSuffix;
}

std::unique_ptr<OpSetup> OpSetupInvoker::newSetup(JNIEnv*, Operator& op) {
  return std::make_unique<OpSetup>(op);
}

void OpSetupInvoker::setParameter(JNIEnv*, OpSetup& setup, const std::string& name,
                                  const std::string& value) {
  setup.set(name, value);
}

void OpSetupInvoker::setParameter(JNIEnv*, OpSetup& setup, const std::string& name, bool value) {
  setup.set(name, value);
}

void OpSetupInvoker::setParameter(JNIEnv*, OpSetup& setup, const std::string& name, int32 value) {
  setup.set(name, value);
}

HostedClassRegistry& HostedClassRegistry::instance() {
  static HostedClassRegistry registry;
  return registry;
}

// Registering a name a second time replaces the earlier factory.
void HostedClassRegistry::add(const std::string& class_name, Factory factory) {
  classes_[class_name] = std::move(factory);
}

// The returned pointer addresses the map's node, which stays in place when other classes are added
// later.
const HostedClassRegistry::Factory* HostedClassRegistry::find(const std::string& class_name) const {
  auto it = classes_.find(class_name);
  return it == classes_.end() ? nullptr : &it->second;
}

// The set-up's first string className entry chooses the factory. With no such entry the empty name
// is looked up, and a miss throws naming the class and the operator.
std::unique_ptr<Bridge> JNIBridgeInvoker::newBridge(JNIEnv*, Operator& op, const OpSetup& setup,
                                                    uint8, int) {
  const std::string class_name = setup.get<std::string>("className").value_or("");
  const HostedClassRegistry::Factory* factory = HostedClassRegistry::instance().find(class_name);
  if (factory == nullptr) {
    throw FLQRuntimeJavaOperatorException(
        runtimeMessage("QDVMR5157E", {"no hosted class " + class_name}), op.getName());
  }
  return std::make_unique<Bridge>((*factory)(op, setup));
}

void callProcessTupleWithNativeByteBuffer(JNIBridgeInvoker&, Bridge& bridge,
                                          const NativeByteBuffer& buffer, uint32 port) {
  bridge.object().processRaw(buffer, port);
}

// Only the built-in library name is accepted; any other name throws before a library is handed
// out.
const JavaOpLibrary& JavaOpLibrary::open(const std::string& name) {
  static const JavaOpLibrary library;
  if (name != kLibraryName) {
    throw FLQRuntimeJavaOperatorException(runtimeMessage("QDVMR5157E", {name}));
  }
  return library;
}

// The single known symbol maps to the raw-buffer entry. Every other symbol yields nullptr, which
// createHostedObject turns into an exception.
ProcessTupleEntry JavaOpLibrary::lookup(const std::string& symbol) const {
  return symbol == "callProcessTupleWithNativeByteBuffer" ? &callProcessTupleWithNativeByteBuffer
                                                          : nullptr;
}

}  // namespace FLQ::JNI
