// A database writer that falls behind says so once, and once more when it has caught up; one that
// cannot write at all says the outage, not that it falls behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/database/testing/TestRows.h"
#include "platform/hosted/db/BatchSinkClass.h"
#include "platform/hosted/tests/SqliteSinkTest.h"

namespace FLQ::JNI {
namespace {

using lumo::database::testing::vehicleRow;
using namespace std::chrono_literals;

class WriterBehindTest : public SqliteSinkTest {};

// Another connection holds the write lock for less than the busy timeout: no outage, only writes
// that wait while rows keep coming.
TEST_F(WriterBehindTest, RowsHeldPastTheBoundAreSaidOnceAndTheirEndOnce) {
  auto h = sink({{"dbBusyTimeoutSeconds", "60"}});
  h->startThreads();
  WriteLock lock(open());
  const auto held_for = BatchSinkClass::kBehindAfter + 2s;
  int pushed = 0;
  for (auto end = std::chrono::steady_clock::now() + held_for;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
    h->push(vehicleRow(pushed++));
  }
  EXPECT_EQ(linesWith(*h, "writes fall behind"), 1);
  EXPECT_EQ(linesWith(*h, "writes caught up"), 0);
  lock.release();
  ASSERT_TRUE(waitFor([&] { return h->metric("nRowsWritten") == pushed; }));
  ASSERT_TRUE(waitFor([&] { return h->logged("writes caught up"); }));
  EXPECT_EQ(linesWith(*h, "writes fall behind"), 1);
  EXPECT_EQ(linesWith(*h, "writes caught up"), 1);
  EXPECT_EQ(h->metric("nRowsLost") + h->metric("nRowsDropped"), 0);
  EXPECT_FALSE(h->logged("database unavailable"));
  h->push(Punctuation::FinalMarker);
}

// The default lock time-out equals the bound: the first batch waits for another session's lock
// just as long as its first row may be held before it counts as falling behind. That wait is an
// outage and is said as that alone. Rows come every millisecond, so that one is taken in the
// moment between the bound and the outage's line.
TEST_F(WriterBehindTest, ALockHeldPastTheTimeOutIsSaidAsTheOutageAlone) {
  const auto timeout = BatchSinkClass::kBehindAfter;
  auto h = sink({{"dbBusyTimeoutSeconds", std::to_string(timeout.count())}});
  h->startThreads();
  WriteLock lock(open());
  int pushed = 0;
  auto pushFor = [&](std::chrono::steady_clock::duration d) {
    for (auto end = std::chrono::steady_clock::now() + d; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(1ms)) {
      h->push(vehicleRow(pushed++));
    }
  };
  const auto started = std::chrono::steady_clock::now();
  while (!h->logged("database unavailable") &&
         std::chrono::steady_clock::now() < started + timeout + 30s) {
    pushFor(100ms);
  }
  ASSERT_TRUE(h->logged("database unavailable"));
  pushFor(BatchSinkClass::kOutageNear + 1s);
  lock.release();
  ASSERT_TRUE(waitFor([&] { return h->metric("nRowsWritten") == pushed; }, 60s));
  EXPECT_EQ(linesWith(*h, "writes fall behind"), 0);
  EXPECT_EQ(linesWith(*h, "database unavailable"), 1);
  EXPECT_EQ(linesWith(*h, "database reachable again"), 1);
  EXPECT_EQ(h->metric("nRowsLost") + h->metric("nRowsDropped"), 0);
  h->push(Punctuation::FinalMarker);
}

}  // namespace
}  // namespace FLQ::JNI
