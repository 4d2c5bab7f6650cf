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
#include <fstream>
#include <thread>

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

// The text of connect()'s error, or "connected", as a user whom permissions bind: the process
// itself, or when it is root (whom they do not bind), a child process as 'nobody'.
std::string connectAsAnOrdinaryUser(const DataSource& ds) {
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string said = "connected";
    if (nobody != nullptr && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
      said = "cannot become nobody";
    } else {
      try {
        ds.connect();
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
