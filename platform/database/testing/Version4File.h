// A SQLite database at schema version 4 (before the routing messages and trajectories got
// AUTOINCREMENT ids), filled by SQL in the proportions of an operations-center feed that ran for a
// while: `messages` routing messages of about 1.4 KB each, as many stored trajectories, three
// points each. 100,000 messages make about 170 MB. For tests and benchmarks of the migration to
// version 5, which copies the two tables.
#pragma once

#include <string>

namespace lumo::database::testing {

// Creates `file` (which must not exist) with its WAL folded in. Throws soci::soci_error.
void makeVersion4File(const std::string& file, long long messages);

}  // namespace lumo::database::testing
