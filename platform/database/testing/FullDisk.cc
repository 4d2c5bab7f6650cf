/*
 * Lets a test make SQLite's writes fail with SQLITE_FULL by wrapping the default VFS. install
 * registers a copy of the system VFS under another name as the new default, with only xOpen
 * replaced. Each file that xOpen opens gets a small header pointing at the system's file, which is
 * stored right after the header in the same block. kMethods forwards every I/O call to that file's
 * own methods, except xWrite, which first checks the flag that setFull sets.
 */
#include "platform/database/testing/FullDisk.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace lumo::database::testing {
namespace {

// Read by the writes of every connection and set from any thread, hence atomic.
std::atomic<bool> full{false};
// The VFS that was the default at install; every open is passed on to it.
sqlite3_vfs* system_vfs = nullptr;
sqlite3_vfs wrapping_vfs;

// Each open file is the system's file, placed right behind this header.
struct File {
  sqlite3_file base;
  // Points just past this struct, inside the block SQLite allocates with wrapping_vfs.szOsFile
  // bytes.
  sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const sqlite3_io_methods& io(sqlite3_file* f) { return *real(f)->pMethods; }

int close(sqlite3_file* f) { return io(f).xClose(real(f)); }
int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return io(f).xRead(real(f), p, n, at);
}
int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  // Only writes fail; truncate, sync, reads and locks go through, so a connection can still read
  // and release its locks while the disk is full.
  if (full.load()) return SQLITE_FULL;
  return io(f).xWrite(real(f), p, n, at);
}
int truncate(sqlite3_file* f, sqlite3_int64 size) { return io(f).xTruncate(real(f), size); }
int sync(sqlite3_file* f, int flags) { return io(f).xSync(real(f), flags); }
int fileSize(sqlite3_file* f, sqlite3_int64* size) { return io(f).xFileSize(real(f), size); }
int lock(sqlite3_file* f, int level) { return io(f).xLock(real(f), level); }
int unlock(sqlite3_file* f, int level) { return io(f).xUnlock(real(f), level); }
int checkReservedLock(sqlite3_file* f, int* out) { return io(f).xCheckReservedLock(real(f), out); }
int fileControl(sqlite3_file* f, int op, void* arg) { return io(f).xFileControl(real(f), op, arg); }
int sectorSize(sqlite3_file* f) { return io(f).xSectorSize(real(f)); }
int deviceCharacteristics(sqlite3_file* f) { return io(f).xDeviceCharacteristics(real(f)); }
int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return io(f).xShmMap(real(f), page, size, extend, out);
}
int shmLock(sqlite3_file* f, int offset, int n, int flags) {
  return io(f).xShmLock(real(f), offset, n, flags);
}
void shmBarrier(sqlite3_file* f) { io(f).xShmBarrier(real(f)); }
int shmUnmap(sqlite3_file* f, int remove) { return io(f).xShmUnmap(real(f), remove); }
int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return io(f).xFetch(real(f), at, n, out);
}
int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return io(f).xUnfetch(real(f), at, p); }

// Version 3 is the layout that carries the shared-memory members WAL mode uses and the
// memory-mapped fetch members; each forwards as the others do.
const sqlite3_io_methods kMethods = {3,
                                     close,
                                     read,
                                     write,
                                     truncate,
                                     sync,
                                     fileSize,
                                     lock,
                                     unlock,
                                     checkReservedLock,
                                     fileControl,
                                     sectorSize,
                                     deviceCharacteristics,
                                     shmMap,
                                     shmLock,
                                     shmBarrier,
                                     shmUnmap,
                                     fetch,
                                     unfetch};

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* wrapped = reinterpret_cast<File*>(file);
  // The first byte after the header, where szOsFile left room for the system's file.
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  const int rc = system_vfs->xOpen(system_vfs, name, wrapped->real, flags, out_flags);
  // SQLite closes a file whose methods are set even when its opening failed.
  wrapped->base.pMethods = wrapped->real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

}  // namespace

void FullDisk::install() {
  static std::once_flag once;
  // Runs once, so a second install neither copies the wrapper over itself nor registers it twice.
  std::call_once(once, [] {
    sqlite3_initialize();
    // A null name returns the current default VFS.
    system_vfs = sqlite3_vfs_find(nullptr);
    // Copied whole, so delete, access, randomness and time stay the system's own.
    wrapping_vfs = *system_vfs;
    wrapping_vfs.zName = "lumo-full-disk";
    // The header plus the system's file: on a 64-bit build with a 120-byte system file, SQLite
    // allocates 16 + 120 = 136 bytes per open file.
    wrapping_vfs.szOsFile = static_cast<int>(sizeof(File)) + system_vfs->szOsFile;
    wrapping_vfs.xOpen = open;
    // The copied link belongs to the system VFS's place in SQLite's list; registering links the
    // wrapper afresh.
    wrapping_vfs.pNext = nullptr;
    // The second argument 1 makes it the default for connections opened from now on.
    sqlite3_vfs_register(&wrapping_vfs, 1);
  });
}

void FullDisk::setFull(bool value) { full.store(value); }

}  // namespace lumo::database::testing
