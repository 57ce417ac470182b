// importrun DATADIR TABLE csv|dbf|excel FILE
// Imports an office file into a table of a data folder through the calls the import
// wizard makes (read, match the columns by name, apply). Prints "ready" once it is set
// up, then the counts; exits with 1 and the error text when the import fails.
#include "editor/tableexchange.h"
#include "editor/tableimport.h"
#include "common/lang.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: importrun DATADIR TABLE csv|dbf|excel FILE\n");
    return 2;
  }
  TImportSource source;
  if (std::strcmp(argv[3], "csv") == 0)
    source = TImportSource::Csv;
  else if (std::strcmp(argv[3], "dbf") == 0)
    source = TImportSource::Dbf;
  else if (std::strcmp(argv[3], "excel") == 0)
    source = TImportSource::Excel;
  else {
    std::fprintf(stderr, "importrun: unknown type %s\n", argv[3]);
    return 2;
  }
  try {
    // The program holds its string package before any import begins.
    lang.Text(kTextImportCancelled);
    std::printf("ready\n");
    std::fflush(stdout);
    ImportSourceName = ImportSourceNameOf(source);
    TImportRequest req;
    req.dataDir = std::filesystem::absolute(argv[1]).string() + "/";
    req.tableName = argv[2];
    req.sourcePath = std::filesystem::absolute(argv[4]).lexically_normal().string();
    req.source = source;
    // The wizard's progress callbacks, which let the window breathe, here count only.
    long long calls = 0;
    req.sheet = ReadImportFile(req.sourcePath, source, [&](long long, long long) { return ++calls > 0; });
    req.mapping = MatchColumns(ExchangeFields(req.dataDir, req.tableName), req.sheet);
    const TImportResult r = ApplyImport(req, [&](int, int) { ++calls; });
    std::printf("updated %d added %d skipped %d\n", r.updated, r.added, r.skipped);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
