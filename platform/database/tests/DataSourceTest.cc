#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/database/DataSource.h"
#include "platform/database/Secret.h"
#include "platform/database/testing/Backends.h"

namespace lumo::database {
namespace {

using testing::TempDir;

TEST(DataSource, MapsTheUrlOntoTheNamedBackend) {
  ConnectionUrl url{"db.local", "5432", "lumo", "feed"};
  DataSourceOptions o;
  o.data_directory = "/data";
  EXPECT_EQ(DataSource::resolve(url, o).describe(), "sqlite /data/lumo.sqlite");
  o.backend = "postgresql";
  o.user = "u";
  o.password = Secret("s3cret");
  DataSource pg = DataSource::resolve(url, o);
  EXPECT_EQ(pg.describe(), "postgresql db.local:5432/lumo schema feed user u");
  EXPECT_EQ(pg.scrub("login s3cret failed for s3cret"), "login ******** failed for ********");
}

// Another process reading the file while lumo opens it: the switch to WAL waits for the reader
// instead of failing start-up with "database is locked".
TEST(DataSource, OpeningWaitsForAReaderOfTheFile) {
  TempDir dir;
  ConnectionUrl url{"", "", "lumo", ""};
  DataSourceOptions o;
  o.data_directory = dir.path();
  DataSource ds = DataSource::resolve(url, o);
  soci::session reader(*soci::factory_sqlite3(), "db=" + ds.file());
  reader << "CREATE TABLE t (x INTEGER)";
  reader << "INSERT INTO t VALUES (1)";
  reader << "BEGIN";
  int x = 0;
  reader << "SELECT x FROM t", soci::into(x);  // holds a shared lock until COMMIT
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader << "COMMIT";
  });
  std::unique_ptr<soci::session> s;
  EXPECT_NO_THROW(s = ds.connect());
  release.join();
  ASSERT_NE(s, nullptr);
  std::string mode;
  *s << "PRAGMA journal_mode", soci::into(mode);
  EXPECT_EQ(mode, "wal");
}

