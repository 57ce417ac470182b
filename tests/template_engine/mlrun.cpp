// mlrun TEMPLATE ANSWERS
// Runs a template file with the engine, answering macros, loops, conditions
// and page breaks from the ANSWERS file (format: scripted_host.h). Writes the
// bytes of all pages to standard output with a form feed between pages; an
// engine error goes to standard error and the exit code is 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "scripted_host.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mlrun TEMPLATE ANSWERS\n");
    return 2;
  }
  std::ifstream answersFile(argv[2], std::ios::binary);
  if (!answersFile) {
    std::fprintf(stderr, "Cannot open file \"%s\".\n", argv[2]);
    return 2;
  }
  std::string script((std::istreambuf_iterator<char>(answersFile)), std::istreambuf_iterator<char>());

  TElMLGen engine;
  try {
    MlScriptedHost host(engine, ParseMlAnswers(script));
    try {
      engine.Template.LoadFromFile(argv[1]);
      engine.Execute();
    } catch (const std::exception& e) {
      std::string out = host.Output();
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    std::string out = host.Output();
    std::fwrite(out.data(), 1, out.size(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
