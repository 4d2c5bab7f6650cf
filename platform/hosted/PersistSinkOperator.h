// A vehicle-activity database sink: the hosted JDBCPersist operator with the parameter pattern of
// the vehicle feed's sinks, one input port of one record type and no output.
//
// Settings (runtime constants, in this order): dbHost, dbPort, dbName, dbSchema, dbUser,
// dbPassword, dbDaoClass, dbDaoMethod, dbLogStatus (text of a boolean), dbPoolMaxSize (text of an
// int32, at least 1); a text that does not convert or is out of range is refused through
// OperatorContext::refuseRTC (with QDVMR5057E in the exception's text). Parameter table, in
// order: className, vmArg x3, classLibrary x4, connectionURL, userName, password (redacted in the
// text form), daoClassName, daoMethodName, logStatus, db_pool_max_size. A record of any type but
// `input_type` stops the operator with FLQRuntimeOperatorException.
//
// The pooled form (WithPoolAndPersist, the forecast sink's) reads two more int32 settings (each at
// least 1) after dbDaoMethod, dbDaoPoolSize and dbDaoPoolMaxWaterMark, and one more last, dbPersist
// (text of a boolean); its table has daoPoolSize and daoPoolMaxWaterMark between daoMethodName and
// logStatus, and persist last. JDBCPersistClass gives them their meaning.
#pragma once

#include <string>

#include "platform/hosted/HostedOperator.h"

namespace FLQ::JNI {

class PersistSinkOperator : public HostedOperator {
 public:
  PersistSinkOperator(OperatorContext& context, std::string input_type);
  void process(const Tuple& tuple, uint32 port) override;

 protected:
  struct WithPoolAndPersist {};
  PersistSinkOperator(OperatorContext& context, std::string input_type, WithPoolAndPersist);

 private:
  PersistSinkOperator(OperatorContext& context, std::string input_type, bool pool_and_persist);

  std::string input_type_;
};

}  // namespace FLQ::JNI
