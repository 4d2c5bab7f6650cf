// Helpers for tests that run the lumo binary: a scratch folder, lumo as a child process, and lumo
// started on free ports for its sources.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace lumotest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& text) const {
    fs::path p = path_ / name;
    std::ofstream(p) << text;
    return p;
  }

 private:
  fs::path path_;
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How often `part` stands in `text` (a log's lines of one kind).
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// True once `ready()` holds, asking every 50 ms for up to `seconds`.
template <class F>
bool within(double seconds, F ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A resource limit (setrlimit) of the child that runs lumo.
struct ChildLimit {
  int resource;  // RLIMIT_AS, RLIMIT_NOFILE, ...
  rlim_t soft;
  rlim_t hard;
};

// lumo run DESCRIPTION as a child process, its standard error into `stderr_file`.
class LumoProcess {
 public:
  LumoProcess(const fs::path& description, const fs::path& stderr_file) {
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(stderr_file.c_str(), "w", stderr)) _exit(126);
      execl(LUMO_BINARY, LUMO_BINARY, "run", description.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // lumo with the arguments `args` (after the program name), under `limits` (set in the child
  // only, so that the test keeps its own), inheriting the signals `ignored` ignored (as `nohup`
  // or a script's `cmd &` hand them on) and `environment` ("NAME=VALUE") before the test's own.
  LumoProcess(const std::vector<std::string>& args, const fs::path& stderr_file,
              const std::vector<ChildLimit>& limits = {}, const std::vector<int>& ignored = {},
              const std::vector<std::string>& environment = {}) {
    std::vector<char*> argv{const_cast<char*>(LUMO_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(stderr_file.c_str(), "w", stderr)) _exit(126);
      for (const ChildLimit& l : limits) {
        const rlimit value{l.soft, l.hard};
        if (setrlimit(l.resource, &value) != 0) _exit(125);
      }
      for (int sig : ignored) signal(sig, SIG_IGN);
      execve(LUMO_BINARY, argv.data(), envp.data());
      _exit(127);
    }
  }
  ~LumoProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Waits for the end; returns the exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits up to `seconds`; kills the process and returns -2 when it has not ended by then.
  int waitFor(double seconds) {
    for (int waited_ms = 0; waited_ms < seconds * 1000; waited_ms += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20 * 1000);
    }
    return -2;
  }
  int terminate() {
    kill(pid_, SIGTERM);
    return wait();
  }
  // SIGTERM, then waitFor(seconds).
  int terminateWithin(double seconds) {
    kill(pid_, SIGTERM);
    return waitFor(seconds);
  }

 private:
  pid_t pid_ = -1;
};

// lumo run on a description with `count` TCP source ports: `describe` writes it for the ports it
// is given and returns its path; `options` follow it on the command line. A port free a moment ago
// may be taken by another process before lumo binds it; lumo then ends with "Address already in
// use" in `stderr_file` and is started again on other ports (5 tries). Returns lumo once it listens
// on every one of `ports` (within 30 s), or nullptr when it ended or did not get there.
inline std::unique_ptr<LumoProcess> startListening(
    int count, const std::function<fs::path(const std::vector<int>&)>& describe,
    const fs::path& stderr_file, std::vector<int>& ports,
    const std::vector<std::string>& options = {}) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    ports.clear();
    while (static_cast<int>(ports.size()) < count) {
      const int port = lumo::testing::freeLoopbackPort();
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    std::vector<std::string> args{"run", describe(ports).string()};
    args.insert(args.end(), options.begin(), options.end());
    auto process = std::make_unique<LumoProcess>(args, stderr_file);
    bool port_taken = false;
    for (int i = 0; i < 1500 && !port_taken; ++i) {
      if (std::all_of(ports.begin(), ports.end(),
                      [&](int p) { return lumo::testing::listensOn(process->pid(), p); })) {
        return process;
      }
      const bool ended = process->waitFor(0.02) != -2;
      port_taken = readFile(stderr_file).find("Address already in use") != std::string::npos;
      if (ended && !port_taken) return nullptr;
    }
    if (!port_taken) return nullptr;
  }
  return nullptr;
}

}  // namespace lumotest
