// A batch method that inserts each input record as one row of `table`, one column per listed
// attribute. Column names are the attribute names in lower case. Records are written in
// multi-row INSERT statements of at most rowsPerStatement() rows, every value bound.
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
  // Throws FLQRuntimeInvalidArgumentException when a record lacks an attribute.
  void write(soci::session& session, std::span<const FLQ::Tuple* const> rows) const override;
  std::size_t rowsPerStatement() const { return rows_per_statement_; }

 private:
  std::string statementFor(std::size_t rows, bool positional) const;

  std::string table_;
  std::vector<std::string> attributes_;
  std::size_t rows_per_statement_;
};

}  // namespace lumo::database
