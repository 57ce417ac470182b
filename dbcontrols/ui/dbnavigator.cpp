/*
 * A row of ten tool buttons that drives a TTable. A private data link passes every activation,
 * change, scroll and edit-state notice to UpdateButtons, which enables each button from the
 * dataset's current state. Each click goes through BtnClick, which acts on the dataset, recomputes
 * the buttons and only then calls OnClick. Which buttons are visible is kept per instance in
 * visible_, apart from which are enabled. FocusFirstField is used after an insert so that typing
 * lands in the new record.
 */
#include "dbcontrols/ui/dbnavigator.h"

#include "common/guard.h"
#include "dbcontrols/ui/askdelete.h"
#include "common/ui/icons.h"
#include "dbcontrols/ui/dbgrid.h"
#include "common/lang.h"

#include <QHBoxLayout>
#include <QToolButton>

// Relays the dataset's notices to the navigator. It holds a raw pointer back to the navigator,
// which owns it through link_.
class TDBNavigator::Link : public TDataLink {
 public:
  explicit Link(TDBNavigator* nav) : nav_(nav) {}
  void ActiveChanged() override { nav_->UpdateButtons(); }
  void DataSetChanged() override { nav_->UpdateButtons(); }
  void DataSetScrolled(int) override { nav_->UpdateButtons(); }
  void EditingChanged() override { nav_->UpdateButtons(); }

 private:
  TDBNavigator* nav_;
};

namespace {
struct BtnInfo {
  const char* icon;
  int hint;
};
// Indexed by the integer value of TNavigateBtn, so the order must match the enum's. The icon name
// also becomes the button's object name.
constexpr BtnInfo kInfo[TDBNavigator::kButtonCount] = {
    {"first", kTextNavFirst},   {"prior", kTextNavPrior},     {"next", kTextNavNext}, {"last", kTextNavLast},
    {"insert", kTextNavInsert}, {"delete", kTextNavDelete},   {"edit", kTextNavEdit}, {"post", kTextNavPost},
    {"cancel", kTextNavCancel}, {"refresh", kTextNavRefresh},
};
}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), link_(std::make_unique<Link>(this)) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(1);
  for (int i = 0; i < kButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(kInfo[i].icon));
    b->setIcon(ToolIcon(QLatin1String(kInfo[i].icon)));
    b->setToolTip(QString::fromStdString(lang.Text(kInfo[i].hint)));
    b->setAutoRaise(false);
    // i is captured by value, so each button stays bound to its own TNavigateBtn.
    connect(b, &QToolButton::clicked, this, [this, i] { Guarded([&] { BtnClick(static_cast<TNavigateBtn>(i)); }); });
    lay->addWidget(b);
    buttons_[i] = b;
    visible_[i] = true;
  }
  // The trailing stretch takes the spare width, so the buttons stay packed at the start.
  lay->addStretch();
  // With no dataset yet, active is false and every button starts disabled.
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSet(TTable* ds) {
  link_->SetDataSet(ds);
  UpdateButtons();
}

TTable* TDBNavigator::DataSet() const { return link_->DataSet(); }

void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> list) {
  // Any button not in the list is hidden. A repeated entry is harmless, and an empty list hides
  // all ten.
  visible_.fill(false);
  for (TNavigateBtn b : list) visible_[static_cast<int>(b)] = true;
  for (int i = 0; i < kButtonCount; ++i) buttons_[i]->setVisible(visible_[i]);
}

bool TDBNavigator::ButtonVisible(TNavigateBtn b) const { return visible_[static_cast<int>(b)]; }

bool TDBNavigator::ButtonEnabled(TNavigateBtn b) const { return buttons_[static_cast<int>(b)]->isEnabled(); }

void TDBNavigator::UpdateButtons() {
  TTable* ds = DataSet();
  const bool active = ds && ds->Active();
  const bool editing = active && ds->Editing();
  const bool canModify = active && !ds->ReadOnly();
  // An inactive dataset counts as empty. Moving up also needs !Bof, so on the first record both
  // First and Prior are disabled.
  const bool empty = !active || ds->IsEmpty();
  const bool up = active && !ds->Bof() && !empty;
  const bool down = active && !ds->Eof() && !empty;
  using B = TNavigateBtn;
  auto set = [&](B b, bool on) { buttons_[static_cast<int>(b)]->setEnabled(on); };
  set(B::nbFirst, up);
  set(B::nbPrior, up);
  set(B::nbNext, down);
  set(B::nbLast, down);
  set(B::nbInsert, canModify);
  // Only a record the list shows: one a post took out of a filtered view is not on
  // screen any more.
  set(B::nbDelete, canModify && !empty && CanDeleteCurrent(*ds));
  set(B::nbEdit, canModify && !editing);
  set(B::nbPost, canModify && editing);
  set(B::nbCancel, canModify && editing);
  set(B::nbRefresh, active);
}

void TDBNavigator::BtnClick(TNavigateBtn b) {
  TTable* ds = DataSet();
  // With no dataset or a closed one the click does nothing at all, and neither UpdateButtons nor
  // OnClick runs.
  if (!ds || !ds->Active()) return;
  switch (b) {
    case TNavigateBtn::nbFirst: ds->First(); break;
    case TNavigateBtn::nbPrior: ds->Prior(); break;
    case TNavigateBtn::nbNext: ds->Next(); break;
    case TNavigateBtn::nbLast: ds->Last(); break;
    case TNavigateBtn::nbInsert:
      ds->Insert();
      // Focus moves after Insert so that the next keystrokes go into the new record.
      FocusFirstField(firstField_);
      break;
    case TNavigateBtn::nbDelete: DeleteCurrentAsked(*ds, ConfirmDelete); break;
    case TNavigateBtn::nbEdit: ds->Edit(); break;
    case TNavigateBtn::nbPost:
      if (ds->Editing()) ds->Post();
      break;
    case TNavigateBtn::nbCancel:
      if (ds->Editing()) ds->Cancel();
      break;
    case TNavigateBtn::nbRefresh:
      ds->CheckBrowseMode();
      ds->Refresh();
      break;
  }
  // The buttons are recomputed before OnClick, so the callback sees the enabled state that follows
  // the action.
  UpdateButtons();
  if (OnClick) OnClick(b);
}

void FocusFirstField(QWidget* field) {
  // firstField_ is a QPointer, so a field widget that has been deleted arrives here as null and is
  // skipped.
  if (!field || !field->isVisible()) return;
  if (auto* grid = qobject_cast<TDBGrid*>(field)) {
    int col = 0;
    const auto& cols = grid->Columns();
    while (col < static_cast<int>(cols.size()) && (cols[col].picture || cols[col].readOnly)) ++col;
    grid->SyncFromDataSet(col < static_cast<int>(cols.size()) ? col : 0);
  }
  field->setFocus(Qt::OtherFocusReason);
}
