// disctool_child TOOL IMAGE: runs TOOL through the disc-tool runner while IMAGE stands
// for the disc image being written, echoing the tool's lines; for the tests of what
// becomes of a running tool when the program ends by a signal.
#include "publishing/disctools.h"

#include <QCoreApplication>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: disctool_child TOOL IMAGE\n");
    return 2;
  }
  std::ofstream(argv[2]) << "image";
  SetDiscToolScratchFile(argv[2]);
  TDiscTools tools;
  TDiscToolOutput out;
  out.AddLine = [](const std::string& line, bool) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  return tools.RunCommand(argv[1], {}, out);
}
