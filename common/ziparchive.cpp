/*
 * Writes zip archives through minizip and reads them with minizip for the directory, but with its
 * own header parsing, inflation and checks for the data. TMiniZip writes into a hidden temporary
 * file beside the target, adds files one by one with AddFile, and renames the file into place only
 * in CloseZip, after syncing it; AbandonZip deletes it instead. For reading, SetUnzipFile names
 * the archive, OpenUnzip opens it on first use, and UnzipAll checks the declared sizes against
 * limits and free space before it extracts entry by entry through folder walks that follow no
 * links. TZipReader reads the directory once in Open and hands out single entries by name, whole
 * or block by block.
 */
#include "common/ziparchive.h"

#include "common/lang.h"
#include "common/scopeexit.h"
#include "common/stoppoint.h"
#include "common/uniquefd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Size of the read and inflate blocks used for both writing and reading; TMiniZip's buffer_ has
// this size.
constexpr std::size_t kBlock = 8192;

zipFile Z(void* p) { return static_cast<zipFile>(p); }
unzFile U(void* p) { return static_cast<unzFile>(p); }

std::string Errno() { return std::strerror(errno); }

// Folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  // "a/b/c" gives "a/b", "/a" gives "/", and "a" gives ".".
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

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

// pread leaves the descriptor's offset untouched, so callers can read any place in any order; a
// count of zero means the file ended early, which is a failure.
bool ReadAt(int fd, std::uint64_t offset, unsigned char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The current entry's central header, read from the archive: method, the sizes and
// the place of its local header, with the zip64 fields that minizip leaves unread.
bool ReadCentralHeader(unzFile uf, int fd, TZipEntryInfo& info) {
  // The fixed part of a central directory header is 46 bytes; the name and then the extra field
  // follow it.
  unsigned char h[46];
  const std::uint64_t at = unzGetOffset64(uf);
  // unzGetOffset64 gives the start of the current entry's central header; the signature check
  // refuses anything else found there.
  if (fd < 0 || !ReadAt(fd, at, h, sizeof h) || Le32(h) != 0x02014b50) return false;
  info.method = Le16(h + 10);
  info.crc = Le32(h + 16);
  // The sizes and the local header offset are 32 bits here; a value of all ones means the real
  // value is in the zip64 extra field.
  std::uint64_t compressed = Le32(h + 20), size = Le32(h + 24), offset = Le32(h + 42);
  const std::uint16_t nameLen = Le16(h + 28), extraLen = Le16(h + 30);
  std::vector<unsigned char> extra(extraLen);
  if (extraLen && !ReadAt(fd, at + 46 + nameLen, extra.data(), extraLen)) return false;
  // The extra field is a chain of blocks, each a 2-byte id and a 2-byte length followed by that
  // many bytes; a block that runs past the end stops the scan.
  for (std::size_t i = 0; i + 4 <= extra.size();) {
    const std::uint16_t id = Le16(&extra[i]), len = Le16(&extra[i + 2]);
    if (i + 4 + len > extra.size()) break;
    if (id == 0x0001) {
      // Only the fields whose 32-bit value is all ones are there, in this order.
      std::size_t p = i + 4;
      const std::size_t end = p + len;
      // Example: when only compressed and offset are all ones, the first 8 bytes give compressed
      // and the next 8 give offset.
      for (std::uint64_t* field : {&size, &compressed, &offset}) {
        if (*field != 0xFFFFFFFFu) continue;
        if (p + 8 > end) return false;
        *field = Le64(&extra[p]);
        p += 8;
      }
    }
    i += 4 + len;
  }
  info.size = size;
  info.compressedSize = compressed;
  info.localHeaderOffset = offset;
  return true;
}

bool CurrentInfo(unzFile uf, int fd, TZipEntryInfo& info, int& code) {
  unz_file_info64 fi{};
  // A name length is a 16-bit field, so 65536 bytes hold any name.
  std::vector<char> name(65536);
  code = unzGetCurrentFileInfo64(uf, &fi, name.data(), name.size(), nullptr, 0, nullptr, 0);
  if (code != UNZ_OK) return false;
  info.name.assign(name.data(), std::min<std::size_t>(fi.size_filename, name.size()));
  info.dosDateTime = static_cast<std::uint32_t>(fi.dosDate);
  info.isFolder = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
  // The upper 16 bits of the external attributes hold Unix mode bits when the high byte of
  // "version made by" is 3; 0120000 is the symbolic link type.
  const unsigned long unixMode = (fi.external_fa >> 16) & 0170000;
  info.isLink = (fi.version >> 8) == 3 && unixMode == 0120000;
  info.encrypted = (fi.flag & 1) != 0;
  // The central header is read again by hand for the zip64 sizes and offset, which ReadEntryData
  // depends on.
  if (!ReadCentralHeader(uf, fd, info)) {
    code = UNZ_BADZIPFILE;
    return false;
  }
  return true;
}

bool ReadDirectory(unzFile uf, int fd, std::vector<TZipEntryInfo>& entries, std::string& error) {
  entries.clear();
  unz_global_info64 gi{};
  if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK) {
    error = lang.Text(kTextZipDirectoryNotRead);
    return false;
  }
  // An empty archive is finished here, before unzGoToFirstFile is asked for a first entry.
  if (gi.number_entry == 0) return true;
  int r = unzGoToFirstFile(uf);
  while (r == UNZ_OK) {
    TZipEntryInfo info;
    int code = 0;
    if (!CurrentInfo(uf, fd, info, code)) {
      error = lang.Text(kTextZipDirectoryEntryNotRead);
      return false;
    }
    entries.push_back(std::move(info));
    r = unzGoToNextFile(uf);
  }
  // Any end of the walk other than the end of the list means a directory that broke off part-way.
  if (r != UNZ_END_OF_LIST_OF_FILE) {
    error = lang.Text(kTextZipDirectoryDamaged);
    return false;
  }
  return true;
}

