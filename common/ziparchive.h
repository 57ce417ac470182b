// Zip archives on minizip and zlib: TMiniZip writes archives file by file and
// extracts whole archives into a folder; TZipReader reads single entries into memory
// (archives of other programs, such as .xlsx files). Used by the program and by the
// build tools that write "new.zip" and "stdb/demo.zip".
//
// Writing: every entry deflated at level 9 under the name given, with the file's
// local modification time as DOS date and time. The archive is written under a
// temporary name in its folder and renamed onto its path only when it is complete,
// so a failure never leaves a truncated archive there nor replaces a good one.
//
// Reading: minizip reads the directory; the sizes and places of the entries and
// their data are read here from the archive itself, because the minizip of the
// distribution does not read the zip64 fields on 64-bit machines (a file beyond
// 4 GiB came back cut at 4 GiB and failed its CRC check).
//
// Extracting never writes outside the target folder: names with "..", absolute
// names, drive prefixes and link entries are refused, links found in the target are
// neither written through nor followed, and every entry's size and CRC are checked.
// Before the first entry, the sizes the directory declares are checked against the
// room on the target's disk and the size limit.
//
// Failure texts are German, for the reason line under the program's messages.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// Codes of TMiniZip::OnProgress.
enum PrgsType : int {
  prgsUnzipBlock = 1,  // a block was extracted (size: bytes, or the negative error code)
  prgsAddBegin = 2,    // adding of a file begins (size: the file's size)
  prgsAddBlock = 3,    // a block of a file was read for adding (size: bytes read)
};

// Results beyond 0 (done) and minizip's own negative codes.
constexpr int kZipKept = 1;             // an existing file was kept (UzOverwrite off)
constexpr int kZipIoError = -1;         // a file could not be read, created or written
constexpr int kZipUnsafeEntry = -200;   // name leads outside the target, or a link or encrypted entry
constexpr int kZipDamagedEntry = -201;  // size or CRC of the extracted data does not match
constexpr int kZipTooLarge = -202;      // the entries are larger than MaxUnzipSize
constexpr int kZipNoRoom = -203;        // the entries are larger than the room left on the target's disk

struct TZipEntryInfo {
  std::string name;        // as stored
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t dosDateTime = 0;  // date in the high 16 bits, time in the low 16 bits
  bool isFolder = false;          // name ends with "/" or "\"
  bool isLink = false;            // a symbolic link stored by a Unix zip program
  bool encrypted = false;
  int method = 0;                       // 0 stored, 8 deflated
  std::uint64_t localHeaderOffset = 0;  // where the entry's data begins (its local header)
};

// DOS date and time of a point in time, read as local time (two-second steps;
// times before 1980 give 1 January 1980, after 2107 the last time of 2107).
std::uint32_t DosDateTimeFromTime(std::time_t t);
// The point in time of a DOS date and time read as local time.
std::time_t TimeFromDosDateTime(std::uint32_t dos);

class TMiniZip {
 public:
  using TPrgsEvent =
      std::function<void(TMiniZip& sender, int progrType, const std::string& fileName, std::int64_t uncompressedSize)>;
  using TListFileEvent = std::function<void(TMiniZip& sender, std::time_t& lastWriteTime, const std::string& fileName,
                                            int ratio, std::int64_t uncompressedSize, std::int64_t compressedSize)>;
  // Fired once per file entry before its file is written. lastWriteTime is the
  // entry's time (the file gets the value the handler leaves); canOverwrite comes in
  // as UzOverwrite.
  using TUnzipFileEvent =
      std::function<void(TMiniZip& sender, std::time_t& lastWriteTime, std::int64_t uncompressedSize,
                         std::int64_t compressedSize, const std::string& destFilename, bool& canOverwrite)>;

  TMiniZip();
  ~TMiniZip();
  TMiniZip(const TMiniZip&) = delete;
  TMiniZip& operator=(const TMiniZip&) = delete;

