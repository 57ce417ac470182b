#include "tools/shopassets/zipwriter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zip.h>

namespace fs = std::filesystem;

void WriteZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string tmp = zipPath + ".tmp";
  zipFile zf = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
  if (!zf) throw std::runtime_error("cannot create " + tmp);
  bool ok = true;
  for (const auto& [name, path] : entries) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = ok && in.is_open() && !in.bad();
    const auto ftime = fs::last_write_time(path);
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            ftime - fs::file_time_type::clock::now() + std::chrono::system_clock::now()));
    std::tm lt{};
    localtime_r(&t, &lt);
    zip_fileinfo info{};
    info.tmz_date = {static_cast<uInt>(lt.tm_sec), static_cast<uInt>(lt.tm_min), static_cast<uInt>(lt.tm_hour),
                     static_cast<uInt>(lt.tm_mday), static_cast<uInt>(lt.tm_mon), static_cast<uInt>(lt.tm_year + 1900)};
    ok = ok && zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  ok = zipClose(zf, nullptr) == ZIP_OK && ok;
  if (!ok) {
    fs::remove(tmp);
    throw std::runtime_error("cannot write " + zipPath);
  }
  fs::rename(tmp, zipPath);
}

std::vector<std::pair<std::string, std::string>> FolderEntries(const std::string& folder,
                                                               const std::string& namePrefix) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      entries.emplace_back(namePrefix + fs::relative(e.path(), folder).generic_string(), e.path().string());
  std::sort(entries.begin(), entries.end());
  return entries;
}
