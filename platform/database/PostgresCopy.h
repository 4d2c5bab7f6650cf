// Batches into PostgreSQL through COPY ... FROM STDIN in the text format, on the libpq connection
// under a SOCI session: the server parses and plans one statement per batch instead of one
// multi-row INSERT (thousands of parameters) per few hundred rows.
//
// The text format (one line per row): columns separated by a tab, the line ended by a newline.
// Integers in decimal; reals in their shortest form that reads back to the same double, NaN and
// the infinities spelt "NaN", "Infinity", "-Infinity"; texts as they are, except that a
// backslash, tab, newline and carriage return are written "\\", "\t", "\n", "\r", so no value can
// end a column or a line early or read as the NULL marker "\N". Records have no NULL values.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/database/RecordBinding.h"

namespace soci {
class session;
}

namespace lumo::database {

// Appends `text` to `out`, escaped for the text format.
void appendCopyText(std::string& out, std::string_view text);
// Appends one line holding every column of `row`. Throws what BoundColumns::value throws.
void appendCopyLine(std::string& out, BoundColumns& columns, const FLQ::Tuple& row);

// Runs `copy_sql` (a "COPY table (columns) FROM STDIN") with the lines of `rows`, in the session's
// transaction if one is open. The whole batch is stored or none of it. Throws
// soci::postgresql_soci_error carrying the server's SQLSTATE, or 08006 when the connection is gone,
// so that transient failures are told apart as for SOCI's own statements; the connection is left
// ready for the next statement either way. REQUIRES: a PostgreSQL session.
void copyRows(soci::session& session, const std::string& copy_sql, BoundColumns& columns,
              std::span<const FLQ::Tuple* const> rows);

// As copyRows, for lines that the caller encodes: `encode(out)` appends the next lines (about
// 256 KiB at a time) and returns false once it has appended the last. An exception from `encode`
// ends the COPY with nothing stored and is rethrown.
void copyEncoded(soci::session& session, const std::string& copy_sql,
                 const std::function<bool(std::string& out)>& encode);

}  // namespace lumo::database
