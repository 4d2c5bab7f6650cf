#include "platform/database/InsertMethod.h"

#include <soci/soci.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/database/RecordBinding.h"

namespace lumo::database {
namespace {

void checkIdentifier(const std::string& s) {
  bool ok = !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0]));
  for (char c : s) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) throw std::invalid_argument("'" + s + "' is not an identifier");
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Both backends accept far more placeholders than this per statement (SQLite 32766, PostgreSQL
// 65535); larger statements gain nothing measurable.
constexpr std::size_t kMaxValuesPerStatement = 8000;
constexpr std::size_t kMaxRowsPerStatement = 500;

}  // namespace

InsertMethod::InsertMethod(std::string table, std::vector<std::string> attributes)
    : table_(std::move(table)), attributes_(std::move(attributes)) {
  checkIdentifier(table_);
  if (attributes_.empty())
    throw std::invalid_argument("insert into " + table_ + " without columns");
  for (const std::string& a : attributes_) checkIdentifier(a);
  rows_per_statement_ =
      std::clamp<std::size_t>(kMaxValuesPerStatement / attributes_.size(), 1, kMaxRowsPerStatement);
}

std::string InsertMethod::statementFor(std::size_t rows, bool positional) const {
  std::string sql = "INSERT INTO " + table_ + " (";
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (i) sql += ", ";
    sql += "\"" + lower(attributes_[i]) + "\"";
  }
  sql += ") VALUES ";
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

void InsertMethod::write(soci::session& session, std::span<const FLQ::Tuple* const> rows) const {
  const bool positional = session.get_backend_name() == "sqlite3";
  std::string full_sql;
  for (std::size_t start = 0; start < rows.size(); start += rows_per_statement_) {
    std::size_t count = std::min(rows_per_statement_, rows.size() - start);
    if (count == rows_per_statement_ && full_sql.empty())
      full_sql = statementFor(count, positional);
    const std::string sql =
        count == rows_per_statement_ ? full_sql : statementFor(count, positional);
    soci::statement st(session);
    BoundValues values;
    for (std::size_t r = start; r < start + count; ++r) {
      for (const std::string& a : attributes_) values.bind(st, rows[r]->getAttributeValue(a), a);
    }
    st.alloc();
    st.prepare(sql, soci::details::st_one_time_query);
    st.define_and_bind();
    st.execute(true);
  }
}

}  // namespace lumo::database
