/*
 * Runs a private PostgreSQL cluster for tests. start finds the server programs and makes a
 * temporary directory, then forks a watchdog before it runs initdb. It then starts the server with
 * pg_ctl on free loopback ports, up to kPortAttempts of them, and creates the test database
 * through a SOCI session. run executes one program to its end, as user postgres when this process
 * is root, with output in commands.log. The watchdog blocks on a pipe whose write end only this
 * process keeps; once that end closes, by the destructor or by the process ending, it stops the
 * server immediately and deletes the directory.
 */
#include "platform/database/testing/PostgresServer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/testing/ChildProcess.h"

namespace lumo::database::testing {
namespace {

namespace fs = std::filesystem;

// Ports tried before a start counts as failed.
constexpr int kPortAttempts = 5;

// The bin directory of the newest version under /usr/lib/postgresql that holds every server
// program a start runs, or "".
std::string findBinDirectory() {
  std::vector<std::string> found;
  std::error_code ec;
  // With ec, a missing /usr/lib/postgresql yields no entries and so "" rather than an exception.
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = e.path() / "bin";
    if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && fs::exists(bin / "postgres")) {
      found.push_back(bin.string());
    }
  }
  if (found.empty()) return "";
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    // The paths differ only in the version part, so comparing length first and then text puts "9"
    // before "15" and "15" before "16"; back() is the newest.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return found.back();
}

}  // namespace

bool PostgresServer::run(const std::vector<std::string>& argv) {
  // As root, the programs must run as postgres; without that user nothing is started.
  const passwd* pw = ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr;
  if (::geteuid() == 0 && pw == nullptr) return false;
  const pid_t pid =
      lumo::testing::startChild(argv, {.log_path = dir_ + "/commands.log", .run_as = pw});
  if (pid < 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with status 0 counts; a program killed by a signal fails.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PostgresServer::startWatchdog() {
  const passwd* pw = ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr;
  // Everything the watchdog needs is made before fork(): the child of a threaded process may only
  // make async-signal-safe calls.
  const std::vector<std::string> stop = {bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m",
                                         "immediate",      "-w", "stop"};
  const std::vector<std::string> remove = {"/bin/rm", "-rf", dir_};
  std::vector<char*> stop_argv, remove_argv;
  // These pointers refer to the strings in stop and remove, which the forked child has in its own
  // copy of memory.
  for (const std::string& a : stop) stop_argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& a : remove) remove_argv.push_back(const_cast<char*>(a.c_str()));
  stop_argv.push_back(nullptr);
  remove_argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec, so that no program this process starts (the server among them) holds the
  // write end open past this process's end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[1]);
    // A terminal's interrupt reaches the whole process group; the watchdog outlives it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_IGN);
    // Standard input and output go to /dev/null, so the long-lived watchdog no longer holds the
    // test's terminal or output pipes.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // Drops root for the server's user before running pg_ctl; any failure exits with 126 without
    // stopping anything.
    if (pw != nullptr &&
        (::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)) {
      ::_exit(126);
    }
    char byte;
    // read returns 0 only at end-of-file, once every write end is closed; errors such as an
    // interrupted read loop again.
    while (::read(fds[0], &byte, 1) != 0) {
    }
    // Stop first, then remove, each awaited, so the directory goes only after the server has quit;
    // a failed exec exits 127 and the next step still runs.
    for (char** argv : {stop_argv.data(), remove_argv.data()}) {
      const pid_t step = ::fork();
      if (step == 0) {
        ::execv(argv[0], argv);
        ::_exit(127);
      }
      int status = 0;
      if (step > 0) ::waitpid(step, &status, 0);
    }
    ::_exit(0);
  }
  ::close(fds[0]);
  // Never written to; closing it is the only signal the watchdog gets.
  watchdog_pipe_ = fds[1];
  watchdog_pid_ = pid;
  return true;
}

bool PostgresServer::installed() { return !findBinDirectory().empty(); }

std::unique_ptr<PostgresServer> PostgresServer::start(std::string* why) {
  std::unique_ptr<PostgresServer> server(new PostgresServer());
  server->bin_ = findBinDirectory();
  if (server->bin_.empty()) {
    *why =
        "PostgreSQL server programs (initdb, pg_ctl, postgres) not found under "
        "/usr/lib/postgresql/*/bin";
    return nullptr;
  }
  // mkdtemp writes the directory's name over the X's in tmpl.
  char tmpl[] = "/tmp/lumo-pg-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    *why = "no temporary directory";
    return nullptr;
  }
  server->dir_ = tmpl;
  const std::string pwfile = server->dir_ + "/pw";
  // The superuser password that initdb reads through --pwfile.
  std::ofstream(pwfile) << kPassword << "\n";
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("postgres");
    if (pw == nullptr) {
      *why = "running as root and there is no system user 'postgres'";
      return nullptr;
    }
    // initdb runs as postgres, so it must own the directory and be able to read the password file.
    if (::chown(server->dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0 ||
        ::chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      *why = "cannot hand the temporary directory to 'postgres'";
      return nullptr;
    }
  }
  // Started before initdb, so that any later failure or crash still leads to the directory being
  // removed.
  if (!server->startWatchdog()) {
    *why = "cannot start the watchdog process";
    return nullptr;
  }
  if (!server->run({server->bin_ + "/initdb", "-D", server->dir_ + "/data", "-U", kUser,
                    "--auth=scram-sha-256", "--pwfile=" + pwfile, "-E", "UTF8", "--no-sync"})) {
    *why = "initdb failed (see " + server->dir_ + "/commands.log)";
    return nullptr;
  }
  // Another process may take a free port before the server binds it: then the next one.
  for (int attempt = 0; attempt < kPortAttempts && !server->running_; ++attempt) {
    server->port_ = lumo::testing::freeLoopbackPort();
    server->startAgain();
  }
  if (!server->running_) {
    *why = "the server did not start (see " + server->dir_ + "/commands.log)";
    return nullptr;
  }
  try {
    // Connects to the built-in postgres database, since kDatabase does not exist yet.
    soci::session s(*soci::factory_postgresql(), "host=127.0.0.1 port=" + server->portText() +
                                                     " dbname=postgres user=" + kUser +
                                                     " password=" + kPassword);
    s << std::string("CREATE DATABASE ") + kDatabase;
  } catch (const std::exception& e) {
    *why = std::string("cannot create the test database: ") + e.what();
    return nullptr;
  }
  return server;
}

bool PostgresServer::startAgain() {
  // -w waits until the server accepts connections; -k puts its Unix socket in the temporary
  // directory; fsync=off, like initdb's --no-sync, skips flushes for data that is thrown away.
  running_ = run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-o",
                  "-p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1 -k " + dir_ +
                      " -c fsync=off",
                  "start"});
  return running_;
}

void PostgresServer::stop(Shutdown mode) {
  const char* how = mode == Shutdown::kImmediate ? "immediate" : "fast";
  // running_ is cleared in any case, so a second stop runs nothing.
  if (running_) run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", how, "-w", "stop"});
  running_ = false;
}

PostgresServer::~PostgresServer() {
  // After this fast stop, closing the pipe lets the watchdog run its own stop and remove; the
  // waitpid waits until both have finished.
  stop();
  if (watchdog_pipe_ >= 0) {
    ::close(watchdog_pipe_);
    int status = 0;
    ::waitpid(watchdog_pid_, &status, 0);
  }
  std::error_code ec;
  // dir_ is empty when start failed before mkdtemp.
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

}  // namespace lumo::database::testing
