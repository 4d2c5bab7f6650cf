// Starting the throwaway servers of tests and benchmarks (a database, a message broker) as child
// processes: a free loopback port for them to listen on, and a fork and exec that sends the
// child's output to a log file. Safe to call from a threaded process: everything the child needs
// is made before fork(), and the child makes only async-signal-safe calls before exec.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace lumo::testing {

// A TCP port on 127.0.0.1 that was free at the time of the call; 0 when none could be had. Another
// process may take it before the caller binds it, so a server started on it is checked with
// listensOn and started again on another port when it did not get it.
int freeLoopbackPort();
// Replaces where freeLoopbackPort takes its ports (nullptr: the system), so that a test can hand
// a server a port that is taken. Not to be called while servers start.
void setLoopbackPortSource(int (*source)());

// Whether process `pid` itself holds a socket listening on TCP port `port`: the server started,
// not another process that took the port first. Reads /proc/net and /proc/PID/fd; false when they
// cannot be read.
bool listensOn(pid_t pid, int port);

struct ChildOptions {
  // Standard output and error are appended to this file (created owner-only); left as they are
  // when empty.
  std::string log_path;
  // SIGKILL to the child when the thread that started it ends, so no server outlives a crashed
  // test; a child whose parent ended before this took effect exits at once with 1.
  bool dies_with_parent = false;
  // Run as this user (its uid and gid, no supplementary groups); needs root. nullptr: as we are.
  const passwd* run_as = nullptr;
};

// Starts `argv[0]` (a full path) with arguments `argv`, standard input from /dev/null, and returns
// once the child runs the program or has failed to: the child's pid (the caller waits for it), or
// -1 when no process could be made. The child exits with 126 when it cannot switch user and with
// 127 when the program cannot be run.
pid_t startChild(const std::vector<std::string>& argv, const ChildOptions& options);

}  // namespace lumo::testing
