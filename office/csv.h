// CSV files as German spreadsheets open and save them: UTF-8 with a byte order mark,
// ";" between fields, CR LF after each record, RFC 4180 quoting.
#pragma once

#include "office/sheet.h"

#include <string>

// Writes the column names, then every row; cells as CellText().
void WriteCsv(const std::string& path, const TSheet& sheet);

// Reads a CSV file: the first record gives the column names. The separator is ";",
// "," or tab, whichever the first record holds most of (";" on a tie). UTF-8 with or
// without byte order mark; other files are read as Windows-1252. Cells are texts
// (empty fields give empty texts); records shorter than the header are filled with
// empty cells. The file is read block by block; it stops at the size limits of
// sheet.h as soon as they are passed.
TSheet ReadCsv(const std::string& path, const TReadProgress& progress = {});
// The same on the file's bytes (name only for messages).
TSheet ParseCsv(const std::string& bytes, const std::string& name);
