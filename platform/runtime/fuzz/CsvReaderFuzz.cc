// Reads any bytes as notification lines of a record holding every attribute type the lines carry,
// once in chunks and once each stream in one piece: both must give the same statuses, tuple
// numbers, message ids and records. The first input byte picks the chunk size, the second the line
// limit, the third where the source starts anew (a followed file replaced), if anywhere. Every
// record read written back as a line reads back to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/CsvLine.h"
#include "platform/runtime/CsvReader.h"
#include "platform/runtime/Tuple.h"

namespace {

struct Everything : FLQ::TupleBase<Everything> {
  FLQ::int8 small = 0;
  FLQ::uint16 unsignedShort = 0;
  FLQ::rstring bytes;
  FLQ::list<FLQ::int32> shortList;
  FLQ::ustring text;
  FLQ::timestamp time;
  FLQ::uint64 unsignedLong = 0;
  FLQ::int64 wide = 0;
  FLQ::list<FLQ::int64> wideList;
  FLQ_TUPLE(Everything,
            "tuple<int8 small,uint16 unsignedShort,rstring bytes,list<int32> shortList,"
            "ustring text,timestamp time,uint64 unsignedLong,int64 wide,list<int64> wideList>",
            small, unsignedShort, bytes, shortList, text, time, unsignedLong, wide, wideList)
};

// Hands out the first `restart` bytes, then the rest as a new stream, `chunk` bytes per read.
class SplitSource : public FLQ::ByteSource {
 public:
  SplitSource(std::string_view bytes, std::size_t restart, std::size_t chunk)
      : bytes_(bytes), restart_(restart), chunk_(chunk) {}
  long read(char* buffer, std::size_t n) override {
    const std::size_t stop = pos_ < restart_ ? restart_ : bytes_.size();
    const std::size_t count = std::min({n, chunk_, stop - pos_});
    anew_ = pos_ == restart_ && restart_ > 0;
    std::memcpy(buffer, bytes_.data() + pos_, count);
    pos_ += count;
    return static_cast<long>(count);
  }
  bool startedAnew() const override { return anew_; }

 private:
  std::string_view bytes_;
  std::size_t restart_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  bool anew_ = false;
};

struct Outcome {
  FLQ::CsvReader::Status status;
  FLQ::uint64 tuple_number;
  std::string message_id;
  Everything record;  // only after kRecord
};

std::vector<Outcome> readAll(SplitSource& source, std::size_t max_line_bytes) {
  Everything record;
  FLQ::CsvReader reader(source, record, max_line_bytes);
  std::vector<Outcome> out;
  while (true) {
    const FLQ::CsvReader::Status status = reader.next();
    if (status == FLQ::CsvReader::Status::kEnd) return out;
    out.push_back({status, reader.tupleNumber(), reader.messageId(),
                   status == FLQ::CsvReader::Status::kRecord ? record : Everything()});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  const std::size_t max_line_bytes =
      data[1] < 128 ? 1 + data[1] : FLQ::CsvReader::kDefaultMaxLineBytes;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t restart = data[2] % (stream.size() + 1);

  SplitSource pieces_source(stream, restart, chunk);
  SplitSource whole_source(stream, restart, stream.size() + 1);
  const std::vector<Outcome> pieces = readAll(pieces_source, max_line_bytes);
  const std::vector<Outcome> whole = readAll(whole_source, max_line_bytes);
  if (pieces.size() != whole.size()) std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const Outcome& a = pieces[i];
    const Outcome& b = whole[i];
    if (a.status != b.status || a.tuple_number != b.tuple_number || a.message_id != b.message_id ||
        !(a.record == b.record)) {
      std::abort();
    }
    if (b.status != FLQ::CsvReader::Status::kRecord) continue;
    const std::string line = FLQ::toCsvLine(b.record);
    Everything back;
    FLQ::fromCsvLine(line, back);  // throws, and so fails, when the written line is refused
    if (!(back == b.record) || FLQ::toCsvLine(back) != line) std::abort();
  }
  return 0;
}
