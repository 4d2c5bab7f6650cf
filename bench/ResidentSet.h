// The resident set of this process, for benchmarks that show a load holding only what is still
// open: the current size, and a watch that samples it on its own thread for the peak growth.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace lumobench {

// VmRSS of /proc/self/status in KiB; -1 when it cannot be read.
inline long rssKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// Samples the resident set every 2 ms while it lives; peakGrowthKiB() is the peak over the size
// at construction (and stops the sampling).
class RssWatch {
 public:
  RssWatch()
      : base_(rssKiB()), peak_(base_), thread_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), rssKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~RssWatch() { finish(); }
  long peakGrowthKiB() {
    finish();
    return peak_ - base_;
  }

 private:
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long base_;
  std::atomic<long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace lumobench
