// libFuzzer target: arbitrary bytes as a backup archive, read the way "Backup öffnen"
// reads one (directory check, then every entry extracted with the folder part cut at
// "\" and ":", existing files replaced), and through TZipReader as the importers read
// .xlsx files; under AddressSanitizer and UBSan.
//
// Built and run by tools/build.sh fuzz (see the README). The seeds are small archives:
// a backup as the program writes it, entries stored and deflated, folders, "\" names,
// a link entry, an empty archive.
// Extracted files go to a folder below TMPDIR that is removed after every input; the
// size limit keeps a bomb from filling it.
#include "common/ziparchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string WorkFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zipfuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const int fd = ::memfd_create("archive", 0);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < Size) {
    const ssize_t n = ::write(fd, Data + done, Size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::string dest = WorkFolder() + "out/";
  {
    TMiniZip zip;
    zip.UzWithoutPath = true;
    zip.UzOverwrite = true;
    zip.MaxUnzipSize = 1 << 20;
    zip.SetUnzipFile(path);
    std::vector<TZipEntryInfo> entries;
    if (zip.ListEntries(entries)) zip.UnzipAll(dest);
  }
  {
    TZipReader reader;
    if (reader.Open(path)) {
      std::string bytes;
      for (std::size_t i = 0; i < reader.Entries().size() && i < 4; ++i)
        reader.ReadEntry(reader.Entries()[i].name, bytes, 1 << 20);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dest, ec);
  ::close(fd);
  return 0;
}
