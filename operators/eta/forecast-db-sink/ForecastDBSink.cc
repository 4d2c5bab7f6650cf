/*
 * Builds the forecast sink on the pooled persisting base, named by the EtaForecast type string. It
 * also registers the insert method that the hosted class calls as EtaForecastDAO/insert. The
 * forecast's own fields become one eta_forecast row, and each element of its eta list becomes an
 * eta_forecast_stop row that points back to the forecast through the forecastRef column.
 */
#include "operators/eta/forecast-db-sink/ForecastDBSink.h"

#include "operators/eta/records/EtaRecords.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/ParentChildInsertMethod.h"

namespace forecastSink {
namespace {

using com::orvik::qrl::pendar::lumo::main::EtaForecast;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using lumo::database::ParentChildInsertMethod;

// Looked up once: the type string is also the element's registration of the type.
const std::string& forecastType() {
  // A function-local static, so the type string is built once, on first use, even with
  // constructors on several threads.
  static const std::string type = EtaForecast().getTypeString();
  return type;
}

}  // namespace

forecastDBSink::forecastDBSink(FLQ::OperatorContext& context)
    : PersistSinkOperator(context, forecastType(), WithPoolAndPersist{}) {}

FLQ_REGISTER_OPERATOR("forecastSink::forecastDBSink", forecastDBSink);

// The parent columns are EtaForecast fields and the child columns are StopEta fields.
// "forecastRef" names the child column that takes the parent row's key.
LUMO_REGISTER_DAO("EtaForecastDAO", "insert",
                  std::make_unique<ParentChildInsertMethod>(
                      ParentChildInsertMethod::Table{"eta_forecast",
                                                     {"datedVehicleJourneyRef", "dataFrameRef",
                                                      "vehicle", "offset", "time", "forecastTime"}},
                      lumo::database::listElements<StopEta>("eta"),
                      ParentChildInsertMethod::Table{
                          "eta_forecast_stop", {"stop", "seq", "arrive", "depart", "confidence"}},
                      "forecastRef"));

}  // namespace forecastSink
