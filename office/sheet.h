// A table as the office formats hold it: named columns and rows of cells.
//
// The writers take a sheet whose columns say how their cells are meant (text,
// integer, float, Boolean); the readers give one whose cells carry what the file
// holds: numbers and Booleans where the format has them (Excel, DBF), text otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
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

// A cell as it is stored, without a copy of its text: valid while the sheet is.
using TCellRef = std::variant<std::monostate, double, bool, std::string_view>;

// Builds one row of cells for TSheetRows::push_back without a TCell per cell.
class TRowBuilder {
 public:
  void Empty();
  void Number(double d);
  void Truth(bool b);
  void Text(std::string_view s);
  void Cell(const TCell& c);
  std::size_t size() const { return count_; }
  void clear() {
    bytes_.clear();
    count_ = 0;
  }

 private:
  friend class TSheetRows;
  std::string bytes_;
  std::size_t count_ = 0;
};

// One row of a sheet, read-only: its cells as TCell values (or TCellRef views).
class TSheetRow {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TCell;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TCell;
    TCell operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const const_iterator& o) const { return index_ == o.index_; }
    bool operator!=(const const_iterator& o) const { return index_ != o.index_; }

   private:
    friend class TSheetRow;
    const TSheetRow* row_ = nullptr;
    const char* at_ = nullptr;  // the stored cell at index_
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = TCell;
  using size_type = std::size_t;

  std::size_t size() const { return width_; }
  bool empty() const { return width_ == 0; }
  TCell operator[](std::size_t c) const { return ToCell(Ref(c)); }
  // Raises std::out_of_range past the end.
  TCell at(std::size_t c) const;
  TCellRef Ref(std::size_t c) const;
  // Every cell of the row, in order, into out (one walk over the row).
  void Refs(std::vector<TCellRef>& out) const;
  const_iterator begin() const;
  const_iterator end() const;
  bool operator==(const TSheetRow& o) const;
  bool operator!=(const TSheetRow& o) const { return !(*this == o); }
  static TCell ToCell(const TCellRef& r);

 private:
  friend class TSheetRows;
  const std::vector<TCell>* plain_ = nullptr;
  const char* packed_ = nullptr;  // the first stored cell
  std::size_t stored_ = 0;        // cells stored; up to width_ more read as empty texts
  std::size_t width_ = 0;
  // Where the last cell read was, so that reading a row cell by cell walks it once.
  mutable std::size_t lastIndex_ = 0;
  mutable const char* lastAt_ = nullptr;
};

// The rows of a sheet. Rows are stored packed, one after the other in large blocks
// (about the size of their texts, where a vector of cells costs 40 bytes a cell and an
// allocation per longer text): a file read for the import is held in little more room
// than it takes on disk. Reading a row gives a TSheetRow view. The non-const element
// access (operator[], at, front, back, begin, end) gives vectors of cells that can be
// changed: it unpacks every row for good, for the small sheets built and changed by
// code; code that reads large sheets reads them through a const reference.
class TSheetRows {
 public:
  using value_type = std::vector<TCell>;
  using size_type = std::size_t;
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TSheetRow;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TSheetRow;
    TSheetRow operator*() const { return (*rows_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return index_ == o.index_; }
    bool operator!=(const const_iterator& o) const { return index_ != o.index_; }

   private:
    friend class TSheetRows;
    const TSheetRows* rows_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = std::vector<std::vector<TCell>>::iterator;

  TSheetRows() = default;
  TSheetRows(std::initializer_list<std::vector<TCell>> rows);
  TSheetRows(const TSheetRows& o);
  TSheetRows(TSheetRows&& o) noexcept;
  TSheetRows& operator=(const TSheetRows& o);
  TSheetRows& operator=(TSheetRows&& o) noexcept;
  ~TSheetRows();

  std::size_t size() const { return unpacked_ ? plain_.size() : pos_.size(); }
  bool empty() const { return size() == 0; }
  void reserve(std::size_t rows);
  void clear();
  // A row moved in is freed once it is stored.
  void push_back(std::vector<TCell> row);
  void push_back(const TRowBuilder& row);
  // Rows shorter than width read as filled up with empty texts (a CSV file's rows
  // before a longer one came).
  void PadRowsTo(std::size_t width);

  TSheetRow operator[](std::size_t r) const;
  TSheetRow at(std::size_t r) const;
  TSheetRow front() const { return (*this)[0]; }
  TSheetRow back() const { return (*this)[size() - 1]; }
  const_iterator begin() const;
  const_iterator end() const;

  std::vector<TCell>& operator[](std::size_t r) { return Unpacked()[r]; }
  std::vector<TCell>& at(std::size_t r) { return Unpacked().at(r); }
  std::vector<TCell>& front() { return Unpacked().front(); }
  std::vector<TCell>& back() { return Unpacked().back(); }
  iterator begin() { return Unpacked().begin(); }
  iterator end() { return Unpacked().end(); }

  bool operator==(const TSheetRows& o) const;
  bool operator!=(const TSheetRows& o) const { return !(*this == o); }

 private:
  std::vector<std::vector<TCell>>& Unpacked();
  char* Room(std::size_t bytes, std::uint64_t& pos);
  void Append(std::size_t count, const char* cells, std::size_t bytes);
  void Release() noexcept;

  bool unpacked_ = false;
  std::vector<std::vector<TCell>> plain_;
  // Packed: row r starts at block pos_[r] >> 32, offset pos_[r] & 0xFFFFFFFF, with
  // its cell count; cells follow (a tag byte, then 8 bytes of a number or the length
  // and bytes of a text).
  std::vector<std::uint64_t> pos_;
  std::vector<char*> blocks_;
  std::size_t used_ = 0, capacity_ = 0;  // of the last block
  std::size_t padWidth_ = 0;
};

struct TSheet {
  std::vector<TSheetColumn> columns;
  TSheetRows rows;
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
// The same for a cell as it is stored.
std::string CellRefText(const TCellRef& c);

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
