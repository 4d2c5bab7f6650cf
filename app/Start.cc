// The program `lumo`: blocks the signals that `lumo run` watches, then loads the host
// (liblumo-host.so: main.cc and what it links) and runs it.
//
// The host links the runtime, the database layer, SQLite, PostgreSQL's client and more: the
// dynamic loader takes milliseconds to map and relocate them on an idle machine, tens of them on
// a busy one. In a program that linked them, a signal in that time met the disposition lumo
// inherited: SIGTERM ended it (status 143), and one inherited ignored (`nohup` hands on SIGHUP, a
// script's `cmd &` SIGINT) was dropped while lumo ran on. This program links only the C library
// (nothing of C++'s) and blocks them in its first instruction that can: an entry of its preinit
// array, which the loader runs before any library's initializer (holdWatchedSignals). Before it
// come only the kernel's exec and the loader's work for the C library: a signal in that window
// meets the inherited disposition, and one inherited ignored is dropped by the kernel, which no
// program can prevent. Only `run` and `migrate` watch them: the other commands take them as
// inherited.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/WatchedSignals.h"

namespace {

// Runs with one thread, before every static initializer: only calls that need none.
void watchFromExec(int argc, char** argv, char**) {
  if (argc < 2 || (std::strcmp(argv[1], "run") != 0 && std::strcmp(argv[1], "migrate") != 0)) {
    return;
  }
  lumo::app::holdWatchedSignals();
}

__attribute__((section(".preinit_array"),
               used)) void (*const watch_from_exec)(int, char**, char**) = watchFromExec;

// The host library, in lib/ beside the program's bin/ (its own tree, build or installed prefix:
// never a path the build wrote in, which a copied or installed lumo would mix with its own).
// Written into `path`; false when it cannot be named.
bool hostLibrary(char (&path)[PATH_MAX]) {
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  for (int up = 0; up < 2; ++up) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
  }
  const std::size_t length = std::strlen(path);
  return std::snprintf(path + length, sizeof path - length, "/lib/liblumo-host.so") <
         static_cast<int>(sizeof path - length);
}

}  // namespace

int main(int argc, char** argv) {
  char library[PATH_MAX];
  if (!hostLibrary(library)) {
    std::fprintf(stderr, "lumo: cannot find the host library liblumo-host.so\n");
    return 2;
  }
  // RTLD_GLOBAL: the host's symbols and those of the libraries it links are seen by the
  // processing elements it loads, as a program's are.
  void* host = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  if (host == nullptr) {
    std::fprintf(stderr, "lumo: cannot load the host library %s: %s\n", library, dlerror());
    return 2;
  }
  using HostMain = int (*)(int, char**);
  const auto host_main = reinterpret_cast<HostMain>(dlsym(host, "lumoHostMain"));
  if (host_main == nullptr) {
    std::fprintf(stderr, "lumo: %s has no lumoHostMain: %s\n", library, dlerror());
    return 2;
  }
  return host_main(argc, argv);
}
