// Frame encoding and reading: header escaping both ways, the SEND layout, and frames that arrive in
// chunks, with heart-beats between them.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/messaging/StompFrame.h"

namespace lumo::messaging {
namespace {

TEST(StompFrameTest, HeaderEscapingRoundTrips) {
  struct Case {
    const char* name;
    std::string raw;
    std::string wire;
  } cases[] = {
      {"plain", "abc-1 é", "abc-1 é"},     {"colon", "a:b", "a\\cb"},
      {"line feed", "a\nb", "a\\nb"},      {"carriage return", "a\rb", "a\\rb"},
      {"backslash", "a\\b", "a\\\\b"},     {"backslash before c", "\\c", "\\\\c"},
      {"all", ":\r\n\\", "\\c\\r\\n\\\\"}, {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escapeHeader(c.raw), c.wire);
    EXPECT_EQ(unescapeHeader(c.wire), c.raw);
  }
}

TEST(StompFrameTest, UndefinedEscapesAreRefused) {
  for (const char* bad : {"a\\tb", "trailing\\", "\\x41"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(unescapeHeader(bad), StompProtocolError);
  }
}

TEST(StompFrameTest, SendCarriesReceiptAndByteLengthOfTheBody) {
  // Eleven octets: é takes two, and a NUL inside the body stays in it.
  const std::string body("<a>\xc3\xa9\0z</a>", 11);
  std::string out;
  appendSend(out, "destination:/queue/q\npersistent:true\n", "42", body);
  EXPECT_EQ(out, "SEND\ndestination:/queue/q\npersistent:true\nreceipt:42\ncontent-length:11\n\n" +
                     body + '\0');
  StompFrameReader reader;
  reader.feed(out);
  EXPECT_EQ(reader.next()->body, body);
}

TEST(StompFrameTest, ConnectHeadersAreNotEscapedOthersAre) {
  std::string connect, send;
  appendFrame(connect, {"CONNECT", {{"passcode", "a:b\\c"}}, ""});
  appendFrame(send, {"SEND", {{"p:x", "a:b\\c"}}, "hi"});
  EXPECT_EQ(connect, std::string("CONNECT\npasscode:a:b\\c\n\n") + '\0');
  EXPECT_EQ(send, std::string("SEND\np\\cx:a\\cb\\\\c\n\nhi") + '\0');
}

TEST(StompFrameTest, ReaderTakesFramesInChunksAndSkipsHeartBeats) {
  const std::string stream = std::string("\n") +
                             "CONNECTED\r\nversion:1.2\r\nsession:a:b\\c\r\n\r\n" + '\0' + "\n\n" +
                             "RECEIPT\nreceipt-id:7\n\n" + '\0' + "\n" +
                             "ERROR\nmessage:bad\\cthing\ncontent-length:4\n\nx" + '\0' + "yz" +
                             '\0' + "\n" + "ERROR\nmessage:m\n\nno length" + '\0';
  // Every split point: a frame is never seen before its last octet has arrived.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    StompFrameReader reader;
    std::vector<StompFrame> frames;
    reader.feed(std::string_view(stream).substr(0, cut));
    while (auto f = reader.next()) frames.push_back(*f);
    reader.feed(std::string_view(stream).substr(cut));
    while (auto f = reader.next()) frames.push_back(*f);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].command, "CONNECTED");
    EXPECT_EQ(frames[0].header("session"), "a:b\\c");  // CONNECTED is not unescaped
    EXPECT_EQ(frames[1].header("receipt-id"), "7");
    EXPECT_EQ(frames[2].header("message"), "bad:thing");
    EXPECT_EQ(frames[2].body, std::string("x\0yz", 4));
    EXPECT_EQ(frames[3].body, "no length");
    EXPECT_EQ(reader.heartBeats(), 5u);
  }
}

// The same stream one octet at a time: a frame read on from where the last call stopped comes out
// whole, once.
TEST(StompFrameTest, ReaderTakesFramesOneOctetAtATime) {
  const std::string stream = std::string("\r\n") + "CONNECTED\r\nversion:1.2\r\n\r\n" + '\0' +
                             "RECEIPT\nreceipt-id:7\n\n" + '\0' + "\n" +
                             "ERROR\nmessage:bad\\cthing\ncontent-length:4\n\nx" + '\0' + "yz" +
                             '\0' + "ERROR\nmessage:m\n\nno length" + '\0';
  StompFrameReader reader;
  std::vector<StompFrame> frames;
  for (char c : stream) {
    reader.feed(std::string_view(&c, 1));
    while (auto f = reader.next()) frames.push_back(*f);
  }
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].command, "CONNECTED");
  EXPECT_EQ(frames[0].header("version"), "1.2");
  EXPECT_EQ(frames[1].header("receipt-id"), "7");
  EXPECT_EQ(frames[2].header("message"), "bad:thing");
  EXPECT_EQ(frames[2].body, std::string("x\0yz", 4));
  EXPECT_EQ(frames[3].headers.size(), 1u);
  EXPECT_EQ(frames[3].body, "no length");
  EXPECT_EQ(reader.heartBeats(), 2u);
}

