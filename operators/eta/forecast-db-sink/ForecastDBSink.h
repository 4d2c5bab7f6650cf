// forecastSink::forecastDBSink: stores every fused forecast (EtaForecast) through the hosted
// JDBCPersist class, in its pooled form (PersistSinkOperator::WithPoolAndPersist).
//
// Settings (runtime constants, read in this order): dbHost, dbPort, dbName, dbSchema, dbUser,
// dbPassword, dbDaoClass, dbDaoMethod, dbDaoPoolSize (int32), dbDaoPoolMaxWaterMark (int32),
// dbLogStatus (text of a boolean), dbPoolMaxSize (text of an int32), dbPersist (text of a
// boolean). Parameter table: className, vmArg x3, classLibrary x4, connectionURL, userName,
// password (redacted in the text form), daoClassName, daoMethodName, daoPoolSize,
// daoPoolMaxWaterMark, logStatus, db_pool_max_size, persist. Ports: one input (EtaForecast), no
// output; every marker reaches the class and the operator submits nothing.
//
// The element registers the data-access method "EtaForecastDAO"/"insert": each forecast one row of
// eta_forecast, each element of its eta list one row of eta_forecast_stop referring to it.
#pragma once

#include "platform/hosted/PersistSinkOperator.h"

namespace forecastSink {

class forecastDBSink : public FLQ::JNI::PersistSinkOperator {
 public:
  explicit forecastDBSink(FLQ::OperatorContext& context);
};

}  // namespace forecastSink
