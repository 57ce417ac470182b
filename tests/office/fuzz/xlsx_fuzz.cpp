// libFuzzer target for the .xlsx reader. Mutated zip bytes rarely get past the CRCs,
// so most inputs are turned into a valid archive: the input is split at the first
// 0x00 byte into the shared strings and the sheet, stored uncompressed. Inputs that
// start with "PK" are read as the archive itself.
#include "fuzzfile.h"
#include "office/excel.h"

#include <zip.h>

#include <cstring>

namespace {

void Add(zipFile z, const char* name, const char* p, size_t n) {
  if (zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0) != ZIP_OK) std::abort();
  if (n && zipWriteInFileInZip(z, p, static_cast<unsigned>(n)) != ZIP_OK) std::abort();
  if (zipCloseFileInZip(z) != ZIP_OK) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path;
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
    path = FuzzFile(".xlsx", data, size);
  } else {
    path = FuzzFile(".xlsx", nullptr, 0);
    zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!z) std::abort();
    const char* p = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(p, 0, size);
    const size_t split = zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : 0;
    if (zero) Add(z, "xl/sharedStrings.xml", p, split);
    const size_t from = zero ? split + 1 : 0;
    Add(z, "xl/worksheets/sheet1.xml", p + from, size - from);
    if (zipClose(z, nullptr) != ZIP_OK) std::abort();
  }
  try {
    ReadXlsx(path);
  } catch (const EOfficeError&) {
  }
  return 0;
}
