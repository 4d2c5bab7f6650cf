// Ends a SQLite session's statements, from within SQLite, once a condition holds: the end of a
// shutdown grace, for a writer whose batch would otherwise run row by row to its end (a slow disk,
// a trigger, a big group) and hold the stop up for seconds past the grace.
//
// SQLite has no cancel from another thread that holds for a write of many statements:
// sqlite3_interrupt() ends the statement running at that moment, but one called between two of a
// batch's statements is forgotten as the next starts. So the session itself looks at `due` every
// kLookSteps of SQLite's virtual-machine steps (well under a millisecond of work), in every
// statement, and fails the statement with SQLITE_INTERRUPT once it holds; SQLite then rolls the
// transaction back, so none of its rows is stored. A statement of fewer steps than that between
// two looks (a single small insert, the commit) may still end.
#pragma once

#include <functional>

namespace soci {
class session;
}

namespace lumo::database {

constexpr int kLookSteps = 1000;

// Installs the look on `session`, replacing any progress handler it has. `due` runs on the
// session's thread, inside SQLite's statement: it must be cheap, must not use the session, and
// must outlive it. REQUIRES: a SQLite session.
void interruptWhen(soci::session& session, const std::function<bool()>& due);

}  // namespace lumo::database
