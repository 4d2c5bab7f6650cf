#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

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
