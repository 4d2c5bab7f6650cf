// Optional archive of the received SIRI posts: every post appended, unparsed and byte for byte, to
// one file opened on the first archived post and kept open across connections; closed at most once,
// at the final marker.
//
// The file handle is this object's alone and is never part of a checkpoint: an operator that comes
// back from a restart opens the file again with its first archived post. `err()` holds the error
// number of the last file operation (0 after success); failures only set it, they never stop the
// feed. Not thread-safe: the caller serialises append and punctuation.
#pragma once

#include <cstdio>
#include <string>

#include "platform/runtime/Blob.h"
#include "platform/runtime/Punctuation.h"
#include "platform/runtime/Types.h"

namespace siriHandler {

class PostArchive {
 public:
  struct Settings {
    bool archiveRawPosts = false;
    std::string archivePath;
    std::string archiveOpenMode;         // fopen mode; must write ("w..." or "a...")
    FLQ::uint64 unopenedFileHandle = 0;  // handle value meaning "open at the next post"
    FLQ::uint64 closedFileHandle = 0;    // handle value meaning "nothing to close"
    bool closeArchiveOnFinal = false;
    FLQ::uint64 initialFileHandle = 0;
    FLQ::int32 initialFileError = 0;
  };

  explicit PostArchive(Settings settings);
  ~PostArchive();
  PostArchive(const PostArchive&) = delete;
  PostArchive& operator=(const PostArchive&) = delete;

  // Appends `post` and flushes, opening the file first when due; nothing when archiving is off.
  void append(const FLQ::blob& post);
  // Closes the file at a final marker when the settings ask for it.
  void punctuation(FLQ::Punctuation punct);

  FLQ::int32& err() { return err_; }

 private:
  Settings settings_;
  std::FILE* file_ = nullptr;
  // The handle as the settings' sentinel values see it: the initial value, then the opened handle
  // (0 after a failed open).
  FLQ::uint64 f_;
  FLQ::int32 err_;
};

}  // namespace siriHandler
