// Output: one CSV line per record (CsvLine.h), each ended by a line feed, nothing else.
#include "platform/runtime/toolkit/FileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/runtime/Log.h"
#include "platform/runtime/RegularFile.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/Time.h"

namespace FLQ {

namespace {

// The buffer is written out once it holds this many bytes.
constexpr std::size_t kWriteOutBytes = 4096;
// 1 << 20 is 1,048,576 bytes. Above it, while writes fail, new records are dropped.
constexpr std::size_t kMaxPendingBytes = 1 << 20;
// The text array is one byte larger for the NUL. strftime returns 0 when its result does not fit,
// so an over-long field comes out empty.
constexpr std::size_t kMaxExpandedField = 10239;

int systemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileSinkCalls kSystemCalls = {&systemOpen, &::write};
// Every FileSink goes through this pointer. setFileSinkCalls swaps it.
const FileSinkCalls* g_calls = &kSystemCalls;

// Replaces every "{NAME:FMT}" by the strftime form of `when`; false when a field has no "}".
bool expandTimeFields(std::string& name, const std::string& field, const std::tm& when) {
  const std::string open = "{" + field + ":";
  for (std::size_t at = name.find(open); at != std::string::npos; at = name.find(open)) {
    std::size_t close = name.find('}', at + open.size());
    if (close == std::string::npos) return false;
    std::string format = name.substr(at + open.size(), close - at - open.size());
    char text[kMaxExpandedField + 1];
    // An empty format writes nothing (n stays 0), so the field is simply removed.
    std::size_t n = format.empty() ? 0 : std::strftime(text, sizeof text, format.c_str(), &when);
    // Replaces from '{' through '}'. In "log-{gmtime:%Y}.csv", at is 4 and close is 14, so the 11
    // characters "{gmtime:%Y}" become the year.
    name.replace(at, close + 1 - at, text, n);
  }
  return true;
}

}  // namespace

const FileSinkCalls* setFileSinkCalls(const FileSinkCalls* calls) {
  const FileSinkCalls* previous = g_calls;
  g_calls = calls ? calls : &kSystemCalls;
  return previous;
}

std::string resolveDataPath(const ProcessingElement& pe, const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  // A relative path is joined to the data directory and normalized, so "out/../a.csv" becomes
  // "<data>/a.csv".
  return (std::filesystem::path(pe.getDataDirectory()) / p).lexically_normal().string();
}

FileSink::FileSink(OperatorContext& context)
    : Operator(context),
      files_opened_(getCustomMetric("nFilesOpened")),
      write_errors_(getCustomMetric("nTupleWriteErrors")) {
  pattern_ = getRTC<rstring>("file");
  if (hasRTC("format") && getRTC<rstring>("format") != "csv") {
    context.refuseRTC("format", getRTC<rstring>("format"), "csv", ": only \"csv\" is written");
  }
  uint32 flush = 0;
  // An absent flush leaves 0, which turns the count-down off.
  if (hasRTC("flush")) initRTC("flush", flush);
  if (hasRTC("flushOnPunctuation")) initRTC("flushOnPunctuation", flush_on_punctuation_);
  trace(T_DEBUG, "FileSink startup...");
  files_opened_.setValue(0);
  write_errors_.setValue(0);
  // file_generation_ starts at 0, so "{id}" expands to "0".
  path_ = resolveDataPath(getPE(), expandPattern());
  openFile();
  flush_count_ = tuples_until_flush_ = flush;
  buffer_.reserve(2 * kWriteOutBytes);
  // Ignored for the whole process: a write to a pipe whose reader has gone then fails with an
  // error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

FileSink::~FileSink() {
  // fd_ is -1 after prepareToShutdown has already written out and closed.
  if (fd_ < 0) return;
  writeOut();
  ::close(fd_);
}

std::string FileSink::expandPattern() {
  std::string name = pattern_;
  std::string id = std::to_string(file_generation_++);
  // at moves past the inserted digits, so each "{id}" is replaced once.
  for (std::size_t at = name.find("{id}"); at != std::string::npos; at = name.find("{id}", at)) {
    name.replace(at, 4, id);
    at += id.size();
  }
  std::time_t now = Functions::Time::getTimestamp().getSeconds();
  std::tm local{};
  std::tm utc{};
  ::tzset();
  ::localtime_r(&now, &local);
  ::gmtime_r(&now, &utc);
  if (!expandTimeFields(name, "localtime", local) || !expandTimeFields(name, "gmtime", utc)) {
    std::string text = runtimeMessage("QDVMR5174E", {pattern_});
    trace(T_ERROR, text);
    throw FLQRuntimeOperatorException(text, getName());
  }
  if (name.empty()) {
    std::string text = runtimeMessage("QDVMR5175E");
    trace(T_ERROR, text);
    throw FLQRuntimeOperatorException(text, getName());
  }
  return name;
}

void FileSink::openFile() {
  trace(T_DEBUG, "closeAndReopen '" + path_ + "' as the output file...");
  std::error_code ec;
  // The error is ignored: a missing folder shows up as the open's failure below.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  struct stat st {};
  // Only an existing path that is not a regular file (a FIFO, say) is opened in place. A regular
  // or missing file takes the fresh route.
  bool in_place = ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  int fd = -1;
  int error = 0;
  if (in_place) {
    fd = g_calls->open(path_.c_str(), O_WRONLY | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    error = errno;
  } else {
    // The pid makes the name per process. Unlinking first lets O_EXCL succeed over a leftover from
    // an earlier run.
    std::string fresh = path_ + "." + std::to_string(::getpid()) + ".new";
    ::unlink(fresh.c_str());
    fd = g_calls->open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    error = errno;
    // errno is saved before close and unlink can change it. The fresh file is removed so that
    // nothing is left beside the path.
    if (fd >= 0 && ::rename(fresh.c_str(), path_.c_str()) != 0) {
      error = errno;
      ::close(fd);
      ::unlink(fresh.c_str());
      fd = -1;
    }
  }
  if (fd < 0) {
    std::string text = runtimeMessage("QDVMR5023E", {path_, std::strerror(error)});
    trace(T_ERROR, text);
    throw FLQRuntimeOperatorException(text, getName());
  }
  adopt(fd);
}

void FileSink::adopt(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  fd_ = fd;
  // Device and inode identify the open file, so followPath can tell whether the path still names
  // it.
  device_ = st.st_dev;
  inode_ = st.st_ino;
  files_opened_.incrementValue();
}

// Checked before each write-out: nothing else tells a writer that its file was unlinked or moved
// away, and one stat costs little next to the write. Only a regular file is followed, opened so
// that the open cannot block: a FIFO put at the path would hold open() until some process reads
// it, and with it the writer and the shutdown.
int FileSink::followPath() {
  struct stat st {};
  // Same device and inode: the path still names fd_'s file, and nothing is opened.
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) return 0;
  const OpenedFile file = openRegularFile(path_, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (file.fd >= 0) {
    log(L_INFO, "The output file " + path_ + " was replaced or removed by another process; lines " +
                    "are appended to the file that the path names now.");
    ::close(fd_);
    adopt(file.fd);
    // Cleared so that a later non-regular thing at the path is logged again.
    refused_.clear();
    return 0;
  }
  // An empty kind is a plain open failure. Its errno goes to writeOut, which keeps the lines.
  if (file.kind.empty()) return file.error;
  if (refused_.isNew(file)) {
    log(L_ERROR, "The output file " + path_ + " is " + file.kind +
                     ", not a regular file; lines go on to the file written so far until a " +
                     "regular file is at the path.");
  }
  // A non-regular thing at the path: 0 keeps writing to the old descriptor.
  return 0;
}

void FileSink::process(const Tuple& tuple, uint32) {
  std::lock_guard<Mutex> lock(mutex_);
  if (shutdown_) return;
  // While failing, each record first retries the waiting lines.
  if (failing_) writeOut();
  if (failing_ && buffer_.size() > kMaxPendingBytes) {
    // Only the first drop of a failing spell is logged. writeOut reports the total on recovery.
    if (dropped_++ == 0) {
      log(L_ERROR, "Writes to " + path_ + " still fail with more than 1 MiB waiting; records are " +
                       "dropped until they succeed.");
    }
    write_errors_.incrementValue();
    return;
  }
  // If an attribute throws, the buffer is cut back here, so no half line stays.
  std::size_t start = buffer_.size();
  try {
    for (std::size_t i = 0; i < tuple.getNumberOfAttributes(); ++i) {
      if (i) buffer_ += ',';
      tuple.getAttributeValue(i).appendText(buffer_);
    }
    buffer_ += '\n';
  } catch (const std::exception& e) {
    buffer_.resize(start);
    trace(T_ERROR, runtimeMessage("QDVMR5157E", {e.what()}));
    return;
  }
  // With flush 3 the count goes 3, 2, 1, 0: the third record writes out and the count restarts at
  // 3. With flush 0 only the 4,096-byte size triggers a write-out.
  if (flush_count_ > 0 && --tuples_until_flush_ == 0) {
    tuples_until_flush_ = flush_count_;
    writeOut();
  } else if (buffer_.size() >= kWriteOutBytes) {
    writeOut();
  }
}

void FileSink::process(const Punctuation&, uint32) {
  std::lock_guard<Mutex> lock(mutex_);
  if (shutdown_ || !flush_on_punctuation_) return;
  writeOut();
  // A punctuation write-out restarts the count-down.
  tuples_until_flush_ = flush_count_;
}

void FileSink::prepareToShutdown() {
  std::lock_guard<Mutex> lock(mutex_);
  if (shutdown_) return;
  shutdown_ = true;
  if (fd_ < 0) return;
  writeOut();
  if (!buffer_.empty()) {
    log(L_ERROR, std::to_string(buffer_.size()) + " bytes for " + path_ +
                     " could not be written before shutdown.");
  }
  ::close(fd_);
  fd_ = -1;
}

void FileSink::writeOut() {
  std::size_t done = 0;
  // The path is checked only when there is something to write. A nonzero error skips the loop and
  // keeps the whole buffer.
  int error = buffer_.empty() ? 0 : followPath();
  while (error == 0 && done < buffer_.size()) {
    ssize_t n = g_calls->write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 is taken as EIO so the loop cannot spin.
      error = n < 0 ? errno : EIO;
      break;
    }
  }
  // Only the written prefix is removed. The rest waits for the next try.
  buffer_.erase(0, done);
  // Each change between failing and succeeding is logged once, not every retry.
  if (buffer_.empty() && failing_) {
    failing_ = false;
    log(L_INFO, "Writes to " + path_ + " succeed again; " + std::to_string(dropped_) +
                    " records were dropped meanwhile.");
    dropped_ = 0;
  } else if (!buffer_.empty() && !failing_) {
    failing_ = true;
    log(L_ERROR, runtimeMessage("QDVMR5157E", {path_ + ": " + std::strerror(error)}));
  }
}

void FileSink::trace(int level, const std::string& text) const {
  write_appmsg(level, flqAppTrcAspect("flq_operator"), getName(), __FILE__, __LINE__, text);
}

void FileSink::log(int level, const std::string& text) const {
  write_log(level, flqAppLogAspect("flq_operator"), getName(), __FILE__, __LINE__, text);
}

FLQ_REGISTER_OPERATOR("FileSink", FileSink);

}  // namespace FLQ
