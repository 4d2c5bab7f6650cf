/*
 * Checks the table and attribute names, then builds every SQL text an insert needs once, at
 * construction: a multi-row and a single-row positional INSERT for SQLite, and the COPY header for
 * PostgreSQL. write() picks the path by the session's backend name. On SQLite, rows go through
 * prepared statements held per connection: full chunks first, then one row at a time. On
 * PostgreSQL, one row goes through a freshly prepared INSERT with named placeholders, and two or
 * more go through one COPY.
 */
#include "platform/database/InsertMethod.h"

#include <soci/soci.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/database/Connection.h"
#include "platform/database/PostgresCopy.h"
#include "platform/database/RecordBinding.h"
#include "platform/database/SqliteStatement.h"

namespace lumo::database {
namespace {

void checkIdentifier(const std::string& s) {
  // An empty name fails here, as does one that starts with a digit.
  bool ok = !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0]));
  // Every character must be a letter, a digit or '_', so quotes, spaces and semicolons never reach
  // the SQL.
  for (char c : s) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) throw std::invalid_argument("'" + s + "' is not an identifier");
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// SQLite accepts far more placeholders than this per statement (32766); larger statements gain
// nothing measurable.
constexpr std::size_t kMaxValuesPerStatement = 8000;
constexpr std::size_t kMaxRowsPerStatement = 500;

}  // namespace

InsertMethod::InsertMethod(std::string table, std::vector<std::string> attributes)
    : table_(std::move(table)), attributes_(std::move(attributes)) {
  checkIdentifier(table_);
  if (attributes_.empty())
    throw std::invalid_argument("insert into " + table_ + " without columns");
  for (const std::string& a : attributes_) checkIdentifier(a);
  // For example, 3 attributes give 8000 / 3 = 2666, clamped to 500 rows. 20 attributes give 400
  // rows. More than 8000 attributes give 0, raised to 1.
  rows_per_statement_ =
      std::clamp<std::size_t>(kMaxValuesPerStatement / attributes_.size(), 1, kMaxRowsPerStatement);
  sqlite_many_ = statementFor(rows_per_statement_, true);
  sqlite_one_ = statementFor(1, true);
  copy_ = "COPY " + table_ + " (";
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    // Each column is written quoted and in lower case, the same form statementFor uses, so COPY
    // and INSERT name the same columns.
    copy_ += (i ? ", \"" : "\"") + lower(attributes_[i]) + "\"";
  }
  copy_ += ") FROM STDIN";
}

std::string InsertMethod::statementFor(std::size_t rows, bool positional) const {
  std::string sql = "INSERT INTO " + table_ + " (";
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (i) sql += ", ";
    sql += "\"" + lower(attributes_[i]) + "\"";
  }
  sql += ") VALUES ";
  // n runs on across rows, so named placeholders stay unique: two rows of three columns get :p0 to
  // :p5.
  std::size_t n = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
      if (i) sql += ", ";
      // SQLite looks named parameters up by a linear search, so large statements use "?".
      sql += positional ? std::string("?") : ":p" + std::to_string(n++);
    }
    sql += ")";
  }
  return sql;
}

void InsertMethod::write(Connection& connection, std::span<const FLQ::Tuple* const> rows) const {
  if (rows.empty()) return;
  soci::session& session = connection.session();
  if (session.get_backend_name() == "sqlite3") {
    writeSqlite(connection, rows);
  } else if (rows.size() == 1) {
    insertOne(session, *rows.front());
  } else {
    BoundColumns columns(attributes_);
    copyRows(session, copy_, columns, rows);
  }
}

void InsertMethod::writeSqlite(Connection& connection,
                               std::span<const FLQ::Tuple* const> rows) const {
  BoundColumns columns(attributes_);
  auto bindRow = [&](SqliteStatement& st, const FLQ::Tuple& row, int first) {
    columns.forEach(
        row, [&](std::size_t c, const ColumnValue& v) { st.bind(first + static_cast<int>(c), v); });
  };
  std::size_t at = 0;
  // The multi-row statement is fetched or prepared only when at least one full chunk exists.
  if (rows.size() >= rows_per_statement_) {
    SqliteStatement& many = connection.sqliteStatement(sqlite_many_);
    // For example, 1234 rows at 500 per statement run the multi-row statement at 0 and at 500.
    // That leaves at = 1000, and the remaining 234 rows then go one by one.
    for (; rows.size() - at >= rows_per_statement_; at += rows_per_statement_) {
      for (std::size_t r = 0; r < rows_per_statement_; ++r) {
        // Placeholders count from 1 across the whole statement, so row r starts at r * columns +
        // 1; with 3 columns, row 2 starts at 7.
        bindRow(many, *rows[at + r], static_cast<int>(r * columns.size()) + 1);
      }
      many.run();
    }
  }
  // When the rows divide into full chunks, the single-row statement is never fetched.
  if (at == rows.size()) return;
  SqliteStatement& one = connection.sqliteStatement(sqlite_one_);
  for (; at < rows.size(); ++at) {
    bindRow(one, *rows[at], 1);
    one.run();
  }
}

void InsertMethod::insertOne(soci::session& session, const FLQ::Tuple& row) const {
  soci::statement st(session);
  BoundValues values;
  // Values are bound in attribute order, the order in which statementFor lists the columns.
  for (const std::string& a : attributes_) values.bind(st, row.getAttributeValue(a), a);
  st.alloc();
  st.prepare(statementFor(1, false), soci::details::st_one_time_query);
  st.define_and_bind();
  st.execute(true);
}

}  // namespace lumo::database
