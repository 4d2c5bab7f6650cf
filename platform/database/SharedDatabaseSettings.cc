/*
 * Reads the shared database settings from an operator's runtime constants into one
 * SharedDatabaseSettings value, each setting optional, with the struct's defaults and the ranges
 * given here.
 */
#include "platform/database/SharedDatabaseSettings.h"

namespace lumo::database {

SharedDatabaseSettings readSharedDatabaseSettings(const FLQ::OperatorContext& context) {
  using S = SharedDatabaseSettings;
  S s;
  s.backend = context.optionalRTC<std::string>("dbBackend", "");
  // An absent backend stays empty, which the struct reads as sqlite; any other text, "mysql" for
  // instance, is refused.
  if (!s.backend.empty() && s.backend != "sqlite" && s.backend != "postgresql") {
    context.refuseRTC("dbBackend", s.backend, "sqlite or postgresql");
  }
  s.password_env = context.optionalRTC<std::string>("dbPasswordEnv", "");
  s.password_file = context.optionalRTC<std::string>("dbPasswordFile", "");
  // Bounded both ways: 90000 is over the 86400 ceiling and is refused, as is -1.
  s.busy_timeout_s =
      context.optionalRTC<double>("dbBusyTimeoutSeconds", S::kDefaultBusyTimeoutSeconds,
                                  {.min = 0, .max = S::kMaxBusyTimeoutSeconds});
  // At least one row, with no upper bound, so 0 is refused.
  s.retry_buffer_rows =
      context.optionalRTC<FLQ::uint32>("dbRetryBufferRows", S::kDefaultRetryBufferRows, {.min = 1});
  s.shutdown_grace_s = context.optionalRTC<double>("dbShutdownGraceSeconds",
                                                   S::kDefaultShutdownGraceSeconds, {.min = 0});
  return s;
}

}  // namespace lumo::database
