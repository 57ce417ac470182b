// genrun PROGRAMDIR PROJECTFILE OUTPUTDIR
// Runs the shop generation on a project the way "Speichern in ..." does (the output
// folder is not emptied, no browser), prints the log lines, and exits with 1 and the
// error text when the run fails.
#include "common/globals.h"
#include "generator/buildrun.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

std::string absoluteFolder(const std::string& p) {
  return IncludeTrailingSlash(std::filesystem::absolute(p).lexically_normal().string());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: genrun PROGRAMDIR PROJECTFILE OUTPUTDIR\n");
    return 2;
  }
  const std::string project = std::filesystem::absolute(argv[2]).lexically_normal().string();
  if (project.size() <= 4) {
    std::fprintf(stderr, "genrun: not a project file: %s\n", argv[2]);
    return 2;
  }
  ProgramDir = absoluteFolder(argv[1]);
  // The project folder is the project file's path without its last four characters.
  ProjectDir = project.substr(0, project.size() - 4) + "/";
  try {
    TBuildRun run(ProjectDir, ProgramDir);
    run.State().ClearOutputDir = false;
    run.State().OutputDir = absoluteFolder(argv[3]);
    run.OnLogLine = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    run.RunWholeBuild();
    if (run.State().BuildCancelled) return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
