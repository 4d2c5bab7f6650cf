// Creates the set-up of a hosted operator and fills it, one value per call, in order.
#pragma once

#include <memory>
#include <string>

#include "platform/hosted/JVMControl.h"
#include "platform/hosted/OpSetup.h"

namespace FLQ::JNI {

class OpSetupInvoker {
 public:
  std::unique_ptr<OpSetup> newSetup(JNIEnv* env, Operator& op);
  void setParameter(JNIEnv* env, OpSetup& setup, const std::string& name, const std::string& value);
  void setParameter(JNIEnv* env, OpSetup& setup, const std::string& name, const char* value) {
    setParameter(env, setup, name, std::string(value));
  }
  void setParameter(JNIEnv* env, OpSetup& setup, const std::string& name, bool value);
  void setParameter(JNIEnv* env, OpSetup& setup, const std::string& name, int32 value);
};

}  // namespace FLQ::JNI
