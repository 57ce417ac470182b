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
  if (!force && v == linkValue) return;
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

void TTable::SetMasterLink(TTable* master, const std::string& masterField, const std::string& detailField) {
  Impl& im = *impl_;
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
