// Data links: the listeners (controls, grids, trees) of a dataset, their
// notifications, and holding them back while controls are disabled.

#include "database/dataset_internal.h"

#include <algorithm>

using namespace vkdb;

void TTable::Impl::Notify(int kind, TField* f, int dist) {
  if (t.disableCount_ > 0) {
    pending = true;
    if (kind == nActive) pendingActive = true;
    return;
  }
  std::vector<TDataLink*> snapshot = t.links_;
  for (TDataLink* l : snapshot) {
    if (std::find(t.links_.begin(), t.links_.end(), l) == t.links_.end()) continue;
    switch (kind) {
      case nActive: l->ActiveChanged(); break;
      case nChanged: l->DataSetChanged(); break;
      case nScrolled: l->DataSetScrolled(dist); break;
      case nRecord: l->RecordChanged(f); break;
      case nEditing: l->EditingChanged(); break;
    }
  }
}

TDataLink::~TDataLink() {
  if (ds_) {
    auto& l = ds_->links_;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    ds_ = nullptr;
  }
}

void TDataLink::SetDataSet(TTable* ds) {
  if (ds == ds_) return;
  if (ds) ds->CatchUp();  // a control sees a detail as it is now, not as it was
  if (ds_) {
    auto& l = ds_->links_;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    const bool was = ds_->Active();
    ds_ = nullptr;
    if (was) ActiveChanged();
  }
  ds_ = ds;
  if (ds_) {
    ds_->links_.push_back(this);
    if (ds_->Active()) ActiveChanged();
  }
}

void TTable::DisableControls() { ++disableCount_; }

void TTable::EnableControls() {
  if (disableCount_ == 0) return;
  if (disableCount_ == 1 && stale_) {
    // A detail that waited while its controls were off catches up first; they hear
    // of it in the one notice below.
    try {
      CatchUp();
    } catch (...) {
      --disableCount_;
      throw;
    }
  }
  if (--disableCount_ > 0) return;
  Impl& im = *impl_;
  if (!im.pending) return;
  const bool active = im.pendingActive;
  im.pending = im.pendingActive = false;
  im.Notify(active ? nActive : nChanged);
}