// What `work` says, run as a user whom permissions bind: the process itself, or when it is root
// (whom they do not bind), a child process as 'nobody'.
std::string asAnOrdinaryUser(const std::function<std::string()>& work) {
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string said;
    if (nobody != nullptr && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
      said = "cannot become nobody";
    } else {
      try {
        said = work();
      } catch (const std::exception& e) {
        said = e.what();
      }
    }
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// The text of connect()'s error, or "connected", as asAnOrdinaryUser.
std::string connectAsAnOrdinaryUser(const DataSource& ds) {
  return asAnOrdinaryUser([&] {
    ds.connect();
    return std::string("connected");
  });
}

// The user asAnOrdinaryUser runs as owns `paths`, so that it may change their modes.
void giveToTheOrdinaryUser(const std::vector<std::string>& paths) {
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (nobody == nullptr) return;
  for (const std::string& p : paths) {
    ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
}

// A data folder that is not writable while the database file in it is: SQLite cannot make its
// write-ahead log beside the file, on a file in WAL mode from an earlier run as on a new one, and
// the error names the folder (SQLite alone says "attempt to write a readonly database").
TEST(DataSource, AFolderThatIsNotWritableIsNamed) {
  if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user 'nobody'";
  for (bool wal : {true, false}) {
    SCOPED_TRACE(wal ? "a file in WAL mode" : "a file in rollback mode");
    TempDir dir;
    const std::string data = dir.path() + "/data";
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
    DataSourceOptions o;
    o.data_directory = data;
    const DataSource ds = DataSource::resolve(ConnectionUrl{"", "", "lumo", ""}, o);
    if (wal) {
      *ds.connect() << "CREATE TABLE t (x INTEGER)";
    } else {
      soci::session(*soci::factory_sqlite3(), "db=" + ds.file()) << "CREATE TABLE t (x INTEGER)";
    }
    ASSERT_EQ(::chmod(ds.file().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
    const std::string said = connectAsAnOrdinaryUser(ds);
    EXPECT_NE(said.find("the data folder " + data + " is not writable"), std::string::npos)
        << said;
    ::chmod(data.c_str(), 0755);
  }
}

// A database file lumo's user cannot write (restored from a backup, copied by another user), or
// its write-ahead log or index left so by an earlier run: SQLite would open it read-only and refuse
// every later write; the session is refused instead, naming the file and its mode. A source that
// only reads opens it.
TEST(DataSource, AFileThatIsNotWritableIsNamedWithItsMode) {
  if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user 'nobody'";
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(std::string("lumo.sqlite") + suffix);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    DataSourceOptions o;
    o.data_directory = dir.path();
    const DataSource ds = DataSource::resolve(ConnectionUrl{"", "", "lumo", ""}, o);
    {
      // The log and its index are removed with the last session: copies taken while it is open
      // stand for those a killed process leaves.
      auto s = ds.connect();
      *s << "CREATE TABLE t (x INTEGER)";
      *s << "INSERT INTO t VALUES (1)";
      for (const char* companion : {"-wal", "-shm"}) {
        std::filesystem::copy_file(ds.file() + companion, ds.file() + companion + ".left");
      }
    }
    for (const char* companion : {"-wal", "-shm"}) {
      std::filesystem::rename(ds.file() + companion + ".left", ds.file() + companion);
    }
    giveToTheOrdinaryUser({dir.path(), ds.file(), ds.file() + "-wal", ds.file() + "-shm"});
    const std::string file = ds.file() + suffix;
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    const std::string said = connectAsAnOrdinaryUser(ds);
    EXPECT_NE(said.find(file + " is not writable by lumo's user"), std::string::npos) << said;
    EXPECT_NE(said.find("mode 0444"), std::string::npos) << said;
    // A report only reads: it opens the file all the same.
    o.writes = false;
    EXPECT_EQ(connectAsAnOrdinaryUser(DataSource::resolve(ConnectionUrl{"", "", "lumo", ""}, o)),
              "connected");
  }
}

// The kernel looks at a file's mode when it is opened: a session opened before the file was made
// read-only goes on writing, one opened while it is so is refused (for the writers, an outage), and
// one opened once it is writable again writes.
TEST(DataSource, ASessionOpenedWhileTheFileIsReadOnlyIsRefused) {
  if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user 'nobody'";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  DataSourceOptions o;
  o.data_directory = dir.path();
  const DataSource ds = DataSource::resolve(ConnectionUrl{"", "", "lumo", ""}, o);
  *ds.connect() << "CREATE TABLE t (x INTEGER)";
  giveToTheOrdinaryUser({dir.path(), ds.file()});
  const std::string said = asAnOrdinaryUser([&] {
    std::string out;
    auto before = ds.connect();
    ::chmod(ds.file().c_str(), 0444);
    *before << "INSERT INTO t VALUES (1)";
    try {
      auto during = ds.connect();
      *during << "INSERT INTO t VALUES (2)";
      out += "written while read-only;";
    } catch (const std::exception& e) {
      out += std::string("refused: ") + e.what() + ";";
    }
    ::chmod(ds.file().c_str(), 0644);
    *ds.connect() << "INSERT INTO t VALUES (3)";
    int rows = 0;
    *before << "SELECT COUNT(*) FROM t", soci::into(rows);
    return out + " rows " + std::to_string(rows);
  });
  EXPECT_NE(
      said.find("refused: the database file " + ds.file() + " is not writable by lumo's user"),
      std::string::npos)
      << said;
  EXPECT_NE(said.find(" rows 2"), std::string::npos) << said;
}

TEST(DataSource, RefusesNamesThatWouldReachOutsideTheirPlace) {
  struct Case {
    const char* backend;
    const char* database;
    const char* schema;
  };
  const Case cases[] = {{"sqlite", "../etc/x", ""},
                        {"sqlite", "a/b", ""},
                        {"postgresql", "d", "a;b"},
                        {"postgresql", "d", "x\" CASCADE"},
                        {"mysql", "d", "s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.backend) + " " + c.database + " " + c.schema);
    DataSourceOptions o;
    o.backend = c.backend;
    EXPECT_THROW(DataSource::resolve(ConnectionUrl{"h", "1", c.database, c.schema}, o),
                 DataSourceError);
  }
}

// The busy timeout is PostgreSQL's lock_timeout too, which takes whole milliseconds up to INT_MAX:
// a value past a day is refused on both backends rather than overflowing there.
TEST(DataSource, RefusesABusyTimeoutOutOfItsRange) {
  for (const char* backend : {"sqlite", "postgresql"}) {
    for (double busy_s : {-1.0, 86400.5, 1e30, std::nan("")}) {
      SCOPED_TRACE(std::string(backend) + " " + std::to_string(busy_s));
      DataSourceOptions o;
      o.backend = backend;
      o.busy_timeout_s = busy_s;
      EXPECT_THROW(DataSource::resolve(ConnectionUrl{"h", "1", "d", "s"}, o), DataSourceError);
    }
  }
}

TEST(Secret, ComesFromAnOwnerOnlyFileOrAVariable) {
  TempDir dir;
  const std::string file = dir.path() + "/pw";
  std::ofstream(file) << "from-file\n";
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(resolvePassword("inline", "", file).reveal(), "from-file");
  ::chmod(file.c_str(), 0640);
  try {
    resolvePassword("inline", "", file);
    FAIL() << "a group-readable password file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find("from-file"), std::string::npos);
  }
  ::setenv("LUMO_TEST_DB_PASSWORD", "from-env", 1);
  EXPECT_EQ(resolvePassword("inline", "LUMO_TEST_DB_PASSWORD", "").reveal(), "from-env");
  EXPECT_THROW(resolvePassword("inline", "LUMO_TEST_NO_SUCH_VARIABLE", ""), std::runtime_error);
  EXPECT_EQ(resolvePassword("inline", "", "").reveal(), "inline");
}

}  // namespace
}  // namespace lumo::database
