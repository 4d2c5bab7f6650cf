// The open-files limit of a run: raised as far as the system allows before anything opens, and
// checked against what the description wants.
//
// A run holds about two files per database session (SQLite: the database and its write-ahead
// log), the notification files it follows, its log, its sockets, and opens more for moments (the
// clock file at each reading, a producer's connection). Short of them it fails in whichever
// operator opens a file first, with a reason that blames that file. The need is estimated, not
// counted: kBaseFiles plus kFilesPerOperator for each operator of the description, about four
// times what app/lumo.yaml holds open at once on SQLite (73 held, 344 wanted), so that a run that
// passes never meets the limit, and none of ordinary size is refused under a usual hard limit.
#pragma once

#include <cstddef>

#include "platform/runtime/AppDescription.h"

namespace lumo::app {

constexpr std::size_t kBaseFiles = 64;
constexpr std::size_t kFilesPerOperator = 4;

// The files `description` wants open at once, by the estimate above.
std::size_t filesWanted(const FLQ::AppDescription& description);

// Raises the soft limit on open files (RLIMIT_NOFILE) to the hard one. Throws std::runtime_error
// naming the limit, the files wanted and the description when the limit then stays below
// filesWanted(description). Call before the log or any operator opens a file.
void raiseOpenFilesLimit(const FLQ::AppDescription& description);

}  // namespace lumo::app
