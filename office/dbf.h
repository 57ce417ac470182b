// dBASE files through shapelib's DBF functions.
#pragma once

#include "office/sheet.h"

#include <string>
#include <string_view>

// The code page a DBF file names in the ".cpg" file beside it.
constexpr std::string_view kDbfCodePage = "UTF-8";

// Writes a DBF file (and a ".cpg" file beside it naming UTF-8). Column types give the
// field types: text C (as wide as the longest text, at most 254 bytes), integer N(11),
// float N with as many decimals as the column's values need, Boolean L. Names of more
// than 10 characters, or texts longer than 254 bytes, raise EOfficeError.
void WriteDbf(const std::string& path, const TSheet& sheet);

// The bytes WriteDbf writes to path, for writers that place the file themselves;
// path only names the file in messages.
std::string DbfBytes(const std::string& path, const TSheet& sheet);

// The ".cpg" file beside a DBF file ("x.dbf" -> "x.cpg").
std::string DbfCodePagePath(const std::string& path);

// Reads a DBF file: texts as texts (UTF-8, or Windows-1252 when not valid UTF-8),
// numbers as numbers, logicals as Booleans, dates as "YYYYMMDD" texts, empty values
// as empty cells. Deleted records are skipped.
TSheet ReadDbf(const std::string& path, const TReadProgress& progress = {});
