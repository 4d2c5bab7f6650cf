// lumo under the process's limits, set in its child process only: an address space too small for
// the threads of the description, and open-files limits below and above what it wants.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;

// `count` endless Beacons of records of `type`, beacon0 to beacon<count - 1>, a thread each.
std::string beacons(int count, const std::string& type) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "      - {name: beacon" + std::to_string(i) +
            ", kind: Beacon, outputs: 1, constants: {type: \"" + type + "\", period: \"1\"}}\n";
  }
  return text;
}

// A database sink, whose thread ends once its input is final, fed by the last of 200 Beacons: 201
// threads of 8 MiB stack (1.6 GiB) in 512 MiB, lumo itself taking about 60 MiB. The start runs
// short of threads half-way, before the Beacon that would end the sink's input has one; it says
// so instead of aborting, and the threads made end instead of waiting for that input (the sink
// would wait out its grace, an hour here).
TEST(ProcessLimitTest, AnAddressSpaceTooSmallForTheThreadsRefusesTheStartWithTheReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "AddressSanitizer and ThreadSanitizer map terabytes of shadow memory at start, "
                  "which no address-space limit leaves room for";
#endif
  ScratchDir dir("lumo-address-space");
  const std::string text =
      "name: limited\ndataDirectory: data\nprocessingElements:\n"
      "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
      "      - name: sink\n        kind: \"siriSink::siriDBSink\"\n"
      "        constants: {dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbName: lumo,"
      " dbSchema: lumo, dbUser: lumo, dbPassword: \"\", dbDaoClass: VehicleActivityDAO,"
      " dbDaoMethod: insert, dbLogStatus: \"false\", dbPoolMaxSize: \"1\","
      " dbShutdownGraceSeconds: \"3600\"}\n"
      "  - name: feed\n    operators:\n" +
      beacons(200,
              "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
              "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>") +
      "streams:\n  - {from: beacon199, to: sink}\n";
  const auto err = dir.path() / "stderr.txt";
  LumoProcess lumo(std::vector<std::string>{"run", dir.write("app.yaml", text)}, err,
                   {{RLIMIT_STACK, rlim_t{8} << 20, rlim_t{8} << 20},
                    {RLIMIT_AS, rlim_t{512} << 20, rlim_t{512} << 20}});
  EXPECT_EQ(lumo.waitFor(60), 2) << readFile(err);
  const std::string said = readFile(err);
  EXPECT_NE(said.find("lumo: cannot start a thread for operator beacon"), std::string::npos)
      << said;
  EXPECT_NE(said.find(": Resource temporarily unavailable"), std::string::npos) << said;
  EXPECT_EQ(said.find("terminate called"), std::string::npos) << said;
}

// Thread stacks of 1 GiB (a thread's stack takes the stack limit's size) in 1.5 GiB: the signals'
// thread, made before anything else, takes the first GiB; the next thread, the one that
// checkpoints the database sink's SQLite file while the sink is built, cannot be made. The start is refused in the form every thread's failure has, naming the
// operator, not as "lumo: sink: Resource temporarily unavailable".
TEST(ProcessLimitTest, TheDatabaseCheckpointersThreadRefusedIsSaidForItsOperator) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "AddressSanitizer and ThreadSanitizer map terabytes of shadow memory at start, "
                  "which no address-space limit leaves room for";
#endif
  ScratchDir dir("lumo-checkpointer-thread");
  const std::string text =
      "name: limited\ndataDirectory: data\nprocessingElements:\n"
      "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
      "      - name: sink\n        kind: \"siriSink::siriDBSink\"\n"
      "        constants: {dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbName: lumo,"
      " dbSchema: lumo, dbUser: lumo, dbPassword: \"\", dbDaoClass: VehicleActivityDAO,"
      " dbDaoMethod: insert, dbLogStatus: \"false\", dbPoolMaxSize: \"1\"}\n";
  const auto err = dir.path() / "stderr.txt";
  LumoProcess lumo(std::vector<std::string>{"run", dir.write("app.yaml", text)}, err,
                   {{RLIMIT_STACK, rlim_t{1} << 30, rlim_t{1} << 30},
                    {RLIMIT_AS, rlim_t{1536} << 20, rlim_t{1536} << 20}});
  EXPECT_EQ(lumo.waitFor(60), 2) << readFile(err);
  const std::string said = readFile(err);
  EXPECT_NE(said.find("lumo: cannot start a thread for operator sink (the checkpointer of "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("lumo.sqlite): Resource temporarily unavailable"), std::string::npos) << said;
}

// 61 operators want 64 + 4 x 61 = 308 files; 60 FileSinks hold more than 40.
TEST(ProcessLimitTest, OpenFilesLimitIsRaisedToTheHardOneOrRefusedByName) {
  struct Case {
    const char* name;
    rlim_t soft, hard;
    int status;
    const char* says;  // on standard error
  } cases[] = {
      {"soft 40 under a hard 4096: raised", 40, 4096, 0, "application limited started"},
      {"hard 40", 40, 40, 2,
       "lumo: the open-files limit (ulimit -n) is 40, below the 308 files app.yaml wants (64 "
       "and 4 per operator)"},
      {"hard 300", 300, 300, 2, "is 300, below the 308 files"},
      {"hard 308", 308, 308, 0, "application limited started"},
  };
  std::string text =
      "name: limited\ndataDirectory: data\nprocessingElements:\n  - name: all\n"
      "    libraries: [runtime-sample]\n    operators:\n" +
      beacons(1, "tuple<int64 value,rstring label>");
  std::string streams = "streams:\n";
  for (int i = 0; i < 60; ++i) {
    const std::string sink = "sink" + std::to_string(i);
    text += "      - {name: " + sink + ", kind: FileSink, constants: {file: " + sink + ".csv}}\n";
    streams += "  - {from: beacon0, to: " + sink + "}\n";
  }
  text += streams;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("lumo-open-files");
    const auto err = dir.path() / "stderr.txt";
    LumoProcess lumo(std::vector<std::string>{"run", dir.write("app.yaml", text)}, err,
                     {{RLIMIT_NOFILE, c.soft, c.hard}});
    if (c.status == 0) {
      ASSERT_TRUE(lumotest::within(30, [&] {
        return readFile(err).find(c.says) != std::string::npos;
      })) << readFile(err);
      EXPECT_EQ(lumo.terminateWithin(30), 0) << readFile(err);
      EXPECT_TRUE(lumotest::fs::exists(dir.path() / "data" / "sink59.csv"));
    } else {
      EXPECT_EQ(lumo.waitFor(30), c.status) << readFile(err);
    }
    EXPECT_NE(readFile(err).find(c.says), std::string::npos) << readFile(err);
  }
}

}  // namespace
