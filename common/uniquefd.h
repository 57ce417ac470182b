// POSIX file descriptors with one owner each, and the write, read and close loops
// whose failures the callers must see.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

// Owns one descriptor (a file, folder or socket) and closes it when it goes out of
// scope. Movable, not copyable. The destructor's close cannot report: where the data
// written matters, call Close() and check it, as some file systems say only at the
// close that the data did not fit.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  // Gives the descriptor up without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held (an error of that close is lost) and takes fd.
  void reset(int fd = -1) noexcept;
  // Closes the one held. False, with errno set, when close() reports an error; the
  // descriptor is released either way (Linux frees it before it reports EINTR, so a
  // second close could hit another thread's file). True when none was held.
  bool Close() noexcept;

 private:
  int fd_ = -1;
};

// Writes all size bytes: goes on after a partial write and after EINTR. False, with
// errno set, when a write fails (EIO when write() takes nothing).
bool WriteAll(int fd, const void* data, std::size_t size) noexcept;
inline bool WriteAll(int fd, std::string_view bytes) noexcept { return WriteAll(fd, bytes.data(), bytes.size()); }

// read() that goes on after EINTR: the count read, 0 at the end, -1 with errno set.
ssize_t ReadSome(int fd, void* buffer, std::size_t size) noexcept;

// Copies what is left of in to out, block by block, with ReadSome and WriteAll.
// Ok, or the side that failed (errno set).
enum class TCopyResult { Ok, ReadFailed, WriteFailed };
TCopyResult CopyData(int in, int out) noexcept;

// The rights a new file gets by the user's settings (0666 less the umask), for files
// written under a temporary name first, which mkstemp makes private.
mode_t NewFileMode() noexcept;

// Flushes a file's data, or a folder's entries, to the disk: open, fsync, close.
// False, with errno set, when any of them fails.
bool SyncPath(const std::string& path, bool folder = false) noexcept;
