// libFuzzer target: arbitrary bytes as a DBF file.
#include "fuzzfile.h"
#include "office/dbf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ReadDbf(FuzzFile(".dbf", data, size));
  } catch (const EOfficeError&) {
  }
  return 0;
}
