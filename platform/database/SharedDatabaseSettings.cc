#include "platform/database/SharedDatabaseSettings.h"

namespace lumo::database {
namespace {

std::string text(const FLQ::OperatorContext& context, const std::string& name) {
  const std::string* v = context.findRTC(name);
  return v == nullptr ? std::string() : *v;
}

template <class T>
T number(const FLQ::OperatorContext& context, const std::string& name, T fallback,
         const FLQ::ConstantRange<T>& range) {
  const std::string* v = context.findRTC(name);
  return v == nullptr ? fallback : context.convertRTC<T>(name, *v, range);
}

}  // namespace

SharedDatabaseSettings readSharedDatabaseSettings(const FLQ::OperatorContext& context) {
  using S = SharedDatabaseSettings;
  S s;
  s.backend = text(context, "dbBackend");
  if (!s.backend.empty() && s.backend != "sqlite" && s.backend != "postgresql") {
    context.refuseRTC("dbBackend", s.backend, "sqlite or postgresql");
  }
  s.password_env = text(context, "dbPasswordEnv");
  s.password_file = text(context, "dbPasswordFile");
  s.busy_timeout_s = number<double>(context, "dbBusyTimeoutSeconds", S::kDefaultBusyTimeoutSeconds,
                                    {.min = 0, .max = S::kMaxBusyTimeoutSeconds});
  s.retry_buffer_rows =
      number<FLQ::uint32>(context, "dbRetryBufferRows", S::kDefaultRetryBufferRows, {.min = 1});
  s.shutdown_grace_s = number<double>(context, "dbShutdownGraceSeconds",
                                      S::kDefaultShutdownGraceSeconds, {.min = 0});
  return s;
}

}  // namespace lumo::database
