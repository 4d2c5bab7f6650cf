// An exclusive flock(2) taken without waiting, and who holds it when another process does: the
// lock lumo keeps on its data folder and on each of its SQLite files while it runs.
//
// The kernel drops an flock when the last descriptor of its open file description closes, however
// the process ends (SIGKILL included), and another descriptor of the same file opened and closed
// in the process (SQLite's own, whose POSIX record locks are a separate kind) leaves it held.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace lumo::app {

// Takes the exclusive flock on `fd`. Nothing once it is held; when another open file description
// holds it, who: "process PID" as /proc/locks names it, or "a process" when the holder ended
// three times between the refusal and the question. Throws std::system_error for any other
// failure of flock(2).
std::optional<std::string> lockExclusively(int fd);

// "process PID", or "a process" when `pid` is 0 (not known).
std::string processNamed(pid_t pid);

}  // namespace lumo::app
