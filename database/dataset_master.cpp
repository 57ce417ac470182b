// Master/detail: a detail table shows the records whose detail field equals the
// master's current value and follows the master's moves.

#include "database/dataset_internal.h"

using namespace vkdb;

TValue TTable::Impl::MasterValue() const {
  if (!master || !master->Active()) return std::monostate{};
  if (master->State() != TDataSetState::dsInsert && master->impl_->cur == 0) return std::monostate{};
  TField* f = master->FindField(masterField);
  if (!f) throw EDatabaseError("Field '" + masterField + "' not found in table '" + master->impl_->Who() + "'");
  return f->Value();
}

void TTable::Impl::MasterChanged(bool force) {
  if (!t.Active()) return;
  TValue v = MasterValue();
  // Against what the detail shows, or will show when it catches up.
  if (!force && v == (owed ? owedLink : linkValue)) return;
  if (CanWait()) {
    owed = true;
    owedLink = std::move(v);
    MarkStale();
    return;
  }
  owed = false;
  Follow(std::move(v));
}

void TTable::Impl::Follow(TValue v) {
  Scroll(nChanged, [&] {
    const bool nullBefore = std::holds_alternative<std::monostate>(linkValue);
    linkValue = v;
    if (nullBefore != std::holds_alternative<std::monostate>(v)) {  // the WHERE differs
      StopScan();
      scan.Finalize();
      scanFrom.Finalize();
      scanFromKey.clear();
      active = &scan;
    }
    Invalidate();
    seenStamp = conn->stamp;
    if (!GoIndex(0)) SetEmpty();
    t.bof_ = true;
    t.eof_ = cur == 0;
    return 0;
  });
}

// Nothing would see the difference: no pending edit to post, no scroll handler, and
// no enabled data link, other than details that may wait as well.
bool TTable::Impl::CanWait() const {
  if (!master || t.state_ != TDataSetState::dsBrowse || t.BeforeScroll || t.AfterScroll) return false;
  if (t.disableCount_ > 0) return true;  // the links hear of it at EnableControls
  for (TDataLink* l : t.links_) {
    auto* ml = dynamic_cast<MasterLink*>(l);
    if (!ml) return false;
    if (ml->detail_->t.Active() && !ml->detail_->CanWait()) return false;
  }
  return true;
}

void TTable::Impl::MarkStale() {
  t.stale_ = true;
  for (TDataLink* l : t.links_)
    if (auto* ml = dynamic_cast<MasterLink*>(l); ml && ml->detail_->t.Active() && !ml->detail_->t.stale_)
      ml->detail_->MarkStale();
}

void TTable::Impl::CatchUp() {
  // The master's own catch-up may tell this detail of a move first.
  if (master && master->stale_) master->impl_->CatchUp();
  t.stale_ = false;
  if (!owed) return;
  owed = false;
  try {
    Follow(owedLink);
  } catch (...) {
    owed = t.stale_ = true;  // tried again on the next use
    throw;
  }
}

void TTable::CatchUpNow() const { impl_->CatchUp(); }

void TTable::SetMasterLink(TTable* master, const std::string& masterField, const std::string& detailField) {
  Impl& im = *impl_;
  CatchUp();
  if (Active()) CheckBrowseMode();
  TTable* oldMaster = im.master;
  std::string oldMf = im.masterField, oldDf = im.detailField;
  im.masterLink.reset();
  im.master = master;
  im.masterField = masterField;
  im.detailField = detailField;
  if (master) {
    if (master == this) {
      im.master = nullptr;
      throw EDatabaseError("Table '" + im.Who() + "' cannot be its own master");
    }
    im.masterLink = std::make_unique<MasterLink>(&im);
  }
  if (!Active()) {
    if (im.masterLink) im.masterLink->SetDataSet(master);
    return;
  }
  try {
    im.linkValue = im.MasterValue();
    im.Configure(filter_, filtered_, indexName_);
  } catch (...) {
    im.masterLink.reset();
    im.master = oldMaster;
    im.masterField = oldMf;
    im.detailField = oldDf;
    if (oldMaster) {
      im.masterLink = std::make_unique<MasterLink>(&im);
      im.linkValue = im.MasterValue();
      im.Configure(filter_, filtered_, indexName_);
      im.masterLink->SetDataSet(oldMaster);
    }
    throw;
  }
  if (im.masterLink) {
    // Attaching reports ActiveChanged, which re-reads the detail.
    im.masterLink->SetDataSet(master);
    if (!master->Active()) im.MasterChanged(true);
  } else {
    im.linkValue = std::monostate{};
    im.MasterChanged(true);
  }
}
