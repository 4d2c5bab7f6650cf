// The databases an application description names: those of its database operators, each opened
// by the same constants and rules as the operator opens it at start-up.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/database/DataSource.h"
#include "platform/runtime/AppDescription.h"

namespace lumo::app {

// The data source of each operator that names a database (dbName, or KyvDBSink's older kyvDbName),
// one per database (by DataSource::describe), in the description's order. An operator whose
// settings give no usable source is handed to `unusable` with the reason; it may throw (migrate
// stops there) or return (run leaves the refusal to the operator, which says it at its line).
std::vector<lumo::database::DataSource> databasesOf(
    const FLQ::AppDescription& description,
    const std::function<void(const FLQ::OperatorDescription&, const std::string&)>& unusable);

}  // namespace lumo::app
