/*
 * Shared helpers for export and import: the fixed list of six exchange tables, the field order of
 * a table file, and the conversion of memo line breaks to and from CSV marks. ExchangeFields opens
 * a table only to read its stored field definitions and sorts them by the shop's declaration.
 * MemoToCsv and MemoFromCsv undo each other only for text that holds no "°" or "^" of its own.
 */
#include "editor/tableexchange.h"

#include "common/asciicase.h"
#include "common/langids.h"
#include "database/dataset.h"
#include "database/shoptables.h"

#include <cstring>
#include <stdexcept>

namespace {

// Two bytes: MemoFromCsv searches for the first and then checks the second.
const std::string kDegree = "\xC2\xB0";  // "°"

// Replaces left to right without overlap. from must not be empty, since an empty one is found at
// pos again and again.
std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out += to;
  }
  out.append(s, pos);
  return out;
}

}  // namespace

const std::vector<TExchangeTable>& ExchangeTables() {
  // Built once on the first call; the position in the list is the radio group value.
  static const std::vector<TExchangeTable> tables = {{"groups", kLabelGroupTable},
                                                     {"items", kLabelArticleTable},
                                                     {"itemsdiscount", kLabelQuantityDiscountTable},
                                                     {"variants", kLabelVariantTable},
                                                     {"variantslist", kLabelVariantListTable},
                                                     {"images", kLabelMorePictures}};
  return tables;
}

std::string ExchangeTableName(int value) { return ExchangeTables().at(static_cast<size_t>(value)).tableName; }

std::vector<TFieldDef> ExchangeFields(const std::string& dataDir, const std::string& tableName) {
  TTable t;
  t.SetDatabaseName(dataDir);
  t.SetTableName(tableName);
  t.Open();
  std::vector<TFieldDef> file = t.FileFieldDefs();
  t.Close();
  std::vector<TFieldDef> declared;
  // A table without a shop declaration raises here and keeps plain file order.
  try {
    declared = ShopTableDef(tableName).fields;
  } catch (const std::out_of_range&) {
  }
  std::vector<TFieldDef> out;
  // Matched without regard to case, and each file field is taken at most once. Declared fields
  // missing from the file are left out. File [Id, Name, Memo, Extra] with declaration [Id, Memo,
  // Name] gives [Id, Memo, Name, Extra].
  for (const TFieldDef& d : declared)
    for (auto it = file.begin(); it != file.end(); ++it)
      if (AsciiIEquals(it->name, d.name)) {
        out.push_back(*it);
        file.erase(it);
        break;
      }
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

std::string MemoToCsv(const std::string& memo) { return ReplaceAll(ReplaceAll(memo, "\r", kDegree), "\n", "^"); }

void MemoFromCsv(std::string_view text, std::string& out) {
  // The marks found with memchr: the import reads a memo of every record.
  out.clear();
  out.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  // Points at the next c at or after p, or at end when there is none.
  auto next = [&](char c) {
    const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
  };
  const char* caret = next('^');
  const char* lead = next(kDegree[0]);
  // Two cursors, the next "^" and the next lead byte, and the earlier one is always consumed:
  // "a^b°c" gives "a", LF, "b", CR, "c".
  while (caret != end || lead != end) {
    if (caret < lead) {
      out.append(p, caret);
      out += '\n';
      p = caret + 1;
      caret = next('^');
    } else if (lead + 1 < end && lead[1] == kDegree[1]) {
      out.append(p, lead);
      out += '\r';
      p = lead + 2;
      lead = next(kDegree[0]);
    } else {
      // A lead byte of another character: it stays.
      out.append(p, lead + 1);
      p = lead + 1;
      lead = next(kDegree[0]);
    }
  }
  out.append(p, end);
}

std::string MemoFromCsv(const std::string& text) {
  std::string out;
  MemoFromCsv(text, out);
  return out;
}
