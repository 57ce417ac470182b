#include "editor/tableexchange.h"

#include "common/asciicase.h"
#include "common/langids.h"
#include "database/dataset.h"
#include "database/shoptables.h"

#include <stdexcept>

namespace {

const std::string kDegree = "\xC2\xB0";  // "°"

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
  try {
    declared = ShopTableDef(tableName).fields;
  } catch (const std::out_of_range&) {
  }
  std::vector<TFieldDef> out;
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

std::string MemoFromCsv(const std::string& text) { return ReplaceAll(ReplaceAll(text, kDegree, "\r"), "^", "\n"); }
