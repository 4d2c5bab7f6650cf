#include "platform/database/DataSource.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>

#include "platform/database/WritableFile.h"
#include "platform/runtime/Log.h"

namespace lumo::database {
namespace {

bool isIdentifier(const std::string& s) {
  if (s.empty() || s.size() > 63 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool isPlainFileName(const std::string& s) {
  if (s.empty() || s[0] == '.') return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// A libpq keyword value in single quotes, so that no value can add keywords of its own.
std::string quoted(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The first statement that touches an SQLite file, refused because its folder is not writable
// (SQLite creates the write-ahead log and its index, FILE-wal and FILE-shm, beside the file): the
// error names the folder, where SQLite only says "attempt to write a readonly database".
soci::sqlite3_soci_error withFolder(soci::session& session, const std::string& file,
                                    const soci::sqlite3_soci_error& e) {
  sqlite_api::sqlite3* db =
      static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
  const int code = sqlite_api::sqlite3_extended_errcode(db);
  if (code != SQLITE_READONLY_DIRECTORY) return e;
  const std::filesystem::path path = file;
  return soci::sqlite3_soci_error(
      "the data folder " + path.parent_path().string() + " is not writable: SQLite creates " +
          path.filename().string() + "-wal and " + path.filename().string() +
          "-shm beside the database file (" + e.what() + ")",
      code);
}

// A file SQLite could open only read-only would have every row refused later ("attempt to write a
// readonly database"): the session is refused instead, naming the file and its mode, so that the
// start stops as for a folder it cannot write, and a session opened while lumo runs is an outage.
void requireWritable(soci::session& session, const std::string& file) {
  std::optional<std::string> why = notWritable(file);
  sqlite_api::sqlite3* db =
      static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
  // What the modes do not show: a mode changed between the open and the look, a security module.
  if (!why && sqlite_api::sqlite3_db_readonly(db, "main") == 1) {
    why = "SQLite opened the database file " + file + " read-only";
  }
  if (why) throw soci::sqlite3_soci_error(*why, SQLITE_READONLY);
}

// libpq's own receiver prints the server's notices on standard error, which carries only lumo's
// own lines (an immediate shutdown of the server put its "WARNING: terminating connection due to
// immediate shutdown command" there): each goes to the log as a line of its own instead.
void logNotice(void*, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
  const char* text = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
  FLQ::write_log(FLQ::L_INFO, FLQ::flqAppLogAspect("database"), "PostgreSQL", __FILE__, __LINE__,
                 std::string("the PostgreSQL server says: ") + (severity ? severity : "NOTICE") +
                     ": " + (text ? text : ""));
}

}  // namespace

DataSource DataSource::resolve(const ConnectionUrl& url, const DataSourceOptions& options) {
  DataSource ds;
  ds.url_ = url;
  ds.user_ = options.user;
  ds.password_ = options.password;
  if (options.backend.empty() || options.backend == "sqlite") {
    ds.backend_ = Backend::kSqlite;
    std::string name = url.database.empty() ? "lumo" : url.database;
    if (!isPlainFileName(name)) {
      throw DataSourceError("database name '" + name + "' is not a plain file name");
    }
    std::string dir = options.data_directory.empty() ? "." : options.data_directory;
    ds.file_ = dir + "/" + name + ".sqlite";
    ds.schema_ = url.schema;
  } else if (options.backend == "postgresql") {
    ds.backend_ = Backend::kPostgresql;
    ds.schema_ = url.schema.empty() ? "public" : url.schema;
    if (!isIdentifier(ds.schema_)) {
      throw DataSourceError("schema '" + ds.schema_ + "' is not a plain identifier");
    }
  } else {
    throw DataSourceError("unknown database backend '" + options.backend +
                          "' (expected sqlite or postgresql)");
  }
  // A day at most: PostgreSQL takes a lock time-out up to INT_MAX milliseconds.
  if (!(options.busy_timeout_s >= 0) || options.busy_timeout_s > 86400) {
    throw DataSourceError("busy timeout " + std::to_string(options.busy_timeout_s) +
                          " s is not from 0 to 86400");
  }
  ds.busy_timeout_ms_ = std::lround(options.busy_timeout_s * 1000);
  ds.writes_ = options.writes;
  return ds;
}

std::string DataSource::describe() const {
  if (backend_ == Backend::kSqlite) return "sqlite " + file_;
  return "postgresql " + url_.host + ":" + url_.port + "/" + url_.database + " schema " + schema_ +
         " user " + user_;
}

std::unique_ptr<soci::session> DataSource::connect(
    const std::function<void(soci::session&)>& wait_as) const {
  if (backend_ == Backend::kSqlite) {
    auto s = std::make_unique<soci::session>(*soci::factory_sqlite3(), "db=\"" + file_ + "\"");
    if (writes_) requireWritable(*s, file_);
    // The busy timeout first: switching to WAL needs a moment without readers, and another process
    // reading the file while lumo starts must make it wait, not fail. The caller's wait replaces
    // SQLite's own before the switch: a file another process holds in a transaction before it is
    // in WAL mode makes the switch wait the whole time-out, which a stop must be able to cut.
    *s << "PRAGMA busy_timeout=" + std::to_string(busy_timeout_ms_);
    if (wait_as) wait_as(*s);
    std::string mode;
    try {
      *s << "PRAGMA journal_mode=WAL", soci::into(mode);
    } catch (const soci::sqlite3_soci_error& e) {
      throw withFolder(*s, file_, e);
    }
    *s << "PRAGMA synchronous=NORMAL";
    // 16 MiB of page cache (the default is 2 MiB): the vehicle-activity index outgrows the default
    // within a few hundred thousand rows, and each insert then reads and writes pages through the
    // kernel. At most 16 MiB per pooled connection keeps the process's memory bounded.
    *s << "PRAGMA cache_size=-16384";
    // No journal_size_limit: the WalCheckpointer shrinks a log grown past its need.
    return s;
  }
  std::string conn = "host=" + quoted(url_.host) + " dbname=" + quoted(url_.database) +
                     " connect_timeout=5 application_name=lumo"
                     " options='-c client_min_messages=warning'";
  if (!url_.port.empty()) conn += " port=" + quoted(url_.port);
  if (!user_.empty()) conn += " user=" + quoted(user_);
  if (!password_.empty()) conn += " password=" + quoted(password_.reveal());
  auto s = std::make_unique<soci::session>(*soci::factory_postgresql(), conn);
  PQsetNoticeReceiver(static_cast<soci::postgresql_session_backend*>(s->get_backend())->conn_,
                      logNotice, nullptr);
  // The identifier was checked in resolve(); the search path itself is a bound value. The schema
  // is made by the migration, under its lock (Schema::migrate).
  std::string path;
  *s << "SELECT set_config('search_path', :p, false)", soci::use(schema_), soci::into(path);
  // Another session's lock (a migration, VACUUM FULL, a forgotten transaction) would otherwise
  // hold a write for as long as it lasts, without a word; past the time-out the statement fails
  // with 55P03, which the writers take as the database unavailable and retry. Not a statement
  // time-out: a long read (a big city's history) is legitimate. At least 1 ms: 0 would turn the
  // time-out off, where SQLite's 0 means no wait.
  const std::string lock_ms = std::to_string(std::max(1L, busy_timeout_ms_));
  std::string lock_timeout;
  *s << "SELECT set_config('lock_timeout', :t, false)", soci::use(lock_ms),
      soci::into(lock_timeout);
  return s;
}

std::string DataSource::scrub(std::string text) const {
  const std::string& p = password_.reveal();
  if (p.empty()) return text;
  for (std::size_t at = text.find(p); at != std::string::npos; at = text.find(p, at)) {
    text.replace(at, p.size(), Secret::kRedacted);
    at += std::char_traits<char>::length(Secret::kRedacted);
  }
  return text;
}

}  // namespace lumo::database
