// Editing: edit/insert states, post (one transaction each), cancel, delete, and the
// transactions that join several posts.

#include "common/asciicase.h"
#include "database/dataset_internal.h"

#include <algorithm>

using namespace vkdb;

void TTable::Impl::Write() {
  const std::string ctx = Ctx();
  EnsureFresh();
  // newRowid starts as the current rowid, so an update keeps the cursor on the same record.
  // WriteRecord replaces it only for an insert.
  std::int64_t newRowid = cur;
  std::vector<int> cols;
  std::vector<TValue> values;
  const bool inserting = t.state_ == TDataSetState::dsInsert;
  for (size_t i = 0; i < t.fields_.size(); ++i) {
    // Fields with no column in the file, such as calculated fields, are never written.
    if (fileCol[i] < 0) continue;
    // An insert leaves out null values, so those columns take their defaults. An edit sends only
    // the fields marked changed, so an edit with no changes gives empty lists.
    if (inserting ? std::holds_alternative<std::monostate>(vals[i]) : !changed[i]) continue;
    cols.push_back(fileCol[i]);
    values.push_back(vals[i]);
  }
  leftCur = 0;
  // When the written columns can alter what the view shows, the record's neighbours are recorded
  // before the write changes the row.
  if (!inserting && !KeepsView(cols)) RememberNeighbours();
  StopScan();  // this cursor's pending read ends before its write
  try {
    WriteRecord(ctx, inserting, cols, values, newRowid);
  } catch (EDatabaseError& e) {
    // The value held twice, for the user to find.
    if (e.Failure() == TDbFailure::KeyViolation)
      for (size_t i = 0; i < t.fields_.size(); ++i)
        if (AsciiIEquals(t.fields_[i]->FieldName(), e.Field())) {
          // The error's field name, matched without regard to ASCII case, is replaced by the
          // declared spelling. The buffered value is attached so the duplicate can be shown.
          e.SetField(t.fields_[i]->FieldName());
          e.SetValue(ValueText(vals[i]));
        }
    throw;
  }
  // A successful write advances the connection's stamp. An edit that keeps the view only records
  // that stamp as seen, so its cached order stays in use. Any insert, or any edit that moves the
  // record, drops the cache.
  conn->Changed();
  if (!inserting && KeepsView(cols))
    seenStamp = conn->stamp;
  else
    Invalidate();
  // After an insert the cursor now stands on the new row.
  cur = newRowid;
}

// Both statements number their parameters in column order. For example, columns a and b give
// INSERT INTO t ("a", "b") VALUES (?1, ?2), and each value is bound at the same position as its
// column.
void TTable::Impl::WriteRecord(const std::string& ctx, bool inserting, const std::vector<int>& cols,
                               const std::vector<TValue>& values, std::int64_t& newRowid) {
  conn->Write(ctx, [&]() {
    if (inserting) {
      std::string sql;
      if (cols.empty()) {
        // With nothing to send, DEFAULT VALUES still creates the row.
        sql = "INSERT INTO " + Quote(table) + " DEFAULT VALUES";
      } else {
        sql = "INSERT INTO " + Quote(table) + " (";
        std::string q;
        for (size_t k = 0; k < cols.size(); ++k) {
          sql += (k ? ", " : "") + Quote(fileFields[cols[k]].name);
          q += (k ? ", ?" : "?") + std::to_string(k + 1);
        }
        sql += ") VALUES (" + q + ")";
      }
      Stmt st(conn->db, sql, ctx);
      for (size_t k = 0; k < values.size(); ++k)
        st.Bind(static_cast<int>(k) + 1, values[k], IsBinaryKind(fileFields[cols[k]].kind));
      st.Step(ctx);
      // The inserted row's rowid is returned through newRowid.
      newRowid = sqlite3_last_insert_rowid(conn->db);
    } else {
      // An edit that changed nothing issues no statement.
      if (cols.empty()) return;
      std::string sql = "UPDATE " + Quote(table) + " SET ";
      for (size_t k = 0; k < cols.size(); ++k)
        sql += (k ? ", " : "") + Quote(fileFields[cols[k]].name) + " = ?" + std::to_string(k + 1);
      // The rowid parameter is numbered one past the columns. With three changed columns the
      // statement ends "WHERE rowid = ?4".
      sql += " WHERE rowid = ?" + std::to_string(cols.size() + 1);
      Stmt st(conn->db, sql, ctx);
      for (size_t k = 0; k < values.size(); ++k)
        st.Bind(static_cast<int>(k) + 1, values[k], IsBinaryKind(fileFields[cols[k]].kind));
      sqlite3_bind_int64(st.get(), static_cast<int>(cols.size()) + 1, cur);
      st.Step(ctx);
      // No row changed means no row with this rowid exists any more, so the record is reported
      // gone rather than silently kept.
      if (sqlite3_changes(conn->db) == 0)
        throw EDatabaseError(TDbFailure::RecordGone, who, ctx + ": the record has been deleted meanwhile");
    }
  });
}

