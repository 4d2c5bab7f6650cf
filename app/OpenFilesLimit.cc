/*
 * Estimates how many files a description needs open at once, raises the process's soft
 * RLIMIT_NOFILE to its hard limit, and throws std::runtime_error when the limit still falls short.
 * The estimate is compared only after the raise attempt, so the check sees the raised limit.
 */
#include "app/OpenFilesLimit.h"

#include <sys/resource.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumo::app {

std::size_t filesWanted(const FLQ::AppDescription& description) {
  std::size_t operators = 0;
  for (const FLQ::ProcessingElementDescription& pe : description.processing_elements) {
    operators += pe.operators.size();
  }
  // For example, elements with 3 and 5 operators want 64 + 4 * 8 = 96 files.
  return kBaseFiles + kFilesPerOperator * operators;
}

void raiseOpenFilesLimit(const FLQ::AppDescription& description) {
  rlimit limit{};
  // A limit that cannot be read goes unchecked, and the start goes on.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    // A hard limit past what the kernel allows a process (fs.nr_open) is refused: the soft one
    // stays, and is what counts below.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const std::size_t wanted = filesWanted(description);
  // An unlimited soft limit always passes.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    // An empty file name falls back to "the description" in the message.
    const std::string name = std::filesystem::path(description.file).filename().string();
    throw std::runtime_error(
        "the open-files limit (ulimit -n) is " + std::to_string(limit.rlim_cur) + ", below the " +
        std::to_string(wanted) + " files " + (name.empty() ? "the description" : name) +
        " wants (" + std::to_string(kBaseFiles) + " and " + std::to_string(kFilesPerOperator) +
        " per operator): raise the hard limit (ulimit -Hn, or LimitNOFILE= of a systemd unit)");
  }
}

}  // namespace lumo::app
