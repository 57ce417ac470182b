/*
 * Builds the import and export pages of the menu "Import/Export". TExchangePage lays out a bold
 * title, a radio group with one button per exchange table, a start button and a help button.
 * Subclasses find the start button by its object name and connect their own action to it.
 * TExportForm stages the chosen table under a busy cursor, gives the export dialog a writer that
 * forwards to the exporter, and finishes the exporter once the dialog returns. TImportForm runs
 * the import wizard on the chosen table; both dialogs run through static ExecDialog functions that
 * are modal by default and can be replaced.
 */
#include "editor/ui/exchangepages.h"

#include "common/globals.h"
#include "common/guard.h"
#include "common/lang.h"
#include "common/uiport.h"
#include "editor/tableexchange.h"
#include "editor/tableexport.h"
#include "editor/ui/exportdialog.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/importwizard.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString L(int id) { return QString::fromStdString(lang.Label(id)); }

}  // namespace

std::function<void(TExportDialog&)> TExportForm::ExecDialog = [](TExportDialog& d) { d.exec(); };
std::function<void(TImportWizard&)> TImportForm::ExecDialog = [](TImportWizard& d) { d.exec(); };

void RegisterExchangePages(THauptForm& form) {
  // show wraps a page factory into a menu operation: each call posts pending edits and shows a
  // newly made page, so choosing the same menu again replaces the page with a fresh one.
  auto show = [&form](auto make) {
    return [&form, make] {
      if (form.DataModul().PostAll) form.DataModul().PostAll();
      form.ShowPage(make());
    };
  };
  form.SetMenuOperation(QStringLiteral("actionImport"), show([] { return new TImportForm; }));
  form.SetMenuOperation(QStringLiteral("actionExport"), show([] { return new TExportForm; }));
}

TExchangePage::TExchangePage(const QString& formName, int title, int groupTitle, int startLabel, const char* helpFile,
                             QWidget* parent)
    : TPageForm(formName, parent), helpFile_(helpFile) {
  auto* lay = new QVBoxLayout(this);
  auto* header = new QLabel(L(title), this);
  QFont hf = header->font();
  hf.setBold(true);
  // The title is 1.3 times the default size; e.g. 9 pt becomes 11.7 pt.
  hf.setPointSizeF(hf.pointSizeF() * 1.3);
  header->setFont(hf);
  lay->addWidget(header);

  auto* box = new QGroupBox(L(groupTitle), this);
  box->setObjectName(QStringLiteral("tables"));
  auto* boxLay = new QVBoxLayout(box);
  tables_ = new QButtonGroup(this);
  int value = 0;
  for (const TExchangeTable& t : ExchangeTables()) {
    auto* b = new QRadioButton(L(t.label), box);
    b->setObjectName(QStringLiteral("table_%1").arg(QString::fromLatin1(t.tableName)));
    // Button ids count up from 0 in the order of ExchangeTables, so ExchangeTableName can map the
    // checked id back to its table.
    tables_->addButton(b, value++);
    boxLay->addWidget(b);
  }
  tables_->button(kLabelMenuProject)->setChecked(true);
  auto* row = new QHBoxLayout;
  row->addWidget(box);
  row->addStretch(1);
  lay->addLayout(row);

  auto* buttons = new QHBoxLayout;
  auto* start = new QPushButton(L(startLabel), this);
  start->setObjectName(QStringLiteral("startButton"));
  auto* help = new QPushButton(L(kLabelContextHelp), this);
  help->setObjectName(QStringLiteral("helpButton"));
  for (QPushButton* b : {start, help}) {
    b->setMinimumWidth(160);
    const QString tip = QString::fromStdString(lang.Hint(b == start ? startLabel : 327));
    if (!tip.isEmpty()) b->setToolTip(tip);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  lay->addLayout(buttons);
  lay->addStretch(1);
  // Like the start buttons' actions, help runs inside Guarded.
  connect(help, &QPushButton::clicked, this, [this] { Guarded([this] { OpenHelp(); }); });
}

// checkedId is -1 when no button is checked; clamping to 0 then gives the first table.
int TExchangePage::TableValue() const { return std::max(0, tables_->checkedId()); }

// value must be one of the button ids from 0 up; QButtonGroup::button returns null for any other
// id.
void TExchangePage::SetTableValue(int value) { tables_->button(value)->setChecked(true); }

void TExchangePage::OpenHelp() { OpenForUser(ProgramDir + helpFile_); }

TExportForm::TExportForm(QWidget* parent)
    : TExchangePage(QStringLiteral("ExportForm"), kLabelExportTables, kLabelTableToExport, kLabelStartExport,
                    "export.rtf", parent) {
  connect(findChild<QPushButton*>(QStringLiteral("startButton")), &QPushButton::clicked, this,
          [this] { Guarded([this] { Export(); }); });
}

void TExportForm::Export() {
  TTableExport exporter(ProjectDataDir());
  const std::string table = ExchangeTableName(TableValue());
  {
    TBusyCursor busy;
    exporter.Stage(table);
  }
  TExportDialog dialog(
      table,
      [&exporter](TOfficeType type, const std::string& path, const std::function<void(int, int)>& progress) {
        exporter.Write(type, path, progress);
      },
      window());
  ExecDialog(dialog);
  // Finish is reached only when ExecDialog returns normally; an exception from the dialog skips
  // it.
  exporter.Finish();
}

TImportForm::TImportForm(QWidget* parent)
    : TExchangePage(QStringLiteral("ImportForm"), kLabelImportTables, kLabelTableToImport, kLabelStartImport,
                    "import.rtf", parent) {
  connect(findChild<QPushButton*>(QStringLiteral("startButton")), &QPushButton::clicked, this,
          [this] { Guarded([this] { Import(); }); });
}

void TImportForm::Import() {
  TImportWizard wizard(ProjectDataDir(), ExchangeTableName(TableValue()), window());
  ExecDialog(wizard);
}
