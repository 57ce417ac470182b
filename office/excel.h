// Excel workbooks: .xlsx written with libxlsxwriter and read from the archive's
// sheet and shared strings (through the zip component); legacy .xls read with libfreexl.
#pragma once

#include "office/sheet.h"

#include <string>

// Writes one worksheet named sheetName: a bold header row with the column names,
// then the rows. Numbers become numeric cells, Booleans Boolean cells, texts string
// cells (never formulas, also when they start with "="); empty cells stay empty.
// Texts with line breaks are shown wrapped.
void WriteXlsx(const std::string& path, const TSheet& sheet, const std::string& sheetName);

// Reads the first worksheet of an .xlsx file; its first row gives the column names.
TSheet ReadXlsx(const std::string& path);

// Reads the first worksheet of a legacy .xls file; its first row gives the column names.
TSheet ReadXls(const std::string& path);

// ReadXlsx or ReadXls, by the file's first bytes (a zip archive or a compound file).
TSheet ReadExcel(const std::string& path);
