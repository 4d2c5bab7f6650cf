/*
 * Inserts a batch of parent records and, for each one, the child records that children_ hands
 * over, with every child row carrying its parent's new id in the reference column. insert()
 * returns those ids in the order of the rows. The constructor checks every name and builds all SQL
 * text once. On SQLite each parent is inserted alone to learn its row id, then the children follow
 * in multi-row INSERTs, and single-row INSERTs take the remainder. On PostgreSQL the ids are
 * reserved from the table's id sequence first, then the parents and then the children each go in
 * one COPY.
 */
#include "platform/database/ParentChildInsertMethod.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "platform/database/Connection.h"
#include "platform/database/PostgresCopy.h"
#include "platform/database/RecordBinding.h"
#include "platform/database/SqliteStatement.h"

namespace lumo::database {
namespace {

// Names are pasted into SQL text unquoted, so only a non-empty run of letters, digits and
// underscores that does not start with a digit passes: "order_2" is accepted, while "2nd", "a-b"
// and "" throw std::invalid_argument.
void checkIdentifier(const std::string& s) {
  bool ok = !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0]));
  for (char c : s) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) throw std::invalid_argument("'" + s + "' is not an identifier");
}

// A table must name at least one attribute; a parent with none would give the SQLite column list
// "()".
void checkTable(const ParentChildInsertMethod::Table& t) {
  checkIdentifier(t.name);
  if (t.attributes.empty())
    throw std::invalid_argument("insert into " + t.name + " without columns");
  for (const std::string& a : t.attributes) checkIdentifier(a);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "(first, "a", "b", ...)": `first` is the id or reference column, or empty for none.
std::string columnList(const std::string& first, const std::vector<std::string>& attributes) {
  // With first "id" and attributes {Name, Age} this gives (id, "name", "age"); with first empty it
  // gives ("name", "age"), because a comma comes only before a column that is not the first.
  std::string s = "(" + first;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (i || !first.empty()) s += ", ";
    s += "\"" + lower(attributes[i]) + "\"";
  }
  return s + ")";
}

// Builds `rows` groups of `values` placeholders: table t with 2 values and 2 rows gives INSERT
// INTO t (cols) VALUES (?, ?), (?, ?).
std::string insertStatement(const std::string& table, const std::string& columns,
                            std::size_t values, std::size_t rows) {
  std::string sql = "INSERT INTO " + table + " " + columns + " VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (std::size_t i = 0; i < values; ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  return sql;
}

ColumnValue integerValue(long long v) {
  ColumnValue c;
  c.integer = v;
  return c;
}

void appendInteger(std::string& out, long long v) {
  // 24 bytes hold any long long, which has at most 19 digits and a sign.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// As many children per statement as InsertMethod puts rows: larger statements gain nothing.
constexpr std::size_t kMaxValuesPerStatement = 8000;
// Caps the rows per statement even when the columns are few: with 3 child attributes a row has 4
// values, and 8000 / 4 = 2000 is clamped down to 500.
constexpr std::size_t kMaxRowsPerStatement = 500;
constexpr std::size_t kChunkBytes = 256 * 1024;

// One child to insert: its parent's id and the element it came from. The pointer is kept after
// children_ returns, so each element handed over must stay alive until the insert finishes.
struct Child {
  long long parent_id;
  const FLQ::Tuple* element;
};

}  // namespace

ParentChildInsertMethod::ParentChildInsertMethod(Table parent, Children children, Table child,
                                                 std::string reference)
    : parent_(std::move(parent)),
      children_(std::move(children)),
      child_(std::move(child)),
      reference_(std::move(reference)) {
  checkTable(parent_);
  checkTable(child_);
  checkIdentifier(reference_);
  // The extra value is the reference column. With 20000 attributes, 8000 / 20001 = 0, which is
  // clamped up to 1 row per statement.
  const std::size_t child_values = child_.attributes.size() + 1;
  children_per_statement_ =
      std::clamp<std::size_t>(kMaxValuesPerStatement / child_values, 1, kMaxRowsPerStatement);
  const std::string parent_columns = columnList("", parent_.attributes);
  const std::string child_columns = columnList(lower(reference_), child_.attributes);
  // The SQLite parent INSERT names no id column, so the database assigns it; the parent COPY below
  // names id, because PostgreSQL ids are reserved beforehand.
  sqlite_parent_ = insertStatement(parent_.name, parent_columns, parent_.attributes.size(), 1);
  sqlite_children_ =
      insertStatement(child_.name, child_columns, child_values, children_per_statement_);
  sqlite_child_ = insertStatement(child_.name, child_columns, child_values, 1);
  copy_parent_ =
      "COPY " + parent_.name + " " + columnList("id", parent_.attributes) + " FROM STDIN";
  copy_child_ = "COPY " + child_.name + " " + child_columns + " FROM STDIN";
}

