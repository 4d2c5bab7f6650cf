// lumo-postgres: a throwaway PostgreSQL server for scripts (the accuracy benchmark, a main job on
// PostgreSQL), the one the tests start.
//
//   lumo-postgres serve INFO_FILE
//     Starts a fresh cluster on a free loopback port (platform/database/testing/PostgresServer:
//     user "lumo", database "lumo"), creates the schema "lumo", writes the password to a file only
//     this user may read (mode 0600, in the server's directory), and once the server accepts
//     connections writes INFO_FILE (its appearance says the server is ready):
//       host 127.0.0.1
//       port <port>
//       database lumo
//       schema lumo
//       user lumo
//       passwordFile <path>
//       url jdbc:zenbase://127.0.0.1:<port>/lumo:currentSchema=lumo;
//     Runs until SIGTERM or SIGINT; then stops the server and removes its directory, the password
//     file with it. A watchdog removes them too when this process dies otherwise.
// Exit status: 0 after a stop by signal, 1 when the server does not start, 2 for a wrong usage.
#include <fcntl.h>
#include <signal.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/database/testing/PostgresServer.h"

namespace {

using lumo::database::testing::PostgresServer;

constexpr const char* kSchema = "lumo";

constexpr char kUsage[] =
    "usage: lumo-postgres serve INFO_FILE\n"
    "       lumo-postgres --help\n"
    "\n"
    "Starts a throwaway PostgreSQL server on a free loopback port (user, database and schema\n"
    "\"lumo\"), and once it accepts connections writes INFO_FILE: host, port, database, schema,\n"
    "user, passwordFile and url lines. Runs until SIGTERM or SIGINT, then removes the server.\n"
    "Exit status: 0 after a stop, 1 when the server does not start, 2 for a wrong usage.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Writes `password` to a new file at `path` that only the effective user may read, as lumo's
// dbPasswordFile setting requires.
bool writePasswordFile(const std::string& path, const char* password) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string line = std::string(password) + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && written;
}

int serve(const std::string& info_file) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::string why;
  auto server = PostgresServer::start(&why);
  if (!server) {
    std::fprintf(stderr, "lumo-postgres: %s\n", why.c_str());
    return 1;
  }
  const std::string password_file = server->directory() + "/client-password";
  if (!writePasswordFile(password_file, PostgresServer::kPassword)) {
    std::fprintf(stderr, "lumo-postgres: cannot write the password file %s\n",
                 password_file.c_str());
    return 1;
  }
  try {
    soci::session s(*soci::factory_postgresql(), "host=127.0.0.1 port=" + server->portText() +
                                                     " dbname=" + PostgresServer::kDatabase +
                                                     " user=" + PostgresServer::kUser +
                                                     " password=" + PostgresServer::kPassword);
    s << std::string("CREATE SCHEMA IF NOT EXISTS ") + kSchema;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumo-postgres: cannot create the schema: %s\n", e.what());
    return 1;
  }
  {
    std::ofstream info(info_file + ".tmp");
    info << "host 127.0.0.1\nport " << server->port() << "\ndatabase " << PostgresServer::kDatabase
         << "\nschema " << kSchema << "\nuser " << PostgresServer::kUser << "\npasswordFile "
         << password_file << "\nurl jdbc:zenbase://127.0.0.1:" << server->port() << "/"
         << PostgresServer::kDatabase << ":currentSchema=" << kSchema << ";\n";
    if (!info) {
      std::fprintf(stderr, "lumo-postgres: cannot write %s.tmp\n", info_file.c_str());
      return 1;
    }
  }
  if (std::rename((info_file + ".tmp").c_str(), info_file.c_str()) != 0) {
    std::fprintf(stderr, "lumo-postgres: cannot write %s\n", info_file.c_str());
    return 1;
  }
  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "serve") return serve(argv[2]);
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return usage();
}
