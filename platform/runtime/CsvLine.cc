/*
 * Converts one tuple to and from a single CSV notification line. Writing appends each attribute's
 * text with comma separators, and reading runs a CsvReader over the line and accepts exactly one
 * record.
 */
#include "platform/runtime/CsvLine.h"

#include "platform/runtime/CsvReader.h"

namespace FLQ {

std::string toCsvLine(const Tuple& tuple) {
  std::string line;
  for (std::size_t i = 0; i < tuple.getNumberOfAttributes(); ++i) {
    if (i) line += ',';
    tuple.getAttributeValue(i).appendText(line);
  }
  return line;
}

void fromCsvLine(std::string_view line, Tuple& tuple) {
  // The source owns a copy because `line` is only a view.
  StringByteSource source{std::string(line)};
  CsvReader reader(source, tuple);
  CsvReader::Status status = reader.next();
  if (status == CsvReader::Status::kEnd) {
    throw FLQRuntimeInvalidArgumentException("no record in '" + std::string(line) + "'");
  }
  if (status != CsvReader::Status::kRecord) {
    throw FLQRuntimeInvalidArgumentException(reader.message());
  }
  // A second read must find the end; a trailing blank or comment line still gives kEnd.
  if (reader.next() != CsvReader::Status::kEnd) {
    throw FLQRuntimeInvalidArgumentException("more than one record in '" + std::string(line) + "'");
  }
}

}  // namespace FLQ