std::vector<long long> ParentChildInsertMethod::insert(
    Connection& connection, std::span<const FLQ::Tuple* const> rows) const {
  if (rows.empty()) return {};
  // Any backend other than "sqlite3" takes the COPY path.
  if (connection.session().get_backend_name() == "sqlite3") return insertSqlite(connection, rows);
  return insertPostgres(connection, rows);
}

std::vector<long long> ParentChildInsertMethod::insertSqlite(
    Connection& connection, std::span<const FLQ::Tuple* const> rows) const {
  sqlite_api::sqlite3* db =
      static_cast<soci::sqlite3_session_backend*>(connection.session().get_backend())->conn_;
  BoundColumns parent_columns(parent_.attributes);
  BoundColumns child_columns(child_.attributes);
  SqliteStatement& parent = connection.sqliteStatement(sqlite_parent_);
  std::vector<long long> ids;
  ids.reserve(rows.size());
  std::vector<Child> children;
  for (const FLQ::Tuple* row : rows) {
    parent_columns.forEach(*row, [&](std::size_t c, const ColumnValue& v) {
      parent.bind(static_cast<int>(c) + 1, v);
    });
    // Each parent runs alone because its row id is known only after it is inserted.
    parent.run();
    // The connection is this thread's alone, so the last row id is the row just inserted.
    ids.push_back(sqlite_api::sqlite3_last_insert_rowid(db));
    // Children of all the parents are gathered first, so no child statement runs between parent
    // inserts.
    children_(*row, [&](const FLQ::Tuple& e) { children.push_back({ids.back(), &e}); });
  }
  const int values = static_cast<int>(child_columns.size()) + 1;
  // Binds the parent id at `first` and attribute c at first + 1 + c. In the multi-row statement
  // row r starts at r * values + 1, so with 4 values row 2 takes placeholders 9 to 12.
  auto bindChild = [&](SqliteStatement& st, const Child& child, int first) {
    st.bind(first, integerValue(child.parent_id));
    child_columns.forEach(*child.element, [&](std::size_t c, const ColumnValue& v) {
      st.bind(first + 1 + static_cast<int>(c), v);
    });
  };
  std::size_t at = 0;
  // With 500 per statement and 1203 children, two full statements cover children 0 to 999, then
  // the single-row statement runs 203 times.
  if (children.size() >= children_per_statement_) {
    SqliteStatement& many = connection.sqliteStatement(sqlite_children_);
    for (; children.size() - at >= children_per_statement_; at += children_per_statement_) {
      for (std::size_t r = 0; r < children_per_statement_; ++r) {
        bindChild(many, children[at + r], static_cast<int>(r) * values + 1);
      }
      many.run();
    }
  }
  if (at < children.size()) {
    SqliteStatement& one = connection.sqliteStatement(sqlite_child_);
    for (; at < children.size(); ++at) {
      bindChild(one, children[at], 1);
      one.run();
    }
  }
  return ids;
}

std::vector<long long> ParentChildInsertMethod::insertPostgres(
    Connection& connection, std::span<const FLQ::Tuple* const> rows) const {
  soci::session& session = connection.session();
  // Reserved from the sequence that also numbers rows inserted without an id, so both agree.
  std::vector<long long> ids(rows.size());
  const long long count = static_cast<long long>(rows.size());
  session << "SELECT nextval(pg_get_serial_sequence(:t, 'id')) FROM generate_series(1, :n)",
      soci::use(parent_.name), soci::use(count), soci::into(ids);
  // A short answer is refused before anything is copied, since every row needs its own id.
  if (ids.size() != rows.size()) {
    throw soci::soci_error("reserved " + std::to_string(ids.size()) + " ids for " +
                           std::to_string(rows.size()) + " rows of " + parent_.name);
  }
  BoundColumns parent_columns(parent_.attributes);
  std::size_t next = 0;
  // The callback resumes from `next` on each call, so the lines spread over as many chunks as
  // needed; it returns false once the last row is appended.
  copyEncoded(session, copy_parent_, [&](std::string& out) {
    for (; next < rows.size() && out.size() < kChunkBytes; ++next) {
      appendInteger(out, ids[next]);
      out += '\t';
      appendCopyLine(out, parent_columns, *rows[next]);
    }
    return next < rows.size();
  });
  std::vector<Child> children;
  // Children are collected only after the parents' COPY has finished, each taking the id reserved
  // at its parent's index.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    children_(*rows[i], [&](const FLQ::Tuple& e) { children.push_back({ids[i], &e}); });
  }
  // A batch without children runs no second COPY.
  if (children.empty()) return ids;
  BoundColumns child_columns(child_.attributes);
  next = 0;
  copyEncoded(session, copy_child_, [&](std::string& out) {
    for (; next < children.size() && out.size() < kChunkBytes; ++next) {
      appendInteger(out, children[next].parent_id);
      out += '\t';
      appendCopyLine(out, child_columns, *children[next].element);
    }
    return next < children.size();
  });
  return ids;
}

}  // namespace lumo::database
