// Whether a failed statement is worth trying again later, or the data it carried is refused.
//
// Transient: the database could not do the work just now, whatever the row holds: a lost or
// refused connection, SQLite busy or locked (another connection holds the write lock past the busy
// timeout), out of memory, disk full or I/O errors, a database that cannot be written (SQLite
// read-only, PostgreSQL read-only transaction 25006 and system errors, class 58), PostgreSQL
// deadlock, serialisation failure, lock or statement time-out, administrator shutdown, too many
// connections, a statement cancelled (PostgreSQL 57014) or interrupted (SQLite) at a shutdown
// grace's end. Anything else raised by a statement on a live connection (constraint, type, value
// too long, bad SQL) is a refusal of the data it carried.
// Safe from any thread.
#pragma once

#include <soci/error.h>

#include <exception>
#include <string>

namespace lumo::database {

bool isTransientError(const std::exception& error);

// Whether the statement gave up waiting for a lock another session holds: PostgreSQL's
// lock_timeout (SQLSTATE 55P03), SQLite busy or locked past the busy timeout. Transient too.
bool isLockTimeout(const std::exception& error);

// A database error raised again with its text scrubbed of the password (DataSource::scrub): what
// the rules above said of the original still holds of it.
class ScrubbedError : public soci::soci_error {
 public:
  ScrubbedError(const std::exception& original, const std::string& scrubbed_text)
      : soci::soci_error(scrubbed_text),
        transient_(isTransientError(original)),
        lock_timeout_(isLockTimeout(original)) {}
  bool transient() const { return transient_; }
  bool lockTimeout() const { return lock_timeout_; }

 private:
  bool transient_;
  bool lock_timeout_;
};

// The PostgreSQL SQLSTATE rule on its own, for tests and for errors that carry only the code.
bool isTransientSqlState(const std::string& sqlstate);
// The SQLite result-code rule on its own (primary or extended code).
bool isTransientSqliteCode(int code);

}  // namespace lumo::database
