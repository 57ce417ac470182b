// A small disk for the tests of writers: a tmpfs of a few pages mounted on a folder for
// the length of a scope, which fills up as a real disk does (ENOSPC). Mounting needs
// root; where it is refused, Mounted() is false and Why() says why.
#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class TSmallDisk {
 public:
  TSmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("vk-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = "a tmpfs cannot be mounted here: " + std::string(std::strerror(errno));
  }
  ~TSmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // Bytes still free.
  unsigned long long Free() const {
    struct statvfs s {};
    return ::statvfs(dir_.c_str(), &s) == 0 ? static_cast<unsigned long long>(s.f_bavail) * s.f_frsize : 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};
