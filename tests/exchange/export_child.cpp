// A child process for the kill tests of the export: exports a table of a project as
// the export page does. It stops itself (SIGSTOP) after the side files of the given
// number of rows, or at the point VK_STOP_AT names, and waits for the test's kill.
//   export_child <data folder/> <table> <xlsx|rtf|dbf|csv> <file> [stop after rows]
#include "editor/tableexport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: export_child <data folder/> <table> <xlsx|rtf|dbf|csv> <file> [stop after rows]\n");
    return 1;
  }
  TOfficeType type = TOfficeType::Excel;
  for (TOfficeType t : {TOfficeType::Excel, TOfficeType::Rtf, TOfficeType::Dbf, TOfficeType::Csv})
    if (OfficeExtension(t) == std::string(".") + argv[3]) type = t;
  const int stopAfter = argc > 5 ? std::atoi(argv[5]) : -1;
  try {
    ExportFileName = argv[4];
    ExportTypeName = ExportTypeNameOf(type);
    TTableExport exporter(argv[1]);
    exporter.Stage(argv[2]);
    exporter.Write(type, argv[4], [stopAfter](int done, int) {
      if (done == stopAfter) std::raise(SIGSTOP);
    });
    exporter.Finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
