// Navigation: moves through the view, record numbers, refresh and bookmarks.

#include "common/scopeexit.h"
#include "database/dataset_internal.h"

using namespace vkdb;

// Drops the known view even when the stamp is unchanged, so First always reads the view anew from
// its start. eof_ is set only when the view is empty.
void TTable::First() {
  CatchUp();
  Impl& im = *impl_;
  im.Scroll(nScrolled, [&] {
    im.seenStamp = im.conn->stamp;
    im.Invalidate();
    if (!im.GoIndex(0)) im.SetEmpty();
    bof_ = true;
    eof_ = im.cur == 0;
    return 0;
  });
}

void TTable::Last() {
  CatchUp();
  Impl& im = *impl_;
  im.Scroll(nScrolled, [&] {
    im.EnsureFresh();
    // Reads the whole view to its end, so the cost grows with the view's size.
    while (im.StepScan()) {
    }
    if (im.order.empty() || !im.GoIndex(static_cast<int>(im.order.size()) - 1)) im.SetEmpty();
    eof_ = true;
    bof_ = im.cur == 0;
    return 0;
  });
}

void TTable::Next() { MoveBy(1); }
void TTable::Prior() { MoveBy(-1); }

// Returns the distance actually moved. For example, at index 3 of five records, MoveBy(4) stops at
// index 4, sets eof_ and returns 1. Moving forward at eof_ or back at bof_ returns 0.
int TTable::MoveBy(int distance) {
  CatchUp();
  Impl& im = *impl_;
  return *im.Scroll(nScrolled, [&] {
    im.EnsureFresh();
    int moved = 0;
    if (distance != 0 && ((distance > 0 && !eof_) || (distance < 0 && !bof_))) {
      int p = im.ResolvePos();
      bool force = false, empty = false;
      if (p < 0 && im.cur != 0 && im.cur == im.leftCur) {
        // The current record left the view by this cursor's post: go on from its place.
        force = true;
        empty = !im.PosAfterLeaving(distance > 0, p);
      }
      if (empty) {
        im.SetEmpty();
        bof_ = eof_ = true;
      } else if (p < 0 && !force) {
        // The current record left the view (changed or deleted elsewhere): start over.
        if (!im.GoIndex(0)) im.SetEmpty();
        bof_ = true;
        eof_ = im.cur == 0;
      } else if (distance > 0) {
        int target = p + distance;
        // Reads rows only until the target index is known or the view ends.
        while (static_cast<int>(im.order.size()) <= target && im.StepScan()) {
        }
        if (target >= static_cast<int>(im.order.size())) {
          target = static_cast<int>(im.order.size()) - 1;
          eof_ = true;
        }
        // The record is re-read only when the index changes, or when force is set: the current
        // record left the view, so p is only its former place.
        if (target != p || force) {
          if (!im.GoIndex(target)) im.SetEmpty();
          bof_ = false;
        }
        moved = target - p;
      } else {
        int target = p + distance;
        if (target < 0) {
          target = 0;
          bof_ = true;
        }
        if (target != p || force) {
          if (!im.GoIndex(target)) im.SetEmpty();
          eof_ = false;
        }
        moved = target - p;
      }
    }
    return moved;
  });
}

// A new record being inserted counts as a record.
bool TTable::IsEmpty() const {
  if (!Active()) return true;
  CatchUp();
  return impl_->cur == 0 && state_ != TDataSetState::dsInsert;
}

int TTable::RecordCount() const {
  if (!Active()) return 0;
  CatchUp();
  Impl& im = *impl_;
  im.EnsureFresh();
  if (im.complete) return static_cast<int>(im.order.size());
  // Without a filter, or with one SQLite fully answers, COUNT(*) is cached per stamp. Otherwise
  // the view is scanned to its end, which also fills order.
  if (!im.filter || im.prefilterWhole) {
    if (im.cachedCount >= 0 && im.countStamp == im.conn->stamp) return im.cachedCount;
    im.Reading();
    const std::string where = im.ViewWhere();
    // Prepared once for the counts of all views of this text (the groups of a run).
    Stmt st = im.Prepare("SELECT COUNT(*) FROM " + Quote(im.table) + (where.empty() ? "" : " WHERE " + where));
    // The statement is set aside even if Step throws, so later counts of the same text reuse it.
    ScopeExit keep{[&] { im.SetAside(st); }};
    im.BindView(st);
    st.Step(im.Ctx());
    im.cachedCount = sqlite3_column_int(st.get(), 0);
    im.countStamp = im.conn->stamp;
    return im.cachedCount;
  }
  while (im.StepScan()) {
  }
  return static_cast<int>(im.order.size());
}

