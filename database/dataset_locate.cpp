// Locate and Lookup: finding a record by field values in the current view.

#include "database/dataset_internal.h"

using namespace vkdb;

namespace {

// Splits on ';' and trims spaces and tabs from each part. An empty or doubled ';' gives an empty
// name, which then fails as an unknown field. For example, "Name; City" gives "Name" and "City".
std::vector<std::string> SplitFields(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&]() {
    size_t a = cur.find_first_not_of(" \t");
    size_t b = cur.find_last_not_of(" \t");
    out.push_back(a == std::string::npos ? std::string() : cur.substr(a, b - a + 1));
    cur.clear();
  };
  for (char c : s) {
    if (c == ';')
      flush();
    else
      cur += c;
  }
  flush();
  return out;
}

}  // namespace

// Builds one SELECT from the view's link, the part of the filter that SQLite answers, and one
// condition per field. It reads in the view's order and returns the first row the whole filter
// accepts. Statements are cached in locateStmts under a key made of the options and each field's
// column and condition kind, so a new search differs only in its bindings.
static bool FindLocate(TTable::Impl& im, const std::string& fields, const std::vector<TValue>& values,
                       TLocateOptions opts, std::int64_t& rowid) {
  const std::vector<std::string> names = SplitFields(fields);
  if (names.size() != values.size())
    throw EDatabaseError(im.Ctx() + ": Locate needs one value per field ('" + fields + "')");
  std::string where;
  std::string key = std::to_string(opts.caseInsensitive) + std::to_string(opts.partialKey);
  std::vector<TValue> params;
  int next = 1;
  if (im.master) {
    // A detail whose master has no record has an empty view, so nothing can be found.
    if (std::holds_alternative<std::monostate>(im.linkValue)) return false;
    where = Quote(im.fileFields[im.linkFileCol].name) + " = ?1";
    params.push_back(im.linkValue);
    next = 2;
  }
  if (!im.prefilterSql.empty()) {
    // Numbered from 2 with a link, from 1 without: as params stands now.
    where += (where.empty() ? "" : " AND ") + im.prefilterSql;
    for (const TValue& v : im.prefilterParams) params.push_back(v);
    // The field conditions are numbered after the link and prefilter values. For example, a link
    // plus two prefilter values gives next = 4.
    next = 1 + static_cast<int>(params.size());
  }
  for (size_t k = 0; k < names.size(); ++k) {
    const int fc = im.FileFieldIndex(names[k]);
    if (fc < 0) throw EDatabaseError("Field '" + names[k] + "' not found in table '" + im.Who() + "'");
    const TFieldDef& fd = im.fileFields[fc];
    if (IsBinaryKind(fd.kind)) throw EDatabaseError(im.Ctx() + ": cannot locate on blob field '" + fd.name + "'");
    const std::string col = Quote(fd.name);
    if (!where.empty()) where += " AND ";
    TFieldDef noCut = fd;
    if (IsSizedKind(noCut.kind)) noCut.kind = TFieldKind::Memo;
    TValue v = ConvertForField(noCut, values[k], im.Who());
    const bool text = IsTextKind(fd.kind);
    key += "|" + std::to_string(fc);
    // SQL '=' never matches NULL, so a null value is searched with IS NULL. The "n" keeps null and
    // non-null searches on the same field in separate statements.
    if (std::holds_alternative<std::monostate>(v)) {
      where += col + " IS NULL";
      key += "n";
      continue;
    }
    // A case-insensitive prefix uses LIKE with '%', '_' and '\' escaped. For example, "50%"
    // becomes the pattern "50\%%".
    if (text && opts.partialKey) {
      const std::string& s = std::get<std::string>(v);
      if (opts.caseInsensitive) {
        std::string pat;
        for (char c : s) {
          if (c == '%' || c == '_' || c == '\\') pat += '\\';
          pat += c;
        }
        pat += '%';
        where += col + " LIKE ?" + std::to_string(next++) + " ESCAPE '\\'";
        params.push_back(pat);
        key += "l";
      } else {
        // Length in characters of the UTF-8 key.
        std::int64_t chars = 0;
        // Counts every byte that is not a UTF-8 continuation byte, because substr counts
        // characters in text. "Zoë" is 4 bytes but 3 characters.
        for (unsigned char c : s)
          if ((c & 0xC0) != 0x80) ++chars;
        where += "substr(" + col + ", 1, ?" + std::to_string(next) + ") = ?" + std::to_string(next + 1);
        next += 2;
        params.emplace_back(chars);
        params.push_back(v);
        key += "p";
      }
    } else {
      where += col + " = ?" + std::to_string(next++);
      // Exact match. NOCASE is added only for text fields with caseInsensitive set.
      if (text && opts.caseInsensitive) where += " COLLATE NOCASE";
      params.push_back(v);
      key += "e";
    }
  }
  // Ordering by the view's order makes the first accepted row the first match in the view.
  auto it = im.locateStmts.find(key);
  if (it == im.locateStmts.end()) {
    std::string sql = "SELECT " + im.selectSql + " FROM " + Quote(im.table) + (where.empty() ? "" : " WHERE " + where) +
                      " ORDER BY " + im.orderBy;
    it = im.locateStmts.emplace(key, im.Prepare(sql)).first;
  }
  Stmt& st = it->second;
  im.Reading();
  st.Reset();
  for (size_t k = 0; k < params.size(); ++k) st.Bind(static_cast<int>(k) + 1, params[k]);
  bool found = false;
  while (st.Step(im.Ctx())) {
    // Rows that pass SQLite's part but fail the full filter are skipped. Column 0 is the row id,
    // since the select list starts with it.
    if (im.filter && !EvalRow(*im.filter, st.get())) continue;
    rowid = sqlite3_column_int64(st.get(), 0);
    found = true;
    break;
  }
  st.Reset();
  return found;
}

