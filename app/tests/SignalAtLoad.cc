// Preloaded into lumo (LD_PRELOAD) by the start tests: sends lumo the signal whose number
// LUMO_TEST_SIGNAL_AT_LOAD holds from this library's initializer, before lumo's main and the
// initializers of most of its libraries, as a signal sent right after exec comes.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void signalAtLoad() {
  const char* number = std::getenv("LUMO_TEST_SIGNAL_AT_LOAD");
  // To the process, as another process sends it, not to this thread.
  if (number != nullptr) kill(getpid(), std::atoi(number));
}

}  // namespace
