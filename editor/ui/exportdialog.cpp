/*
 * Provides the export dialog: the user picks one of four file types and a target file, and the
 * dialog calls the writer it was given with the type, the absolute path and a progress callback.
 * The last type and folder are read from the settings when the dialog opens and written back just
 * before an export starts. Changing the type swaps a known extension on the target for the new
 * one. ExportClick checks the target and asks about replacing an existing file unless the save
 * chooser has already asked. It then runs the writer with the export button disabled and a busy
 * cursor, and reports the number of rows.
 */
#include "editor/ui/exportdialog.h"

#include "common/guard.h"
#include "common/scopeexit.h"
#include "common/settings.h"
#include "common/uiport.h"
#include "editor/tableexport.h"
#include "common/lang.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

struct TTypeItem {
  TOfficeType type;
  const char* text;
  const char* key;  // in the settings file
  int filter;
};
// The order fixes the radio button ids: entry i is button i, and key is the value stored under
// "Export/Type".
constexpr TTypeItem kTypes[] = {
    {TOfficeType::Excel, "Microsoft Excel (*.xlsx)", "Excel", kTextExcelXlsxFiles},
    {TOfficeType::Rtf, "Rich Text Format (*.rtf)", "RTF", kTextRtfFiles},
    {TOfficeType::Dbf, "dBASE (*.dbf)", "DBF", kTextDbfFiles},
    {TOfficeType::Csv, "CSV-Text (*.csv)", "CSV", kTextCsvOnlyFiles},
};

const TTypeItem& ItemOf(TOfficeType t) {
  for (const auto& i : kTypes)
    if (i.type == t) return i;
  // An unknown type falls back to the first entry.
  return kTypes[0];
}

// The path with the extension of the type in place of a known one.
QString WithExtension(const QString& path, TOfficeType type) {
  if (path.isEmpty()) return path;
  const QFileInfo info(path);
  QString base = path;
  const QString suffix = info.suffix().toLower();
  for (const auto& i : kTypes)
    if (suffix == QString::fromStdString(OfficeExtension(i.type)).mid(1)) base.chop(suffix.size() + 1);
  return base + QString::fromStdString(OfficeExtension(type));
}

}  // namespace

void ShowProgress(QProgressBar* bar, int done, int total) {
  // The range is at least 0 to 1, so a total of 0 shows an empty bar instead of the busy indicator
  // that Qt uses for a 0 to 0 range.
  bar->setRange(0, std::max(1, total));
  bar->setValue(done);
  // Events are processed only on every 50th row and on the last one, and user input is excluded so
  // clicks cannot reach the dialog during the write; e.g. a total of 120 repaints at 50, 100 and
  // 120.
  if (done % 50 == 0 || done == total) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TExportDialog::TExportDialog(const std::string& tableName, TWrite write, QWidget* parent)
    : QDialog(parent), tableName_(tableName), write_(std::move(write)) {
  setObjectName(QStringLiteral("QExportDialogF"));
  setWindowTitle(QString::fromStdString(lang.Text(kTextExportTitle, {tableName})));
  auto* lay = new QVBoxLayout(this);

  auto* typeBox = new QGroupBox(QString::fromStdString(lang.Text(kTextExportType)), this);
  auto* typeLay = new QVBoxLayout(typeBox);
  types_ = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(kTypes[i].text), typeBox);
    b->setObjectName(QStringLiteral("rbType%1").arg(QString::fromLatin1(kTypes[i].key)));
    types_->addButton(b, i);
    typeLay->addWidget(b);
  }
  lay->addWidget(typeBox);

  auto* fileBox = new QGroupBox(QString::fromStdString(lang.Text(kTextTargetFile)), this);
  auto* fileLay = new QHBoxLayout(fileBox);
  file_ = new QLineEdit(fileBox);
  file_->setObjectName(QStringLiteral("edFileName"));
  file_->setMinimumWidth(380);
  auto* browse = new QPushButton(QString::fromStdString(lang.Text(kTextSelectFile)), fileBox);
  browse->setObjectName(QStringLiteral("bBrowse"));
  fileLay->addWidget(file_, 1);
  fileLay->addWidget(browse);
  lay->addWidget(fileBox);

  auto* hint = new QLabel(QString::fromStdString(lang.Text(kTextSideFilesHint)), this);
  hint->setWordWrap(true);
  lay->addWidget(hint);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("pbExport"));
  progress_->setRange(0, 1);
  progress_->setValue(0);
  lay->addWidget(progress_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("lbStatus"));
  lay->addWidget(status_);

  auto* buttons = new QDialogButtonBox(this);
  export_ = buttons->addButton(QString::fromStdString(lang.Label(kLabelExportTitle)), QDialogButtonBox::AcceptRole);
  export_->setObjectName(QStringLiteral("bExport"));
  auto* close = buttons->addButton(QString::fromStdString(lang.Text(kTextClose)), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("bClose"));
  lay->addWidget(buttons);

  // The last choices.
  const std::string lastType = ReadSettingText("Export/Type", "Excel");
  // The last matching key wins; an unknown stored key leaves the first type checked.
  int typeIndex = 0;
  for (int i = 0; i < 4; ++i)
    if (lastType == kTypes[i].key) typeIndex = i;
  types_->button(typeIndex)->setChecked(true);
  QString dir = QString::fromStdString(ReadSettingText("Export/Folder"));
  // A target is filled in only when the stored folder still exists: that folder, the table's name
  // and the type's extension.
  if (!dir.isEmpty() && QFileInfo(dir).isDir())
    file_->setText(QDir(dir).filePath(QString::fromStdString(tableName) +
                                      QString::fromStdString(OfficeExtension(kTypes[typeIndex].type))));
  // ExportTypeName is kept in step with the checked type here, on each type click and when an
  // export starts.
  ExportTypeName = ExportTypeNameOf(kTypes[typeIndex].type);

  connect(types_, &QButtonGroup::idClicked, this, [this](int) { Guarded([this] { rgExportTypeClick(); }); });
  connect(browse, &QPushButton::clicked, this, [this] { Guarded([this] { bBrowseClick(); }); });
  connect(export_, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // The dialog closes only when ExportClick reports a finished export; a cancelled check or a
      // thrown error keeps it open.
      if (ExportClick()) accept();
    });
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