void TTable::Edit() {
  CheckActive(*this, impl_->Who());
  CatchUp();
  // Calling Edit while already editing or inserting does nothing. An empty dataset (cur 0) is
  // switched to Insert instead.
  if (Editing()) return;
  Impl& im = *impl_;
  if (im.cur == 0) {
    Insert();
    return;
  }
  CheckCanModify(*this, im.Who());
  if (BeforeEdit) BeforeEdit(*this);
  // The row is re-read only when the connection's stamp has moved since it was loaded. A vanished
  // row throws before the state changes, so the dataset stays in browse mode.
  if (im.curStamp != im.conn->stamp) {
    im.EnsureFresh();
    if (!im.FetchRow(im.cur, false))
      throw EDatabaseError(TDbFailure::RecordGone, im.Who(), im.Ctx() + ": the record has been deleted meanwhile");
  }
  state_ = TDataSetState::dsEdit;
  modified_ = false;
  im.Notify(nEditing);
  if (AfterEdit) AfterEdit(*this);
}

void TTable::Insert() {
  CheckActive(*this, impl_->Who());
  CatchUp();
  // Any pending edit is posted or cancelled first. The position is then saved so Cancel, or a
  // failing handler, can return to it.
  CheckBrowseMode();
  Impl& im = *impl_;
  CheckCanModify(*this, im.Who());
  if (BeforeInsert) BeforeInsert(*this);
  if (BeforeScroll) BeforeScroll(*this);
  im.savedCur = im.cur;
  im.ClearBuffer();
  state_ = TDataSetState::dsInsert;
  try {
    // In a detail dataset the link field is preset to the master's value before OnNewRecord runs.
    if (im.master && !std::holds_alternative<std::monostate>(im.linkValue)) {
      TField* f = FindField(im.detailField);
      if (f) f->SetValue(im.linkValue);
    }
    if (OnNewRecord) OnNewRecord(*this);
    im.CalcFields();
  } catch (...) {
    // The new record is dropped; the cursor is back where it was.
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    im.cur = im.savedCur;
    im.EnsureFresh();
    // If there was no saved record, or it no longer exists, the cursor goes to the first record,
    // or to empty when there is none.
    if (im.cur == 0 || !im.FetchRow(im.cur, false)) {
      if (!im.GoIndex(0)) im.SetEmpty();
    }
    im.Notify(nChanged);
    throw;
  }
  modified_ = false;
  bof_ = eof_ = false;
  im.Notify(nEditing);
  im.Notify(nChanged);
  if (AfterInsert) AfterInsert(*this);
  if (AfterScroll) AfterScroll(*this);
}

// Append behaves exactly like Insert here.
void TTable::Append() { Insert(); }

