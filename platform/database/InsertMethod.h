// A batch method that inserts each input record as one row of `table`, one column per listed
// attribute. Column names are the attribute names in lower case. Every value is bound or, for
// COPY, escaped by the COPY encoder; the only texts put into SQL are the checked identifiers.
//
// How a batch travels, by backend:
//  - SQLite: multi-row INSERT statements of rowsPerStatement() rows, then single-row ones for the
//    rest, each prepared once per connection (Connection::sqliteStatement) and run again with new
//    values;
//  - PostgreSQL: a batch of two or more rows in one COPY (PostgresCopy.h), stored whole or not at
//    all; a single row in a plain INSERT with bound values, so that a caller that retries a
//    refused batch row by row learns which row the server refuses, and why.
#pragma once

#include <string>
#include <vector>

#include "platform/database/DaoMethod.h"

namespace lumo::database {

class InsertMethod final : public DaoMethod {
 public:
  // `table` and `attributes` are identifiers of the code (letters, digits, '_'); anything else is
  // a programmer error and throws std::invalid_argument.
  InsertMethod(std::string table, std::vector<std::string> attributes);
  bool batched() const override { return true; }
  std::string table() const override { return table_; }
  // Throws FLQRuntimeInvalidArgumentException when a record lacks an attribute.
  void write(Connection& connection, std::span<const FLQ::Tuple* const> rows) const override;
  std::size_t rowsPerStatement() const { return rows_per_statement_; }

 private:
  std::string statementFor(std::size_t rows, bool positional) const;
  void writeSqlite(Connection& connection, std::span<const FLQ::Tuple* const> rows) const;
  void insertOne(soci::session& session, const FLQ::Tuple& row) const;

  std::string table_;
  std::vector<std::string> attributes_;
  std::size_t rows_per_statement_;
  std::string sqlite_many_;  // rows_per_statement_ rows
  std::string sqlite_one_;
  std::string copy_;
};

}  // namespace lumo::database