TOfficeType TExportDialog::ExportType() const {
  const int id = types_->checkedId();
  // With no button checked, the first type is used.
  return kTypes[id < 0 ? 0 : id].type;
}

void TExportDialog::SetExportType(TOfficeType type) {
  for (int i = 0; i < 4; ++i)
    if (kTypes[i].type == type) types_->button(i)->setChecked(true);
  // Setting the type from code also runs the click handler, so the target's extension follows the
  // new type.
  rgExportTypeClick();
}

std::string TExportDialog::Destination() const { return file_->text().trimmed().toStdString(); }

void TExportDialog::SetDestination(const std::string& path) { file_->setText(QString::fromStdString(path)); }

void TExportDialog::rgExportTypeClick() {
  ExportTypeName = ExportTypeNameOf(ExportType());
  file_->setText(WithExtension(file_->text().trimmed(), ExportType()));
}

void TExportDialog::bBrowseClick() {
  TFileDialogOptions o;
  o.title = lang.Text(kTextChooseTargetFile);
  const QString current = file_->text().trimmed();
  // The chooser starts in the folder of the current target, or in the home folder when there is
  // none, and suggests the table's name with the type's extension.
  o.initialDir = current.isEmpty() ? QDir::homePath().toStdString() : QFileInfo(current).absolutePath().toStdString();
  o.fileName =
      current.isEmpty() ? tableName_ + OfficeExtension(ExportType()) : QFileInfo(current).fileName().toStdString();
  o.filter = lang.Text(ItemOf(ExportType()).filter);
  o.defaultExt = OfficeExtension(ExportType()).substr(1);
  std::string chosen;
  if (!Ui().SaveFileDialog(o, chosen) || chosen.empty()) return;
  file_->setText(WithExtension(QString::fromStdString(chosen), ExportType()));
  ExportFileName = Destination();
  // ExportClick skips its replace question only for this recorded path.
  confirmed_ = ExportFileName;  // the chooser asked about replacing it
}

bool TExportDialog::ExportClick() {
  // Side files need a folder: without a destination, ask for one.
  if (Destination().empty()) bBrowseClick();
  if (Destination().empty()) return false;
  QFileInfo target(QString::fromStdString(Destination()));
  // A relative path is taken as relative to the home folder, which is also where the chooser
  // starts when there is no target.
  if (target.isRelative()) target = QFileInfo(QDir::home(), target.filePath());
  if (!target.absoluteDir().exists())
    throw std::runtime_error(lang.Text(kTextFolderMissing, {target.absolutePath().toStdString()}));
  if (target.isDir()) throw std::runtime_error(lang.Text(kTextIsAFolder, {target.absoluteFilePath().toStdString()}));
  const std::string path = target.absoluteFilePath().toStdString();
  // The question is skipped only when the absolute path equals the one recorded from the chooser;
  // any other existing file needs a Yes.
  if (target.exists() && path != confirmed_ &&
      Ui().MessageDlg(lang.Text(kTextReplaceFile, {path}), TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) !=
          TModalResult::Yes)
    return false;
  ExportFileName = path;
  ExportTypeName = ExportTypeNameOf(ExportType());
  WriteSettingText("Export/Type", ItemOf(ExportType()).key);
  // The settings are written before the writer runs, so they are kept even when the export fails.
  WriteSettingText("Export/Folder", target.absolutePath().toStdString());

  export_->setEnabled(false);
  status_->setText(QString::fromStdString(lang.Text(kTextExportRunning)));
  // ScopeExit enables the button again on every way out, including a rethrown failure.
  ScopeExit reenable{[this] { export_->setEnabled(true); }};
  TBusyCursor busy;
  int rows = 0;
  try {
    write_(ExportType(), path, [this, &rows](int done, int total) {
      // rows holds the last total the writer reported; a writer that never reports leaves it at 0.
      rows = total;
      ShowProgress(progress_, done, total);
    });
  } catch (...) {
    status_->setText(QString::fromStdString(lang.Text(kTextExportFailed)));
    progress_->setValue(0);
    // Status and bar are reset before the error goes on, so the dialog stays open and shows the
    // failure.
    throw;
  }
  status_->setText(QString::fromStdString(lang.Text(kTextRowsExported, {std::to_string(rows), path})));
  Ui().MessageDlg(lang.Text(kTextExportDone, {std::to_string(rows), path}), TMsgDlgType::Information,
                  TMsgDlgButtons::Ok);
  return true;
}
