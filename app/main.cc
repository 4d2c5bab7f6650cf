// lumo: the application host (liblumo-host.so), which the program `lumo` loads once it has blocked
// the signals that a run watches (Start.cc).
//
//   lumo run APP.yaml [--clock-file PATH]
//                        runs the application described in APP.yaml until every source has ended,
//                        or until SIGINT or SIGTERM, then shuts it down cleanly; a second SIGINT
//                        or SIGTERM ends the waits for the broker; SIGHUP reopens the log file
//                        (log rotation). A stop during the start ends it at the start's next step
//                        (SignalWatcher.h). The data directory is locked for this one lumo
//                        (DataFolderLock.h), and so is each SQLite file of the description
//                        whatever names it (DatabaseFileLocks.h), by `migrate` too. With
//                        --clock-file (before or after APP.yaml) the runtime clock follows the
//                        time in PATH (FileClock.h), which a simulation advances.
//   lumo migrate APP.yaml
//                        creates or migrates the schema of the databases that APP.yaml's database
//                        operators name, without starting anything (Migrate.h).
//   lumo --help | -h     says what lumo does, its usage, exit statuses and log.
//   lumo --version       prints "lumo VERSION", the project's version.
//
// A wrong command line gets "lumo: " and what was wrong, then the usage, on standard error.
// Exit status: 0 after a clean run or one stopped during its start (and for --help, --version and a
// done migration), 1 when an operator failed while running, 2 for a wrong usage, a refused
// description, a data directory another lumo holds, an open-files limit
// below what the description wants, a log that cannot be written, a clock file without a time, an
// operator that could not start (a thread the system would not make included), or a database that
// migrate cannot reach. A stop that lost records it had accepted exits with 1 too. Another
// session's database lock at start is waited out, not refused; a stop during that wait exits 0.
#include <malloc.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/DataFolderLock.h"
#include "app/DatabaseFileLocks.h"
#include "app/DescriptionDatabases.h"
#include "app/LogFilePath.h"
#include "app/Migrate.h"
#include "app/OpenFilesLimit.h"
#include "app/SignalWatcher.h"
#include "app/WatchedSignals.h"
#include "platform/runtime/AppDescription.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/FileClock.h"
#include "platform/runtime/Log.h"

