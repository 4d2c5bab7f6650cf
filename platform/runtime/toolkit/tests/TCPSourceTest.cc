/*
 * Drives a TCPSource through OperatorHarness over loopback, once plain and once with gzip, sending
 * posts from short-lived Client sockets and reading the submitted events back as text. start
 * builds the source with the variant's gzip flag and waits for its listening port; wire compresses
 * in the gzip variant; awaitMarkers polls until the expected count of window markers is reached.
 * The tests cover block cutting, serving one client at a time, the shutdown grace, the idle, time
 * and byte limits, corrupt gzip streams, and how options are read from constants and refused.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/runtime/testing/Gzip.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "platform/runtime/toolkit/TCPSource.h"

namespace {

using FLQ::Punctuation;
using FLQ::testing::Event;
using FLQ::testing::OperatorHarness;
using ::testing::HasSubstr;

struct Block : FLQ::TupleBase<Block> {
  FLQ::blob data;
  FLQ_TUPLE(Block, "tuple<blob data>", data)
};

// A client connection to the source on loopback.
class Client {
 public:
  // A failed connect is recorded as a test failure, but the object is still built, and a later
  // send on it then fails its assertion.
  explicit Client(FLQ::uint32 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<FLQ::uint16>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "cannot connect to port " << port;
    }
  }
  ~Client() { close(); }
  // One send call must take every byte; a short write counts as a failure.
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Sends without checking: the source may already have closed the connection.
  void trySend(const std::string& bytes) {
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // fd_ is set to -1, so a second call, such as the destructor's after an explicit close, does
  // nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Connects, sends everything and closes at the end of the scope, so the source sees one whole post
// followed by the end of the stream.
void sendPost(FLQ::uint32 port, const std::string& bytes) {
  Client c(port);
  c.send(bytes);
}

struct Variant {
  const char* name;
  bool gzip;
};

class TCPSourceTest : public ::testing::TestWithParam<Variant> {
 protected:
  // The variant decides options.gzip, so tests set only the other options; listeningPort waits up
  // to 5 s, and a port of 0 fails the test.
  void start(FLQ::TCPSourceOptions options) {
    options.gzip = GetParam().gzip;
    harness_ = std::make_unique<OperatorHarness>(
        [options](FLQ::OperatorContext& c) {
          return std::make_unique<FLQ::TCPSource>(c, options, std::make_unique<Block>());
        },
        FLQ::testing::HarnessOptions{.name = "src", .inputs = 0});
    harness_->startThreads();
    port_ = source().listeningPort(5);
    ASSERT_NE(port_, 0u);
  }
  // The harness operator is the TCPSource built by the factory in start.
  FLQ::TCPSource& source() { return static_cast<FLQ::TCPSource&>(harness_->op()); }
  // The bytes as the source receives them: compressed in the gzip variant.
  std::string wire(const std::string& text) const {
    return GetParam().gzip ? FLQ::testing::gzipCompress(text) : text;
  }
  void post(const std::string& text) { sendPost(port_, wire(text)); }

  // Waits until `markers` window markers have been submitted.
  void awaitMarkers(std::size_t markers) {
    // The assertion after the wait reports too few markers as well as too many.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (harness_->punctuations().size() < markers &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(harness_->punctuations().size(), markers);
  }
  // Blocks as texts, window markers as "|".
  std::string blocks() const {
    std::string out;
    for (const Event& e : harness_->events(0)) {
      if (!out.empty()) out += ' ';
      // Any punctuation other than a window marker prints as "F"; in these tests that is the final
      // marker the runtime adds once the reader thread ends.
      out += e.isTuple() ? std::string(e.tuple->as<Block>().data.view())
                         : (*e.punct == Punctuation::WindowMarker ? "|" : "F");
    }
    return out;
  }

  std::unique_ptr<OperatorHarness> harness_;
  FLQ::uint32 port_ = 0;
};

// Port 0 lets the system pick a free port, read back through listeningPort; binding to loopback
// keeps the server off other interfaces.
FLQ::TCPSourceOptions blockOptions(FLQ::uint32 block_size) {
  FLQ::TCPSourceOptions o;
  o.port = 0;
  o.bindAddress = "127.0.0.1";
  o.blockSize = block_size;
  return o;
}

TEST_P(TCPSourceTest, CutsEachConnectionIntoFullBlocksAndAShorterLast) {
  start(blockOptions(4));
  // An empty post still gives its window marker, with no block before it.
  post("");
  awaitMarkers(1);
  post("abcdefgh");
  awaitMarkers(2);
  post("abcdefghi");
  awaitMarkers(3);
  post("xyz");
  awaitMarkers(4);
  // With blocks of 4, "abcdefghi" gives two full blocks and a last block holding the one remaining
  // byte.
  EXPECT_EQ(blocks(), "| abcd efgh | abcd efgh i | xyz |");
  EXPECT_EQ(harness_->metric("nReconnections"), 3);  // the first is no follow-up
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 0);
  harness_->stopThreads();
  // The "F" appears only after stopThreads, when the reader thread has ended.
  EXPECT_EQ(blocks(), "| abcd efgh | abcd efgh i | xyz | F");
  EXPECT_EQ(harness_->metric("nConfirmWireFormatFailures"), 0);
}

TEST_P(TCPSourceTest, ASecondClientIsServedOnlyAfterTheFirstEnds) {
  start(blockOptions(2));
  std::string first = wire("aabb");
  Client a(port_);
  // Three bytes, then the connection stays open, so the source keeps serving a and leaves b
  // waiting in the listen queue.
  a.send(first.substr(0, 3));
  Client b(port_);
  b.send(wire("cc"));
  b.close();
  // The pause gives the source time to accept b if it wrongly served two clients at once;
  // nConnections stays at 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(harness_->metric("nConnections"), 1);
  a.send(first.substr(3));
  a.close();
  awaitMarkers(2);
  // b had sent and closed before a finished, yet its blocks follow a's marker.
  EXPECT_EQ(blocks(), "aa bb | cc |");
  EXPECT_EQ(harness_->metric("nReconnections"), 1);
}

// Returns how long stopThreads took, in seconds.
double secondsToStop(OperatorHarness& harness) {
  const auto asked = std::chrono::steady_clock::now();
  harness.stopThreads();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
}

// The deliveries a producer had handed to the kernel when the shutdown came: the rest of the
// connection being served, and whole posts waiting in the listen queue behind it.
TEST_P(TCPSourceTest, AShutdownReadsTheServedAndTheWaitingConnectionsToTheirEnd) {
  FLQ::TCPSourceOptions o = blockOptions(4);
  // A grace of 30 s means a stop well under 10 s can only have ended at the empty queue.
  o.shutdownGraceSeconds = 30;
  start(o);
  const std::string served = wire("held-open");
  Client a(port_);
  a.send(served.substr(0, 3));
  // The three posts are complete and closed, but wait in the listen queue behind a.
  for (const char* text : {"second post", "third", "fourth one"}) post(text);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(harness_->metric("nReconnections"), 0);  // the three are still queued

  harness_->requestShutdown();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Sent 300 ms after the shutdown request: the served connection is still read to its close
  // within the grace.
  a.send(served.substr(3));
  a.close();
  EXPECT_LT(secondsToStop(*harness_), 10);  // done when the queue is empty, not at the grace
  // "held-open" in blocks of 4 gives "held", "-ope" and "n"; each queued post is then taken and
  // read with its own marker.
  EXPECT_EQ(blocks(), "held -ope n | seco nd p ost | thir d | four th o ne | F");
  EXPECT_EQ(harness_->metric("nReconnections"), 3);
  EXPECT_EQ(harness_->metric("nConnectionsCutAtShutdown"), 0);
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 0);
  EXPECT_FALSE(harness_->logged("QDVMR5157E"));
}

TEST_P(TCPSourceTest, ConnectionsStillOpenWhenTheGraceEndsAreCutLoggedAndCounted) {
  FLQ::TCPSourceOptions o = blockOptions(3);
  o.shutdownGraceSeconds = 0.5;
  // The idle timeout is far longer than the grace, so only the grace can end the held connection.
  o.idleTimeoutSeconds = 10;
  start(o);
  // In the gzip variant only the first 12 bytes of the compressed stream are sent, so the stream
  // is still incomplete when the grace runs out.
  const std::string sent = GetParam().gzip ? wire("abcdef").substr(0, 12) : "abcdef";
  Client held(port_);
  held.send(sent);
  sendPost(port_, wire("never read"));  // queued behind the one that holds the source
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const double stop_s = secondsToStop(*harness_);
  EXPECT_GE(stop_s, 0.4);
  EXPECT_LT(stop_s, 2);
  // Only in the plain variant are the emitted blocks known exactly.
  if (!GetParam().gzip) {
    EXPECT_EQ(blocks(), "abc def | F");
  }
  EXPECT_THAT(blocks(), ::testing::EndsWith("| F"));
  // Two cuts: the held connection part-read, and the queued one closed unread.
  EXPECT_EQ(harness_->metric("nConnectionsCutAtShutdown"), 2);
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 0);
  int cut_lines = 0;
  for (const FLQ::LogRecord& r : harness_->logRecords()) {
    if (r.text.find("cut by the shutdown") == std::string::npos) continue;
    ++cut_lines;
    EXPECT_THAT(r.text, HasSubstr("QDVMR5157E"));
    EXPECT_THAT(r.text, HasSubstr("the connection from 127.0.0.1:"));
  }
  EXPECT_EQ(cut_lines, 2);
  EXPECT_TRUE(
      harness_->logged("cut by the shutdown after " + std::to_string(sent.size()) + " bytes"));
  EXPECT_TRUE(harness_->logged("cut by the shutdown before it was read"));
  EXPECT_FALSE(harness_->failed());
}

TEST_P(TCPSourceTest, AnIdleSourceStopsAtOnceWhateverItsGrace) {
  FLQ::TCPSourceOptions o = blockOptions(4);
  o.shutdownGraceSeconds = 30;
  for (bool served_one : {false, true}) {
    SCOPED_TRACE(served_one ? "after a post" : "before any client");
    // start replaces harness_, so each pass runs a fresh source.
    start(o);
    if (served_one) {
      post("post");
      awaitMarkers(1);
    }
    // Far below the 30 s grace: with nothing served or queued the source does not wait.
    EXPECT_LT(secondsToStop(*harness_), 5);
    EXPECT_EQ(blocks(), served_one ? "post | F" : "F");
    EXPECT_EQ(harness_->metric("nConnectionsCutAtShutdown"), 0);
  }
}

TEST_P(TCPSourceTest, AnIdleClientIsCutOffAndCounted) {
  FLQ::TCPSourceOptions o = blockOptions(2);
  o.idleTimeoutSeconds = 0.3;
  start(o);
  // Connects and sends nothing; after 0.3 s the source ends the connection, with a marker and no
  // block.
  Client idle(port_);
  awaitMarkers(1);
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 1);
  EXPECT_TRUE(harness_->logged("was ended: no data for 0.3 s"));
  post("ok");
  awaitMarkers(2);
  EXPECT_EQ(blocks(), "| ok |");
}

// `n` letters that do not compress, so the gzip variant has as many bytes on the wire.
std::string noise(std::size_t n) {
  std::string text;
  // A linear congruential sequence; the upper bits taken modulo 26 pick each letter.
  for (unsigned x = 1; text.size() < n; x = x * 1103515245u + 12345u) text += 'a' + (x >> 16) % 26;
  return text;
}

TEST_P(TCPSourceTest, AClientThatTricklesIsCutOffAtItsConnectionTimeLimit) {
  FLQ::TCPSourceOptions o = blockOptions(4);
  o.idleTimeoutSeconds = 60;
  o.maxConnectionSeconds = 0.5;
  start(o);
  // Every 100 ms a wait for the next byte may time out first; every 10 ms a byte is always waiting.
  const int intervals_ms[] = {100, 10};
  for (int interval_ms : intervals_ms) {
    SCOPED_TRACE(interval_ms);
    const std::size_t markers = harness_->punctuations().size();
    // 80 bytes at 100 ms or 800 at 10 ms, each about 8 s of sending, far beyond the 0.5 s limit.
    const std::string bytes = wire(noise(8000 / interval_ms));  // 8 s of trickling
    // Read before the connect: the source's clock for the connection starts at its accept, which
    // a client descheduled after its connect returns could otherwise see before its own reading.
    const auto dialled = std::chrono::steady_clock::now();
    Client slow(port_);
    // Sending stops once a new marker shows that the source has cut the connection.
    for (std::size_t i = 0; i < bytes.size() && harness_->punctuations().size() == markers; ++i) {
      slow.trySend(bytes.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
    const double cut_after_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - dialled).count();
    awaitMarkers(markers + 1);
    EXPECT_GE(cut_after_s, 0.5);
    EXPECT_LT(cut_after_s, 2.5);
  }
  // One cut for each of the two rates.
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 2);
  EXPECT_TRUE(harness_->logged("was ended: open for more than 0.5 s"));
  post("ok");
  awaitMarkers(3);
  EXPECT_THAT(blocks(), ::testing::EndsWith("| ok |"));
}

TEST_P(TCPSourceTest, ConnectionsBeyondTheirByteCapsAreCutOff) {
  FLQ::TCPSourceOptions o = blockOptions(4);
  // In the gzip variant the wire cap of 1000 is loose, so the inflated cap of 8 is the one tested;
  // in plain the wire cap of 8 is.
  o.maxConnectionBytes = GetParam().gzip ? 1000 : 8;
  o.maxDecompressedBytes = 8;
  start(o);
  post("abcdefgh");  // exactly at both caps
  awaitMarkers(1);
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 0);
  // 4000 bytes exceed the cap of 8 in both variants: on the wire in plain, after inflating with
  // gzip.
  post(std::string(4000, 'x'));
  awaitMarkers(2);
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 1);
  EXPECT_TRUE(harness_->logged("QDVMR5157E"));
  post("next");
  awaitMarkers(3);
  // Only both ends are checked: the blocks read before the cut are emitted, and their count
  // depends on the variant.
  EXPECT_THAT(blocks(), ::testing::StartsWith("abcd efgh |"));
  EXPECT_THAT(blocks(), ::testing::EndsWith("| next |"));
}

INSTANTIATE_TEST_SUITE_P(Variants, TCPSourceTest,
                         ::testing::Values(Variant{"plain", false}, Variant{"gzip", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A suite of its own, instantiated only for the gzip variant.
class GzipSourceTest : public TCPSourceTest {};

TEST_P(GzipSourceTest, ACorruptStreamEndsItsConnectionAndTheNextIsRead) {
  start(blockOptions(4));
  std::string damaged = FLQ::testing::gzipCompress("abcdefghijkl");
  // Flipping bits in a middle byte damages the compressed data.
  damaged[damaged.size() / 2] ^= 0x55;
  sendPost(port_, damaged);
  awaitMarkers(1);
  // Plain text sent to a gzip source is a corrupt stream too.
  sendPost(port_, "not gzip at all");
  awaitMarkers(2);
  // Truncated to 15 bytes, so the stream ends before its data is complete.
  sendPost(port_, FLQ::testing::gzipCompress("abcdefghijkl").substr(0, 15));  // cut short
  awaitMarkers(3);
  EXPECT_EQ(harness_->metric("nInvalidTuples"), 3);
  EXPECT_TRUE(harness_->logged("corrupt gzip stream"));
  post("good");
  awaitMarkers(4);
  EXPECT_THAT(blocks(), ::testing::EndsWith("| good |"));
  EXPECT_FALSE(harness_->failed());
}

TEST_P(GzipSourceTest, BlockBoundariesCountInflatedBytes) {
  start(blockOptions(1000));
  std::string text(2000, 'z');
  // The compressed post fits in one block, so two blocks of 1000 show that boundaries count
  // inflated bytes.
  ASSERT_LT(FLQ::testing::gzipCompress(text).size(), 1000u);
  post(text);
  awaitMarkers(1);
  auto out = harness_->tuples<Block>();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].data.getSize(), 1000u);
  EXPECT_EQ(out[1].data.getSize(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Gzip, GzipSourceTest, ::testing::Values(Variant{"gzip", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TCPSourceOptions, ReadsConstantsAndRefusesBadOnesNamingThem) {
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("pe", ".", shutdown);
  // Reads the options alone; the constructor's checks do not run here.
  auto options = [&](std::map<std::string, std::string> constants) {
    FLQ::OperatorContext context("siriHandler::SiriSrc1", "k", std::move(constants), 0, 1, pe);
    return FLQ::TCPSourceOptions::fromConstants(context, true);
  };
  // The way a source operator is built from its constants: read, then checked by the constructor.
  auto construct = [](std::map<std::string, std::string> constants) {
    OperatorHarness(
        [](FLQ::OperatorContext& c) {
          return std::make_unique<FLQ::TCPSource>(c, FLQ::TCPSourceOptions::fromConstants(c, true),
                                                  std::make_unique<Block>());
        },
        {.name = "siriHandler::SiriSrc1", .constants = std::move(constants), .inputs = 0});
  };
  // Only the two required constants, so every other option keeps its default and gzip comes from
  // the argument.
  FLQ::TCPSourceOptions o = options({{"port", "5000"}, {"blockSize", "1024"}});
  EXPECT_EQ(o.port, 5000u);
  EXPECT_EQ(o.blockSize, 1024u);
  EXPECT_TRUE(o.gzip);
  EXPECT_EQ(o.bindAddress, "0.0.0.0");
  EXPECT_EQ(o.idleTimeoutSeconds, 60);
  EXPECT_EQ(o.maxConnectionSeconds, 600);
  EXPECT_EQ(o.shutdownGraceSeconds, 2);
  o = options({{"port", "1"},
               {"blockSize", "2"},
               {"bindAddress", "127.0.0.1"},
               {"idleTimeoutSeconds", "2.5"},
               {"maxConnectionSeconds", "0.5"},
               {"maxConnectionBytes", "10"},
               {"maxDecompressedBytes", "20"},
               {"shutdownGraceSeconds", "0.25"}});
  EXPECT_EQ(o.bindAddress, "127.0.0.1");
  EXPECT_EQ(o.idleTimeoutSeconds, 2.5);
  EXPECT_EQ(o.maxConnectionSeconds, 0.5);
  EXPECT_EQ(o.maxConnectionBytes, 10u);
  EXPECT_EQ(o.maxDecompressedBytes, 20u);
  EXPECT_EQ(o.shutdownGraceSeconds, 0.25);

  struct Case {
    std::map<std::string, std::string> constants;
    const char* fragment;
  };
  // Each case breaks one constant, whether missing, not a number, negative or NaN; the exception
  // must name both that constant and the operator.
  const Case cases[] = {
      {{{"blockSize", "2"}}, "'port'"},
      {{{"port", "1"}, {"blockSize", "big"}}, "'blockSize'"},
      {{{"port", "-1"}, {"blockSize", "2"}}, "'port'"},
      {{{"port", "1"}, {"blockSize", "2"}, {"maxConnectionBytes", "x"}}, "'maxConnectionBytes'"},
      {{{"port", "1"}, {"blockSize", "2"}, {"idleTimeoutSeconds", "-1"}}, "'idleTimeoutSeconds'"},
      {{{"port", "1"}, {"blockSize", "2"}, {"maxConnectionSeconds", "soon"}},
       "'maxConnectionSeconds'"},
      {{{"port", "1"}, {"blockSize", "2"}, {"maxConnectionSeconds", "-0.5"}},
       "'maxConnectionSeconds'"},
      {{{"port", "1"}, {"blockSize", "2"}, {"maxConnectionSeconds", "nan"}},
       "'maxConnectionSeconds'"},
      {{{"port", "1"}, {"blockSize", "2"}, {"shutdownGraceSeconds", "-1"}},
       "'shutdownGraceSeconds'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    try {
      construct(c.constants);
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.fragment));
      EXPECT_THAT(e.what(), HasSubstr("siriHandler::SiriSrc1"));
    }
  }
}

TEST(TCPSource, RefusesABlockSizeOfZeroAtConstruction) {
  FLQ::TCPSourceOptions o = blockOptions(0);
  // A block size of 0 given directly, bypassing fromConstants, is still refused by the
  // constructor.
  EXPECT_THROW(OperatorHarness(
                   [o](FLQ::OperatorContext& c) {
                     return std::make_unique<FLQ::TCPSource>(c, o, std::make_unique<Block>());
                   },
                   {.name = "src", .inputs = 0}),
               FLQ::FLQRuntimeOperatorException);
}

TEST(TCPSource, AnAddressThatCannotBeBoundStopsTheSource) {
  FLQ::TCPSourceOptions o = blockOptions(4);
  o.bindAddress = "not-an-address";
  OperatorHarness h(
      [o](FLQ::OperatorContext& c) {
        return std::make_unique<FLQ::TCPSource>(c, o, std::make_unique<Block>());
      },
      {.name = "src", .inputs = 0});
  // The bind fails on the reader thread, so the failure shows only after the threads have run: the
  // harness reports it as failed, with the trace naming the address.
  h.runThreads();
  EXPECT_TRUE(h.failed());
  EXPECT_TRUE(h.logged("bind address 'not-an-address' is no IP address"));
}

}  // namespace
