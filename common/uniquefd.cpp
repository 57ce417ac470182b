/*
 * Wraps the POSIX calls behind UniqueFd and the loops that retry after EINTR and after partial
 * transfers, reporting failures through return values and errno.
 */
#include "common/uniquefd.h"

#include <sys/stat.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

void UniqueFd::reset(int fd) noexcept {
  // Taking the descriptor already held closes nothing, so reset(get()) keeps it open.
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;  // a quiet close leaves the caller's errno as it was
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool UniqueFd::Close() noexcept {
  // Released before close, so the object holds nothing even when close fails, and no later reset
  // closes that number again.
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, std::size_t size) noexcept {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that takes nothing would loop forever; EIO turns it into a failure.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) noexcept {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

TCopyResult CopyData(int in, int out) noexcept {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ReadSome(in, buffer, sizeof buffer);
    if (n == 0) return TCopyResult::Ok;
    if (n < 0) return TCopyResult::ReadFailed;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) return TCopyResult::WriteFailed;
  }
}

bool SyncPath(const std::string& path, bool folder) noexcept {
  UniqueFd fd(::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC));
  if (!fd) return false;
  if (::fsync(fd.get()) != 0) return false;  // the destructor's close keeps errno
  return fd.Close();
}

mode_t NewFileMode() noexcept {
  // umask can only be read by setting it, so it is set to 0 and restored; with umask 022 the
  // result is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}
