// Whole-file operations: creating a table file, emptying a table, copying one into a
// new file, and finding table files and their cursors.

#include "common/asciicase.h"
#include "common/uniquefd.h"
#include "database/dataset_internal.h"
#include "database/sqliteconn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;

using namespace vkdb;

namespace vkdb {

void CreateTableFileNamed(const std::string& path, const TTableDef& def, const std::string& table, unsigned mode) {
  const std::string ctx = "Table '" + table + "'";
  // O_EXCL makes an existing file an error rather than overwriting it. fchmod applies the mode
  // again because open's mode is reduced by the umask.
  UniqueFd fd(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode & 07777));
  if (!fd) {
    if (errno == EEXIST) throw EDatabaseError(ctx + ": file '" + path + "' already exists");
    throw EDatabaseError(ctx + ": cannot create '" + path + "'");
  }
  ::fchmod(fd.get(), mode & 07777);
  // The descriptor is closed so SQLite opens the empty file itself and writes its contents.
  fd.reset();  // still empty: SQLite writes the file
  try {
    SqliteConn db(path, SQLITE_OPEN_READWRITE);
    if (!db.Ok()) throw EDatabaseError(ctx + ": cannot open '" + path + "'");
    // With the DELETE journal mode, the only side file is path-journal, which the cleanup below
    // also removes.
    Exec(db.get(), "PRAGMA journal_mode=DELETE", ctx);
    // All create statements run in one transaction. Any failure, here or in opening, removes both
    // the half-made file and its journal.
    Transaction(db.get(), ctx, [&]() {
      for (const std::string& s : CreateTableStatements(def, table)) Exec(db.get(), s, ctx);
    });
  } catch (...) {
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
    throw;
  }
}

}  // namespace vkdb

void TTable::EmptyTable() {
  Impl& im = *impl_;
  std::shared_ptr<FileConn> conn;
  // An open table first settles its pending edit. A closed one takes the connection by path and
  // refuses if another holder has it exclusively.
  if (Active()) {
    CatchUp();
    CheckBrowseMode();
    CheckCanModify(*this, im.Who());
    conn = im.conn;
  } else {
    conn = AcquireConn(FilePath(), im.Who());
    if (conn->exclusive) throw EDatabaseError("Table '" + im.Who() + "' is opened exclusively by another user");
  }
  conn->DropReaders();
  conn->Write("Table '" + im.Who() + "'",
              [&]() { Exec(conn->db, "DELETE FROM " + Quote(conn->table), "Table '" + im.Who() + "'"); });
  conn->Changed();
  if (!Active()) return;
  // Only an open table repositions, and it ends up empty with both bof and eof set.
  im.Scroll(nChanged, [&] {
    im.EnsureFresh();
    im.SetEmpty();
    bof_ = eof_ = true;
    return 0;
  });
}

void TTable::BatchCopyTo(const std::string& targetPath, const std::vector<TIndexDef>* indexes) {
  CheckActive(*this, impl_->Who());
  CatchUp();
  CheckBrowseMode();
  Impl& im = *impl_;
  // The copy is refused while cursors are open on the target, or when the target resolves to this
  // table's own file.
  if (auto held = FindConn(targetPath); held && held->cursors > 0)
    throw EDatabaseError(im.Ctx() + ": target '" + targetPath + "' is in use");
  if (CanonicalPath(targetPath) == im.conn->path) throw EDatabaseError(im.Ctx() + ": cannot copy a table onto itself");
  static std::atomic<int> counter{0};
  // The process id and a counter make the temporary name differ between processes and between
  // calls in one process.
  const std::string tmp = targetPath + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  ::unlink(tmp.c_str());
  struct stat sb {};
  unsigned mode = 0644;
  // The new file copies the source's permission bits, or uses 0644 when the source cannot be
  // stat'ed.
  if (::stat(im.conn->path.c_str(), &sb) == 0) mode = sb.st_mode & 0777;
  TTableDef def;
  def.fileName = targetPath;
  def.fields = im.fileFields;
  def.indexes = indexes ? *indexes : im.fileIndexes;
  CreateTableFileNamed(tmp, def, TableStem(targetPath), mode);
  try {
    SqliteConn out(tmp, SQLITE_OPEN_READWRITE);
    if (!out.Ok()) throw EDatabaseError(im.Ctx() + ": cannot open '" + tmp + "'");
    const std::string ctx = im.Ctx() + ": copy to '" + targetPath + "'";
    std::string cols, qs;
    for (size_t i = 0; i < im.fileFields.size(); ++i) {
      cols += (i ? ", " : "") + Quote(im.fileFields[i].name);
      qs += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    im.Reading();
    const std::string where = im.ViewWhere();
    Stmt src(im.conn->db,
             "SELECT " + im.selectSql + ", " + cols + " FROM " + Quote(im.table) +
                 (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + im.orderBy,
             ctx);
    im.BindView(src);
    // The copied columns follow the selectSql columns, so column base + i holds file field i.
    const int base = 1 + static_cast<int>(im.selFile.size());
    Transaction(out.get(), ctx, [&]() {
      Stmt ins(out.get(), "INSERT INTO " + Quote(TableStem(targetPath)) + " (" + cols + ") VALUES (" + qs + ")", ctx);
      while (src.Step(ctx)) {
        // The filter is applied here, so only the records the dataset shows are copied.
        if (im.filter && !EvalRow(*im.filter, src.get())) continue;
        ins.Reset();
        for (size_t i = 0; i < im.fileFields.size(); ++i)
          sqlite3_bind_value(ins.get(), static_cast<int>(i) + 1,
                             sqlite3_column_value(src.get(), base + static_cast<int>(i)));
        ins.Step(ctx);
      }
    });
    // The source statement and the new file are closed before the rename, and a journal left next
    // to the target is removed so it is not applied to the new file.
    src.Finalize();
    out.Close();
    ::unlink((targetPath + "-journal").c_str());
    std::error_code ec;
    // Only a fully written copy replaces the target. On any failure the temporary file and its
    // journal are removed instead.
    fs::rename(tmp, targetPath, ec);
    if (ec) throw EDatabaseError(ctx + ": " + ec.message());
  } catch (...) {
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-journal").c_str());
    throw;
  }
}

void CreateTableFile(const std::string& path, const TTableDef& def, unsigned mode) {
  CreateTableFileNamed(path, def, TableStem(path), mode);
}

int OpenCursorCount(const std::string& path) {
  std::string p = path;
  std::error_code ec;
  // A path that does not exist as written is retried with a case-insensitive match in its folder.
  // A path with no connection counts 0.
  if (!fs::exists(p, ec)) {
    const fs::path fp(p);
    std::string found = FindFileNoCase(fp.parent_path().string() + "/", fp.filename().string());
    if (!found.empty()) p = found;
  }
  auto c = FindConn(p);
  return c ? c->cursors : 0;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  // The usual case first: the name as written or in lower case.
  for (const std::string& n : {name, AsciiLower(name)}) {
    struct stat sb {};
    if (n.find('/') == std::string::npos && ::stat((f + n).c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) return f + n;
  }
  const std::string dir = folder.empty() ? "./" : folder;
  std::vector<std::string> matches;
  // Directory errors end the scan quietly. Several case variants are sorted so the same one is
  // always chosen, and no match gives an empty string.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (AsciiIEquals(n, name) && it->is_regular_file(ec)) matches.push_back(n);
  }
  if (matches.empty()) return "";
  std::sort(matches.begin(), matches.end());
  return f + matches.front();
}
