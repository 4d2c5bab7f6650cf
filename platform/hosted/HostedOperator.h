// The hosted-operator pattern: an operator whose work is done by a hosted class.
//
// A subclass reads its settings and fills the parameter table in its constructor, then calls
// createHostedObject, which: records the toolkit directory and the `vmArg` options with the
// process's JVMControl, attaches, creates the set-up and sets "[kind]", then what `fill` sets, then
// "[inputPortLogic].N" = "none" for every input port; creates the bridge (resolving `className`),
// detaches, constructs the object, and opens the support library and its raw-buffer entry.
// Running: allPortsReady goes to the object and one operator thread runs its complete; records go
// to the object in serialised form through the raw-buffer entry; every marker goes to the object
// first, then follows the runtime's rules; prepareToShutdown calls its shutdown.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/hosted/JNIBridgeInvoker.h"
#include "platform/hosted/JavaOpLibrary.h"
#include "platform/hosted/OpSetupInvoker.h"
#include "platform/runtime/ParameterTable.h"
#include "platform/runtime/Operator.h"

namespace FLQ::JNI {

// The three JVM options and the four class-path entries of the project's database classes.
extern const std::vector<std::string> kDatabaseVmArgs;
extern const std::vector<std::string> kDatabaseClassLibraries;

class HostedOperator : public Operator {
 public:
  explicit HostedOperator(OperatorContext& context);
  ~HostedOperator() override;

  // The set-up handed to the hosted class (for inspection).
  const OpSetup& getSetup() const { return *setup_; }

  void allPortsReady() override;
  void process(uint32 thread_index) override;
  void process(const Tuple& tuple, uint32 port) override;
  void process(const Punctuation& punct, uint32 port) override;
  void prepareToShutdown() override;
  void processRaw(const NativeByteBuffer& buffer, uint32 port);
  // Records reach the hosted class serialised.
  bool sendRawBufferData() const { return !hasTupleLogic; }

 protected:
  using Fill = std::function<void(OpSetupInvoker&, JNIEnv*, OpSetup&)>;
  // `after_ports`, when given, sets entries that follow the "[inputPortLogic].N" entries.
  void createHostedObject(const std::string& kind, const Fill& fill, const Fill& after_ports = {});
  // Adds className, the vmArg and the classLibrary entries to the parameter table.
  void addClassParameters(const std::string& class_name, const std::vector<std::string>& vm_args,
                          const std::vector<std::string>& class_libraries);

 private:
  JNIBridgeInvoker* _bi = nullptr;
  std::unique_ptr<Bridge> _bridge;
  ProcessTupleEntry _fp = nullptr;
  bool hasTupleLogic = false;
  std::unique_ptr<OpSetup> setup_;
};

}  // namespace FLQ::JNI