// The search runs before the scroll sequence, so a failed Locate runs no BeforeScroll and moves
// nothing. CheckBrowseMode posts any edit first, so the search sees it.
bool TTable::Locate(const std::string& fields, const std::vector<TValue>& values, TLocateOptions opts) {
  CheckActive(*this, impl_->Who());
  CatchUp();
  CheckBrowseMode();
  Impl& im = *impl_;
  im.EnsureFresh();
  std::int64_t rowid = 0;
  if (!FindLocate(im, fields, values, opts, rowid)) return false;
  return im
      .Scroll(nScrolled,
              [&]() -> std::optional<int> {
                // BeforeScroll may have written the file: the view is checked again. If the row is
                // gone, the move is dropped. pos stays unknown for ResolvePos.
                im.EnsureFresh();
                if (!im.FetchRow(rowid, false)) return std::nullopt;
                im.pos = -1;
                bof_ = eof_ = false;
                return 0;
              })
      .has_value();
}

// Reads a field of the first record with key in keyField without moving the cursor, and fires no
// events.
std::optional<TValue> TTable::Lookup(const std::string& keyField, const TValue& key, const std::string& resultField) {
  CheckActive(*this, impl_->Who());
  CatchUp();
  Impl& im = *impl_;
  im.EnsureFresh();
  std::int64_t rowid = 0;
  if (!FindLocate(im, keyField, {key}, {}, rowid)) return std::nullopt;
  const int fc = im.FileFieldIndex(resultField);
  // A calculated field is only computed on a read. The buffer and position are saved, the found
  // row is read, and then everything is put back.
  if (fc < 0) {
    // A calculated field: read the record the usual way and come back.
    TField& f = FieldByName(resultField);
    const std::int64_t keep = im.cur;
    std::vector<TValue> vals = im.vals;
    std::vector<char> loaded = im.loaded, changed = im.changed;
    const int pos = im.pos;
    im.FetchRow(rowid, false);
    TValue v = im.vals[f.Index()];
    im.cur = keep;
    im.vals = std::move(vals);
    im.loaded = std::move(loaded);
    im.changed = std::move(changed);
    im.pos = pos;
    return v;
  }
  im.Reading();
  // A plain field is read with one point query by row id.
  Stmt st(im.conn->db, "SELECT " + Quote(im.fileFields[fc].name) + " FROM " + Quote(im.table) + " WHERE rowid = ?1",
          im.Ctx());
  sqlite3_bind_int64(st.get(), 1, rowid);
  if (!st.Step(im.Ctx())) return std::nullopt;
  return ColumnValue(st.get(), 0, im.fileFields[fc].kind);
}