// Reads the data of an entry, inflating deflated ones, and hands it to sink block by
// block. 0, kZipDamagedEntry (data, size or CRC wrong, or a method we do not read),
// kZipIoError (the archive cannot be read, or the sink said no). Never hands over
// more than the entry's declared size.
template <typename Sink>
int ReadEntryData(int fd, const TZipEntryInfo& info, std::vector<unsigned char>& out, std::string& error, Sink&& sink) {
  const std::string damaged = lang.Text(kTextZipEntryDamaged, {info.name});
  struct stat st {};
  unsigned char h[30];
  // The local header's fixed part is 30 bytes. Its own name and extra lengths may differ from the
  // central ones, so the start of the data is computed from them.
  if (::fstat(fd, &st) != 0 || !ReadAt(fd, info.localHeaderOffset, h, sizeof h) || Le32(h) != 0x04034b50) {
    error = damaged;
    return kZipDamagedEntry;
  }
  std::uint64_t pos = info.localHeaderOffset + 30 + Le16(h + 26) + Le16(h + 28);
  // Both the data start and the compressed size must lie inside the file; after the first test,
  // st_size - pos cannot wrap.
  if (pos > static_cast<std::uint64_t>(st.st_size) ||
      info.compressedSize > static_cast<std::uint64_t>(st.st_size) - pos) {
    error = damaged;
    return kZipDamagedEntry;
  }
  if (info.method != 0 && info.method != Z_DEFLATED) {
    error = lang.Text(kTextZipEntryUnknownMethod, {info.name});
    return kZipDamagedEntry;
  }
  std::vector<unsigned char> in(kBlock);
  z_stream zs{};
  const bool deflated = info.method == Z_DEFLATED;
  // Negative window bits select raw deflate, because zip entries carry no zlib header.
  if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    error = damaged;
    return kZipDamagedEntry;
  }
  // The sink may throw (a reader that refuses the data part-way): the stream's
  // state is freed on that way out too.
  ScopeExit endInflate{[&] {
    if (deflated) inflateEnd(&zs);
  }};
  // A running CRC-32 of the data handed out, compared with the central header's value at the end.
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t left = info.compressedSize, total = 0;
  int result = 0, z = Z_OK;
  // Stored data ends at the break once left reaches 0. Deflated data ends when inflate reports the
  // stream's end, which may take calls after the last input.
  while (result == 0 && !(deflated && z == Z_STREAM_END)) {
    std::size_t n = 0;
    if (left > 0) {
      // Example: 20000 compressed bytes are read as 8192, 8192 and 3616.
      n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
      if (!ReadAt(fd, pos, in.data(), n)) {
        error = lang.Text(kTextZipNotReadable, {Errno()});
        result = kZipIoError;
        break;
      }
      pos += n;
      left -= n;
    } else if (!deflated) {
      break;
    }
    auto give = [&](const unsigned char* p, std::size_t count) {
      if (count == 0) return 0;
      // total never exceeds info.size, so the subtraction cannot wrap; output beyond the declared
      // size is stopped before the sink sees it.
      if (count > info.size - total) {
        error = damaged;
        return kZipDamagedEntry;
      }
      crc = crc32(crc, p, static_cast<uInt>(count));
      total += count;
      // A sink that says no yields kZipIoError without a text; the sink's caller supplies the
      // reason.
      return sink(p, count) ? 0 : kZipIoError;
    };
    if (!deflated) {
      result = give(in.data(), n);
      continue;
    }
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    // One input block may inflate to more than one output block, so inflate runs again while it
    // fills the output completely.
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      z = inflate(&zs, Z_NO_FLUSH);
      if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) {
        error = damaged;
        result = kZipDamagedEntry;
        break;
      }
      const std::size_t made = out.size() - zs.avail_out;
      if (made > 0) result = give(out.data(), made);
      // The outer loop then brings more input or, once n is 0, finds the data too short.
      if (z == Z_BUF_ERROR) break;  // no progress without more input
    } while (result == 0 && z != Z_STREAM_END && zs.avail_out == 0);
    if (result == 0 && n == 0 && z != Z_STREAM_END) {
      error = damaged;  // the data ends before the deflate stream
      result = kZipDamagedEntry;
    }
  }
  // Even a clean read fails unless the bytes handed out match both the declared size and the CRC.
  if (result == 0 && (total != info.size || static_cast<std::uint32_t>(crc) != info.crc)) {
    error = lang.Text(kTextZipEntrySizeOrSum, {info.name});
    result = kZipDamagedEntry;
  }
  return result;
}

