/*
 * Walks a folder tree depth-first: each folder's entries are read and filtered by the mask, sorted
 * with "." and ".." first, then examined with lstat and handed to OnProcessFile. A real folder is
 * entered right after its own entry is reported. Execute stores Filter with a leading "/" in
 * mask_, which WalkFolder strips again.
 */
#include "files/ftw.h"

#include "common/asciicase.h"

#include <QString>

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// On a mismatch after a "*", the star takes one more name character and matching resumes; for
// "ab.txt" against "*.txt", the star grows to "a", then "ab", before ".txt" matches.
bool globMatch(const char* n, const char* m) {
  // Iterative "*" / "?" match with one backtrack point: linear enough for file names.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*m == '?' || (*m && *m != '*' && AsciiLower(*m) == AsciiLower(*n))) {
      ++n;
      ++m;
    } else if (*m == '*') {
      star = m++;
      resume = n;
    } else if (star) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*m == '*') ++m;
  return *m == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

TSearchRec entryOf(const std::string& full, const std::string& name) {
  TSearchRec r;
  r.Name = name;
  struct stat st {};
  // When lstat fails, the record keeps only its name (Attr 0), so the entry is reported but never
  // entered.
  if (lstat(full.c_str(), &st) != 0) return r;
  r.Size = st.st_size;
  r.Time = st.st_mtime;
  // A link gets only faSymLink, and recursion needs faDirectory, so links are never entered.
  if (S_ISLNK(st.st_mode)) {
    r.Attr |= faSymLink;
  } else {
    if (S_ISDIR(st.st_mode)) r.Attr |= faDirectory;
    if (!(st.st_mode & S_IWUSR)) r.Attr |= faReadOnly;
  }
  return r;
}

}  // namespace

bool FtwNameLess(const std::string& a, const std::string& b) {
  const int c = QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}

bool FtwMatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  if (globMatch(name.c_str(), mask.c_str())) return true;
  // "name.*" also matches "name" without any extension, as the old wildcards did.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return globMatch(name.c_str(), mask.substr(0, mask.size() - 2).c_str());
  return false;
}

bool TFtw::Execute() {
  if (!OnProcessFile) throw EFtwException("TFtw : OnProcessFile function has not been assigned");
  if (StartPath.empty()) throw EFtwException("TFtw : StartPath has not been assigned");
  mask_ = Filter.empty() ? "/*.*" : (Filter[0] == '/' ? Filter : "/" + Filter);
  WalkFolder(StartPath);
  return true;
}

void TFtw::WalkFolder(std::string folder) {
  // The root "/" becomes "" here; dir restores "/", and full paths come out as "/name".
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string path = folder;  // handed to the callback
  const std::string dir = folder.empty() ? "/" : folder;
  const std::string mask = mask_.substr(1);

  std::vector<std::string> names;
  {
    // The block closes the folder before any callback or recursion, so a deep tree never keeps its
    // ancestors open.
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d) return;
    while (dirent* e = readdir(d.get())) {
      std::string n = e->d_name;
      if (FtwMatchesMask(n, mask)) names.push_back(std::move(n));
    }
  }
  // "." and ".." lead, the rest by name without regard to case, so walks repeat.
  auto dots = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const int da = dots(a), db = dots(b);
    if (da != 2 || db != 2) return da < db;
    return FtwNameLess(a, b);
  });

  for (const std::string& name : names) {
    const std::string full = path + "/" + name;
    const TSearchRec rec = entryOf(full, name);
    // False ends only this folder's listing; the caller's loop goes on.
    if (!OnProcessFile(path, rec)) return;
    if ((rec.Attr & faDirectory) && name != "." && name != ".." && Recursive) WalkFolder(full);
  }
}
