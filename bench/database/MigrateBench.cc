// The disk and time that the migration of a SQLite database to the current schema takes, on a
// version-4 file made by SQL (Version4File: routing messages of about 1.4 KB, as many trajectories,
// three points each). The session is opened as lumo opens it (DataSource::connect) and closed after
// the migration, as `lumo migrate` does, so the figures include the log folded back into the file
// at the close. While it runs, a thread samples every 5 ms the disk taken by the file, its
// write-ahead log and its journal (allocated blocks).
//
// Prints the file before, the peak of file + log + journal, the log's own peak, the file after and
// the seconds, each also per GB of the file before.
//
// Usage: bench-migrate [MESSAGES (default 300000, about 520 MB)]
#include <soci/soci.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/BenchArguments.h"
#include "platform/database/DataSource.h"
#include "platform/database/Schema.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/Version4File.h"

namespace {

using Clock = std::chrono::steady_clock;

long long allocated(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : 0;
}

double megabytes(long long bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const lumobench::BenchArguments args(
      argc, argv, "usage: bench-migrate [MESSAGES (default 300000, about 520 MB)]", 1);
  const long long messages = args.count(1, 300000);
  const lumo::database::testing::TempDir dir;
  lumo::database::ConnectionUrl url;
  url.database = "lumo";
  lumo::database::DataSourceOptions options;
  options.data_directory = dir.path();
  const lumo::database::DataSource source = lumo::database::DataSource::resolve(url, options);
  const std::string& file = source.file();
  lumo::database::testing::makeVersion4File(file, messages);
  const long long before = allocated(file);

  std::atomic<bool> done{false};
  long long peak = 0;
  long long log_peak = 0;
  std::thread sampler([&] {
    while (!done.load()) {
      const long long log = allocated(file + "-wal");
      log_peak = std::max(log_peak, log);
      peak = std::max(peak, allocated(file) + log + allocated(file + "-journal"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const Clock::time_point start = Clock::now();
  {
    const auto session = source.connect();
    lumo::database::Schema::migrate(*session, source.backend());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();
  const long long after = allocated(file);
  const double gb = static_cast<double>(before) / 1e9;
  std::printf("migration of %lld routing messages and trajectories to schema version %d\n",
              messages, lumo::database::Schema::kVersion);
  std::printf("file before %10.1f MB\n", megabytes(before));
  std::printf("peak disk   %10.1f MB  %6.2f GB per GB (file + log + journal)\n", megabytes(peak),
              static_cast<double>(peak) / 1e9 / gb);
  std::printf("log peak    %10.1f MB  %6.2f GB per GB\n", megabytes(log_peak),
              static_cast<double>(log_peak) / 1e9 / gb);
  std::printf("file after  %10.1f MB  %6.2f GB per GB\n", megabytes(after),
              static_cast<double>(after) / 1e9 / gb);
  std::printf("time        %10.1f s   %6.1f s per GB\n", seconds, seconds / gb);
  return 0;
}
