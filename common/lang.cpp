/*
 * Loads the three string lists from the Qt resource on first use and serves them by number. Each
 * accessor calls Load first; Load reads labels, messages and texts once under a mutex and then
 * sets loaded_, so later calls return at once. ReadTable turns the tab-separated lines into rows
 * indexed by number, and DecodeLangEscapes unescapes each field. FillPlaceholders fills %1 ... %9
 * after a Text lookup.
 */
#include "common/lang.h"

#include <QFile>
#include <QString>

#include <mutex>
#include <stdexcept>

const TStringPackage lang;

static void InitLangResource() { Q_INIT_RESOURCE(lang); }

std::string DecodeLangEscapes(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is copied as it is; otherwise the next character decides.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      default:
        // An unknown escape keeps both the backslash and its character, so \x stays \x.
        out += '\\';
        out += s[i];
        break;
    }
  }
  return out;
}

// Reads "number TAB name TAB field TAB field" lines; '#' starts a comment line. The
// name is the code's (see langids.h) and is not kept here.
static std::vector<std::vector<std::string>> ReadTable(const char* resource) {
  QFile f(QString::fromLatin1(resource));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("String package missing: ") + resource);
  std::vector<std::vector<std::string>> rows;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (QByteArray line : lines) {
    // Strips the CR of lines saved with CRLF ends.
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QList<QByteArray> cols = line.split('\t');
    bool ok = false;
    const int id = cols[0].toInt(&ok);
    if (!ok || id < 0 || cols.size() < 3)
      throw std::runtime_error(std::string("Bad line in string package: ") + line.toStdString());
    // Numbers may come in any order and leave gaps; a gap stays an empty row.
    if (static_cast<size_t>(id) >= rows.size()) rows.resize(id + 1);
    auto& row = rows[id];
    // Takes the fields from the third column on and skips the name column. Example: "5 TAB kName
    // TAB Text TAB Hint" fills row 5 with {"Text", "Hint"}.
    for (int c = 2; c < cols.size(); ++c) row.push_back(DecodeLangEscapes(cols[c].toStdString()));
  }
  return rows;
}

void TStringPackage::Load() const {
  static std::mutex m;
  // loaded_ is checked under the lock, so threads that ask at the same time load the lists only
  // once.
  std::lock_guard<std::mutex> lock(m);
  if (loaded_) return;
  InitLangResource();
  // Preset sizes: a longer list in the file grows them, and a shorter one leaves the tail empty.
  labels_.assign(328, {});
  messages_.assign(32, {});
  const auto l = ReadTable(":/lang/labels.txt");
  if (l.size() > labels_.size()) labels_.resize(l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].size() > 0) labels_[i].text = l[i][0];
    if (l[i].size() > 1) labels_[i].hint = l[i][1];
  }
  const auto msg = ReadTable(":/lang/messages.txt");
  if (msg.size() > messages_.size()) messages_.resize(msg.size());
  for (size_t i = 0; i < msg.size(); ++i)
    if (!msg[i].empty()) messages_[i] = msg[i][0];
  const auto txt = ReadTable(":/lang/texts.txt");
  // Texts take exactly the file's length, so a number past it raises out_of_range.
  texts_.assign(txt.size(), {});
  for (size_t i = 0; i < txt.size(); ++i)
    if (!txt[i].empty()) texts_[i] = txt[i][0];
  loaded_ = true;
}

const std::string& TStringPackage::Label(int id) const {
  Load();
  if (id < 0 || static_cast<size_t>(id) >= labels_.size())
    throw std::out_of_range("No label " + std::to_string(id) + " in the string package");
  return labels_[id].text;
}

const std::string& TStringPackage::Hint(int id) const {
  Load();
  if (id < 0 || static_cast<size_t>(id) >= labels_.size())
    throw std::out_of_range("No label " + std::to_string(id) + " in the string package");
  return labels_[id].hint;
}

const std::string& TStringPackage::Message(int id) const {
  Load();
  if (id < 0 || static_cast<size_t>(id) >= messages_.size())
    throw std::out_of_range("No message " + std::to_string(id) + " in the string package");
  return messages_[id];
}

const std::string& TStringPackage::Text(int id) const {
  Load();
  if (id < 0 || static_cast<size_t>(id) >= texts_.size())
    throw std::out_of_range("No text " + std::to_string(id) + " in the string package");
  return texts_[id];
}

std::string TStringPackage::Text(int id, const std::vector<std::string>& args) const {
  return FillPlaceholders(Text(id), args);
}

std::string FillPlaceholders(const std::string& pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // The placeholder digit becomes an index: '1' gives 0 and '9' gives 8, while '0' wraps to a
    // huge value. A '%' at the very end gets args.size(); none of these wrapped or end values
    // matches an argument.
    const size_t n = i + 1 < pattern.size() ? static_cast<size_t>(pattern[i + 1] - '1') : args.size();
    // Example: "%1 of %2" with {"3", "7"} gives "3 of 7", and "%3" with two args stays "%3".
    if (c == '%' && n < args.size() && n < 9) {
      out += args[n];
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

int TStringPackage::LabelCount() const {
  Load();
  return static_cast<int>(labels_.size());
}

int TStringPackage::MessageCount() const {
  Load();
  return static_cast<int>(messages_.size());
}
