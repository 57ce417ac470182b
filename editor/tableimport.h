// The import of an office file into a shop table: reading the file, matching its
// columns to the table's fields, and applying its rows (update by Id, append under the
// row's Id) with pictures and memos from side files, all in one transaction.
#pragma once

#include "database/schema.h"
#include "office/sheet.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The import wizard's source type button last checked: "rbtXLS", "rbtDBF" or "rbtCSV".
extern std::string ImportSourceName;

enum class TImportSource { Excel, Dbf, Csv };
std::string ImportSourceNameOf(TImportSource source);

// Reads an import file of the given type (Excel: .xlsx or .xls by its content);
// progress as the readers take it (office/sheet.h). A file too large for the memory
// there is raises EOfficeError saying so.
TSheet ReadImportFile(const std::string& path, TImportSource source, const TReadProgress& progress = {});

// For each field, the file column of the same name (without regard to case), or -1.
std::vector<int> MatchColumns(const std::vector<TFieldDef>& fields, const TSheet& sheet);

// An import that changed nothing; the message names the file's row and column.
class EImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user stopped the import; nothing changed.
class EImportCancelled : public EImportError {
 public:
  EImportCancelled();
};

struct TImportResult {
  int updated = 0;
  int added = 0;
  int skipped = 0;  // rows whose mapped cells are all empty
};

struct TImportRequest {
  std::string dataDir;     // the project's data folder
  std::string tableName;   // one of the exchange tables
  std::string sourcePath;  // the import file; side files are taken from its folder only
  TImportSource source = TImportSource::Excel;
  TSheet sheet;
  // For each field of ExchangeFields(dataDir, tableName): its file column or -1.
  // Fields without a column keep their values in updated records.
  std::vector<int> mapping;
};

// Applies every row; the upper of two rows with the same Id wins. A row without Id is
// added under a new Id; a row whose mapped cells are all empty is skipped. An import in
// which no field has a column is refused. On any error nothing changes (EImportError),
// also when the memory runs out. progress is called while the rows are written and the
// table's indexes built (done of total); an exception it raises (EImportCancelled)
// ends the import with nothing changed.
TImportResult ApplyImport(const TImportRequest& request, const std::function<void(int done, int total)>& progress = {});

// A side file named by a cell, looked up in folder only (after resolving links and
// ".."): the cell as a path (relative ones inside folder), then its bare file name in
// folder. Only regular files. nullopt when the cell names no file at all; raises
// std::runtime_error when it names a file elsewhere.
std::optional<std::string> ResolveSideFile(const std::string& cell, const std::string& folder);
