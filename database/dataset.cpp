// The table cursor: configuration, opening and closing. The other parts of the
// cursor live in the dataset_*.cpp files beside this one; the internals they share
// are in dataset_internal.h.

#include "common/asciicase.h"
#include "database/dataset_internal.h"

#include <algorithm>

using namespace vkdb;

TTable::TTable(std::string componentName) : name_(std::move(componentName)), impl_(std::make_unique<Impl>(*this)) {}

TTable::~TTable() {
  // A table being destroyed fires no events and tells no data link: the owners of the
  // handlers and links (a window, a page) may be gone already.
  for (TDataSetNotifyEvent* e : {&BeforeOpen, &AfterOpen, &BeforeClose, &AfterClose, &BeforeInsert, &AfterInsert,
                                 &BeforeEdit, &AfterEdit, &BeforePost, &AfterPost, &BeforeCancel, &AfterCancel,
                                 &BeforeDelete, &AfterDelete, &BeforeScroll, &AfterScroll, &OnNewRecord, &OnCalcFields})
    *e = nullptr;
  ++disableCount_;  // holds back every notification of the close
  // Details that put off following this table catch up while it is still open: they
  // show what they would have shown had they followed at once.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) {
    if (auto* ml = dynamic_cast<MasterLink*>(l); ml && ml->detail_->t.stale_) {
      try {
        ml->detail_->CatchUp();
      } catch (...) {
      }
    }
  }
  try {
    Close();
  } catch (...) {
  }
  // Details that follow this table lose their master.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) {
    if (auto* ml = dynamic_cast<MasterLink*>(l)) {
      // Without its master the detail is a table of its own: every statement of its
      // view is set up again without the link, so moves, counts and searches agree.
      // Its current record stays until it moves; no event fires.
      Impl& d = *ml->detail_;
      d.master = nullptr;
      d.linkValue = std::monostate{};
      if (d.t.Active()) {
        try {
          d.Configure(d.t.filter_, d.t.filtered_, d.t.indexName_);
        } catch (...) {
        }
      }
    }
    l->SetDataSet(nullptr);  // closed already: no notification
  }
  links_.clear();
  if (impl_->master) impl_->masterLink.reset();
}

void TTable::SetDatabaseName(const std::string& folder) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change the folder of an open table");
  databaseName_ = folder;
  if (!databaseName_.empty() && databaseName_.back() != '/') databaseName_ += '/';
}

void TTable::SetTableName(const std::string& name) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change the name of an open table");
  tableName_ = name;
  impl_->Rename();
}

std::string TTable::FilePath() const {
  std::string name = tableName_;
  const auto slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') == std::string::npos) {
    name += ".db";
    base += ".db";
  }
  std::string folder;
  if (!name.empty() && name[0] == '/')
    folder = name.substr(0, name.find_last_of('/') + 1);
  else
    folder = databaseName_ + (slash == std::string::npos ? "" : name.substr(0, slash + 1));
  std::string found = FindFileNoCase(folder, base);
  if (!found.empty()) return found;
  return folder + AsciiLower(base);
}

void TTable::SetReadOnly(bool ro) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change read-only while open");
  readOnly_ = ro;
}

void TTable::SetExclusive(bool ex) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change exclusive access while open");
  exclusive_ = ex;
}

void TTable::SetIndexName(const std::string& name) {
  if (!Active()) {
    indexName_ = name;
    return;
  }
  CatchUp();
  CheckBrowseMode();
  impl_->Configure(filter_, filtered_, name);
  indexName_ = name;
  impl_->Scroll(nChanged, [&] {
    impl_->seenStamp = impl_->conn->stamp;
    if (impl_->cur == 0 || !impl_->FetchRow(impl_->cur, true)) {
      if (!impl_->GoIndex(0)) impl_->SetEmpty();
    }
    bof_ = eof_ = impl_->cur == 0;
    return 0;
  });
}

std::vector<std::string> TTable::IndexNames() const {
  std::vector<std::string> out;
  for (const TIndexDef& i : impl_->fileIndexes)
    if (!i.name.empty()) out.push_back(i.name);
  return out;
}

std::vector<std::pair<std::string, bool>> TTable::OrderFields() const {
  std::vector<std::pair<std::string, bool>> out;
  if (!Active()) return out;
  for (const auto& [col, nocase] : impl_->orderCols) out.emplace_back(impl_->fileFields[col].name, nocase);
  return out;
}

void TTable::SetFilter(const std::string& expr) {
  if (!Active() || !filtered_) {
    filter_ = expr;
    return;
  }
  CatchUp();
  CheckBrowseMode();
  impl_->Configure(expr, true, indexName_);
  filter_ = expr;
  First();
  impl_->Notify(nChanged);
}