// "6,0 GB", "512,0 MB": sizes in the reason lines.
std::string SizeText(std::uint64_t bytes) {
  char text[64];
  // Example: 6442450944 bytes are 6.0 GB and shown as "6,0 GB"; sizes below 1 GiB are shown in MB.
  if (bytes >= (std::uint64_t{1} << 30))
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  std::string s = text;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// Bytes free for the user on the disk of path (or of its nearest existing folder).
bool FreeBytes(std::string path, std::uint64_t& bytes) {
  // Walks up from a path that does not exist yet to the nearest existing folder: "/a/b/c", then
  // "/a/b", "/a", "/".
  while (!path.empty()) {
    struct statvfs vs {};
    if (::statvfs(path.c_str(), &vs) == 0) {
      bytes = static_cast<std::uint64_t>(vs.f_bavail) * vs.f_frsize;
      return true;
    }
    // Only a missing path moves the search up; any other error gives up.
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const std::string parent = FolderOf(path);
    // FolderOf("/") and FolderOf(".") return their own argument, which ends the walk.
    if (parent == path) return false;
    path = parent;
  }
  return false;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::uint32_t DosDateTimeFromTime(std::time_t t) {
  std::tm lt{};
  // Packs local time as 7 bits of years since 1980, then 4 bits of month, 5 of day, 5 of hour, 6
  // of minute and 5 of halved seconds. Earlier times give the lowest value, with month 1 and day
  // 1.
  if (!localtime_r(&t, &lt) || lt.tm_year + 1900 < 1980) return (1u << 21) | (1u << 16);
  // Beyond 2107, the last year that 7 bits can hold, the highest value is returned: December 31 at
  // 23:59:58.
  if (lt.tm_year + 1900 > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  const unsigned sec = std::min(lt.tm_sec, 59);
  // Example: 13:45:31 gives hour 13, minute 45 and a second field of 15, as the format counts
  // two-second steps.
  return (static_cast<std::uint32_t>(lt.tm_year + 1900 - 1980) << 25) |
         (static_cast<std::uint32_t>(lt.tm_mon + 1) << 21) | (static_cast<std::uint32_t>(lt.tm_mday) << 16) |
         (static_cast<std::uint32_t>(lt.tm_hour) << 11) | (static_cast<std::uint32_t>(lt.tm_min) << 5) | (sec / 2);
}

std::time_t TimeFromDosDateTime(std::uint32_t dos) {
  std::tm lt{};
  lt.tm_year = static_cast<int>(dos >> 25) + 1980 - 1900;
  lt.tm_mon = static_cast<int>((dos >> 21) & 15) - 1;
  lt.tm_mday = static_cast<int>((dos >> 16) & 31);
  lt.tm_hour = static_cast<int>((dos >> 11) & 31);
  lt.tm_min = static_cast<int>((dos >> 5) & 63);
  lt.tm_sec = static_cast<int>(dos & 31) * 2;
  // -1 lets mktime decide whether daylight saving time applies.
  lt.tm_isdst = -1;
  return std::mktime(&lt);
}

// ---------------------------------------------------------------- TMiniZip

TMiniZip::TMiniZip() : buffer_(kBlock) {}

TMiniZip::~TMiniZip() {
  CloseUnzip();
  CloseZip();
}

// Records the reason in lastError_ and returns code unchanged, so callers can do both in one
// statement.
int TMiniZip::Fail(int code, const std::string& text) {
  lastError_ = text;
  return code;
}

void TMiniZip::SetZipFile(const std::string& path) {
  // Naming the same archive again keeps the one being written; another name first finishes the
  // previous one through CloseZip.
  if (path == zipPath_) return;
  CloseZip();
  zipPath_ = path;
}

bool TMiniZip::OpenZip() {
  if (zip_) return true;
  if (zipPath_.empty()) return false;
  // A temporary file in the archive's own folder, so that the final rename is atomic.
  std::string pattern = FolderOf(zipPath_) + "/." + fs::path(zipPath_).filename().string() + ".XXXXXX";
  // mkstemp replaces XXXXXX in pattern in place, so pattern then holds the temporary file's name.
  UniqueFd fd(::mkstemp(pattern.data()));
  if (!fd) {
    lastError_ = lang.Text(kTextZipNotCreatedWhy, {zipPath_, Errno()});
    return false;
  }
  // mkstemp makes the file readable by its owner only; unless PrivateArchive is set, the file gets
  // the rights the umask allows for new files.
  if (!PrivateArchive) ::fchmod(fd.get(), NewFileMode());
  // The descriptor only reserves the name; minizip reopens the file by its path.
  fd.reset();
  zip_ = zipOpen64(pattern.c_str(), APPEND_STATUS_CREATE);
  if (!zip_) {
    ::unlink(pattern.c_str());
    lastError_ = lang.Text(kTextZipNotCreated, {zipPath_});
    return false;
  }
  zipTemp_ = pattern;
  // AddFile sets incomplete_ when an entry fails part-way, which keeps CloseZip from placing the
  // archive.
  incomplete_ = false;
  return true;
}

int TMiniZip::CloseZip() {
  // zipPath_ is cleared at once, so a later SetZipFile with the same path starts a new archive.
  const std::string path = zipPath_;
  zipPath_.clear();
  if (!zip_) return 0;
  int r = zipClose(Z(zip_), nullptr);
  zip_ = nullptr;
  const std::string temp = std::move(zipTemp_);
  zipTemp_.clear();
  // The checks run in this order: an incomplete entry, minizip's close, syncing the temporary
  // file, then the rename. The first failure wins, and the temporary file is deleted.
  if (r == ZIP_OK && incomplete_)
    r = Fail(kZipIoError, lang.Text(kTextZipEntryIncomplete, {path}));
  else if (r != ZIP_OK)
    Fail(r, lang.Text(kTextZipNotClosed, {path}));
  else if (!SyncPath(temp))
    r = Fail(kZipIoError, lang.Text(kTextZipNotWritten, {path, Errno()}));
  else if (StopPoint("archive-written"), ::rename(temp.c_str(), path.c_str()) != 0)
    r = Fail(kZipIoError, lang.Text(kTextZipNotPlaced, {path, Errno()}));
  if (r != ZIP_OK) {
    ::unlink(temp.c_str());
    return r;
  }
  // Syncing the folder makes the rename itself durable; its result no longer counts, as the
  // archive is already in place.
  SyncPath(FolderOf(path), true);
  return 0;
}

// Deletes the temporary file; any archive at the target path stays as it was.
void TMiniZip::AbandonZip() {
  zipPath_.clear();
  if (!zip_) return;
  zipClose(Z(zip_), nullptr);
  zip_ = nullptr;
  ::unlink(zipTemp_.c_str());
  zipTemp_.clear();
}

int TMiniZip::AddFile(const std::string& source, const std::string& entryName) {
  // Its result is checked only after the source is tested, so a bad source is reported even when
  // the archive cannot be created.
  OpenZip();
  struct stat st {};
  // lstat refuses links and folders; O_NOFOLLOW below refuses a link put in place between the two
  // calls.
  if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(kZipIoError, lang.Text(kTextPathNoFile, {source}));
  if (entryName.empty()) return Fail(kZipIoError, lang.Text(kTextZipEntryWithoutName, {source}));
  if (!zip_) return kZipIoError;
  UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    return Fail(kZipIoError, lang.Text(kTextPathNotOpened, {source, Errno()}));
  }
  zip_fileinfo zi{};
  zi.dosDate = DosDateTimeFromTime(st.st_mtime);
  // Bit 11 of the general purpose flag marks a UTF-8 name; plain ASCII names leave it clear.
  const uLong utf8Flag = IsAscii(entryName) ? 0 : (1u << 11);
  // Raw deflate at level 9; zip64 fields are requested only for files of 0xffffffff bytes or more.
  int r = zipOpenNewFileInZip4_64(Z(zip_), entryName.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
                                  -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, utf8Flag,
                                  st.st_size >= 0xffffffffLL ? 1 : 0);
  if (r != ZIP_OK) {
    fd.reset();
    return Fail(r, lang.Text(kTextZipEntryNotCreated, {entryName}));
  }
  if (OnProgress) OnProgress(*this, prgsAddBegin, source, st.st_size);
  int err = 0;
  for (;;) {
    // ReadBlock returns a short count only at the end, so a block below kBlock needs no further
    // read.
    const ssize_t n = ReadBlock(fd.get(), buffer_.data(), kBlock);
    if (n < 0) {
      err = Fail(kZipIoError, lang.Text(kTextPathNotRead, {source, Errno()}));
      break;
    }
    if (OnProgress) OnProgress(*this, prgsAddBlock, source, n);
    if (n == 0) break;
    const int w = zipWriteInFileInZip(Z(zip_), buffer_.data(), static_cast<unsigned>(n));
    if (w < 0) {
      // A failed write says why (a full disk, a file too large for the folder's disk).
      err = Fail(kZipIoError, w == ZIP_ERRNO ? lang.Text(kTextZipEntryNotWrittenWhy, {entryName, zipPath_, Errno()})
                                             : lang.Text(kTextZipEntryNotWritten, {entryName, zipPath_}));
      break;
    }
    if (static_cast<std::size_t>(n) < kBlock) break;
  }
  fd.reset();
  // The entry is closed after a failure as well; the read or write error then wins over the
  // close's error.
  r = zipCloseFileInZip(Z(zip_));
  if (err) {
    // The archive now holds a broken entry, so CloseZip will refuse to place it.
    incomplete_ = true;
    return err;
  }
  if (r != ZIP_OK) {
    incomplete_ = true;
    return Fail(r, lang.Text(kTextZipEntryNotClosed, {entryName}));
  }
  return 0;
}

void TMiniZip::SetUnzipFile(const std::string& path) {
  if (path == unzipPath_) return;
  CloseUnzip();
  unzipPath_ = path;
}

namespace {

// Opens an archive for reading twice: minizip for the directory, a descriptor for the
// data. False with the reason when it is no file or no zip archive.
bool OpenArchive(const std::string& path, void*& unzip, int& fd, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = lang.Text(kTextPathNoFile, {path});
    return false;
  }
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // minizip opens the path a second time to read the directory; entry data is read through fd with
  // pread.
  unzip = fd >= 0 ? unzOpen64(path.c_str()) : nullptr;
  if (!unzip) {
    error = fd < 0 ? lang.Text(kTextPathNotOpened, {path, Errno()}) : lang.Text(kTextNoZipOrDamaged, {path});
    if (fd >= 0) ::close(fd);
    fd = -1;
    return false;
  }
  return true;
}

// Resets both handles, so a second call on a closed archive does nothing.
void CloseArchive(void*& unzip, int& fd) {
  if (unzip) unzClose(U(unzip));
  unzip = nullptr;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool TMiniZip::OpenUnzip() {
  if (unzip_) return true;
  if (unzipPath_.empty()) return false;
  return OpenArchive(unzipPath_, unzip_, unzipFd_, lastError_);
}

void TMiniZip::CloseUnzip() { CloseArchive(unzip_, unzipFd_); }

bool TMiniZip::ListEntries(std::vector<TZipEntryInfo>& entries) {
  if (!OpenUnzip()) return false;
  return ReadDirectory(U(unzip_), unzipFd_, entries, lastError_);
}

bool TMiniZip::SafeRelativeName(const std::string& stored, std::string& rel, bool& folder) {
  std::string n = stored;
  // With UzWithoutPath, everything up to the last backslash or colon is cut away; otherwise
  // backslashes become slashes, and a name that starts with a drive letter is refused.
  if (UzWithoutPath) {
    const auto cut = n.find_last_of("\\:");
    if (cut != std::string::npos) n.erase(0, cut + 1);
  } else {
    for (char& c : n)
      if (c == '\\') c = '/';
    const bool drive = n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'));
    if (drive) return false;
  }
  // Absolute names are refused in either case.
  if (!n.empty() && n[0] == '/') return false;
  folder = !n.empty() && n.back() == '/';
  rel.clear();
  std::size_t pos = 0;
  // Example: "a//./b/" gives rel "a/b" with folder true; any ".." part refuses the whole name.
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
  // The caller chooses the current entry first, as UnzipAll does with unzGoToFirstFile and
  // unzGoToNextFile.
  if (!unzip_) return Fail(UNZ_PARAMERROR, lang.Text(kTextNoZipOpenForReading));
  TZipEntryInfo info;
  int code = 0;
  if (!CurrentInfo(U(unzip_), unzipFd_, info, code)) return Fail(code, lang.Text(kTextZipAnEntryNotRead, {unzipPath_}));
  if (info.isLink) return Fail(kZipUnsafeEntry, lang.Text(kTextZipEntryIsLink, {info.name}));
  if (info.encrypted) return Fail(kZipUnsafeEntry, lang.Text(kTextZipEntryEncrypted, {info.name}));
  std::string rel;
  bool folder = false;
  if (!SafeRelativeName(info.name, rel, folder))
    return Fail(kZipUnsafeEntry, lang.Text(kTextZipEntryLeavesFolder, {info.name}));
  if (rel.empty()) return 0;  // a bare folder name cut away by UzWithoutPath
  if (info.isFolder) folder = true;

  std::error_code ec;
  // An error here is left to the open below, which reports it with errno.
  fs::create_directories(dest, ec);
  UniqueFd dirFd(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return Fail(kZipIoError, lang.Text(kTextFolderNotOpenedPlain, {dest, Errno()}));
  // Walk down the entry's folders one by one without following links.
  std::vector<std::string> parts;
  // Example: rel "a/b/c.txt" gives parts a, b and c.txt, of which 2 are folders; for a folder
  // entry, every part is a folder.
  for (std::size_t pos = 0; pos <= rel.size();) {
    auto end = rel.find('/', pos);
    if (end == std::string::npos) end = rel.size();
    parts.push_back(rel.substr(pos, end - pos));
    pos = end + 1;
  }
  const std::size_t folders = folder ? parts.size() : parts.size() - 1;
  for (std::size_t i = 0; i < folders; ++i) {
    if (::mkdirat(dirFd.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
      return Fail(kZipIoError, lang.Text(kTextZipEntryFolderNotCreated, {info.name, Errno()}));
    // Each folder is opened relative to the one before it with O_NOFOLLOW, so a link planted in
    // the tree cannot lead outside dest. The assignment closes the previous descriptor.
    dirFd = UniqueFd(::openat(dirFd.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd) return Fail(kZipUnsafeEntry, lang.Text(kTextZipEntryFolderIsLink, {info.name}));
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
  // canOverwrite starts from UzOverwrite and goes to the callback together with the time, sizes
  // and target path.
  if (OnUnzipFile)
    OnUnzipFile(*this, when, static_cast<std::int64_t>(info.size), static_cast<std::int64_t>(info.compressedSize),
                destPath, canOverwrite);
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW looks at a link itself, so a link or folder at the target is refused,
  // never written through.
  const bool exists = ::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(st.st_mode)) return Fail(kZipUnsafeEntry, lang.Text(kTextPathExistsNoFile, {destPath}));
  if (exists && !canOverwrite) return kZipKept;

  UniqueFd fd(::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return Fail(kZipIoError, lang.Text(kTextPathNotCreated, {destPath, Errno()}));
  std::string writeError;
  std::uint64_t written = 0;
  // Blocks of zeros become holes, as cp makes them: a large table restores fast.
  int err = ReadEntryData(unzipFd_, info, buffer_, lastError_, [&](const unsigned char* p, std::size_t n) {
    // n is at least 1 here; a first byte of 0 with every byte equal to the next proves the block
    // is all zeros.
    const bool zeros = p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
    // Seeking past a block of zeros leaves a hole instead of writing it.
    if (zeros ? ::lseek(fd.get(), static_cast<off_t>(n), SEEK_CUR) < 0 : !WriteAll(fd.get(), p, n)) {
      writeError = lang.Text(kTextPathNotWritten, {destPath, Errno()});
      return false;
    }
    written += n;
    if (OnProgress) OnProgress(*this, prgsUnzipBlock, destPath, static_cast<std::int64_t>(n));
    return true;
  });
  // ReadEntryData sets no text when the sink refuses, so the write's reason is put in place here.
  if (!writeError.empty()) lastError_ = writeError;
  // A hole at the end does not lengthen the file, so its size is set to the number of bytes handed
  // over.
  if (!err && ::ftruncate(fd.get(), static_cast<off_t>(written)) != 0)
    err = Fail(kZipIoError, lang.Text(kTextPathNotWritten, {destPath, Errno()}));
  // On failure the progress callback gets the error code where a byte count would go.
  if (err && OnProgress) OnProgress(*this, prgsUnzipBlock, destPath, err);
  // A failed close counts only when nothing failed before it.
  if (!fd.Close() && !err) err = Fail(kZipIoError, lang.Text(kTextPathNotWritten, {destPath, Errno()}));
  // A partly written file is removed.
  if (err) {
    ::unlinkat(dirFd, leaf.c_str(), 0);
    return err;
  }
  // The access time is left alone; the modification time becomes the entry's time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  ::utimensat(dirFd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return 0;
}

bool TMiniZip::UnzipAll(const std::string& dest) {
  if (!OpenUnzip()) return false;
  std::vector<TZipEntryInfo> entries;
  if (!ReadDirectory(U(unzip_), unzipFd_, entries, lastError_)) return false;
  if (entries.empty()) return true;
  // A bomb is refused before its first byte: what the directory declares must fit.
  std::uint64_t total = 0;
  // Each size counts as at most 2^62, so a single forged size near 2^64 cannot wrap the sum to a
  // small number.
  for (const auto& e : entries)
    if (!e.isFolder) total += std::min<std::uint64_t>(e.size, std::uint64_t{1} << 62);
  // A MaxUnzipSize of 0 sets no limit; Fail with false records the reason and returns false.
  if (MaxUnzipSize && total > MaxUnzipSize)
    return Fail(false, lang.Text(kTextUnzipOverLimit, {SizeText(total), SizeText(MaxUnzipSize)}));
  std::uint64_t room = 0;
  // When the free space cannot be found, the room check is skipped.
  if (FreeBytes(dest, room) && total > room)
    return Fail(false, lang.Text(kTextUnzipNoRoom, {SizeText(total), SizeText(room)}));
  int r = unzGoToFirstFile(U(unzip_));
  if (r != UNZ_OK) return Fail(false, lang.Text(kTextZipFirstEntryNotRead, {unzipPath_}));
  for (;;) {
    // The first failing entry ends the whole run; entries before it stay extracted.
    if (UnzipCurrentFile(dest) < 0) return false;
    r = unzGoToNextFile(U(unzip_));
    if (r == UNZ_END_OF_LIST_OF_FILE) return true;
    if (r != UNZ_OK) return Fail(false, lang.Text(kTextZipNextEntryNotReached, {unzipPath_}));
  }
}

// ---------------------------------------------------------------- TZipReader

TZipReader::~TZipReader() { Close(); }

void TZipReader::Close() {
  CloseArchive(unzip_, fd_);
  entries_.clear();
}

// The whole directory is read once, here; a failure leaves the reader closed.
bool TZipReader::Open(const std::string& path) {
  Close();
  if (!OpenArchive(path, unzip_, fd_, lastError_)) return false;
  if (!ReadDirectory(U(unzip_), fd_, entries_, lastError_)) {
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
  // A read that fails part-way leaves out empty, not half filled.
  if (!ok) out.clear();
  return ok;
}

bool TZipReader::ReadEntryBlocks(const std::string& name, std::uint64_t maxSize,
                                 const std::function<void(const char*, std::size_t)>& sink) {
  if (!unzip_) {
    lastError_ = lang.Text(kTextNoZipOpen);
    return false;
  }
  const TZipEntryInfo* info = nullptr;
  for (const auto& e : entries_)
    if (e.name == name) {
      info = &e;
      break;
    }
  if (!info) {
    lastError_ = lang.Text(kTextZipHasNoEntry, {name});
    return false;
  }
  // maxSize is checked against the declared size, and ReadEntryData hands out no more than that
  // size, so the data cannot exceed maxSize either.
  if (info->encrypted || info->size > maxSize) {
    lastError_ = lang.Text(info->encrypted ? kTextZipEntryEncrypted : kTextZipEntryTooLarge, {name});
    return false;
  }
  std::vector<unsigned char> block(kBlock);
  return ReadEntryData(fd_, *info, block, lastError_, [&](const unsigned char* p, std::size_t n) {
           sink(reinterpret_cast<const char*>(p), n);
           return true;
         }) == 0;
}
