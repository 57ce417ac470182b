// Excel workbooks: .xlsx written with libxlsxwriter and read from the archive's
// sheet and shared strings (through the zip component and expat, streamed); legacy
// .xls read with libfreexl in a helper process (office/xlshelper.h).
#pragma once

#include "office/sheet.h"

#include <string>

// Writes one worksheet named sheetName: a bold header row with the column names,
// then the rows. Numbers become numeric cells, Booleans Boolean cells, texts string
// cells (never formulas, also when they start with "="); empty cells stay empty.
// Texts with line breaks are shown wrapped.
void WriteXlsx(const std::string& path, const TSheet& sheet, const std::string& sheetName);

// Reads the first worksheet of an .xlsx file; its first row gives the column names.
// The sheet is streamed: it stops at the size limits of sheet.h as soon as they are
// passed, at more than 1,048,576 rows, and at parts larger than 256 MB unpacked.
TSheet ReadXlsx(const std::string& path, const TReadProgress& progress = {});

// Reads the first worksheet of a legacy .xls file; its first row gives the column
// names. libfreexl runs in the helper program, so that a file that makes it crash,
// hang or run out of memory only ends the helper.
// The helper is looked for in programDir (see DefaultXlsHelperRun).
TSheet ReadXls(const std::string& path, const std::string& programDir, const TReadProgress& progress = {});
// The same in this process: what the helper (and the fuzz target) runs.
TSheet ReadXlsInProcess(const std::string& path);

// ReadXlsx or ReadXls, by the file's first bytes (a zip archive or a compound file).
TSheet ReadExcel(const std::string& path, const std::string& programDir, const TReadProgress& progress = {});