void TTable::SetFiltered(bool on) {
  if (!Active()) {
    filtered_ = on;
    return;
  }
  if (on == filtered_) return;
  CatchUp();
  CheckBrowseMode();
  impl_->Configure(filter_, on, indexName_);
  filtered_ = on;
  First();
  impl_->Notify(nChanged);
}

void TTable::Open() {
  if (Active()) return;
  TReadSession session;  // the schema, the checks and the first record under one lock
  Impl& im = *impl_;
  if (BeforeOpen) BeforeOpen(*this);
  const std::string path = FilePath();
  auto conn = AcquireConn(path, im.Who());
  if (conn->exclusive)
    throw EDatabaseError(TDbFailure::Locked, im.Who(), "Table '" + im.Who() + "' is opened exclusively by another user",
                         {}, path);
  if (exclusive_ && conn->cursors > 0)
    throw EDatabaseError(TDbFailure::Locked, im.Who(),
                         "Table '" + im.Who() + "' is in use and cannot be opened exclusively", {}, path);
  // A connection someone else holds may have seen the structure change since it read
  // it; one opened just now has read it already.
  const bool heldElsewhere = conn->cursors > 0 || conn.use_count() > 1;
  try {
    im.conn = conn;
    im.table = conn->table;
    if (heldElsewhere) {
      conn->BeginRead();
      conn->RefreshSchema(im.Who());
    }
    im.fileFields = conn->fields;
    im.fileIndexes = conn->indexes;
    // Declared fields, or every stored field of the file.
    if (fields_.empty() || im.autoFields) {
      bool same = im.autoFields && fields_.size() == im.fileFields.size();
      for (size_t i = 0; same && i < fields_.size(); ++i)
        same = fields_[i]->def_.name == im.fileFields[i].name && fields_[i]->def_.kind == im.fileFields[i].kind &&
               fields_[i]->def_.size == im.fileFields[i].size;
      if (!same) {
        fields_.clear();
        for (const TFieldDef& d : im.fileFields)
          fields_.push_back(std::unique_ptr<TField>(new TField(this, d, static_cast<int>(fields_.size()))));
      }
      im.autoFields = true;
    }
    im.fileCol.assign(fields_.size(), -1);
    for (size_t i = 0; i < fields_.size(); ++i) {
      const TFieldDef& d = fields_[i]->def_;
      if (!IsStoredKind(d.kind)) continue;
      const int fc = im.FileFieldIndex(d.name);
      // A file of another layout is no table of this program.
      if (fc < 0)
        throw EDatabaseError(TDbFailure::Damaged, im.Who(),
                             "Field '" + d.name + "' not found in table '" + im.Who() + "'", d.name, path);
      const TFieldKind fk = im.fileFields[fc].kind;
      if (fk != d.kind)
        throw EDatabaseError(TDbFailure::Damaged, im.Who(),
                             "Type mismatch for field '" + d.name + "' in table '" + im.Who() + "': declared " +
                                 SqlTypeOf(d) + ", file has " + SqlTypeOf(im.fileFields[fc]),
                             d.name, path);
      im.fileCol[i] = fc;
    }
    im.vals.assign(fields_.size(), std::monostate{});
    im.loaded.assign(fields_.size(), 1);
    im.changed.assign(fields_.size(), 0);
    im.linkValue = im.MasterValue();
    im.Configure(filter_, filtered_, indexName_);
  } catch (...) {
    im.DropStatements();
    im.conn.reset();
    throw;
  }
  conn->cursors++;
  if (exclusive_) conn->exclusive = true;
  conn->readers.push_back(
      {&im, [&im] { im.Invalidate(); }, [&im] { im.StopScan(); }, [&im] { im.ReleaseStatements(); }});
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  im.seenStamp = conn->stamp;
  im.cur = 0;
  if (!im.GoIndex(0)) im.SetEmpty();
  bof_ = true;
  eof_ = im.cur == 0;
  im.Notify(nActive);
  if (AfterOpen) AfterOpen(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Close() {
  if (!Active()) return;
  Impl& im = *impl_;
  if (BeforeClose) BeforeClose(*this);
  im.DropStatements();
  if (im.conn) {
    im.conn->cursors--;
    if (im.conn->cursors == 0) {
      im.conn->EndRead();
      // A transaction left open when the last cursor closes stores nothing.
      if (im.conn->batch) {
        sqlite3_exec(im.conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
        im.conn->batch = false;
        im.conn->Changed();
      }
    }
    if (exclusive_) im.conn->exclusive = false;
    auto& r = im.conn->readers;
    r.erase(std::remove_if(r.begin(), r.end(), [&](const auto& p) { return p.owner == &im; }), r.end());
  }
  im.conn.reset();
  state_ = TDataSetState::dsInactive;
  stale_ = im.owed = false;
  modified_ = false;
  im.cur = 0;
  im.pos = -1;
  bof_ = eof_ = true;
  im.Notify(nActive);
  if (AfterClose) AfterClose(*this);
}
