// RTF documents holding a table: a bold header row with the column names, then one
// table row per sheet row. Characters beyond ASCII are written as RTF Unicode
// escapes, line breaks inside a cell as line breaks of the cell.
#pragma once

#include "office/sheet.h"

#include <string>

void WriteRtf(const std::string& path, const TSheet& sheet, const std::string& title = {});
// The document as text.
std::string RtfDocument(const TSheet& sheet, const std::string& title = {});
// A text as RTF: \ { } escaped, non-ASCII as \uN?, CR LF / LF as \line, tab as \tab.
std::string RtfEscape(const std::string& utf8);
