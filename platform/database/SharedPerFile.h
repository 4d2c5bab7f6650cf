// One shared object of type T per SQLite file in this process: made for the first caller, handed
// to every later one, and gone once the last holder lets it go.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lumo::database {

template <typename T>
class SharedPerFile {
 public:
  // The object of `file`, made by `make()` when none lives. Safe from any thread.
  template <typename Make>
  static std::shared_ptr<T> get(const std::string& file, Make&& make) {
    std::lock_guard lock(mutex_);
    std::weak_ptr<T>& slot = registry_[file];
    std::shared_ptr<T> shared = slot.lock();
    if (!shared) {
      shared = make();
      slot = shared;
    }
    return shared;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::map<std::string, std::weak_ptr<T>> registry_;
};

}  // namespace lumo::database
