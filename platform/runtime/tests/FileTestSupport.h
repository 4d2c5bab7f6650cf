// Helpers for the file operator tests: a scratch folder, whole-file reads, and things that are no
// regular file put where a followed file was.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace flqtest {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("lumo-files-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a refusal calls each thing putNonRegular makes.
inline const std::vector<std::string>& nonRegularKinds() {
  static const std::vector<std::string> kinds = {"a FIFO", "a directory", "a character device"};
  return kinds;
}

// Puts at `path`, in one rename as a careless tool would, one of nonRegularKinds(): a FIFO with no
// writer, or a symbolic link to a folder or to /dev/null.
inline void putNonRegular(const std::string& path, const std::string& kind) {
  const std::string beside = path + ".swap";
  std::filesystem::remove(beside);
  if (kind == "a FIFO") {
    ::mkfifo(beside.c_str(), 0644);
  } else if (kind == "a directory") {
    std::filesystem::create_directories(path + ".folder");
    std::filesystem::create_symlink(path + ".folder", beside);
  } else {
    std::filesystem::create_symlink("/dev/null", beside);
  }
  std::filesystem::rename(beside, path);
}

}  // namespace flqtest
