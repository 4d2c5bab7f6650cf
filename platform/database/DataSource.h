// Which database a connection URL reaches, and how to open a session to it.
//
// The rule (see docs/database.md): the backend is named by the data-source setting `dbBackend`
// ("sqlite", the default, or "postgresql").
//  - SQLite: the URL's database name is the file "<data directory>/<database>.sqlite" (WAL mode);
//    host, port and schema are not used. The name must be a plain file name.
//  - PostgreSQL: host, port and database are the server's; the schema (default "public") is
//    created when missing and becomes the session's search path. It must be a plain identifier.
// Sessions bind every value; the only texts put into SQL are the checked schema identifier.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/database/ConnectionUrl.h"
#include "platform/database/Secret.h"

namespace soci {
class session;
}

namespace lumo::database {

enum class Backend { kSqlite, kPostgresql };

// A bad data-source setting or URL. Its text never holds the password.
class DataSourceError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DataSourceOptions {
  std::string backend;         // "sqlite" (also when empty) or "postgresql"
  std::string data_directory;  // where SQLite files live
  std::string user;
  Secret password;
  // How long a statement waits for a lock another session holds, 0 to 86400 s: SQLite's busy
  // timeout (the write lock), PostgreSQL's lock_timeout (at least 1 ms).
  double busy_timeout_s = 10;
  // False for a source that is only read (a report): a SQLite file this process cannot write is
  // then opened read-only rather than refused.
  bool writes = true;
};

class DataSource {
 public:
  // Throws DataSourceError for an unknown backend, an unusable database or schema name, a busy
  // timeout out of its range.
  static DataSource resolve(const ConnectionUrl& url, const DataSourceOptions& options);

  Backend backend() const { return backend_; }
  const std::string& schema() const { return schema_; }
  // The SQLite file; empty for PostgreSQL.
  const std::string& file() const { return file_; }
  // How long a statement waits for another session's lock.
  long busyTimeoutMs() const { return busy_timeout_ms_; }
  // "sqlite <file>" or "postgresql <host>:<port>/<database> schema <schema> user <user>".
  std::string describe() const;
  // Opens a session and prepares it (busy timeout, WAL and page cache for SQLite; schema, search
  // path and lock_timeout for PostgreSQL). SQLite: `wait_as`, when given, is called with the new
  // session before the switch to WAL, the first statement that may wait for another session's
  // lock (it needs the file to itself), to install how the session waits
  // (WriteLockHandoff::attach), so that whoever can cut those waits cuts that one too. A SQLite
  // file (or its -wal or -shm) that this process cannot write is refused (SQLITE_READONLY, naming
  // the file and its mode: WritableFile.h) unless the source only reads. Throws
  // soci::soci_error; its text is scrubbed of the password by the callers.
  std::unique_ptr<soci::session> connect(
      const std::function<void(soci::session&)>& wait_as = {}) const;
  // `text` with every occurrence of the password replaced by Secret::kRedacted.
  std::string scrub(std::string text) const;

 private:
  Backend backend_ = Backend::kSqlite;
  ConnectionUrl url_;
  std::string schema_;
  std::string file_;
  std::string user_;
  Secret password_;
  long busy_timeout_ms_ = 10000;
  bool writes_ = true;
};

}  // namespace lumo::database
