// Plays recorded SIRI delivery files (one delivery per file, as captured) to a SIRI source over
// TCP, one file per connection, plain or gzip-compressed, optionally driving the running
// application's clock file with their recorded times.
//
// The files are the paths given, a directory standing for its regular files, of which only the
// delivery files count (isDeliveryFile): the others (a manifest or notes kept beside the
// recordings) are skipped and listed in skipped(). The deliveries are played in the order of their
// names (byte order of the whole path), or with `by_recorded_time` in the order
// of their times (ties in name order). A file's time is the latest `RecordedAtTime` it holds
// (`YYYY-MM-DDThh:mm:ss`, optional fraction, then `Z`, `+hh:mm`, `-hh:mm` or nothing for UTC); a
// file without one that reads takes the time of the file before it in name order (the first
// with a time when none is before it). The bytes are sent as they are.
//
// Timing: a replay clock starts `lead_s` before the first file's time and runs at `speedup` times
// real time; each file is sent once the clock has reached its time. The clock never goes back:
// a file whose time is already past (name order) is sent at once. With `speedup` 0 there is no
// waiting: the clock steps to each file's time and the file goes out as soon as the one before it
// was taken. Without any time in the files, they go out at once, and a clock file is refused. With
// `clock_file` the clock is written there (ClockFile.h) before the first file, every `tick_ms` of
// real time while it runs, and at each file's time before the file is sent, so an application on
// that clock file sees each delivery at the time it was recorded.
//
// The first delivery is retried while nothing listens on the port, up to `connect_wait_s`, the
// clock held meanwhile; any other failed delivery, a file that cannot be read or a clock file that
// cannot be written ends the replay with its reason.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/siri-feed/TcpDelivery.h"

namespace lumo::tools {

struct ReplayOptions {
  std::vector<std::string> paths;  // files and directories
  std::string host = "127.0.0.1";
  int port = 7001;
  bool gzip = false;
  bool by_recorded_time = false;
  double speedup = 1;
  double lead_s = 60;
  int tick_ms = 100;
  std::string clock_file;  // empty: none
  double connect_wait_s = 30;
};

// Reads `siri-feed replay` arguments; false with the reason in `error` for an unknown option, a bad
// value or no path.
bool parseReplayOptions(const std::vector<std::string>& args, ReplayOptions& options,
                        std::string& error);
const char* replayUsage();

// The time of a `RecordedAtTime` text in seconds since the epoch, or nothing when it does not read.
std::optional<double> recordedTime(const std::string& text);
// The latest `RecordedAtTime` of a delivery (any namespace prefix), or nothing.
std::optional<double> latestRecordedTime(const std::string& xml);

// True when the file at `path` counts as a recorded delivery: its name ends in `.xml` (any case).
// Compressed recordings (`.xml.gz`) do not count: the bytes go out as they are, and lumo's gzip
// source is fed by compressing plain files (`--gzip`).
bool isDeliveryFile(const std::string& path);

class RecordedReplay {
 public:
  struct File {
    std::string path;
    double time_s = 0;  // see above; 0 when no file has a time
  };

  // Sends one delivery's bytes, waiting up to `wait_s` for a receiver; tests give their own.
  using Send = std::function<DeliveryResult(const std::string& bytes, double wait_s)>;

  // Without `send`: over TCP to the options' host and port (TcpDelivery.h).
  explicit RecordedReplay(ReplayOptions options, Send send = {});

  // Lists and orders the files; an empty text when done, else why not (a path that does not
  // exist, a file that cannot be read, no delivery file at all, no time for a clock file).
  std::string load();
  const std::vector<File>& files() const { return files_; }
  // The files given or found in a directory that are no delivery files, in name order; load()
  // fills it, also when it fails. The caller says each one once.
  const std::vector<std::string>& skipped() const { return skipped_; }
  // Plays the loaded files; an empty text when every one was sent, else why it stopped.
  std::string play();
  std::size_t deliveriesSent() const { return sent_; }

 private:
  std::string writeClock(double unix_s) const;

  ReplayOptions options_;
  Send send_;
  std::vector<File> files_;
  std::vector<std::string> skipped_;
  std::size_t sent_ = 0;
};

}  // namespace lumo::tools
