// A throwaway PostgreSQL server for tests and benchmarks: a fresh cluster (initdb) in a temporary
// directory, listening on a free loopback port, with password login for user "lumo" and a
// database "lumo". Run as root, the server runs as the system user "postgres" (PostgreSQL refuses
// root). The directory is removed when the object is destroyed.
//
// A watchdog process stops the server and removes the directory once this process ends, however
// it ends (a failed assertion, abort(), a signal), so no throwaway server outlives its test or
// benchmark.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumo::database::testing {

class PostgresServer {
 public:
  // Returns nullptr and sets `why` when PostgreSQL is not installed or does not start.
  static std::unique_ptr<PostgresServer> start(std::string* why);
  // Whether the server programs a start runs (initdb, pg_ctl, postgres) are installed: where they
  // are, a start that fails is a fault to report, not a reason to skip a test.
  static bool installed();
  ~PostgresServer();

  int port() const { return port_; }
  std::string portText() const { return std::to_string(port_); }
  // The temporary directory holding the cluster, its logs and socket.
  const std::string& directory() const { return dir_; }
  static constexpr const char* kUser = "lumo";
  static constexpr const char* kPassword = "lumo-test-password";
  static constexpr const char* kDatabase = "lumo";

  // Fast shutdown of the server (sessions ended, work rolled back), or an immediate one (the
  // server's processes quit at once and recover at the next start), and a start on the same port
  // and data.
  enum class Shutdown { kFast, kImmediate };
  void stop(Shutdown mode = Shutdown::kFast);
  // Returns false when the server does not come up.
  bool startAgain();

 private:
  PostgresServer() = default;
  bool run(const std::vector<std::string>& argv);
  // Forks the watchdog; it waits for the end of this process (the closing of watchdog_pipe_).
  bool startWatchdog();

  std::string bin_;
  std::string dir_;
  int port_ = 0;
  bool running_ = false;
  int watchdog_pipe_ = -1;  // write end; the watchdog reads to end-of-file
  int watchdog_pid_ = -1;
};

}  // namespace lumo::database::testing