// One-based. It is 0 while inserting, and also when cur is not in the view (ResolvePos gives -1).
int TTable::RecNo() const {
  if (!Active()) return 0;
  CatchUp();
  Impl& im = *impl_;
  if (state_ == TDataSetState::dsInsert) return 0;
  im.EnsureFresh();
  return im.ResolvePos() + 1;
}

// Clamps to the view. For example, recNo 10 in a seven-record view lands on record 7, and 0 lands
// on record 1. eof_ is set only when the view is empty.
void TTable::SetRecNo(int recNo) {
  CatchUp();
  Impl& im = *impl_;
  im.Scroll(nScrolled, [&] {
    im.EnsureFresh();
    if (recNo < 1) recNo = 1;
    if (!im.GoIndex(recNo - 1)) {
      while (im.StepScan()) {
      }
      if (im.order.empty() || !im.GoIndex(static_cast<int>(im.order.size()) - 1)) im.SetEmpty();
    }
    bof_ = im.pos <= 0;
    eof_ = im.cur == 0;
    return 0;
  });
}

void TTable::Refresh() {
  CheckActive(*this, impl_->Who());
  CatchUp();
  CheckBrowseMode();
  Impl& im = *impl_;
  const std::int64_t before = im.cur;
  const int oldPos = im.pos;
  im.Invalidate();
  im.seenStamp = im.conn->stamp;
  bool moved = false;
  // Keeps the current record while it is still in the view. Otherwise it goes to its old index,
  // then to the first record. Only BeforeScroll is skipped here; AfterScroll fires just when the
  // record changed.
  if (before == 0 || !im.FetchRow(before, true)) {
    moved = true;
    if (!(oldPos > 0 && im.GoIndex(oldPos)) && !im.GoIndex(0)) {
      // Past the end: the last record.
      while (im.StepScan()) {
      }
      if (im.order.empty() || !im.GoIndex(static_cast<int>(im.order.size()) - 1)) im.SetEmpty();
    }
  }
  bof_ = false;
  eof_ = im.cur == 0;
  if (im.cur == 0) bof_ = true;
  im.Notify(nChanged);
  if (moved && before != im.cur && AfterScroll) AfterScroll(*this);
}

// A bookmark is the row id, and 0 means no record.
TBookmark TTable::GetBookmark() const {
  if (!Active()) return 0;
  CatchUp();
  return impl_->cur;
}

bool TTable::BookmarkValid(TBookmark b) const {
  if (!Active() || b == 0) return false;
  CatchUp();
  impl_->EnsureFresh();
  return impl_->RowInView(b);
}

void TTable::GotoBookmark(TBookmark b) {
  CheckActive(*this, impl_->Who());
  CatchUp();
  CheckBrowseMode();
  Impl& im = *impl_;
  im.EnsureFresh();
  // Checked before the scroll sequence, so an invalid bookmark throws before BeforeScroll. It is
  // checked again inside, because the handler may write. pos is found only in the known part of
  // the view.
  if (b == 0 || !im.RowInView(b)) throw EDatabaseError(im.Ctx() + ": record not found (bookmark no longer valid)");
  im.Scroll(nScrolled, [&] {
    im.EnsureFresh();
    if (!im.FetchRow(b, false)) throw EDatabaseError(im.Ctx() + ": record not found (bookmark no longer valid)");
    im.pos = -1;
    for (size_t i = 0; i < im.order.size(); ++i)
      if (im.order[i] == b) {
        im.pos = static_cast<int>(i);
        break;
      }
    bof_ = eof_ = false;
    return 0;
  });
}
