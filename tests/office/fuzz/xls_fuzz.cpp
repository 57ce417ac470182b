// libFuzzer target: arbitrary bytes as a legacy .xls file, read by the helper
// program's reading function in this process (libfreexl itself is not instrumented;
// the sanitizers see its calls of intercepted functions, see freexl.supp).
#include "fuzzfile.h"
#include "office/excel.h"

extern "C" const char* __asan_default_options() { return "suppressions=" VK_FREEXL_SUPPRESSIONS; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ReadXlsInProcess(FuzzFile(".xls", data, size));
  } catch (const EOfficeError&) {
  }
  return 0;
}
