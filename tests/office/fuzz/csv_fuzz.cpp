// libFuzzer target: arbitrary bytes as a CSV file, read in blocks from a file (as the
// import does) and whole from memory; both must give the same sheet or the same error.
#include "fuzzfile.h"
#include "office/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string fromMemory, fromFile;
  TSheet a, b;
  try {
    a = ParseCsv(bytes, "f.csv");
  } catch (const EOfficeError& e) {
    fromMemory = e.what();
  }
  try {
    b = ReadCsv(FuzzFile(".csv", data, size));
  } catch (const EOfficeError& e) {
    fromFile = e.what();
  }
  if (fromMemory.empty() != fromFile.empty()) std::abort();
  if (fromMemory.empty() && (a.rows != b.rows || a.fileRows != b.fileRows || a.columns.size() != b.columns.size()))
    std::abort();
  return 0;
}
