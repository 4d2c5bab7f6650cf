// The number of rows of a table in a SQLite file, read while lumo may still write to it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace lumotest {

// The rows of `table` in `database`, or -1 when the file or the table cannot be read (not made
// yet, say).
inline long long countRows(const std::filesystem::path& database, const std::string& table) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM " + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

}  // namespace lumotest
