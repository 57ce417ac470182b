// Legacy .xls files are read by libfreexl in a helper program of their own
// ("vkxlsread" in the program folder): freexl reads outside its buffers on crafted
// files, and every .xls import hands it a file from outside. The helper runs under
// limits of memory and processor time and a wall-clock timeout; it writes the cells
// to its standard output, and a crash, a hang or a refusal becomes an EOfficeError.
// Memory is limited by the address space the helper may take; in the AddressSanitizer
// build, which needs terabytes of address space, by its resident size (watched between
// the waits) and the sanitizer's largest allocation.
#pragma once

#include "office/sheet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TXlsHelperRun {
  std::string program;                     // the helper program file
  std::vector<std::string> testArgs;       // tests only: "--test-crash", "--test-hang", "--test-alloc", "--test-grow"
  std::uint64_t memoryBytes = 2ull << 30;  // RLIMIT_AS, and the most resident memory
  int cpuSeconds = 120;                    // RLIMIT_CPU
  int wallSeconds = 180;                   // then the helper is killed
};

// The helper in the program folder programDir (or in the running program's folder
// while programDir is empty) with the limits above.
TXlsHelperRun DefaultXlsHelperRun(const std::string& programDir);

// Runs the helper on path. progress is asked between waits (done 0, total 0); when it
// says stop, the helper is killed and EOfficeCancelled raised.
TSheet ReadXlsWithHelper(const std::string& path, const TXlsHelperRun& run, const TReadProgress& progress = {});

// The helper's output: a sheet as bytes, and back. DecodeSheet checks every length and
// the size limits; bad bytes raise EOfficeError naming path.
std::string EncodeSheet(const TSheet& sheet);
TSheet DecodeSheet(std::string_view bytes, const std::string& path);

// The helper program: vkxlsread [test argument] -- file. Exit 0 with the sheet on
// standard output; 2 with the reason on standard error when the file is refused; 3
// when memory ran out.
int XlsHelperMain(int argc, char** argv);
