// The database writer's delivery rules on the embedded database: what waits, what is retried, what
// is refused, and what is counted as lost at shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/testing/TestRows.h"
#include "platform/hosted/tests/RowStartHook.h"
#include "platform/hosted/tests/SqliteSinkTest.h"

namespace FLQ::JNI {
namespace {

using lumo::database::testing::vehicleRow;
using namespace std::chrono_literals;

class PersistDeliveryTest : public SqliteSinkTest {};

// A full buffer makes the delivery wait while the database answers: nothing is dropped however
// fast rows come.
TEST_F(PersistDeliveryTest, FullBufferWaitsForTheWriterInsteadOfDropping) {
  auto h = sink({{"dbRetryBufferRows", "10"}});
  h->startThreads();
  constexpr int kRows = 20000;
  for (int i = 0; i < kRows; ++i) h->push(vehicleRow(i));
  h->push(Punctuation::FinalMarker);
  ASSERT_TRUE(waitFor([&] { return h->metric("nRowsWritten") == kRows; }))
      << h->metric("nRowsWritten") << " written, " << h->metric("nRowsDropped") << " dropped";
  EXPECT_EQ(h->metric("nRowsDropped"), 0);
  EXPECT_EQ(storedRows(), kRows);
}

// Another connection holding the write lock far past the busy timeout is a wait, not a refusal.
TEST_F(PersistDeliveryTest, LockedDatabaseIsRetriedNotRefused) {
  auto h = sink();
  WriteLock lock(open());
  h->startThreads();
  for (int i = 0; i < 200; ++i) h->push(vehicleRow(i));
  h->push(Punctuation::FinalMarker);
  ASSERT_TRUE(waitFor([&] { return h->logged("database unavailable"); }));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(h->metric("nRowsWritten"), 0);
  lock.release();
  ASSERT_TRUE(waitFor([&] { return h->metric("nRowsWritten") == 200; }));
  EXPECT_EQ(h->metric("nRowsRefused"), 0);
  EXPECT_EQ(h->metric("nRowsDropped"), 0);
  EXPECT_TRUE(h->logged("database reachable again"));
  EXPECT_EQ(storedRows(), 200);
}

// A row the database refuses for its content is logged with its values and counted; its
// neighbours in the batch are stored.
TEST_F(PersistDeliveryTest, RefusedRowIsLoggedWithItsValuesAndCounted) {
  auto h = sink();
  *open() << "CREATE TRIGGER refuse_bus_7 BEFORE INSERT ON vehicle_activity"
             " WHEN NEW.vehicle = 'bus-7' BEGIN SELECT RAISE(ABORT, 'bus 7 is not ours'); END";
  for (int i = 0; i < 13; ++i) h->push(vehicleRow(i));  // vehicle bus-i for i < 13
  h->push(Punctuation::FinalMarker);
  h->runThreads();
  EXPECT_EQ(h->metric("nRowsWritten"), 12);
  EXPECT_EQ(h->metric("nRowsRefused"), 1);
  EXPECT_EQ(storedRows(), 12);
  int refusals_logged = 0;
  for (const LogRecord& r : h->logRecords()) {
    if (r.text.find("row refused") == std::string::npos) continue;
    ++refusals_logged;
    EXPECT_NE(r.text.find("bus-7"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("bus 7 is not ours"), std::string::npos) << r.text;
  }
  EXPECT_EQ(refusals_logged, 1);
}

// Shutdown while the database stays unavailable: the writer keeps trying for the grace period,
// with pauses, then counts what is left in one line; later rows are counted too, and said in
// the total at the end.
TEST_F(PersistDeliveryTest, UnavailableAtShutdownRetriesForTheGracePeriodThenCountsTheRest) {
  auto h = sink({{"dbShutdownGraceSeconds", "0.8"}});
  WriteLock lock(open());
  h->startThreads();
  for (int i = 0; i < 50; ++i) h->push(vehicleRow(i));
  ASSERT_TRUE(waitFor([&] { return h->logged("database unavailable"); }));
  const auto start = std::chrono::steady_clock::now();
  h->stopThreads();  // shutdown request; the input never becomes final
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(h->metric("nRowsLost"), 50);
  EXPECT_EQ(h->metric("nRowsWritten"), 0);
  EXPECT_EQ(linesWith(*h, "lost"), 1);
  EXPECT_TRUE(h->logged("50 rows lost, the first (")) << linesWith(*h, "lost");
  EXPECT_TRUE(h->logged("not written within the shutdown grace of 0.8 s: "));
  for (int i = 100; i < 110; ++i) h->push(vehicleRow(i));
  EXPECT_EQ(h->metric("nRowsLost"), 60);
  EXPECT_EQ(linesWith(*h, "lost"), 1);
  h->op().prepareToShutdown();
  EXPECT_TRUE(h->logged("60 rows lost in all"));
  EXPECT_TRUE(h->logged("arrived after the writer stopped"));
}

// A wait for another connection's write lock that outlasts the grace is cut at the grace's end,
// which counts from the request, not from when the writer next looks.
TEST_F(PersistDeliveryTest, LockWaitUnderWayAtTheRequestEndsWithTheGrace) {
  auto h = sink({{"dbShutdownGraceSeconds", "0.5"}, {"dbBusyTimeoutSeconds", "60"}});
  WriteLock lock(open());
  h->startThreads();
  for (int i = 0; i < 50; ++i) h->push(vehicleRow(i));
  std::this_thread::sleep_for(300ms);  // the writer waits for the lock
  const auto start = std::chrono::steady_clock::now();
  h->stopThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(h->metric("nRowsLost"), 50);
  EXPECT_EQ(linesWith(*h, "rows lost"), 1);
}

// The grace counts from the request, not from the writer's first look after it: a writer that was
// inside a lock wait at the request looks first when the wait is cut at the grace's end, and a
// grace counted from there would make the stop last about twice the grace. The bound is tight
// enough to tell the two apart and loose enough for a loaded machine.
TEST_F(PersistDeliveryTest, AStopUnderALockLastsTheGraceFromTheRequestNotTwice) {
  constexpr auto kGrace = 4s;
  auto h = sink({{"dbShutdownGraceSeconds", "4"}, {"dbBusyTimeoutSeconds", "60"}});
  WriteLock lock(open());
  h->startThreads();
  for (int i = 0; i < 50; ++i) h->push(vehicleRow(i));
  std::this_thread::sleep_for(300ms);  // the writer waits for the lock
  const auto asked = std::chrono::steady_clock::now();
  h->stopThreads();
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_GE(took, kGrace - 200ms);
  EXPECT_LT(took, kGrace * 3 / 2) << "the grace was counted from a later moment than the request";
  EXPECT_EQ(h->metric("nRowsLost"), 50);
}

// A database that is slow but still answers when the grace ends (a slow disk, a trigger): the
// write under way then is interrupted and rolled back rather than run row by row to its end, no
// row's insert starts after the grace, and every row not stored is counted lost and reported to the
// application, none refused. The batch's first insert is held inside its trigger until the grace
// is over, and each insert does far more of SQLite's steps after that than the sessions let pass
// between two looks at the grace, so what the test counts does not depend on the machine's speed.
TEST_F(PersistDeliveryTest, AWriteUnderWayAtTheGracesEndIsInterruptedAndItsRowsCountedLost) {
  constexpr auto kGrace = 200ms;
  RowStartHook hook;
  auto h = sink({{"dbShutdownGraceSeconds", "0.2"}});
  {
    auto s = open();
    *s << "CREATE TABLE slow (x INTEGER)";
    *s << "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300)"
          " INSERT INTO slow SELECT x FROM n";
    *s << "CREATE TRIGGER slow_insert BEFORE INSERT ON vehicle_activity BEGIN"
          " SELECT row_started();"
          " SELECT count(*) FROM slow a, slow b WHERE a.x + b.x > 0; END";
  }
  constexpr int kBatch = 40;
  constexpr int kLater = 5;
  for (int i = 0; i < kBatch; ++i) h->push(vehicleRow(i));
  h->startThreads();
  ASSERT_TRUE(hook.waitForFirst(20s));
  const auto before_request = std::chrono::steady_clock::now();
  h->requestShutdown();
  std::this_thread::sleep_until(before_request + kGrace);  // the grace is over from here on
  hook.release();
  for (int i = kBatch; i < kBatch + kLater; ++i) h->push(vehicleRow(i));
  h->push(Punctuation::FinalMarker);
  h->stopThreads();
  EXPECT_EQ(hook.started(), 1) << "of " << hook.started() << " inserts, " << hook.started() - 1
                               << " started after the grace";
  EXPECT_EQ(h->metric("nRowsWritten"), 0);
  EXPECT_EQ(storedRows(), 0);
  EXPECT_EQ(h->metric("nRowsRefused"), 0);
  EXPECT_EQ(h->metric("nRowsLost"), kBatch + kLater);
  EXPECT_EQ(h->losses(), (std::map<std::string, long long>{{"vehicle_activity", kBatch + kLater}}));
  EXPECT_TRUE(h->logged("not written within the shutdown grace of 0.2 s: "))
      << linesWith(*h, "lost");
}

// Rows dropped from a full buffer during an outage and rows refused one by one are each said in
// a line for the first and one for the total, however many there are; the metrics count them all.
TEST_F(PersistDeliveryTest, ManyRowsDroppedOrRefusedAreSaidInTwoLines) {
  {
    SCOPED_TRACE("dropped");
    auto h = sink({{"dbRetryBufferRows", "10"}});
    WriteLock lock(open());
    h->startThreads();
    h->push(vehicleRow(0));
    ASSERT_TRUE(waitFor([&] { return h->logged("database unavailable"); }));
    for (int i = 1; i < 500; ++i) h->push(vehicleRow(i));
    EXPECT_EQ(h->metric("nRowsDropped"), 490);
    EXPECT_EQ(linesWith(*h, "dropped"), 1);
    lock.release();
    h->push(Punctuation::FinalMarker);
    ASSERT_TRUE(waitFor([&] { return h->logged("490 rows dropped in all"); }));
    EXPECT_EQ(linesWith(*h, "dropped"), 2);
    EXPECT_EQ(storedRows(), 10);
  }
  {
    SCOPED_TRACE("refused");
    auto h = sink();
    *open() << "CREATE TRIGGER refuse_all BEFORE INSERT ON vehicle_activity"
               " BEGIN SELECT RAISE(ABORT, 'not ours'); END";
    for (int i = 0; i < 300; ++i) h->push(vehicleRow(i));
    h->push(Punctuation::FinalMarker);
    h->runThreads();
    EXPECT_EQ(h->metric("nRowsRefused"), 300);
    EXPECT_EQ(linesWith(*h, "refused"), 2);
    EXPECT_TRUE(h->logged("300 rows refused in all"));
  }
}

// Shutdown with the database up: every row accepted before the input became final is written,
// also those that arrive after the shutdown request.
TEST_F(PersistDeliveryTest, RowsArrivingAfterTheShutdownRequestAreStillWritten) {
  auto h = sink();
  h->startThreads();
  for (int i = 0; i < 100; ++i) h->push(vehicleRow(i));
  h->requestShutdown();
  std::this_thread::sleep_for(300ms);
  for (int i = 100; i < 300; ++i) h->push(vehicleRow(i));
  h->push(Punctuation::FinalMarker);
  h->stopThreads();
  EXPECT_EQ(h->metric("nRowsWritten"), 300);
  EXPECT_EQ(h->metric("nRowsLost") + h->metric("nRowsDropped"), 0);
  EXPECT_EQ(storedRows(), 300);
}

// The database file removed under the writer while it waits for the write lock with a batch: the
// commit into the removed file is refused, and that is no refusal of the rows. No row is counted
// as written that could not be read; what the writer held is counted lost, as is what comes later,
// and the operator fails naming the file, instead of retrying into a file that is gone.
TEST_F(PersistDeliveryTest, RemovedDatabaseFileFailsTheOperatorAndWritesNoLaterRow) {
  auto h = sink({{"dbBusyTimeoutSeconds", "30"}});
  h->startThreads();
  for (int i = 0; i < 100; ++i) h->push(vehicleRow(i));
  ASSERT_TRUE(waitFor([&] { return h->metric("nRowsWritten") == 100; }));
  auto removed = open();  // opened and read before the removal, it reads the removed file after
  int rows = 0;
  *removed << "SELECT COUNT(*) FROM vehicle_activity", soci::into(rows);
  ASSERT_EQ(rows, 100);
  WriteLock lock(open());
  for (int i = 100; i < 150; ++i) h->push(vehicleRow(i));
  std::this_thread::sleep_for(500ms);  // the writer waits for the lock with its batch
  std::filesystem::remove(dir_.path() + "/lumo.sqlite");
  lock.release();
  ASSERT_TRUE(waitFor([&] { return h->failed() || h->metric("nRowsWritten") > 100; }, 10s));
  EXPECT_TRUE(h->failed());
  EXPECT_EQ(h->metric("nRowsWritten"), 100);
  EXPECT_EQ(h->metric("nRowsRefused"), 0);
  EXPECT_EQ(h->metric("nRowsLost"), 50);
  EXPECT_TRUE(h->logged("lumo.sqlite was removed"));
  *removed << "SELECT COUNT(*) FROM vehicle_activity", soci::into(rows);
  EXPECT_EQ(rows, 100);
  h->push(vehicleRow(150));
  EXPECT_EQ(h->metric("nRowsLost"), 51);
  h->stopThreads();
}

}  // namespace
}  // namespace FLQ::JNI