namespace {

constexpr char kUsage[] =
    "usage: lumo run APP.yaml [--clock-file PATH]\n"
    "       lumo migrate APP.yaml\n"
    "       lumo --help\n"
    "       lumo --version\n";

// How long start-up waits for the clock file to hold a time.
constexpr std::chrono::milliseconds kClockFileWait{10000};

// Arenas the allocator may use. By default it opens one for each thread that meets contention, up
// to eight per core, and each keeps what was freed in it: a simulated day ran on 47 of them and
// its resident set grew by a tenth after the third hour, the live heap flat. With four it holds
// 8 MB less and grows by under a tenth. Two would hold less still, but the vehicle road then fell
// short of 10,125 positions/s in two runs of three (the arenas' locks); trimming the arenas
// (malloc_trim) instead took half a second at 10,000 vehicles, each arena locked while walked.
constexpr int kMallocArenas = 4;

constexpr char kHelp[] =
    "lumo runs a real-time bus arrival-time application: it loads the processing elements an\n"
    "application description (YAML) names, wires their operators and streams, and runs them until\n"
    "every source has ended, or until SIGINT or SIGTERM, then shuts them down cleanly. A second\n"
    "SIGINT or SIGTERM while it shuts down ends its waits for the broker's confirmations at once,\n"
    "as their grace's end would: the stored messages not confirmed are sent at the next start.\n"
    "A stop during the start ends lumo at the start's next step, with status 0.\n"
    "\n"
    "One lumo per data directory: lumo locks the folder itself before it opens anything in\n"
    "it, and a second lumo on it, run or migrate, exits with 2 naming the folder and the\n"
    "process that holds it. The kernel drops the lock however lumo ends; removing the file\n"
    "lumo.lock there (kept for earlier versions of lumo) does not. log.file may not be it.\n"
    "Each SQLite file of the description is locked too, whatever path names it: a lumo on a\n"
    "hard or symbolic link to another lumo's file exits with 2 as well.\n"
    "\n"
    "At start lumo raises its open-files limit to the hard one, and stops when that is below\n"
    "what the description wants: 64 files and 4 per operator.\n"
    "\n"
    "lumo migrate APP.yaml creates the schema of every database that the description's database\n"
    "operators name, or migrates it to this version, and starts nothing: run it before filling\n"
    "the network and timetable tables, and before starting an upgraded lumo on an existing\n"
    "database. It prints one line per database, with the schema version before and after (for a\n"
    "database it migrates, also what it migrates and how far it is), and exits with 0, or with 2\n"
    "and the reason (a refused description, a database that cannot be reached, too little free\n"
    "disk for the migration). Another session's lock (another migration) is waited out, said on\n"
    "standard error once and then once a minute; SIGINT or SIGTERM end the wait, or stop the\n"
    "migration under way, which is rolled back, and exit with 2.\n"
    "\n"
    "Options:\n"
    "  --clock-file PATH  run on a simulated clock, off by default: PATH holds one line, the UTC\n"
    "                     time in seconds since 1970-01-01, optionally with a fraction\n"
    "                     (1797206400.250), which a simulation replaces as its time moves on\n"
    "                     (write PATH.tmp, rename it over PATH). Every clock reading, period and\n"
    "                     daily firing of the application follows it; lumo waits up to 10 s at\n"
    "                     start for a readable time and exits with 2 otherwise.\n"
    "\n"
    "Log: the description's log.file, taken relative to the description's folder; standard error\n"
    "when log.file is absent or empty. The log's folder and the data directory (dataDirectory,\n"
    "relative to the description's folder, default that folder) are created when missing.\n"
    "SIGHUP reopens the log file at its path, so that logrotate can move it away: lumo goes on\n"
    "in a new file there, and logs the signal. Lines the log file does not take (a full disk)\n"
    "are counted; the first is reported on standard error and the count is written to the log\n"
    "once it can be written again. Every operator's metrics go to the log at shutdown and, while\n"
    "running, every metricsIntervalSeconds (default 300; 0: at shutdown only) of the machine's\n"
    "clock, also with --clock-file, marked \"metrics so far\".\n"
    "\n"
    "Exit status:\n"
    "  0  the application ended cleanly (its sources ended, or SIGINT or SIGTERM, also during\n"
    "     the start, as while it waits for another session's database lock, which it says on\n"
    "     standard error)\n"
    "  1  an operator failed while running, e.g. a TCP source could not listen on its port; the\n"
    "     reason is on standard error (\"lumo: operator NAME failed: ...\") and in the log\n"
    "     (QDVMR5157E); or the stop lost records it had accepted (a database still locked or\n"
    "     down at the end of dbShutdownGraceSeconds): \"lumo: the stop lost records accepted but\n"
    "     not stored: TABLE N, ...\" on standard error (a day's refresh that the stop cut is\n"
    "     no loss: the next start runs it again, which standard error says)\n"
    "  2  wrong usage, a refused description, a data directory another lumo holds, an\n"
    "     open-files limit too low, a log file that\n"
    "     cannot be written, a clock file without a time, or an operator that could not start\n"
    "     (a bad runtime constant, a database it cannot reach, a thread the system would not\n"
    "     make: \"cannot start a thread for operator NAME: ...\"); the reason is on standard\n"
    "     error, for a description as FILE:LINE: what, with the nearest known name for a name it\n"
    "     does not know\n"
    "\n"
    "The description format: docs/application-description.md.\n";

// Says what was wrong with the command line, then how it should read.
int usage(const std::string& what) {
  std::fprintf(stderr, "lumo: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// What is wrong with the arguments of a command.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunArguments {
  std::string description;
  std::string clock_file;  // empty: the system clock
};

// The arguments after "run": APP.yaml and an optional "--clock-file PATH" before or after it.
// Throws UsageError.
RunArguments parseRun(int argc, char** argv) {
  RunArguments args;
  bool has_description = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--clock-file") {
      if (!args.clock_file.empty()) throw UsageError("--clock-file given twice");
      if (i + 1 == argc || *argv[i + 1] == '\0') throw UsageError("--clock-file needs a PATH");
      args.clock_file = argv[++i];
    } else if (arg.rfind("-", 0) == 0) {
      throw UsageError("unknown option '" + arg + "' for run");
    } else if (has_description) {
      throw UsageError("run takes one APP.yaml, not also '" + arg + "'");
    } else {
      args.description = arg;
      has_description = true;
    }
  }
  if (!has_description) throw UsageError("run needs APP.yaml");
  return args;
}

// The description path after "migrate". Throws UsageError.
std::string parseMigrate(int argc, char** argv) {
  if (argc == 2) throw UsageError("migrate needs APP.yaml");
  if (argc > 3) {
    throw UsageError("migrate takes one APP.yaml, not also '" + std::string(argv[3]) + "'");
  }
  return argv[2];
}