// A peer that never ends its headers: the reader parsed the whole unfinished header again on every
// call, so 16 KiB of "a:b\n" lines every 10 ms held a core for as long as the peer went on (15 MiB
// stayed under kMaxUnreadBytes). Now the header section is refused once it runs past
// kMaxHeaderBytes, however it arrives.
TEST(StompFrameTest, EndlessHeadersAreRefusedAtTheirBound) {
  struct Case {
    const char* name;
    std::string first;  // then `unit` without end
    std::string unit;
  } cases[] = {
      {"header lines", "RECEIPT\n", "a:b\n"},
      {"header lines with CR LF", "RECEIPT\r\n", "a:b\r\n"},
      {"escaped header lines", "ERROR\n", "a\\c:b\\n\n"},
      {"unescaped header lines", "CONNECTED\n", "a:b:c\n"},
      {"one header line without end", "RECEIPT\nreceipt-id:", "7777"},
      {"a command line without end", "", "RECEIPT"},
  };
  constexpr std::size_t kPiece = 4096;
  constexpr std::size_t kStream = std::size_t{8} << 20;  // far below kMaxUnreadBytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string piece;
    while (piece.size() < kPiece) piece += c.unit;
    StompFrameReader reader;
    reader.feed(c.first);
    std::size_t fed = c.first.size();
    bool refused = false;
    while (!refused && fed < kStream) {
      reader.feed(piece);
      fed += piece.size();
      try {
        ASSERT_FALSE(reader.next());
      } catch (const StompProtocolError& e) {
        refused = true;
        EXPECT_NE(std::string(e.what()).find("run past"), std::string::npos) << e.what();
      }
      // As soon as the bound is passed: a reader that reads on waits no longer.
      ASSERT_LE(fed, StompFrameReader::kMaxHeaderBytes + piece.size()) << "not refused";
    }
    EXPECT_TRUE(refused);
  }
}

// The bound is on the header section (command line, headers, the blank line), not on the frame:
// a header section of exactly kMaxHeaderBytes is read, with a body after it, in pieces or whole.
TEST(StompFrameTest, HeadersUpToTheirBoundAreRead) {
  for (const std::size_t piece : {std::size_t{1000}, StompFrameReader::kMaxHeaderBytes * 2}) {
    for (const std::size_t over : {0, 1}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", " + std::to_string(over) +
                   " octets over the bound");
      std::string head = "RECEIPT\nreceipt-id:7\n";
      while (head.size() + 8 <= StompFrameReader::kMaxHeaderBytes) head += "a:b\n";
      // The last header fills the section up to the bound, with "\n" for the blank line.
      head += "z:" + std::string(StompFrameReader::kMaxHeaderBytes + over - head.size() - 4, 'z');
      head += "\n\n";
      ASSERT_EQ(head.size(), StompFrameReader::kMaxHeaderBytes + over);
      const std::string stream = head + std::string(100000, 'x') + '\0';
      StompFrameReader reader;
      std::optional<StompFrame> frame;
      bool refused = false;
      try {
        for (std::size_t at = 0; at < stream.size() && !frame; at += piece) {
          reader.feed(std::string_view(stream).substr(at, piece));
          frame = reader.next();
        }
      } catch (const StompProtocolError&) {
        refused = true;
      }
      if (over > 0) {
        EXPECT_TRUE(refused);
        continue;
      }
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->header("receipt-id"), "7");
      EXPECT_EQ(frame->headers.back().first, "z");
      EXPECT_EQ(frame->body.size(), 100000u);
    }
  }
}

TEST(StompFrameTest, MalformedFramesAreReported) {
  for (const std::string& bad : {std::string("RECEIPT\nno colon\n\n") + '\0',
                                 std::string("ERROR\ncontent-length:x\n\n") + '\0',
                                 std::string("ERROR\ncontent-length:1\n\nab") + '\0'}) {
    SCOPED_TRACE(bad);
    StompFrameReader reader;
    reader.feed(bad);
    EXPECT_THROW(reader.next(), StompProtocolError);
  }
}

// A content-length near 2^64 once wrapped the length check: the reader took the octet before the
// frame (here the previous frame's NUL) as the body's end and returned the same frame for ever.
TEST(StompFrameTest, HugeContentLengthsAreRefusedWithoutWaitingOrWrapping) {
  const std::string before = std::string("RECEIPT\nreceipt-id:1\n\n") + '\0';
  // "RECEIPT\ncontent-length:<20 digits>\n\n" is 45 octets: a length of 2^64 - 1 - 45 puts the
  // body's end one octet before the frame.
  const std::uint64_t lengths[] = {std::uint64_t(-1) - 45, std::uint64_t(-1),
                                   StompFrameReader::kMaxUnreadBytes + 1};
  for (const std::uint64_t n : lengths) {
    SCOPED_TRACE(n);
    StompFrameReader reader;
    reader.feed(before + "RECEIPT\ncontent-length:" + std::to_string(n) + "\n\nab" + '\0');
    ASSERT_EQ(reader.next()->header("receipt-id"), "1");
    EXPECT_THROW(reader.next(), StompProtocolError);
  }
}

