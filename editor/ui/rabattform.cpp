/*
 * Builds the discount page and the terms page. TRabattForm opens the three discount tables and
 * builds one tab for each from a row of a local table that names its caption, table, threshold
 * field, grid slot and menu handlers. On hide it posts pending edits and closes the three tables.
 * Each tab's "remove" menu entry reuses that tab's navigator confirm, so every way of deleting
 * asks the same question. TAGBForm edits the options field Policy in a data-bound memo. It loads
 * and clears through the memo as if typed, saves the memo's text to a chosen file, and shows the
 * cursor's line and column.
 */
#include "editor/ui/rabattform.h"

#include "common/guard.h"
#include "common/lang.h"
#include "common/textfile.h"
#include "common/ui/icons.h"
#include "common/uiport.h"
#include "database/datamodul.h"
#include "generator/vocabulary.h"
#include "editor/ui/pagekit.h"

#include <QHBoxLayout>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString L(int id) { return LangLabel(id); }

// The title is left empty; each caller sets it for opening or saving.
TFileDialogOptions TextFilesDialog() { return {"", "", "", lang.Text(kTextTextFilesFilter), "txt"}; }

}  // namespace

// ---------------------------------------------------------------- discounts

TRabattForm::TRabattForm(TDataModul& dm, QWidget* parent) : TPageForm(QStringLiteral("RabattForm"), parent), dm_(dm) {
  // Only closed tables are opened here, but FormHide closes all three every time.
  for (TTable* t : {&dm.pr_discount, &dm.we_discount, &dm.am_discount})
    if (!t->Active()) t->Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelDiscounts, this));
  Tabs = new QTabWidget(this);
  lay->addWidget(Tabs, 1);

  struct TTab {
    int label;
    int remove;
    TTable& table;
    const char* from;
    TDBGrid** grid;
    void (TRabattForm::*appendFn)();
    void (TRabattForm::*removeFn)();
  };
  // The order of these rows fixes the Navigators index: 0 is amount, 1 is weight and 2 is price,
  // as the Delete...Row methods expect.
  const TTab tabs[] = {
      {kLabelQuantityDiscount, kLabelRemoveDiscount, dm.am_discount, "Fromamount", &AmountGrid,
       &TRabattForm::AddAmountRow, &TRabattForm::DeleteAmountRow},
      {kLabelWeightDiscount, kLabelRemoveDiscount, dm.we_discount, "Fromweight", &WeightGrid,
       &TRabattForm::AddWeightRow, &TRabattForm::DeleteWeightRow},
      {kLabelPriceDiscount, kLabelDeleteDiscount, dm.pr_discount, "Fromprice", &PriceGrid, &TRabattForm::AddPriceRow,
       &TRabattForm::DeletePriceRow},
  };
  int i = 0;
  for (const TTab& tab : tabs) {
    auto* page = new QWidget(Tabs);
    auto* pl = new QHBoxLayout(page);
    auto* col = new QVBoxLayout;
    col->addWidget(GridBand(kLabelMasterData, page));
    auto* grid = new TDBGrid(page);
    // Each grid is named after its threshold field, for example "Fromamount".
    grid->setObjectName(QString::fromLatin1(tab.from));
    grid->SetColumns(
        {{tab.from, L(kLabelFromAmount), false, false, -1, 140}, {"Percent", L(kLabelPercent), false, false, -1, 120}});
    grid->SetDataSet(&tab.table);
    *tab.grid = grid;
    col->addWidget(grid, 1);
    QWidget* box = nullptr;
    Navigators[i] = NavigatorBox(QString(), tab.table, page, &box);
    using B = TNavigateBtn;
    Navigators[i]->SetVisibleButtons(
        {B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbInsert, B::nbDelete, B::nbPost, B::nbCancel});
    col->addWidget(box);
    // The lambda captures the table reference and the field name, not `tab`: the tabs array ends
    // with the constructor, but the lambda lives on in the navigator and grid.
    AskBeforeDeletes(Asking([&t = tab.table, from = tab.from] { return DeleteQuestion(t, kTextDeleteFromRow, from); }),
                     {Navigators[i]}, {grid});
    pl->addLayout(col, 1);
    // The member pointers are copied out for the same reason, so the menu handlers do not refer to
    // the local array.
    const auto appendFn = tab.appendFn;
    const auto removeFn = tab.removeFn;
    pl->addWidget(PanelMenu(L(tab.label),
                            {{kLabelNewDiscount, [this, appendFn] { (this->*appendFn)(); }},
                             {tab.remove, [this, removeFn] { (this->*removeFn)(); }}},
                            page));
    Tabs->addTab(page, L(tab.label));
    ++i;
  }
}

