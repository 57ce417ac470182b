/*
 * Implements the helpers the editing pages share: captions from the string package, table steps
 * for posting, appending and deleting, the wiring of delete confirmations, and small widget
 * builders. The table steps build on each other. AppendRow posts through PostIfEditing before it
 * appends, and DeleteRow passes its confirm to DeleteCurrentAsked. Asking and DeleteQuestion
 * together make the confirm that AskBeforeDeletes hands to navigators and grids. Each widget
 * builder creates children of the given parent and returns them for the caller to place.
 */
#include "editor/ui/pagekit.h"

#include "common/guard.h"
#include "common/lang.h"
#include "dbcontrols/ui/askdelete.h"
#include "dbcontrols/ui/dbgrid.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

QString LangLabel(int id) { return QString::fromStdString(lang.Label(id)); }

bool IsEditing(const TTable& t) { return t.Editing(); }

void PostIfEditing(TTable& t) {
  // Posts what was typed (the controls hand over their pending text first); a new row
  // nobody typed into is dropped, as when the grid leaves it, not stored empty.
  if (t.Active() && IsEditing(t)) t.CheckBrowseMode();
}

// If the cancel itself fails, that error is swallowed, so `throw;` always rethrows the original
// post error.
void PostOrDrop(TTable& t) {
  try {
    t.Post();
  } catch (...) {
    try {
      if (IsEditing(t)) t.Cancel();
    } catch (...) {
    }
    throw;
  }
}

void AppendRow(TTable& t) {
  PostIfEditing(t);
  // Not reached when the post above throws, so a failed post leaves the table without a new row.
  t.Append();
}

void DeleteRow(TTable& t, const std::function<bool()>& confirm) { DeleteCurrentAsked(t, confirm); }

std::function<bool()> Asking(std::function<std::string()> question) {
  return [question = std::move(question)] { return AskDeleteRecord(question()); };
}

std::string DeleteQuestion(TTable& t, int textId, const char* field) {
  std::string name;
  if (TField* f = t.FindField(field)) {
    name = f->AsString();
    // Example: a float value "2.5" is named "2,5", as the grids show it.
    if (f->Kind() == TFieldKind::Float) std::replace(name.begin(), name.end(), '.', ',');
  }
  // A name counts as blank when every byte is a space or control character, which includes the
  // empty string. The unsigned cast keeps UTF-8 bytes above 127 from counting as blank.
  const bool blank = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
  return lang.Text(textId, {blank ? lang.Text(kTextNoName) : name});
}

void AskBeforeDeletes(const std::function<bool()>& confirm, std::initializer_list<TDBNavigator*> navigators,
                      std::initializer_list<TDBGrid*> grids) {
  for (TDBNavigator* n : navigators)
    if (n) n->ConfirmDelete = confirm;
  for (TDBGrid* g : grids)
    if (g) g->ConfirmDelete = confirm;
}

bool ShowsNetPrices(TTable& options) {
  try {
    return options.Active() && options.FieldByName("Shownet").AsBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

QLabel* PageTitle(int id, QWidget* parent) {
  auto* header = new QLabel(LangLabel(id), parent);
  header->setToolTip(QString::fromStdString(lang.Hint(id)));
  QFont f = header->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  header->setFont(f);
  return header;
}

QLabel* GridBand(int id, QWidget* parent) {
  auto* band = new QLabel(LangLabel(id), parent);
  band->setAlignment(Qt::AlignCenter);
  band->setFrameShape(QFrame::StyledPanel);
  return band;
}

QGroupBox* PanelMenu(const QString& title, const std::vector<std::pair<int, std::function<void()>>>& items,
                     QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* lay = new QVBoxLayout(box);
  lay->setSpacing(1);
  for (const auto& [label, fn] : items) {
    // An entry whose function is empty becomes a horizontal separator line instead of a button.
    if (!fn) {
      auto* line = new QFrame(box);
      line->setFrameShape(QFrame::HLine);
      lay->addWidget(line);
      continue;
    }
    auto* b = new QToolButton(box);
    // The object name is "menu" followed by the label id, for example "menu7" for id 7.
    b->setObjectName(QStringLiteral("menu%1").arg(label));
    b->setText(LangLabel(label));
    b->setToolTip(QString::fromStdString(lang.Hint(label)));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(b, &QToolButton::clicked, box, [fn] { Guarded(fn); });
    lay->addWidget(b);
  }
  lay->addStretch();
  return box;
}

QWidget* Captioned(const QString& caption, QWidget* control, QWidget* parent, QLabel** label) {
  auto* w = new QWidget(parent);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  auto* l = new QLabel(caption, w);
  // The buddy lets the caption's shortcut move focus to the control.
  l->setBuddy(control);
  lay->addWidget(l);
  lay->addWidget(control);
  if (label) *label = l;
  return w;
}

TDBNavigator* NavigatorBox(const QString& caption, TTable& t, QWidget* parent, QWidget** box) {
  auto* g = new QGroupBox(caption, parent);
  auto* lay = new QHBoxLayout(g);
  lay->setContentsMargins(4, 2, 4, 2);
  auto* nav = new TDBNavigator(g);
  nav->SetDataSet(&t);
  lay->addWidget(nav);
  lay->addStretch();
  *box = g;
  return nav;
}