TEST(StompFrameTest, UnreadOctetsAreBounded) {
  StompFrameReader reader;
  reader.feed("ERROR\n\n");
  const std::string chunk(1 << 16, 'x');  // a body that never ends
  std::size_t fed = 7;
  bool refused = false;
  while (!refused && fed < 2 * StompFrameReader::kMaxUnreadBytes) {
    try {
      reader.feed(chunk);
      fed += chunk.size();
    } catch (const StompProtocolError&) {
      refused = true;
    }
    ASSERT_FALSE(reader.next());
  }
  EXPECT_TRUE(refused);
  EXPECT_LE(fed, StompFrameReader::kMaxUnreadBytes);
}

// The bound is on the whole frame: a content-length that makes it one octet longer is refused at
// the blank line. It was taken there, and refused only once 16 MiB had come in to fill the buffer.
TEST(StompFrameTest, AFrameUpToTheBoundIsReadOneOctetLongerIsRefusedAtItsBlankLine) {
  for (const std::size_t over : {0, 1}) {
    SCOPED_TRACE(std::to_string(over) + " octets over the bound");
    // "ERROR\ncontent-length:" and 8 digits and "\n\n": 31 octets, then the body and its NUL.
    const std::size_t length = StompFrameReader::kMaxUnreadBytes - 31 - 1 + over;
    const std::string head = "ERROR\ncontent-length:" + std::to_string(length) + "\n\n";
    ASSERT_EQ(head.size(), 31u);
    StompFrameReader reader;
    reader.feed(head);
    if (over > 0) {
      EXPECT_THROW(reader.next(), StompProtocolError);
      continue;
    }
    ASSERT_FALSE(reader.next());
    reader.feed(std::string(length, 'x') + '\0');
    EXPECT_EQ(reader.next()->body.size(), length);
  }
}

// The CPU time this thread takes to read `stream` (one frame) fed one octet at a time, the least
// of five runs: the thread's own clock leaves out the time other work on the machine takes.
std::chrono::nanoseconds readOneOctetAtATime(const std::string& stream) {
  auto now = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  std::chrono::nanoseconds least = std::chrono::hours(1);
  for (int run = 0; run < 5; ++run) {
    const auto started = now();
    StompFrameReader reader;
    std::size_t frames = 0;
    for (const char& c : stream) {
      reader.feed(std::string_view(&c, 1));
      while (reader.next()) ++frames;
    }
    least = std::min(least, now() - started);
    EXPECT_EQ(frames, 1u);
  }
  return least;
}

// A frame read on from where the last call stopped costs each octet once, however small the pieces
// it arrives in: a reader that searched an unfinished header section again from the frame's start,
// a header line from the line's start or a body from the body's start passed every other test (a
// 64 KiB header in 256-octet pieces took 2.7 s instead of 9 ms). Such a reader takes time growing
// with the square of the frame fed one octet at a time: a frame 16 times as long took 100 to 390
// times as long, against 13 to 24 times for one that reads on. Measured on the same run, in the
// thread's CPU time, the two are told apart on a loaded machine too; nothing the reader counts
// itself is trusted for it (a counter kept by the search it audits missed a search that went back
// to the line's start).
TEST(StompFrameTest, EachOctetIsExaminedOnceInAnyPieces) {
  struct Case {
    const char* name;
    std::string (*frame)(std::size_t n);  // a frame about n octets long
    std::size_t n;                        // the short one's; the long one is 16 times as long
  };
  const Case cases[] = {
      {"header lines",
       [](std::size_t n) {
         std::string head = "RECEIPT\n";
         while (head.size() < n) head += "a:b\n";
         return head + "\n" + '\0';
       },
       3800},
      {"one long header line",
       [](std::size_t n) { return "RECEIPT\nz:" + std::string(n, 'z') + "\n\n" + '\0'; }, 3800},
      {"a body without content-length",
       [](std::size_t n) { return "RECEIPT\n\n" + std::string(n, 'x') + '\0'; }, 16384},
  };
  constexpr double kLonger = 16;
  // Halfway, as a factor, between the highest seen reading on (24) and the lowest seen reading
  // again (102: the header section's bound keeps its frames short).
  constexpr double kBound = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shorter = c.frame(c.n);
    const std::string longer = c.frame(static_cast<std::size_t>(c.n * kLonger));
    ASSERT_LE(longer.size(), StompFrameReader::kMaxHeaderBytes + 16 * 16384 + 16);
    const auto short_time = readOneOctetAtATime(shorter);
    const auto long_time = readOneOctetAtATime(longer);
    const double factor = static_cast<double>(long_time.count()) /
                          static_cast<double>(std::max<std::int64_t>(short_time.count(), 1));
    EXPECT_LT(factor, kBound) << shorter.size() << " octets in " << short_time.count() / 1000
                              << " us, " << longer.size() << " in " << long_time.count() / 1000
                              << " us";
  }
}

}  // namespace
}  // namespace lumo::messaging