void TRabattForm::FormHide() {
  // `options` is posted too, although this page neither opens nor closes it.
  for (TTable* t : {&dm_.options, &dm_.pr_discount, &dm_.am_discount, &dm_.we_discount}) PostIfEditing(*t);
  for (TTable* t : {&dm_.pr_discount, &dm_.we_discount, &dm_.am_discount}) t->Close();
}

void TRabattForm::AddAmountRow() { AppendRow(dm_.am_discount); }
// Index 0 is the amount tab, so the menu asks the same question as that tab's navigator and grid.
void TRabattForm::DeleteAmountRow() { DeleteRow(dm_.am_discount, Navigators[0]->ConfirmDelete); }
void TRabattForm::AddWeightRow() { AppendRow(dm_.we_discount); }
void TRabattForm::DeleteWeightRow() { DeleteRow(dm_.we_discount, Navigators[1]->ConfirmDelete); }
void TRabattForm::AddPriceRow() { AppendRow(dm_.pr_discount); }
void TRabattForm::DeletePriceRow() { DeleteRow(dm_.pr_discount, Navigators[2]->ConfirmDelete); }

// ---------------------------------------------------------------- terms

TAGBForm::TAGBForm(TDataModul& dm, QWidget* parent) : TPageForm(QStringLiteral("AGBForm"), parent), dm_(dm) {
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelTermsAndConditions, this));
  PolicyMemo = new TDBMemo(this);
  PolicyMemo->setObjectName(QStringLiteral("PolicyMemo"));
  PolicyMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  PolicyMemo->SetDataSet(&dm.options);
  PolicyMemo->SetDataField("Policy");

  auto* bar = new QHBoxLayout;
  bar->setSpacing(2);
  // Each call adds one tool button to the bar, with caption, icon and hint from the label id,
  // running the given member function when clicked.
  auto add = [&](int label, const char* icon, void (TAGBForm::*fn)()) {
    auto* b = new QToolButton(this);
    b->setText(L(label));
    b->setIcon(ToolIcon(QLatin1String(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setToolTip(QString::fromStdString(lang.Hint(label)));
    connect(b, &QToolButton::clicked, this, [this, fn] { Guarded([this, fn] { (this->*fn)(); }); });
    bar->addWidget(b);
  };
  add(kLabelOpen, "open", &TAGBForm::LoadClicked);
  add(kLabelSave, "save", &TAGBForm::SaveClicked);
  add(kLabelRemove, "clear", &TAGBForm::ClearClicked);
  bar->addWidget(MemoToolBar(PolicyMemo, this));
  bar->addStretch();
  Position = new QLabel(this);
  bar->addWidget(Position);
  lay->addLayout(bar);
  lay->addWidget(PolicyMemo, 1);
  connect(PolicyMemo, &QPlainTextEdit::cursorPositionChanged, this, [this] { ShowPosition(); });
  ShowPosition();
}

void TAGBForm::FormHide() { PostIfEditing(dm_.options); }

void TAGBForm::ShowPosition() {
  const QTextCursor c = PolicyMemo->textCursor();
  Position->setText(QString::fromStdString(
      lang.Text(kTextCursorPosition, {std::to_string(c.blockNumber() + 1), std::to_string(c.positionInBlock() + 1)})));
}

void TAGBForm::LoadClicked() {
  TFileDialogOptions o = TextFilesDialog();
  o.title = lang.Label(kLabelOpen);
  std::string name;
  if (!Ui().OpenFileDialog(o, name)) return;
  // Line ends are made uniform in the same order as for the legal texts, but a trailing line end
  // is kept here.
  QString text = QString::fromStdString(ReadWholeFile(name));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  // As typed: the memo puts the record into edit state and writes the field.
  PolicyMemo->selectAll();
  PolicyMemo->insertPlainText(text);
}

void TAGBForm::SaveClicked() {
  TFileDialogOptions o = TextFilesDialog();
  o.title = lang.Label(kLabelSave);
  std::string name;
  if (!Ui().SaveFileDialog(o, name)) return;
  // Saves the memo's current text, including edits not yet posted to `options`.
  WriteFileReplacing(name, TextLines(PolicyMemo->toPlainText().toStdString()));
}

void TAGBForm::ClearClicked() {
  // Clearing goes through selection and insertion, like loading, so the memo treats it as typing
  // and the field is emptied.
  PolicyMemo->selectAll();
  PolicyMemo->insertPlainText(QString());
}
