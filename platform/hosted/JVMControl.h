// The process's "virtual machine" of hosted operators. No JVM is started: the first operator of a
// process records the toolkit directory and options it asked for (visible through toolkitDirectory
// and options, used for nothing else), later ones join. attach/detach only track which threads are
// setting up an operator. Safe from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Types.h"

namespace FLQ::JNI {

class OpSetupInvoker;
class JNIBridgeInvoker;

// The attachment of one thread.
struct JNIEnv {
  bool attached = false;
};

class JVMControl {
 public:
  // The process's control; `flag` is set to 1 by the call that starts it, 0 by later ones.
  static JVMControl* getJVM(const std::string& toolkit_directory,
                            const std::vector<std::string>& options, uint8& flag);
  JNIEnv* attach();
  void detach();
  OpSetupInvoker& getOpSetupInvoker();
  JNIBridgeInvoker& getBridgeInvoker();

  std::string toolkitDirectory() const;
  std::vector<std::string> options() const;

  // Where the hosted-operator toolkit would lie: $TORRIX_INSTALL or kDefaultInstallDirectory,
  // followed by kToolkitSuffix. Only recorded; nothing is loaded from it.
  static std::string toolkitDirectoryFromEnvironment();
  static constexpr const char* kDefaultInstallDirectory = "/opt/torrix";
  static constexpr const char* kToolkitSuffix = "/toolkits/flq/flq/utility/JavaOp";

 private:
  JVMControl() = default;
  mutable std::mutex mutex_;
  bool started_ = false;
  std::string toolkit_directory_;
  std::vector<std::string> options_;
};

}  // namespace FLQ::JNI
