// The documents the program folder ships, written as PDF from a short text source.
#pragma once

#include <string>

// Writes the text file source as a PDF document target (A4). Lines starting with "# "
// are the title, "## " a heading, "- " a list item; every other line a paragraph.
// Raises std::runtime_error when the source cannot be read or the PDF not written.
void WriteTextDocumentPdf(const std::string& source, const std::string& target);
