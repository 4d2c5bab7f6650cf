#include "operators/vehicle/siri-xml/PostArchive.h"

#include <cerrno>
#include <cstdint>

namespace siriHandler {

PostArchive::PostArchive(Settings settings)
    : settings_(std::move(settings)),
      f_(settings_.initialFileHandle),
      err_(settings_.initialFileError) {}

PostArchive::~PostArchive() {
  if (file_) std::fclose(file_);
}

void PostArchive::append(const FLQ::blob& post) {
  if (!settings_.archiveRawPosts) return;
  if (f_ == settings_.unopenedFileHandle && file_ == nullptr) {
    file_ = std::fopen(settings_.archivePath.c_str(), settings_.archiveOpenMode.c_str());
    f_ = static_cast<FLQ::uint64>(reinterpret_cast<std::uintptr_t>(file_));
    err_ = file_ ? 0 : errno;
  }
  // Only a file opened here is written: a handle value from the settings is never used as one.
  if (file_ == nullptr) return;
  const bool written = std::fwrite(post.getData(), 1, post.getSize(), file_) == post.getSize();
  const int write_error = errno;
  if (std::fflush(file_) != 0) {
    err_ = errno;
  } else {
    err_ = written ? 0 : write_error;  // a failed write is not hidden by a flush that succeeds
  }
}

void PostArchive::punctuation(FLQ::Punctuation punct) {
  if (!settings_.closeArchiveOnFinal || punct != FLQ::Punctuation::FinalMarker) return;
  if (f_ == settings_.closedFileHandle || file_ == nullptr) return;
  err_ = std::fclose(file_) == 0 ? 0 : errno;
  file_ = nullptr;
}

}  // namespace siriHandler
