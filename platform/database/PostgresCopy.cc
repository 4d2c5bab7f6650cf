#include "platform/database/PostgresCopy.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <charconv>
#include <cmath>

namespace lumo::database {
namespace {

// Lines are handed to libpq in pieces of about this size, so a large batch never sits whole in
// memory twice and the server parses while the rest is encoded.
constexpr std::size_t kChunkBytes = 256 * 1024;

void appendReal(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "Infinity" : "-Infinity";
  } else {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
  }
}

// Every failure leaves the connection idle: libpq hands out results until there are none.
void drain(PGconn* conn) {
  while (PGresult* r = PQgetResult(conn)) PQclear(r);
}

[[noreturn]] void fail(PGconn* conn, PGresult* result) {
  // Copied before the result is cleared: the field lives in the result's memory.
  const char* field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string state = field ? field : "";
  std::string message = result ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(conn);
  if (result) PQclear(result);
  drain(conn);
  if (state.size() != 5) {
    // No answer from the server: a lost connection is transient, anything else the batch's.
    state = PQstatus(conn) == CONNECTION_BAD ? "08006" : "XX000";
  }
  throw soci::postgresql_soci_error("COPY failed: " + message, state.c_str());
}

}  // namespace

void appendCopyText(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char escaped;
    switch (text[i]) {
      case '\\':
        escaped = '\\';
        break;
      case '\t':
        escaped = 't';
        break;
      case '\n':
        escaped = 'n';
        break;
      case '\r':
        escaped = 'r';
        break;
      default:
        continue;
    }
    out.append(text.data() + plain, i - plain);
    out += '\\';
    out += escaped;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

void appendCopyLine(std::string& out, BoundColumns& columns, const FLQ::Tuple& row) {
  columns.forEach(row, [&](std::size_t c, const ColumnValue& v) {
    if (c) out += '\t';
    switch (v.form) {
      case ColumnValue::Form::kInteger: {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.integer);
        out.append(buf, end);
        break;
      }
      case ColumnValue::Form::kReal:
        appendReal(out, v.real);
        break;
      case ColumnValue::Form::kText:
        appendCopyText(out, v.text);
        break;
    }
  });
  out += '\n';
}

void copyRows(soci::session& session, const std::string& copy_sql, BoundColumns& columns,
              std::span<const FLQ::Tuple* const> rows) {
  std::size_t next = 0;
  copyEncoded(session, copy_sql, [&](std::string& data) {
    for (; next < rows.size() && data.size() < kChunkBytes; ++next) {
      appendCopyLine(data, columns, *rows[next]);
    }
    return next < rows.size();
  });
}

void copyEncoded(soci::session& session, const std::string& copy_sql,
                 const std::function<bool(std::string& out)>& encode) {
  PGconn* conn = static_cast<soci::postgresql_session_backend*>(session.get_backend())->conn_;
  // Encoded before the COPY starts: a record the encoder rejects must not leave a COPY open.
  std::string data;
  data.reserve(kChunkBytes + 4096);
  bool more = encode(data);
  PGresult* started = PQexec(conn, copy_sql.c_str());
  if (PQresultStatus(started) != PGRES_COPY_IN) fail(conn, started);
  PQclear(started);
  for (;;) {
    if (PQputCopyData(conn, data.data(), static_cast<int>(data.size())) != 1) {
      fail(conn, nullptr);
    }
    if (!more) break;
    data.clear();
    try {
      more = encode(data);
    } catch (const std::exception& e) {
      // Ends the COPY with an error, so the server stores none of it.
      PQputCopyEnd(conn, e.what());
      drain(conn);
      throw;
    }
  }
  if (PQputCopyEnd(conn, nullptr) != 1) fail(conn, nullptr);
  PGresult* done = PQgetResult(conn);
  if (PQresultStatus(done) != PGRES_COMMAND_OK) fail(conn, done);
  PQclear(done);
  drain(conn);
}

}  // namespace lumo::database
