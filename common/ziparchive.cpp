#include "common/ziparchive.h"

#include "common/uniquefd.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 8192;

zipFile Z(void* p) { return static_cast<zipFile>(p); }
unzFile U(void* p) { return static_cast<unzFile>(p); }

std::string Errno() { return std::strerror(errno); }

// Folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Fills a whole block unless the file ends first, so that a short count means the end.
ssize_t ReadBlock(int fd, unsigned char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ReadSome(fd, p + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool CurrentInfo(unzFile uf, TZipEntryInfo& info, int& code) {
  unz_file_info64 fi{};
  std::vector<char> name(65536);
  code = unzGetCurrentFileInfo64(uf, &fi, name.data(), name.size(), nullptr, 0, nullptr, 0);
  if (code != UNZ_OK) return false;
  info.name.assign(name.data(), std::min<std::size_t>(fi.size_filename, name.size()));
  info.size = fi.uncompressed_size;
  info.compressedSize = fi.compressed_size;
  info.crc = static_cast<std::uint32_t>(fi.crc);
  info.dosDateTime = static_cast<std::uint32_t>(fi.dosDate);
  info.isFolder = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
  const unsigned long unixMode = (fi.external_fa >> 16) & 0170000;
  info.isLink = (fi.version >> 8) == 3 && unixMode == 0120000;
  info.encrypted = (fi.flag & 1) != 0;
  return true;
}

bool ReadDirectory(unzFile uf, std::vector<TZipEntryInfo>& entries, std::string& error) {
  entries.clear();
  unz_global_info64 gi{};
  if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK) {
    error = "the archive's directory cannot be read";
    return false;
  }
  if (gi.number_entry == 0) return true;
  int r = unzGoToFirstFile(uf);
  while (r == UNZ_OK) {
    TZipEntryInfo info;
    int code = 0;
    if (!CurrentInfo(uf, info, code)) {
      error = "an entry of the archive's directory cannot be read";
      return false;
    }
    entries.push_back(std::move(info));
    r = unzGoToNextFile(uf);
  }
  if (r != UNZ_END_OF_LIST_OF_FILE) {
    error = "the archive's directory is damaged";
    return false;
  }
  return true;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::uint32_t DosDateTimeFromTime(std::time_t t) {
  std::tm lt{};
  if (!localtime_r(&t, &lt) || lt.tm_year + 1900 < 1980) return (1u << 21) | (1u << 16);
  if (lt.tm_year + 1900 > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  const unsigned sec = std::min(lt.tm_sec, 59);
  return (static_cast<std::uint32_t>(lt.tm_year + 1900 - 1980) << 25) | (static_cast<std::uint32_t>(lt.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(lt.tm_mday) << 16) | (static_cast<std::uint32_t>(lt.tm_hour) << 11) |
         (static_cast<std::uint32_t>(lt.tm_min) << 5) | (sec / 2);
}

std::time_t TimeFromDosDateTime(std::uint32_t dos) {
  std::tm lt{};
  lt.tm_year = static_cast<int>(dos >> 25) + 1980 - 1900;
  lt.tm_mon = static_cast<int>((dos >> 21) & 15) - 1;
  lt.tm_mday = static_cast<int>((dos >> 16) & 31);
  lt.tm_hour = static_cast<int>((dos >> 11) & 31);
  lt.tm_min = static_cast<int>((dos >> 5) & 63);
  lt.tm_sec = static_cast<int>(dos & 31) * 2;
  lt.tm_isdst = -1;
  return std::mktime(&lt);
}

// ---------------------------------------------------------------- TMiniZip

TMiniZip::TMiniZip() : buffer_(kBlock) {}

TMiniZip::~TMiniZip() {
  CloseUnzip();
  CloseZip();
}

int TMiniZip::Fail(int code, const std::string& text) {
  lastError_ = text;
  return code;
}

void TMiniZip::SetZipFile(const std::string& path) {
  if (path == zipPath_) return;
  CloseZip();
  zipPath_ = path;
}

bool TMiniZip::OpenZip() {
  if (zip_) return true;
  if (zipPath_.empty()) return false;
  // A temporary file in the archive's own folder, so that the final rename is atomic.
  std::string pattern = FolderOf(zipPath_) + "/." + fs::path(zipPath_).filename().string() + ".XXXXXX";
  UniqueFd fd(::mkstemp(pattern.data()));
  if (!fd) {
    lastError_ = "cannot create the archive " + zipPath_ + ": " + Errno();
    return false;
  }
  if (!PrivateArchive) ::fchmod(fd.get(), NewFileMode());
  fd.reset();
  zip_ = zipOpen64(pattern.c_str(), APPEND_STATUS_CREATE);
  if (!zip_) {
    ::unlink(pattern.c_str());
    lastError_ = "cannot create the archive " + zipPath_;
    return false;
  }
  zipTemp_ = pattern;
  incomplete_ = false;
  return true;
}

int TMiniZip::CloseZip() {
  const std::string path = zipPath_;
  zipPath_.clear();
  if (!zip_) return 0;
  int r = zipClose(Z(zip_), nullptr);
  zip_ = nullptr;
  const std::string temp = std::move(zipTemp_);
  zipTemp_.clear();
  if (r == ZIP_OK && incomplete_) r = Fail(kZipIoError, "an entry of " + path + " is incomplete");
  else if (r != ZIP_OK) Fail(r, "cannot complete the archive " + path);
  else if (!SyncPath(temp)) r = Fail(kZipIoError, "cannot write the archive " + path + ": " + Errno());
  else if (::rename(temp.c_str(), path.c_str()) != 0)
    r = Fail(kZipIoError, "cannot rename the archive onto " + path + ": " + Errno());
  if (r != ZIP_OK) {
    ::unlink(temp.c_str());
    return r;
  }
  SyncPath(FolderOf(path), true);
  return 0;
}

void TMiniZip::AbandonZip() {
  zipPath_.clear();
  if (!zip_) return;
  zipClose(Z(zip_), nullptr);
  zip_ = nullptr;
  ::unlink(zipTemp_.c_str());
  zipTemp_.clear();
}

int TMiniZip::AddFile(const std::string& source, const std::string& entryName) {
  OpenZip();
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(kZipIoError, source + " is no file");
  if (entryName.empty()) return Fail(kZipIoError, "empty entry name for " + source);
  if (!zip_) return kZipIoError;
  UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    return Fail(kZipIoError, "cannot open " + source + ": " + Errno());
  }
  zip_fileinfo zi{};
  zi.dosDate = DosDateTimeFromTime(st.st_mtime);
  const uLong utf8Flag = IsAscii(entryName) ? 0 : (1u << 11);
  int r = zipOpenNewFileInZip4_64(Z(zip_), entryName.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
                                  -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, utf8Flag,
                                  st.st_size >= 0xffffffffLL ? 1 : 0);
  if (r != ZIP_OK) {
    fd.reset();
    return Fail(r, "cannot begin the entry " + entryName);
  }
  if (OnProgress) OnProgress(*this, prgsAddBegin, source, st.st_size);
  int err = 0;
  for (;;) {
    const ssize_t n = ReadBlock(fd.get(), buffer_.data(), kBlock);
    if (n < 0) {
      err = Fail(kZipIoError, "cannot read " + source + ": " + Errno());
      break;
    }
    if (OnProgress) OnProgress(*this, prgsAddBlock, source, n);
    if (n == 0) break;
    const int w = zipWriteInFileInZip(Z(zip_), buffer_.data(), static_cast<unsigned>(n));
    if (w < 0) {
      // A failed write says why (a full disk, a file too large for the folder's disk).
      err = Fail(kZipIoError, "cannot write " + entryName + " into " + zipPath_ + (w == ZIP_ERRNO ? ": " + Errno() : ""));
      break;
    }
    if (static_cast<std::size_t>(n) < kBlock) break;
  }
  fd.reset();
  r = zipCloseFileInZip(Z(zip_));
  if (err) {
    incomplete_ = true;
    return err;
  }
  if (r != ZIP_OK) {
    incomplete_ = true;
    return Fail(r, "cannot complete the entry " + entryName);
  }
  return 0;
}

void TMiniZip::SetUnzipFile(const std::string& path) {
  if (path == unzipPath_) return;
  CloseUnzip();
  unzipPath_ = path;
}

bool TMiniZip::OpenUnzip() {
  if (unzip_) return true;
  if (unzipPath_.empty()) return false;
  struct stat st {};
  if (::stat(unzipPath_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError_ = unzipPath_ + " is no file";
    return false;
  }
  unzip_ = unzOpen64(unzipPath_.c_str());
  if (!unzip_) lastError_ = unzipPath_ + " is no zip archive or is damaged";
  return unzip_ != nullptr;
}

void TMiniZip::CloseUnzip() {
  if (unzip_) unzClose(U(unzip_));
  unzip_ = nullptr;
}

bool TMiniZip::ListEntries(std::vector<TZipEntryInfo>& entries) {
  if (!OpenUnzip()) return false;
  return ReadDirectory(U(unzip_), entries, lastError_);
}

bool TMiniZip::SafeRelativeName(const std::string& stored, std::string& rel, bool& folder) {
  std::string n = stored;
  if (UzWithoutPath) {
    const auto cut = n.find_last_of("\\:");
    if (cut != std::string::npos) n.erase(0, cut + 1);
  } else {
    for (char& c : n)
      if (c == '\\') c = '/';
    const bool drive = n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'));
    if (drive) return false;
  }
  if (!n.empty() && n[0] == '/') return false;
  folder = !n.empty() && n.back() == '/';
  rel.clear();
  std::size_t pos = 0;
  while (pos <= n.size()) {
    auto end = n.find('/', pos);
    if (end == std::string::npos) end = n.size();
    const std::string part = n.substr(pos, end - pos);
    if (part == "..") return false;
    if (!part.empty() && part != ".") rel += (rel.empty() ? "" : "/") + part;
    pos = end + 1;
  }
  return true;
}

int TMiniZip::UnzipCurrentFile(const std::string& dest) {
  if (!unzip_) return Fail(UNZ_PARAMERROR, "no archive is open for reading");
  TZipEntryInfo info;
  int code = 0;
  if (!CurrentInfo(U(unzip_), info, code)) return Fail(code, "cannot read an entry of " + unzipPath_);
  if (info.isLink) return Fail(kZipUnsafeEntry, "the entry " + info.name + " is a link");
  if (info.encrypted) return Fail(kZipUnsafeEntry, "the entry " + info.name + " is encrypted");
  std::string rel;
  bool folder = false;
  if (!SafeRelativeName(info.name, rel, folder))
    return Fail(kZipUnsafeEntry, "the entry " + info.name + " leads outside the target folder");
  if (rel.empty()) return 0;  // a bare folder name cut away by UzWithoutPath
  if (info.isFolder) folder = true;

  std::error_code ec;
  fs::create_directories(dest, ec);
  UniqueFd dirFd(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return Fail(kZipIoError, "cannot open the folder " + dest + ": " + Errno());
  // Walk down the entry's folders one by one without following links.
  std::vector<std::string> parts;
  for (std::size_t pos = 0; pos <= rel.size();) {
    auto end = rel.find('/', pos);
    if (end == std::string::npos) end = rel.size();
    parts.push_back(rel.substr(pos, end - pos));
    pos = end + 1;
  }
  const std::size_t folders = folder ? parts.size() : parts.size() - 1;
  for (std::size_t i = 0; i < folders; ++i) {
    if (::mkdirat(dirFd.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
      return Fail(kZipIoError, "cannot create the folder for " + info.name + ": " + Errno());
    dirFd = UniqueFd(::openat(dirFd.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd) return Fail(kZipUnsafeEntry, "the folder of " + info.name + " is a link or no folder");
  }
  int r = 0;
  if (!folder) {
    std::string destPath = dest;
    if (destPath.empty() || destPath.back() != '/') destPath += '/';
    r = ExtractFile(dirFd.get(), parts.back(), destPath + rel, info);
  }
  return r;
}

int TMiniZip::ExtractFile(int dirFd, const std::string& leaf, const std::string& destPath, const TZipEntryInfo& info) {
  std::time_t when = TimeFromDosDateTime(info.dosDateTime);
  bool canOverwrite = UzOverwrite;
  if (OnUnzipFile)
    OnUnzipFile(*this, when, static_cast<std::int64_t>(info.size), static_cast<std::int64_t>(info.compressedSize),
                destPath, canOverwrite);
  struct stat st {};
  const bool exists = ::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(st.st_mode)) return Fail(kZipUnsafeEntry, destPath + " exists and is no file");
  if (exists && !canOverwrite) return kZipKept;

  int r = unzOpenCurrentFile(U(unzip_));
  if (r != UNZ_OK) return Fail(r, "cannot open the entry " + info.name);
  UniqueFd fd(::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) {
    unzCloseCurrentFile(U(unzip_));
    return Fail(kZipIoError, "cannot create " + destPath + ": " + Errno());
  }
  int err = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t total = 0;
  for (;;) {
    const int n = unzReadCurrentFile(U(unzip_), buffer_.data(), static_cast<unsigned>(kBlock));
    if (OnProgress) OnProgress(*this, prgsUnzipBlock, destPath, n);
    if (n < 0) {
      err = Fail(n, "the entry " + info.name + " is damaged");
      break;
    }
    if (n == 0) break;
    crc = crc32(crc, buffer_.data(), static_cast<uInt>(n));
    total += static_cast<std::uint64_t>(n);
    if (!WriteAll(fd.get(), buffer_.data(), static_cast<std::size_t>(n))) {
      err = Fail(kZipIoError, "cannot write " + destPath + ": " + Errno());
      break;
    }
  }
  if (!fd.Close() && !err) err = Fail(kZipIoError, "cannot write " + destPath + ": " + Errno());
  const int closed = unzCloseCurrentFile(U(unzip_));
  if (!err && closed != UNZ_OK) err = Fail(closed, "the entry " + info.name + " is damaged (CRC)");
  if (!err && (total != info.size || static_cast<std::uint32_t>(crc) != info.crc))
    err = Fail(kZipDamagedEntry, "the entry " + info.name + " is damaged (size or CRC)");
  if (err) {
    ::unlinkat(dirFd, leaf.c_str(), 0);
    return err;
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  ::utimensat(dirFd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return 0;
}

bool TMiniZip::UnzipAll(const std::string& dest) {
  if (!OpenUnzip()) return false;
  unz_global_info64 gi{};
  if (unzGetGlobalInfo64(U(unzip_), &gi) != UNZ_OK) return Fail(false, "the directory of " + unzipPath_ + " cannot be read");
  if (gi.number_entry == 0) return true;
  int r = unzGoToFirstFile(U(unzip_));
  if (r != UNZ_OK) return Fail(false, "the first entry of " + unzipPath_ + " cannot be read");
  for (;;) {
    if (UnzipCurrentFile(dest) < 0) return false;
    r = unzGoToNextFile(U(unzip_));
    if (r == UNZ_END_OF_LIST_OF_FILE) return true;
    if (r != UNZ_OK) return Fail(false, "the next entry of " + unzipPath_ + " cannot be reached");
  }
}

// ---------------------------------------------------------------- TZipReader

TZipReader::~TZipReader() { Close(); }

void TZipReader::Close() {
  if (unzip_) unzClose(U(unzip_));
  unzip_ = nullptr;
  entries_.clear();
}

bool TZipReader::Open(const std::string& path) {
  Close();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError_ = path + " is no file";
    return false;
  }
  unzip_ = unzOpen64(path.c_str());
  if (!unzip_) {
    lastError_ = path + " is no zip archive or is damaged";
    return false;
  }
  if (!ReadDirectory(U(unzip_), entries_, lastError_)) {
    Close();
    return false;
  }
  return true;
}

bool TZipReader::Contains(const std::string& name) const {
  for (const auto& e : entries_)
    if (e.name == name) return true;
  return false;
}

bool TZipReader::ReadEntry(const std::string& name, std::string& out, std::uint64_t maxSize) {
  out.clear();
  const bool ok = ReadEntryBlocks(name, maxSize, [&](const char* p, std::size_t n) { out.append(p, n); });
  if (!ok) out.clear();
  return ok;
}

bool TZipReader::ReadEntryBlocks(const std::string& name, std::uint64_t maxSize,
                                 const std::function<void(const char*, std::size_t)>& sink) {
  if (!unzip_) {
    lastError_ = "no archive is open";
    return false;
  }
  if (unzLocateFile(U(unzip_), name.c_str(), 1) != UNZ_OK) {
    lastError_ = "no entry " + name;
    return false;
  }
  TZipEntryInfo info;
  int code = 0;
  if (!CurrentInfo(U(unzip_), info, code) || info.name != name) {
    lastError_ = "no entry " + name;
    return false;
  }
  if (info.encrypted || info.size > maxSize) {
    lastError_ = "the entry " + name + (info.encrypted ? " is encrypted" : " is too large");
    return false;
  }
  if (unzOpenCurrentFile(U(unzip_)) != UNZ_OK) {
    lastError_ = "the entry " + name + " cannot be opened";
    return false;
  }
  char block[kBlock];
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t total = 0;
  int n = 0;
  try {
    // The stored size may lie: never more than it says, nor than maxSize.
    while ((n = unzReadCurrentFile(U(unzip_), block, sizeof block)) > 0) {
      total += static_cast<std::uint64_t>(n);
      if (total > info.size || total > maxSize) break;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(block), static_cast<uInt>(n));
      sink(block, static_cast<std::size_t>(n));
    }
  } catch (...) {
    unzCloseCurrentFile(U(unzip_));
    throw;
  }
  const int closed = unzCloseCurrentFile(U(unzip_));
  if (n < 0 || closed != UNZ_OK || total != info.size || static_cast<std::uint32_t>(crc) != info.crc) {
    lastError_ = "the entry " + name + " is damaged";
    return false;
  }
  return true;
}