void TTable::Post() {
  CheckActive(*this, impl_->Who());
  Impl& im = *impl_;
  if (!Editing()) throw EDatabaseError("Dataset not in edit or insert mode (table '" + im.Who() + "')");
  // Values still held by the links are pulled in first, so BeforePost sees them. If Write throws,
  // the state and the buffer stay as they were.
  UpdateRecord();
  if (BeforePost) BeforePost(*this);
  im.Write();
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  // Re-reading the row loads what the file now holds, including defaults for columns left out of
  // an insert.
  if (!im.FetchRow(im.cur, false)) im.SetEmpty();
  bof_ = eof_ = false;
  im.Notify(nEditing);
  im.Notify(nChanged);
  if (AfterPost) AfterPost(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Cancel() {
  // Outside edit or insert mode Cancel does nothing.
  if (!Editing()) return;
  Impl& im = *impl_;
  if (BeforeCancel) BeforeCancel(*this);
  const bool wasInsert = state_ == TDataSetState::dsInsert;
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  if (wasInsert) im.cur = im.savedCur;
  im.EnsureFresh();
  // The same fallback as in Insert is used: the first record, or empty.
  if (im.cur == 0 || !im.FetchRow(im.cur, false)) {
    if (!im.GoIndex(0)) im.SetEmpty();
  }
  if (im.cur == 0) bof_ = eof_ = true;
  im.Notify(nEditing);
  im.Notify(nChanged);
  if (AfterCancel) AfterCancel(*this);
  // Only a cancelled insert moves the cursor, so only then does AfterScroll fire.
  if (wasInsert && AfterScroll) AfterScroll(*this);
}

void TTable::Delete() {
  CheckActive(*this, impl_->Who());
  CatchUp();
  Impl& im = *impl_;
  // Deleting a record that is still being inserted only discards it.
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (im.cur == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset (table '" + im.Who() + "')");
  CheckCanModify(*this, im.Who());
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  im.EnsureFresh();
  // p is the record's index in the cached order. A negative p means it is not there, and the view
  // is rebuilt from the start.
  int p = im.ResolvePos();
  const std::int64_t victim = im.cur;
  im.StopScan();
  im.conn->Write(im.Ctx(), [&]() {
    Stmt st(im.conn->db, "DELETE FROM " + Quote(im.table) + " WHERE rowid = ?1", im.Ctx());
    sqlite3_bind_int64(st.get(), 1, victim);
    st.Step(im.Ctx());
  });
  im.conn->Changed();
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  // The records before the deleted one keep their places; the view goes on after them.
  if (p >= 0) {
    // Records before the deleted one keep their places, and the rest is read again from the file.
    // For example, deleting the record at index 3 keeps indexes 0 to 2, and GoIndex(3) reaches
    // whatever now follows. Marking the stamp as seen stops this delete from dropping the cache.
    im.order.resize(static_cast<size_t>(p));
    im.complete = false;
    im.seenStamp = im.conn->stamp;
  } else {
    im.EnsureFresh();
    p = 0;
  }
  // If nothing follows (the last record was deleted), the cursor moves to the new last record when
  // the list is complete. Otherwise the dataset is set empty.
  if (!im.GoIndex(p)) {
    if (im.complete && !im.order.empty())
      im.GoIndex(static_cast<int>(im.order.size()) - 1);
    else
      im.SetEmpty();
    if (im.order.empty()) im.SetEmpty();
  }
  bof_ = im.cur == 0 || im.pos == 0;
  eof_ = im.cur == 0;
  im.Notify(nChanged);
  if (AfterDelete) AfterDelete(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::UpdateRecord() {
  if (!Editing() || disableCount_ != 0) return;
  // The loop runs over a copy and checks that each link is still registered, because UpdateData
  // may add or remove links. A nonzero disableCount_ suppresses the whole pull.
  for (TDataLink* l : std::vector<TDataLink*>(links_))
    if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->UpdateData();
}

void TTable::CheckBrowseMode() {
  CheckActive(*this, impl_->Who());
  if (!Editing()) return;
  UpdateRecord();
  // A modified record is posted; an unmodified one is cancelled.
  if (modified_)
    Post();
  else
    Cancel();
}

void TTable::StartTransaction() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  // Only one transaction is allowed per file connection.
  if (im.conn->batch) throw EDatabaseError(im.Ctx() + ": a transaction is already open on the file");
  CheckCanModify(*this, im.Who());
  im.StopScan();
  // Reads are ended and the connection is made writable before BEGIN IMMEDIATE, which takes the
  // write lock at once. batch is set only after BEGIN succeeds.
  im.conn->EndRead();
  im.conn->ReopenIfWritable();
  Exec(im.conn->db, "BEGIN IMMEDIATE", im.Ctx());
  im.conn->batch = true;
}

void TTable::Commit() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  if (!im.conn->batch) throw EDatabaseError(im.Ctx() + ": no transaction is open");
  // The flag is cleared before COMMIT, so a failed commit does not leave it set. The error text is
  // taken before ROLLBACK can replace it. Changed then makes cursors re-read the rolled-back data.
  im.conn->batch = false;
  if (sqlite3_exec(im.conn->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(im.conn->db);
    sqlite3_exec(im.conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
    im.conn->Changed();
    throw EDatabaseError(im.Ctx() + ": " + msg);
  }
}

void TTable::Rollback() {
  // Without an open transaction Rollback quietly does nothing. Otherwise the pending edit is
  // dropped before the rollback, and the data is re-read afterwards.
  if (!Active() || !impl_->conn->batch) return;
  Impl& im = *impl_;
  Cancel();
  im.StopScan();
  im.conn->batch = false;
  sqlite3_exec(im.conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
  im.conn->Changed();
  Refresh();
}

bool TTable::InTransaction() const { return Active() && impl_->conn->batch; }
