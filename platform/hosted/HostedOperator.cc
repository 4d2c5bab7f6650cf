/*
 * Implements the shared base of hosted operators. A subclass constructor fills the parameter table
 * and calls createHostedObject, which builds the set-up, creates and constructs the hosted object,
 * and resolves the raw-buffer entry. After that, each runtime callback forwards to the object
 * through the bridge invoker, and records go serialised through that entry. The invoker pointer
 * and bridge set there must exist before any callback runs.
 */
#include "platform/hosted/HostedOperator.h"

#include "platform/runtime/RuntimeMessages.h"

namespace FLQ::JNI {

const std::vector<std::string> kDatabaseVmArgs = {
    "-Xms256m", "-Xmx4096m", "-XX:CompileCommand=exclude,com/orvik/kyv/util/ISO8601Format.format"};

const std::vector<std::string> kDatabaseClassLibraries = {
    "../../../../lumo_util/impl/lib/lumo_util.jar",
    "../../../../lumo_util/impl/lib/torrix.database.jar",
    "../../../../lumo_util/impl/lib/zenbase-jdbc.jar", "../../../../lumo_util/impl/lib/kyv.jar"};

// One operator thread, which runs process(uint32) and so the object's complete.
HostedOperator::HostedOperator(OperatorContext& context) : Operator(context) { createThreads(1); }

// When createHostedObject failed before a bridge existed, there is nothing to destroy.
HostedOperator::~HostedOperator() {
  if (_bi != nullptr && _bridge) _bi->destruct(_bridge);
}

void HostedOperator::addClassParameters(const std::string& class_name,
                                        const std::vector<std::string>& vm_args,
                                        const std::vector<std::string>& class_libraries) {
  parameters_.add("className", class_name);
  for (const std::string& a : vm_args) parameters_.add("vmArg", a);
  for (const std::string& l : class_libraries) parameters_.add("classLibrary", l);
}

void HostedOperator::createHostedObject(const std::string& kind, const Fill& fill,
                                        const Fill& after_ports) {
  std::vector<std::string> options;
  for (const ParameterValue& v : parameters_.values("vmArg")) {
    options.push_back(std::get<std::string>(v));
  }
  uint8 flag = 0;
  JVMControl* jvm =
      JVMControl::getJVM(JVMControl::toolkitDirectoryFromEnvironment(), options, flag);
  JNIEnv* env = jvm->attach();
  OpSetupInvoker& setup_invoker = jvm->getOpSetupInvoker();
  setup_ = setup_invoker.newSetup(env, *this);
  setup_invoker.setParameter(env, *setup_, "[kind]", kind);
  fill(setup_invoker, env, *setup_);
  // An operator without input ports adds no such entries. These come after fill's entries and
  // before after_ports' entries.
  for (uint32 p = 0; p < getNumberOfInputPorts(); ++p) {
    setup_invoker.setParameter(env, *setup_, "[inputPortLogic]." + std::to_string(p), "none");
  }
  if (after_ports) after_ports(setup_invoker, env, *setup_);
  // With this false, sendRawBufferData is true and process(Tuple) serialises each record for
  // processRaw.
  hasTupleLogic = false;
  _bi = &jvm->getBridgeInvoker();
  // The thread is detached on both paths, so a failing class lookup leaves no attachment set.
  // construct runs afterwards, outside the attachment.
  try {
    _bridge = _bi->newBridge(env, *this, *setup_, flag, 0);
  } catch (...) {
    jvm->detach();
    throw;
  }
  jvm->detach();
  _bi->construct(*_bridge);
  _fp = JavaOpLibrary::open(JavaOpLibrary::kLibraryName)
            .lookup("callProcessTupleWithNativeByteBuffer");
  if (_fp == nullptr) {
    throw FLQRuntimeJavaOperatorException(
        runtimeMessage("QDVMR5157E", {"callProcessTupleWithNativeByteBuffer"}), getName());
  }
}

void HostedOperator::allPortsReady() { _bi->allPortsReady(*_bridge); }

void HostedOperator::process(uint32) { _bi->complete(*_bridge); }

void HostedOperator::process(const Tuple& tuple, uint32 port) {
  if (sendRawBufferData()) {
    processRaw(NativeByteBuffer::of(tuple), port);
  } else {
    _bi->processTuple(*_bridge, tuple, port);
  }
}

void HostedOperator::processRaw(const NativeByteBuffer& buffer, uint32 port) {
  _fp(*_bi, *_bridge, buffer, port);
}

void HostedOperator::process(const Punctuation& punct, uint32 port) {
  _bi->processPunctuation(*_bridge, punct, port);
}

void HostedOperator::prepareToShutdown() { _bi->shutdown(*_bridge); }

}  // namespace FLQ::JNI
