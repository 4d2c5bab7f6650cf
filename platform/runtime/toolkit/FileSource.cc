/*
 * Reads a CSV file into records of a registered type, one per line, on one thread created at
 * construction. The constructor resolves the path and checks the type by building a CsvReader over
 * an empty source. process opens the file, and with hotFile it waits for a regular file to appear.
 * It then feeds either a HotFile or a PlainFile read once to its end to CsvReader. Good lines are
 * submitted, bad ones are counted and logged, and a window marker ends the file even when a
 * shutdown cut the wait short.
 */
#include "platform/runtime/toolkit/FileSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime/CsvReader.h"
#include "platform/runtime/HotFile.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RegularFile.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/toolkit/FileSink.h"

namespace FLQ {

namespace {

// Seconds between tries to open a file that is missing or not yet regular.
constexpr double kFileWaitPollSeconds = 0.05;

// A file read once to its end.
class PlainFile : public ByteSource {
 public:
  PlainFile(int fd, std::string path, std::string reader)
      : fd_(fd), path_(std::move(path)), reader_(std::move(reader)) {}
  ~PlainFile() override { ::close(fd_); }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;
  long read(char* buffer, std::size_t n) override {
    while (true) {
      ssize_t got = ::read(fd_, buffer, n);
      // 0 means end of file. EINTR is retried, and any other error throws.
      if (got >= 0) return got;
      if (errno != EINTR) {
        throw FLQRuntimeFileSourceOperatorException(
            "reading " + path_ + " failed: " + std::strerror(errno), reader_);
      }
    }
  }

 private:
  int fd_;
  std::string path_;
  std::string reader_;
};

}  // namespace

FileSource::FileSource(OperatorContext& context)
    : Operator(context),
      files_opened_(getCustomMetric("nFilesOpened")),
      invalid_tuples_(getCustomMetric("nInvalidTuples")),
      wake_ups_(getCustomMetric("nWakeUps")) {
  path_ = resolveDataPath(getPE(), getRTC<rstring>("file"));
  std::string type = getRTC<rstring>("type");
  if (hasRTC("format") && getRTC<rstring>("format") != "csv") {
    context.refuseRTC("format", getRTC<rstring>("format"), "csv", ": only \"csv\" is read");
  }
  if (hasRTC("hotFile")) initRTC("hotFile", hot_file_);
  max_line_bytes_ = getRTC("maxLineBytes", max_line_bytes_, {.min = 1});
  const TupleDescriptor* descriptor = TupleRegistry::instance().find(type);
  if (descriptor == nullptr) {
    context.refuseRTC("type", type, "a record type of a loaded library",
                      ": no record type " + type);
  }
  record_ = descriptor->create();
  try {
    // The reader is discarded: only whether its construction throws for this record type matters.
    StringByteSource nothing{std::string()};
    CsvReader check(nothing, *record_);
  } catch (const FLQRuntimeInvalidArgumentException& e) {
    context.refuseRTC("type", type, "a record type a notification line can carry",
                      std::string(": ") + e.what());
  }
  files_opened_.setValue(0);
  invalid_tuples_.setValue(0);
  createThreads(1);
}

FileSource::~FileSource() = default;

void FileSource::process(uint32) {
  trace(T_DEBUG, "FileSource startup...");
  processOneFile(path_);
  trace(T_DEBUG, "FileSource exiting...");
}

void FileSource::processOneFile(const std::string& path) {
  trace(T_DEBUG, "Using '" + path + "' as the workload file...");
  int fd = openInput(path);
  if (fd >= 0) {
    files_opened_.incrementValue();
    std::unique_ptr<ByteSource> device;
    if (hot_file_) {
      device = std::make_unique<HotFile>(getPE(), *this, fd, path, wake_ups_);
    } else {
      device = std::make_unique<PlainFile>(fd, path, getName());
    }
    CsvReader reader(*device, *record_, max_line_bytes_);
    // Updated after every next so that a dropped line's message names its number.
    tuple_number_ = 0;
    while (!getShutdownRequested()) {
      CsvReader::Status status = reader.next();
      tuple_number_ = reader.tupleNumber();
      if (status == CsvReader::Status::kEnd) break;
      if (status == CsvReader::Status::kRecord) {
        submit(*record_, 0);
        continue;
      }
      // A line whose rest the shutdown cut off is no bad line.
      if (status == CsvReader::Status::kMalformed && getShutdownRequested()) break;
      reportDropped(reader, status, path);
    }
  }
  // Sent even when the open was given up for a shutdown (fd -1).
  submit(Punctuation::WindowMarker, 0);
}

// A hot file is followed, so only a regular file is taken, opened so that the open cannot block: a
// FIFO at the path would hold the reader thread, and the shutdown waiting for it, until some
// process writes to it. A file read once is opened as it is.
int FileSource::openInput(const std::string& path) {
  std::string said;  // the last line said while waiting, each said once
  while (true) {
    OpenedFile file;
    if (hot_file_) {
      file = openRegularFile(path, O_RDONLY);
    } else {
      file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      file.error = errno;
    }
    if (file.fd >= 0) {
      if (!said.empty()) log(L_INFO, "The input file " + path + " exists now; reading it.");
      return file.fd;
    }
    // A non-hot file fails on any error. A hot file waits only for ENOENT or a non-regular thing
    // at the path.
    if (file.kind.empty() && (file.error != ENOENT || !hot_file_)) {
      std::string text = runtimeMessage("QDVMR5026E", {path, std::strerror(file.error)});
      log(L_ERROR, text);
      trace(T_ERROR, text);
      throw FLQRuntimeFileSourceOperatorException(text, getName());
    }
    const std::string waiting =
        file.kind.empty() ? "The input file " + path + " does not exist yet; waiting for it."
                          : "The input file " + path + " is " + file.kind +
                                ", not a regular file; waiting for a regular file there.";
    // A state is logged when it changes, not at every poll.
    if (waiting != said) {
      log(file.kind.empty() ? L_INFO : L_ERROR, waiting);
      said = waiting;
    }
    if (getPE().blockUntilShutdownRequest(kFileWaitPollSeconds)) {
      log(L_INFO, "Shutdown while waiting for the input file " + path + ".");
      return -1;
    }
  }
}

void FileSource::reportDropped(const CsvReader& reader, CsvReader::Status status,
                               const std::string& path) {
  invalid_tuples_.incrementValue();
  if (!reader.messageId().empty()) trace(T_ERROR, reader.message());
  std::string text =
      runtimeMessage("QDVMR5155E", {std::to_string(tuple_number_), path, reader.message()});
  trace(T_ERROR, text);
  std::string quoted = reader.lineText();
  // A too-long line is quoted only in part, so "..." marks the cut.
  if (status == CsvReader::Status::kTooLong) quoted += "...";
  log(L_ERROR, text + " The line is dropped: " + quoted);
}

void FileSource::trace(int level, const std::string& text) const {
  write_appmsg(level, flqAppTrcAspect("flq_operator"), getName(), __FILE__, __LINE__, text);
}

void FileSource::log(int level, const std::string& text) const {
  write_log(level, flqAppLogAspect("flq_operator"), getName(), __FILE__, __LINE__, text);
}

FLQ_REGISTER_OPERATOR("FileSource", FileSource);

}  // namespace FLQ
