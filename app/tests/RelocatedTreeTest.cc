// lumo copied out of its build: bin/lumo and lib/ in another folder run with that folder's
// libraries and processing elements, never with the build's, which may be of another version or
// gone. The dynamic loader says what it initializes (LD_DEBUG=files, on standard error).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "app/tests/LumoProcess.h"

namespace {

namespace fs = std::filesystem;
using lumotest::readFile;
using lumotest::ScratchDir;

// Every regular file of `from` (not its folders) into `to`, as hard links where the file system
// allows them.
void copyFiles(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    std::error_code linked;
    fs::create_hard_link(e.path(), to / e.path().filename(), linked);
    if (linked) fs::copy_file(e.path(), to / e.path().filename());
  }
}

struct LoaderRun {
  int status;
  std::string stderr_text;
  std::set<std::string> initialized;  // the objects the loader initialized, by the path it used
};

// `program ARGS` with the loader's file trace; its standard error into `dir`/stderr.txt.
LoaderRun runTraced(const fs::path& program, const std::string& args, const fs::path& dir) {
  const fs::path err = dir / "stderr.txt";
  const std::string command =
      "LD_DEBUG=files '" + program.string() + "' " + args + " 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  LoaderRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(err), {}};
  std::istringstream lines(r.stderr_text);
  const std::string mark = "calling init: ";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(mark);
    if (at != std::string::npos) {
      r.initialized.insert(fs::weakly_canonical(line.substr(at + mark.size())).string());
    }
  }
  return r;
}

TEST(RelocatedTree, ACopyOfBinAndLibRunsOnItsOwnLibrariesOnly) {
  const fs::path build = fs::canonical(LUMO_BINARY).parent_path().parent_path();
  ScratchDir dir("lumo-relocated");
  const fs::path tree = dir.path() / "tree";
  copyFiles(build / "bin", tree / "bin");
  copyFiles(build / "lib", tree / "lib");
  const fs::path lumo = tree / "bin" / "lumo";
  const fs::path app = dir.write("app.yaml", R"(
name: relocated
dataDirectory: data
processingElements:
  - name: source
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<int64 value,rstring label>"
          iterations: "3"
          attr.value: IterationCount()
          attr.label: '"copied"'
  - name: work
    libraries: [runtime-sample]
    operators:
      - {name: "sample::AddOne", kind: "sample::AddOne"}
      - {name: sink, kind: FileSink, constants: {file: out.csv}}
streams:
  - {from: beacon, to: "sample::AddOne"}
  - {from: "sample::AddOne", to: sink}
)");
  struct Case {
    const char* name;
    std::string args;
    std::vector<std::string> from_the_copy;  // libraries it must load from tree/lib
  };
  const Case cases[] = {
      {"--version", "--version", {"liblumo-host.so", "libflq-runtime.so"}},
      {"a run",
       "run '" + app.string() + "'",
       {"liblumo-host.so", "libflq-runtime.so", "libflq-toolkit.so",
        "liblumo-pe-runtime-sample.so"}},
  };
  const std::string build_prefix = build.string() + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoaderRun r = runTraced(lumo, c.args, dir.path());
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    for (const std::string& path : r.initialized) {
      EXPECT_NE(path.rfind(build_prefix, 0), 0u) << path << " was loaded from the build";
    }
    for (const std::string& name : c.from_the_copy) {
      EXPECT_EQ(r.initialized.count((fs::canonical(tree / "lib") / name).string()), 1u)
          << name << " not loaded from the copy";
    }
  }
  EXPECT_EQ(readFile(dir.path() / "data" / "out.csv"), "1,\"copied\"\n2,\"copied\"\n3,\"copied\"\n");
}

}  // namespace
