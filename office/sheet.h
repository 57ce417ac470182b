// A table as the office formats hold it: named columns and rows of cells.
//
// The writers take a sheet whose columns say how their cells are meant (text,
// integer, float, Boolean); the readers give one whose cells carry what the file
// holds: numbers and Booleans where the format has them (Excel, DBF), text otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// An empty cell, a number, a Boolean or a text (UTF-8).
using TCell = std::variant<std::monostate, double, bool, std::string>;

enum class TColumnType { Text, Integer, Float, Boolean };

struct TSheetColumn {
  std::string name;
  TColumnType type = TColumnType::Text;
};

struct TSheet {
  std::vector<TSheetColumn> columns;
  std::vector<std::vector<TCell>> rows;
  // Readers: the row's number in the file as a user finds it there: the line of a CSV
  // record, the row of a spreadsheet, a DBF record's row in a spreadsheet program
  // (field names in row 1).
  std::vector<int> fileRows;
  // CSV files: the field separator found (';', ',' or '\t').
  char separator = 0;
};

// Every failure of reading or writing an office file; the message names the file and,
// where one is involved, the row and column.
class EOfficeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reading stopped because the user asked for it (the progress callback said no).
class EOfficeCancelled : public EOfficeError {
 public:
  EOfficeCancelled();
};

// How far a reader got: done of total in the reader's own units (bytes or records;
// total 0 when unknown). Called now and then while a file is read; returning false
// stops the reading with EOfficeCancelled. Readers take an empty one for none.
using TReadProgress = std::function<bool(long long done, long long total)>;
// Calls progress when there is one; raises EOfficeCancelled when it says stop.
void ReportReadProgress(const TReadProgress& progress, long long done, long long total);

// The office file types, in the order the export offers them.
enum class TOfficeType { Excel, Rtf, Dbf, Csv };

// A cell as plain text: numbers in their shortest exact form with "." as decimal
// point, Booleans "True"/"False", empty cells "".
std::string CellText(const TCell& c);

// The most cells a file read for the import may spread out to: a broken file, or a
// stray cell far to the right of a long sheet, must not take all the memory there is.
constexpr std::size_t kMaxSheetCells = 10'000'000;
// The most columns: a spreadsheet's widest sheet. A text file with more is no table
// (a binary file read as CSV), and each column costs the wizard a choice per field.
constexpr std::size_t kMaxSheetColumns = 16384;
// Raises EOfficeError naming the file when rows x columns (a row of no columns counting
// as one cell) is more than kMaxSheetCells or columns more than kMaxSheetColumns.
// Readers call it as rows and columns grow, so that they stop as soon as a file is too
// large, not after reading it whole.
void CheckSheetSize(std::size_t rows, std::size_t columns, const std::string& path);

// Spreadsheet column letters of a zero-based index: 0 -> "A", 26 -> "AA".
std::string ColumnLetters(int index);

// Text of a file in an unknown 8-bit encoding as UTF-8: valid UTF-8 stays as it is,
// anything else is read as Windows-1252 (the code page of older German files).
std::string LegacyTextToUtf8(const std::string& bytes);
// Every byte as a Windows-1252 character.
std::string Windows1252ToUtf8(std::string_view bytes);

// Checks bytes fed block by block for UTF-8 (a sequence may span two blocks).
class TUtf8Check {
 public:
  void Feed(const char* p, std::size_t n);
  // atEnd: no more bytes follow, so a sequence begun must be complete.
  bool Valid(bool atEnd) const { return valid_ && (!atEnd || need_ == 0); }

 private:
  int need_ = 0;
  bool valid_ = true;
};
