// The export of a shop table into an office file: the staging of the table (markers
// for pictures and memos), the file the export dialog writes from it, and the cell
// texts by which pictures and memos leave the table as side files or texts.
#pragma once

#include "database/dataset.h"
#include "office/officefile.h"
#include "office/sheet.h"

#include <functional>
#include <string>
#include <vector>

// The export destination and type as the export dialog last set them: the file the
// dialog writes (side files go into its folder), and "DBF" or "CSV" while that type is
// chosen, "" for the others. They keep their values until the program ends.
extern std::string ExportFileName;
extern std::string ExportTypeName;
std::string ExportTypeNameOf(TOfficeType type);
// The file name extension of a type (".xlsx", ".rtf", ".dbf", ".csv").
std::string OfficeExtension(TOfficeType type);

// A staged table: one field per field of the table, in the shop's field order; picture
// and memo fields hold the markers "ftGraphic_" / "ftMemo_" + field name.
struct TExportStaging {
  std::string tableName;
  std::vector<TFieldDef> fields;  // the table's fields (their kinds, not the markers')
  std::vector<std::vector<TValue>> rows;
};

// Asked for the text of each cell (row and column of the staging table); may replace it.
using TGetExportText = std::function<void(int row, int col, std::string& text)>;
// Reports progress: rows written of rows in all.
using TExportProgress = std::function<void(int done, int total)>;

// The dialog's part: the staged rows as the cells of a file of the type. Text formats
// (CSV, RTF) show values as display texts (grouped German numbers, "Wahr"/"Falsch",
// "null" for empty values); Excel and DBF cells keep numbers and Booleans typed. A cell
// whose text the handler replaces becomes that text.
TSheet ExportSheet(const TExportStaging& staging, TOfficeType type, const TGetExportText& onGetExportText,
                   const TExportProgress& progress = {});
// Writes a sheet as a file of the type (title: the sheet or document name).
void WriteOfficeFile(TOfficeType type, const std::string& path, const TSheet& sheet, const std::string& title);

// The page's part: stages a table of the data folder and answers the cell texts of the
// markers, writing the side files into the folder of ExportFileName.
class TTableExport {
 public:
  explicit TTableExport(std::string dataDir);
  ~TTableExport();
  // Closes the page's table, sets the table name, stages every record. The table stays
  // open for the cell texts until Finish().
  const TExportStaging& Stage(const std::string& tableName);
  // The cell text handler (qexport1GetExportText). Side files are written under
  // temporary names; Write() gives them their names.
  void GetExportText(int row, int col, std::string& text);
  // The export of the staged table: the file of the type at path, with its side files
  // beside it. The side files are flushed to the disk once, together, and named only
  // after the file itself is written; a failed export removes what it wrote before it
  // returns. What a killed export left in the folders (temporary files of a process
  // that no longer runs) is removed first.
  void Write(TOfficeType type, const std::string& path, const TExportProgress& progress = {});
  // Closes the table and frees the staging table.
  void Finish();

  const TExportStaging& Staging() const { return staging_; }

 private:
  std::string dataDir_;
  TTable extable_{"extable"};
  TExportStaging staging_;
  int locatedRow_ = -1;  // the staged row whose record extable is on
  TFileBatch sideFiles_;
  std::string folderOf_, folder_;  // the side file folder of ExportFileName folderOf_
};
