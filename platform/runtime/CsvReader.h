// Reader of CSV notification lines (CsvLine.h) over a stream of bytes: a line may arrive in parts
// and a list may run over line ends, so the reader pulls bytes from its source as it needs them
// rather than cutting the input into lines first.
//
// Accepted per attribute type (blanks before a field and around a separator are skipped):
//   integers   an optional sign and decimal digits; stops at the first non-digit
//   strings    a literal opened by ' or " (escapes of the writer), or bare: the bytes up to the
//   next
//              comma, CR, LF or the end, blanks inside and after kept; ustring must be UTF-8
//   timestamp  (seconds,nanoseconds,machineId), blanks allowed around the numbers
//   list<int>  [a,b] with white space of any kind (line ends included) inside the brackets
// An empty field (a comma, CR, LF or the end next) gives the type's default. Exactly one CR, LF or
// the end must follow the last field. Blank lines and lines whose first non-white character is '#'
// are skipped and use no tuple number.
//
// A malformed line is reported as QDVMR5029E (a separator or the line end missing; a failed field
// that is not the last shows as the end-of-input byte 0xFF) or QDVMR5028E (the last field failed);
// the reader then skips to the next line end, so the next line reads normally.
//
// Two more ways a line is dropped: it runs past the line limit (its bytes beyond the limit are
// never kept: the reader skips to the next line end; a record whose list runs over line ends counts
// whole, and its lines after the one where the limit struck read as lines of their own), or the
// source starts anew (a followed file was replaced or shrank) before the line ended, so that its
// end will never come.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Tuple.h"

namespace FLQ {

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Places at least one and at most `n` bytes into `buffer` and returns their number, waiting for
  // them if need be; 0 or a negative result is the end of data.
  virtual long read(char* buffer, std::size_t n) = 0;
  // True when the bytes of the last read are the first of another stream (a followed file was
  // replaced, or shrank and is read again from its start): a line left unfinished before them
  // never ends.
  virtual bool startedAnew() const { return false; }
};

// The bytes of one string, handed out at most `chunk` bytes per read.
class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string bytes, std::size_t chunk = 65536)
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  long read(char* buffer, std::size_t n) override;

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class CsvReader {
 public:
  enum class Status { kRecord, kEnd, kMalformed, kTooLong, kCut };

  // Far above any record of the channels, far below what a process should hold for one line.
  static constexpr std::size_t kDefaultMaxLineBytes = 1 << 20;
  // The first bytes of a line too long to quote whole.
  static constexpr std::size_t kQuotedBytes = 200;

  // Reads into `record`, which must outlive the reader; a record line (its line end not counted)
  // may hold up to `max_line_bytes` bytes, at least 1. Throws FLQRuntimeInvalidArgumentException
  // when an attribute is of a type that notification lines do not carry (only integers, rstring,
  // ustring, timestamp and lists of integers are).
  CsvReader(ByteSource& source, Tuple& record, std::size_t max_line_bytes = kDefaultMaxLineBytes);

  // Reads the next record into the record object. kEnd: the data ended before another record.
  // Otherwise the line was dropped (see message and lineText) and the reader may be called again:
  // kMalformed: the line was rejected (see also messageId); the reader has skipped past its line
  // end. kTooLong: the line ran past the limit; the reader has skipped past its line end. kCut: the
  // source started anew before the line ended; the reader goes on with the new bytes. The
  // attributes read before a line was dropped keep their new values.
  Status next();

  // Ordinal of the last record read or attempted, from 1; blank and comment lines do not count.
  uint64 tupleNumber() const { return tuple_number_; }
  // After a dropped line: the message's id ("QDVMR5028E" or "QDVMR5029E" after kMalformed, empty
  // otherwise), its text, and the line's bytes: as far as its line end, as far as the source had
  // them after kCut, the first kQuotedBytes after kTooLong.
  const std::string& messageId() const { return message_id_; }
  const std::string& message() const { return message_; }
  const std::string& lineText() const { return line_text_; }

 private:
  using FieldReader = bool (*)(CsvReader&, void*);
  struct Field {
    FieldReader read;
    void* value;
  };
  static constexpr int kEnd = -1;

  template <class T>
  static bool readInteger(CsvReader& r, void* value);
  template <class T>
  static bool readIntegerList(CsvReader& r, void* value);
  static bool readRstring(CsvReader& r, void* value);
  static bool readUstring(CsvReader& r, void* value);
  static bool readTimestamp(CsvReader& r, void* value);

  // The limit strikes at the first byte past it, wherever the reads that brought it ended.
  int peek() {
    if (pos_ - line_start_ > max_line_bytes_) {
      too_long_ = true;
      return kEnd;
    }
    if (pos_ == end_ && !fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool fill();
  Status readRecord();
  void skipToRecord();
  void discardRestOfLine();
  void takeFreshBytes();
  void skipBlanks();
  void skipWhiteSpace();
  bool atFieldEnd();
  template <class T>
  bool integer(T& value);
  bool bufferedString(std::string_view& bytes);
  bool stringBytes(std::string& out);
  template <class Stop>
  void takeUntil(std::string& out, Stop stop);
  bool literal(std::string& out);
  void malformed(const std::string& id, std::vector<std::string> args);

  ByteSource& source_;
  const std::string& type_string_;
  std::vector<Field> fields_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t line_start_ = 0;
  std::size_t max_line_bytes_;
  std::size_t fresh_bytes_ = 0;  // of a new stream, parked after end_ until the line is dropped
  bool too_long_ = false;        // the current line ran past the limit before its end
  bool at_end_ = false;
  uint64 tuple_number_ = 0;
  std::string scratch_;
  std::string message_id_;
  std::string message_;
  std::string line_text_;
};

}  // namespace FLQ