  // The archive to write. A different path finishes the archive being written
  // (CloseZip, result ignored); the same path does nothing.
  void SetZipFile(const std::string& path);
  const std::string& ZipFile() const { return zipPath_; }
  // Finishes the archive being written: central directory, flushed to disk, renamed
  // onto the archive path. 0, or negative when the archive could not be completed (the
  // file at the path is then unchanged). The archive to write becomes empty.
  int CloseZip();
  // Drops the archive being written; a file at the archive path stays as it was.
  void AbandonZip();

  // The archive to read. A different path closes the open one.
  void SetUnzipFile(const std::string& path);

  // Adds a regular file (not a link) under entryName. 0, or negative on failure; a
  // source that cannot be opened adds no entry.
  int AddFile(const std::string& source, const std::string& entryName);
  // Extracts the current entry of the archive to read into dest (a folder). 0 when
  // extracted (or a folder entry made), kZipKept when an existing file was kept,
  // negative on failure (nothing of the failed entry is left in dest).
  int UnzipCurrentFile(const std::string& dest);
  // Extracts every entry into dest. False when the archive cannot be opened or read,
  // its entries are larger than the room or MaxUnzipSize, or any entry fails;
  // entries kept by UzOverwrite off are no failure.
  bool UnzipAll(const std::string& dest);
  // The entries of the archive to read, in archive order; false when it cannot be
  // opened or its directory read.
  bool ListEntries(std::vector<TZipEntryInfo>& entries);

  // Describes the last failure (German, a reason line for the messages); empty when none.
  const std::string& LastError() const { return lastError_; }

  // Archives written are readable by their owner only (backups hold the ftp table).
  bool PrivateArchive = false;
  bool UzWithoutPath = false;      // drop everything up to the last "\" or ":" of entry names
  bool UzOverwrite = true;         // replace existing files when extracting
  std::uint64_t MaxUnzipSize = 0;  // UnzipAll refuses archives that unpack to more; 0: no limit

  TPrgsEvent OnProgress;
  TListFileEvent OnListFile;  // not fired by the operations above
  TUnzipFileEvent OnUnzipFile;

 private:
  bool OpenZip();
  bool OpenUnzip();
  void CloseUnzip();
  int Fail(int code, const std::string& text);
  bool SafeRelativeName(const std::string& stored, std::string& rel, bool& folder);
  int ExtractFile(int dirFd, const std::string& leaf, const std::string& destPath, const TZipEntryInfo& info);

  void* zip_ = nullptr;    // zipFile
  void* unzip_ = nullptr;  // unzFile
  int unzipFd_ = -1;       // the same archive, for the entries' data
  std::string zipPath_, zipTemp_, unzipPath_, lastError_;
  bool incomplete_ = false;  // an entry of the archive being written failed part way
  std::vector<unsigned char> buffer_;
};

// Reads entries of an archive into memory.
class TZipReader {
 public:
  TZipReader() = default;
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // False when the file is missing or no readable zip archive.
  bool Open(const std::string& path);
  void Close();
  const std::vector<TZipEntryInfo>& Entries() const { return entries_; }
  bool Contains(const std::string& name) const;
  // The bytes of the entry stored under name (exact comparison). False when there is
  // no such entry, it is larger than maxSize, damaged, encrypted, or its CRC is wrong.
  bool ReadEntry(const std::string& name, std::string& out, std::uint64_t maxSize = 512u << 20);
  // The same block by block into sink, for entries too large to hold: what sink was
  // given is only known good when the result is true. An exception of sink ends the
  // reading and passes on.
  bool ReadEntryBlocks(const std::string& name, std::uint64_t maxSize,
                       const std::function<void(const char*, std::size_t)>& sink);
  const std::string& LastError() const { return lastError_; }

 private:
  void* unzip_ = nullptr;
  int fd_ = -1;
  std::vector<TZipEntryInfo> entries_;
  std::string lastError_;
};
