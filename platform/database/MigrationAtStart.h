// The watch of the schema migration that a database operator's first session runs at start
// (ConnectionPool::watchMigration, Schema::migrate): its lines go on the log under the operator,
// naming the database, and the application's shutdown request ends it, rolled back. A migration of
// a big database takes minutes; a stop during it must end lumo within the stop's grace, not after
// the migration, and say that the next start migrates again.
#pragma once

#include <string>

#include "platform/database/DataSource.h"
#include "platform/database/Schema.h"
#include "platform/runtime/ProcessingElement.h"

namespace lumo::database {

// `pe` and `source` outlive the watch; `who` names the operator.
MigrationWatch migrationAtStart(const FLQ::ProcessingElement& pe, const std::string& who,
                                const DataSource& source);

}  // namespace lumo::database
