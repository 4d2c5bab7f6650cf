#include "platform/runtime/CsvLine.h"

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
  TextReader in(line);
  std::size_t n = tuple.getNumberOfAttributes();
  for (std::size_t i = 0; i < n; ++i) {
    try {
      tuple.getAttributeValue(i).fromText(in);
    } catch (const FLQRuntimeInvalidArgumentException& e) {
      throw FLQRuntimeInvalidArgumentException("attribute " + tuple.getAttributeName(i) + ": " +
                                               e.what());
    }
    if (i + 1 < n) in.expect(',');
  }
  in.skipSpace();
  if (!in.atEnd()) in.fail("expected the end of the line");
}

}  // namespace FLQ
