// Whether a failed statement is worth trying again later, or the data it carried is refused.
//
// Transient: the database could not do the work just now, whatever the row holds: a lost or
// refused connection, SQLite busy or locked (another connection holds the write lock past the busy
// timeout), out of memory, disk or I/O errors, PostgreSQL deadlock, serialisation failure, lock or
// statement time-out, administrator shutdown, too many connections. Anything else raised by a
// statement on a live connection (constraint, type, value too long, bad SQL) is a refusal.
// Safe from any thread.
#pragma once

#include <exception>
#include <string>

namespace lumo::database {

bool isTransientError(const std::exception& error);

// The PostgreSQL SQLSTATE rule on its own, for tests and for errors that carry only the code.
bool isTransientSqlState(const std::string& sqlstate);
// The SQLite result-code rule on its own (primary or extended code).
bool isTransientSqliteCode(int code);

}  // namespace lumo::database
