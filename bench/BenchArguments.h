// The command line of a benchmark program: positional arguments, each optional, in order.
//
// An argument the program does not take (a flag such as --help, a word where a count belongs, one
// too many) is refused: what was wrong and the usage go to standard error and the program ends
// with status 2, as bench-system does, instead of running on a default or aborting. A Google
// Benchmark program builds one after benchmark::Initialize, which takes out the flags it knows
// (--help included), with `most` 0.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

namespace lumobench {

class BenchArguments {
 public:
  // `usage`: the usage line, e.g. "usage: bench-x [COUNT]". Refuses more than `most` arguments.
  BenchArguments(int argc, char** argv, std::string usage, int most)
      : argc_(argc), argv_(argv), usage_(std::move(usage)) {
    for (int i = 1; i < argc; ++i) {
      if (i > most || argv[i][0] == '-') {
        refuse("unknown argument '" + std::string(argv[i]) + "'");
      }
    }
  }

  // Argument `index` (1: the first) as a whole number of at least 1; `fallback` when not given.
  long count(int index, long fallback) const {
    if (index >= argc_) return fallback;
    const char* text = argv_[index];
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || n < 1) {
      refuse("'" + std::string(text) + "' is not a count of 1 or more");
    }
    return n;
  }

  // Argument `index`, which must be one of `names`; empty when not given.
  std::string oneOf(int index, std::initializer_list<const char*> names) const {
    if (index >= argc_) return "";
    for (const char* name : names) {
      if (argv_[index] == std::string(name)) return name;
    }
    refuse("unknown argument '" + std::string(argv_[index]) + "'");
  }

 private:
  [[noreturn]] void refuse(const std::string& what) const {
    std::fprintf(stderr, "%s: %s\n%s\n",
                 std::filesystem::path(argv_[0]).filename().c_str(), what.c_str(), usage_.c_str());
    std::exit(2);
  }

  int argc_;
  char** argv_;
  std::string usage_;
};

// The usage line of a Google Benchmark program `name`, whose flags its --help lists.
inline std::string googleBenchmarkUsage(const std::string& name) {
  return "usage: " + name + " [--benchmark_filter=REGEX] [--benchmark_repetitions=N] " +
         "[--benchmark_FLAG=VALUE ...] (" + name + " --help lists the flags)";
}

}  // namespace lumobench
