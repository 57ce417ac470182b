// dBASE files through shapelib's DBF functions.
#pragma once

#include "office/sheet.h"

#include <string>

// Writes a DBF file (and a ".cpg" file beside it naming UTF-8). Column types give the
// field types: text C (as wide as the longest text, at most 254 bytes), integer N(11),
// float N with as many decimals as the column's values need, Boolean L. Names of more
// than 10 characters, or texts longer than 254 bytes, raise EOfficeError.
void WriteDbf(const std::string& path, const TSheet& sheet);

// Reads a DBF file: texts as texts (UTF-8, or Windows-1252 when not valid UTF-8),
// numbers as numbers, logicals as Booleans, dates as "YYYYMMDD" texts, empty values
// as empty cells. Deleted records are skipped.
TSheet ReadDbf(const std::string& path, const TReadProgress& progress = {});
