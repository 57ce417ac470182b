/*
 * Converts cells to text, checks sheet size limits, decodes legacy text and stores rows compactly.
 * TRowBuilder encodes a row as one tag byte per cell, followed by a native double or by a varint
 * length and the text bytes. TSheetRows copies each encoded row, prefixed by its cell count, into
 * malloc'd blocks and keeps one 64-bit position per row. TSheetRow is a view that decodes on
 * demand, from those bytes or, once Unpacked() has turned the store into TCell vectors, from a
 * plain vector; it points into the store's memory, so it must not outlive clear(), assignment or
 * Unpacked().
 */
#include "office/sheet.h"

#include "common/lang.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <utility>

EOfficeCancelled::EOfficeCancelled() : EOfficeError(lang.Text(kTextReadingCancelled)) {}

std::string CellText(const TCell& c) {
  if (const auto* s = std::get_if<std::string>(&c)) return *s;
  if (const auto* b = std::get_if<bool>(&c)) return *b ? "True" : "False";
  if (const auto* d = std::get_if<double>(&c)) {
    if (!std::isfinite(*d)) return {};
    char buf[64];
    // Fixed notation with the shortest digits that read back as the same double: 1.5 gives "1.5",
    // 1e20 gives twenty-one digits. Values whose fixed form does not fit in 64 characters, such as
    // 1e300, fall back to the shortest general form, "1e+300".
    auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, r.ptr);
  }
  return {};
}

std::string CellRefText(const TCellRef& c) {
  if (const auto* s = std::get_if<std::string_view>(&c)) return std::string(*s);
  return CellText(TSheetRow::ToCell(c));
}

void ReportReadProgress(const TReadProgress& progress, long long done, long long total) {
  if (progress && !progress(done, total)) throw EOfficeCancelled();
}

void CheckSheetSize(std::size_t rows, std::size_t columns, const std::string& path) {
  if (columns > kMaxSheetColumns)
    throw EOfficeError(lang.Text(kTextTooManyColumns, {path, std::to_string(kMaxSheetColumns)}));
  // A row without columns still costs a row: millions of them are no small file.
  if (rows <= kMaxSheetCells / std::max<std::size_t>(columns, 1)) return;
  throw EOfficeError(lang.Text(kTextTooManyCells,
                               {path, std::to_string(rows), std::to_string(columns), std::to_string(kMaxSheetCells)}));
}

