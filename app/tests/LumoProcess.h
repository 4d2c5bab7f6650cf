// Helpers for tests that run the lumo binary: a scratch folder, and lumo as a child process.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  // lumo with the arguments `args` (after the program name).
  LumoProcess(const std::vector<std::string>& args, const fs::path& stderr_file) {
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(stderr_file.c_str(), "w", stderr)) _exit(126);
      std::vector<char*> argv{const_cast<char*>(LUMO_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(LUMO_BINARY, argv.data());
      _exit(127);
    }
  }
  ~LumoProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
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

 private:
  pid_t pid_ = -1;
};

}  // namespace lumotest
  // SIGTERM, then waitFor(seconds).
  int terminateWithin(double seconds) {
    kill(pid_, SIGTERM);
    return waitFor(seconds);
  }