// Creates the log file's folder and makes sure the file can be written, so that a log that cannot
// be opened stops start-up instead of going silently to standard error.
void openLog(const std::string& path) {
  if (!path.empty()) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::FILE* probe = std::fopen(path.c_str(), "a");
    if (probe == nullptr) {
      throw std::runtime_error("cannot open the log file " + path + ": " + std::strerror(errno));
    }
    std::fclose(probe);
  }
  FLQ::setLogFile(path);
}

}  // namespace

// Called by the program (Start.cc) with its arguments; returns its exit status. For `run` it blocks
// the watched signals in the calling thread itself (WatchedSignals.h), whoever calls it: threads
// the caller started before keep their own mask and must block them too.
extern "C" __attribute__((visibility("default"))) int lumoHostMain(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  const std::string command = argv[1];
  std::optional<RunArguments> args;
  try {
    if (command == "--help" || command == "-h" || command == "--version") {
      if (argc > 2) throw UsageError(command + " takes no arguments");
      if (command == "--version") {
        std::printf("lumo %s\n", LUMO_VERSION);
      } else {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
      }
      return 0;
    }
    if (command == "migrate") {
      const std::string description = parseMigrate(argc, argv);
      // As for a run below: blocked for any caller of the host, before the watcher's thread.
      lumo::app::holdWatchedSignals();
      return lumo::app::migrateSchema(description);
    }
    if (command != "run") {
      throw UsageError((command.rfind("-", 0) == 0 ? "unknown option '" : "unknown command '") +
                       command + "'");
    }
    args = parseRun(argc, argv);
  } catch (const UsageError& e) {
    return usage(e.what());
  }

  // Blocked at exec by the program already (Start.cc); again here for any other caller, before any
  // thread of the run starts, so that every one of them inherits the mask and the watcher alone
  // takes the signals.
  lumo::app::holdWatchedSignals();
  // Before any thread starts, so that every thread shares the bounded arenas.
  mallopt(M_ARENA_MAX, kMallocArenas);

  // Outlives the application: operator threads read it until they have ended.
  std::optional<FLQ::FileClock> clock;
  // Outlives the watcher and the application, which both hold it.
  FLQ::ShutdownSignal shutdown;
  try {
    // The signals are blocked since exec: one that came before is answered now.
    lumo::app::SignalWatcher watcher(shutdown);
    FLQ::AppDescription description = FLQ::loadAppDescription(args->description);
    std::filesystem::create_directories(description.data_directory);
    // Before anything in the data folder is opened: another lumo may be working in it.
    lumo::app::DataFolderLock lock(description.data_directory);
    // A database the description names but cannot open is refused by its operator, at its line.
    const std::vector<std::string> sqlite_files = lumo::app::sqliteFilesOf(description);
    // Before the files are locked, which creates a missing one.
    lumo::app::refuseReservedLogFile(description.log_file, lock, sqlite_files);
    // A lumo on another folder may run on one of the SQLite files through a link. Declared
    // before the application, so held until every session of the files has closed.
    lumo::app::DatabaseFileLocks database_files(sqlite_files);
    lumo::app::raiseOpenFilesLimit(description);
    openLog(description.log_file);
    FLQ::logger_max_level = description.log_level;
    FLQ::logger_level = description.log_level;
    FLQ::app_trace_level = description.trace_level;
    if (!args->clock_file.empty()) {
      // Installed before any operator is built: constructors read the clock too.
      clock.emplace(args->clock_file);
      clock->waitUntilReadable(kClockFileWait);
      FLQ::setClock(&*clock);
      FLQ::write_log(FLQ::L_INFO, "lumo", "main", __FILE__, __LINE__,
                     "the runtime clock follows the clock file " + args->clock_file);
    }

    watcher.buildApplication();
    bool ok = false;
    try {
      FLQ::Application app(description, shutdown);
      FLQ::write_log(FLQ::L_INFO, "lumo", "main", __FILE__, __LINE__,
                     "application " + description.name + " started");
      ok = app.run();
    } catch (const FLQ::StartStopped& e) {
      FLQ::write_log(FLQ::L_INFO, "lumo", "main", __FILE__, __LINE__,
                     "application " + description.name + " " + e.what());
      return 0;
    }
    FLQ::write_log(
        FLQ::L_INFO, "lumo", "main", __FILE__, __LINE__,
        "application " + description.name + (ok ? " ended" : " stopped after a failure"));
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumo: %s\n", e.what());
    return 2;
  }
}