std::string ColumnLetters(int index) {
  std::string s;
  // Bijective base 26, most significant letter first: index 0 gives A, 25 gives Z, 26 gives AA (n
  // = 27, then n = 1), 701 gives ZZ.
  for (int n = index + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

namespace {

void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 in 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

}  // namespace

void TUtf8Check::Feed(const char* p, std::size_t n) {
  // need_ carries the count of continuation bytes still due across calls, so a sequence split
  // between two buffers checks the same as one whole; once invalid, the rest is skipped.
  for (std::size_t i = 0; i < n && valid_; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (need_) {
      if ((c & 0xC0) != 0x80) valid_ = false;
      --need_;
    } else if (c >= 0x80) {
      // Leads C0 and C1 could only encode overlong ASCII, and leads above F4 would reach past
      // U+10FFFF, so both count as invalid.
      if ((c & 0xE0) == 0xC0 && c >= 0xC2)
        need_ = 1;
      else if ((c & 0xF0) == 0xE0)
        need_ = 2;
      else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
        need_ = 3;
      else
        valid_ = false;
    }
  }
}

std::string LegacyTextToUtf8(const std::string& bytes) {
  TUtf8Check check;
  check.Feed(bytes.data(), bytes.size());
  // Text that is valid UTF-8 is kept as it is; anything else is read as Windows-1252, one byte per
  // character.
  return check.Valid(true) ? bytes : Windows1252ToUtf8(bytes);
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Bytes from 0x80 on grow to two or three UTF-8 bytes, so an eighth extra is reserved up front.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Outside 0x80..0x9F each byte is its own code point: 0xE9 becomes C3 A9. PutUtf8 writes at
    // most three bytes, which covers every value passed here.
    PutUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  }
  return out;
}

// ------------------------------------------------------------------ packed rows

namespace {

// Tag byte at the start of each packed cell; a number is followed by the 8 bytes of the double, a
// text by its varint length and bytes, the others by nothing.
enum : unsigned char { kCellEmpty = 0, kCellNumber = 1, kCellFalse = 2, kCellTrue = 3, kCellText = 4 };

void PutLength(std::string& out, std::size_t n) {
  // Seven bits per byte, lowest first, high bit set while more follow: 300 is written as 0xAC
  // 0x02.
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
}

std::size_t GetLength(const char*& p) {
  std::size_t n = 0;
  // Reads until a byte without the high bit and has no end pointer: it relies on the bytes having
  // been written by PutLength.
  for (int shift = 0;; shift += 7) {
    const unsigned char b = static_cast<unsigned char>(*p++);
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return n;
  }
}

// The cell at p, and p moved past it.
TCellRef ReadCell(const char*& p) {
  switch (static_cast<unsigned char>(*p++)) {
    case kCellNumber: {
      double d;
      std::memcpy(&d, p, sizeof d);
      p += sizeof d;
      return d;
    }
    case kCellFalse: return false;
    case kCellTrue: return true;
    case kCellText: {
      const std::size_t n = GetLength(p);
      // The view points into the packed bytes, so the text is not copied.
      const std::string_view s(p, n);
      p += n;
      return s;
    }
    // kCellEmpty, and any other tag, reads as an empty cell with no payload.
    default: return std::monostate{};
  }
}

void SkipCell(const char*& p) {
  switch (static_cast<unsigned char>(*p++)) {
    case kCellNumber: p += sizeof(double); break;
    case kCellText: {
      const std::size_t n = GetLength(p);
      p += n;
      break;
    }
    default: break;
  }
}

constexpr std::size_t kFirstBlock = 4096;
// Blocks start at 4 KiB and double up to 4 MiB; huge pages are 2 MiB.
constexpr std::size_t kLargestBlock = 4 << 20;
constexpr std::size_t kHugePage = 2 << 20;

// A block of at least size bytes. Large ones are laid on huge pages where the system
// offers them: a large file fills some thousand pages less, each of which costs a fault
// when it is first written.
char* NewBlock(std::size_t& size) {
  void* p = nullptr;
  if (size >= kHugePage) {
    // aligned_alloc wants a size that is a multiple of the alignment: 4 MiB + 1 rounds to 6 MiB,
    // and size tells the caller the true capacity.
    size = (size + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, size);
    if (p) ::madvise(p, size, MADV_HUGEPAGE);
  } else {
    p = std::malloc(size);
  }
  if (!p) throw std::bad_alloc();
  return static_cast<char*>(p);
}

}  // namespace

void TRowBuilder::Empty() {
  bytes_ += static_cast<char>(kCellEmpty);
  ++count_;
}

void TRowBuilder::Number(double d) {
  bytes_ += static_cast<char>(kCellNumber);
  char b[sizeof d];
  // Copied byte by byte, so the double needs no alignment in the buffer; ReadCell reads it back
  // the same way.
  std::memcpy(b, &d, sizeof d);
  bytes_.append(b, sizeof d);
  ++count_;
}

void TRowBuilder::Truth(bool b) {
  bytes_ += static_cast<char>(b ? kCellTrue : kCellFalse);
  ++count_;
}

void TRowBuilder::Text(std::string_view s) {
  bytes_ += static_cast<char>(kCellText);
  PutLength(bytes_, s.size());
  bytes_.append(s);
  ++count_;
}

void TRowBuilder::Cell(const TCell& c) {
  if (const auto* d = std::get_if<double>(&c))
    Number(*d);
  else if (const auto* b = std::get_if<bool>(&c))
    Truth(*b);
  else if (const auto* s = std::get_if<std::string>(&c))
    Text(*s);
  else
    Empty();
}

TCell TSheetRow::ToCell(const TCellRef& r) {
  if (const auto* s = std::get_if<std::string_view>(&r)) return std::string(*s);
  if (const auto* d = std::get_if<double>(&r)) return *d;
  if (const auto* b = std::get_if<bool>(&r)) return *b;
  return {};
}

TCellRef TSheetRow::Ref(std::size_t c) const {
  if (plain_) {
    const TCell& cell = (*plain_)[c];
    if (const auto* s = std::get_if<std::string>(&cell)) return std::string_view(*s);
    if (const auto* d = std::get_if<double>(&cell)) return *d;
    if (const auto* b = std::get_if<bool>(&cell)) return *b;
    return std::monostate{};
  }
  // Cells between the stored count and the padded width read as empty text, as PadRowsTo writes
  // them in plain mode.
  if (c >= stored_) return std::string_view();
  std::size_t k = 0;
  const char* p = packed_;
  // The last position read is cached, so reading columns 0, 1, 2 in turn skips one cell per call
  // instead of c; a lower column starts again from the row's first cell.
  if (lastAt_ && lastIndex_ <= c) {
    k = lastIndex_;
    p = lastAt_;
  }
  for (; k < c; ++k) SkipCell(p);
  lastIndex_ = c;
  lastAt_ = p;
  return ReadCell(p);
}

TCell TSheetRow::at(std::size_t c) const {
  if (c >= width_) throw std::out_of_range("TSheetRow::at");
  return (*this)[c];
}

void TSheetRow::Refs(std::vector<TCellRef>& out) const {
  out.clear();
  if (plain_) {
    for (std::size_t c = 0; c < width_; ++c) out.push_back(Ref(c));
    return;
  }
  const char* p = packed_;
  // One pass over the stored cells, then empty views up to the padded width.
  for (std::size_t c = 0; c < stored_; ++c) out.push_back(ReadCell(p));
  out.resize(width_, std::string_view());
}

TSheetRow::const_iterator TSheetRow::begin() const {
  const_iterator it;
  it.row_ = this;
  it.at_ = packed_;
  return it;
}

TSheetRow::const_iterator TSheetRow::end() const {
  const_iterator it;
  it.row_ = this;
  it.index_ = width_;
  return it;
}

TCell TSheetRow::const_iterator::operator*() const {
  if (row_->plain_) return (*row_->plain_)[index_];
  if (index_ >= row_->stored_) return std::string();
  const char* p = at_;
  return ToCell(ReadCell(p));
}

TSheetRow::const_iterator& TSheetRow::const_iterator::operator++() {
  // Padding cells have no bytes, so the pointer stays at the end of the stored cells.
  if (!row_->plain_ && index_ < row_->stored_) SkipCell(at_);
  ++index_;
  return *this;
}

bool TSheetRow::operator==(const TSheetRow& o) const {
  if (width_ != o.width_) return false;
  // A padding cell compares equal to a stored empty text, but not to an empty cell.
  for (std::size_t c = 0; c < width_; ++c) {
    // As TCell compares: numbers as numbers (0.0 == -0.0).
    if (!(Ref(c) == o.Ref(c))) return false;
  }
  return true;
}

TSheetRows::TSheetRows(std::initializer_list<std::vector<TCell>> rows) {
  for (const auto& r : rows) push_back(r);
}

TSheetRows::TSheetRows(const TSheetRows& o) { *this = o; }

TSheetRows::TSheetRows(TSheetRows&& o) noexcept { *this = std::move(o); }

TSheetRows& TSheetRows::operator=(const TSheetRows& o) {
  if (this == &o) return *this;
  clear();
  // Plain rows are copied as vectors; packed ones are appended again below into fresh blocks,
  // leaving out the unused block tails of the source.
  if (o.unpacked_) {
    unpacked_ = true;
    plain_ = o.plain_;
    return *this;
  }
  reserve(o.size());
  for (const TSheetRow row : o) {
    // The bytes as they are; the padding stays virtual.
    const char* end = row.packed_;
    // Only a row's start is recorded, so its end is found by skipping its stored cells.
    for (std::size_t c = 0; c < row.stored_; ++c) SkipCell(end);
    Append(row.stored_, row.packed_, static_cast<std::size_t>(end - row.packed_));
  }
  padWidth_ = o.padWidth_;
  return *this;
}

TSheetRows& TSheetRows::operator=(TSheetRows&& o) noexcept {
  if (this == &o) return *this;
  Release();
  unpacked_ = o.unpacked_;
  plain_ = std::move(o.plain_);
  pos_ = std::move(o.pos_);
  blocks_ = std::move(o.blocks_);
  used_ = o.used_;
  capacity_ = o.capacity_;
  padWidth_ = o.padWidth_;
  // The source keeps no blocks, so its destructor frees nothing this store now owns.
  o.blocks_.clear();
  o.pos_.clear();
  o.plain_.clear();
  o.unpacked_ = false;
  o.used_ = o.capacity_ = o.padWidth_ = 0;
  return *this;
}

TSheetRows::~TSheetRows() { Release(); }

void TSheetRows::Release() noexcept {
  for (char* b : blocks_) std::free(b);
  blocks_.clear();
  used_ = capacity_ = 0;
}

void TSheetRows::clear() {
  Release();
  // Swapping with empty vectors gives back their capacity, which clear() on the vector would keep.
  std::vector<std::uint64_t>().swap(pos_);
  std::vector<std::vector<TCell>>().swap(plain_);
  unpacked_ = false;
  padWidth_ = 0;
}

void TSheetRows::reserve(std::size_t rows) {
  if (unpacked_)
    plain_.reserve(rows);
  else
    pos_.reserve(rows);
}

char* TSheetRows::Room(std::size_t bytes, std::uint64_t& pos) {
  // A row that does not fit in what is left starts a new block, and the old block's tail stays
  // unused. After an oversized block of 10 MiB the next one is back at 4 MiB.
  if (blocks_.empty() || capacity_ - used_ < bytes) {
    // Blocks grow with the sheet, so that a small one stays small; a row larger than
    // a block gets one of its own.
    const std::size_t next = blocks_.empty() ? kFirstBlock : std::min(capacity_ * 2, kLargestBlock);
    std::size_t size = std::max(next, bytes);
    // A row position keeps the block index in its high and the offset in its low 32 bits, so
    // neither may pass 32 bits.
    if (blocks_.size() >= 0xFFFFFFFFu || size > 0xFFFFFFFFu) throw std::length_error("sheet too large");
    char* block = NewBlock(size);
    try {
      blocks_.push_back(block);
    } catch (...) {
      std::free(block);
      throw;
    }
    capacity_ = size;
    used_ = 0;
  }
  // Block 2, offset 100 gives 0x0000000200000064.
  pos = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | used_;
  char* at = blocks_.back() + used_;
  used_ += bytes;
  return at;
}

void TSheetRows::push_back(const TRowBuilder& row) {
  if (unpacked_) {
    std::vector<TCell> cells;
    const char* p = row.bytes_.data();
    for (std::size_t c = 0; c < row.count_; ++c) cells.push_back(TSheetRow::ToCell(ReadCell(p)));
    plain_.push_back(std::move(cells));
    return;
  }
  Append(row.count_, row.bytes_.data(), row.bytes_.size());
}

void TSheetRows::Append(std::size_t count, const char* cells, std::size_t bytes) {
  std::string head;
  PutLength(head, count);
  std::uint64_t pos = 0;
  // Count and cells take one Room() call, so a row never spans two blocks; operator[] relies on
  // that.
  char* at = Room(head.size() + bytes, pos);
  std::memcpy(at, head.data(), head.size());
  if (bytes) std::memcpy(at + head.size(), cells, bytes);
  pos_.push_back(pos);
}

void TSheetRows::push_back(std::vector<TCell> row) {
  if (unpacked_) {
    plain_.push_back(std::move(row));
    return;
  }
  TRowBuilder b;
  for (const TCell& c : row) b.Cell(c);
  // The cells go before the packed copy grows the sheet.
  std::vector<TCell>().swap(row);
  push_back(b);
}

void TSheetRows::PadRowsTo(std::size_t width) {
  if (unpacked_) {
    for (auto& r : plain_)
      if (r.size() < width) r.resize(width, TCell(std::string()));
    return;
  }
  // Packed rows are not touched: each only reports the larger of its stored count and padWidth_ as
  // its width, and that width never shrinks.
  padWidth_ = std::max(padWidth_, width);
}

TSheetRow TSheetRows::operator[](std::size_t r) const {
  TSheetRow row;
  if (unpacked_) {
    row.plain_ = &plain_[r];
    row.width_ = plain_[r].size();
    return row;
  }
  const std::uint64_t pos = pos_[r];
  // The position splits back into block index and offset; the cell count follows there as a
  // varint.
  const char* p = blocks_[static_cast<std::size_t>(pos >> 32)] + (pos & 0xFFFFFFFFu);
  row.stored_ = GetLength(p);
  row.packed_ = p;
  row.width_ = std::max(row.stored_, padWidth_);
  return row;
}

TSheetRow TSheetRows::at(std::size_t r) const {
  if (r >= size()) throw std::out_of_range("TSheetRows::at");
  return (*this)[r];
}

TSheetRows::const_iterator TSheetRows::begin() const {
  const_iterator it;
  it.rows_ = this;
  return it;
}

TSheetRows::const_iterator TSheetRows::end() const {
  const_iterator it;
  it.rows_ = this;
  it.index_ = size();
  return it;
}

bool TSheetRows::operator==(const TSheetRows& o) const {
  if (size() != o.size()) return false;
  for (std::size_t r = 0; r < size(); ++r)
    if ((*this)[r] != o[r]) return false;
  return true;
}

std::vector<std::vector<TCell>>& TSheetRows::Unpacked() {
  if (!unpacked_) {
    std::vector<std::vector<TCell>> plain;
    plain.reserve(pos_.size());
    // Each row is read up to its padded width, so padding becomes real empty text cells. The store
    // then stays in plain mode, and the returned reference lets the caller change cells directly.
    for (const TSheetRow row : std::as_const(*this)) plain.emplace_back(row.begin(), row.end());
    const std::size_t pad = padWidth_;
    clear();
    plain_ = std::move(plain);
    unpacked_ = true;
    PadRowsTo(pad);
  }
  return plain_;
}
