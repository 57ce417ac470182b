/*
 * A dialog that imports an Excel, dBASE or CSV file into one table of the data folder. The user
 * picks a source type and a file, the file is read into sheet_, each table field is mapped to a
 * file column, and ApplyImport writes the rows. Reading and importing run inside TBusy, which
 * disables the inputs, while Pump moves the progress bar and processes events so "Abbrechen" can
 * set cancelRequested_. LoadFile rebuilds the shared column list, the mapping and the preview
 * after every change of type or file. ImportClick lends sheet_ to the import and reports how many
 * rows were updated, added and skipped.
 */
#include "editor/ui/importwizard.h"

#include "common/guard.h"
#include "common/scopeexit.h"
#include "common/settings.h"
#include "common/uiport.h"
#include "editor/tableexchange.h"
#include "common/lang.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One radio button per source type. filter is the text id of that type's file filter in the file
// chooser.
struct TSourceItem {
  TImportSource source;
  const char* name;  // the button's name, as ImportSourceName holds it
  const char* text;
  int filter;
};
// The index into this array is each button's id in types_. The loops over three entries depend on
// exactly these three sources.
constexpr TSourceItem kSources[] = {
    {TImportSource::Excel, "rbtXLS", "Microsoft Excel (*.xlsx, *.xls)", kTextExcelFiles},
    {TImportSource::Dbf, "rbtDBF", "dBASE (*.dbf)", kTextDbfFiles},
    {TImportSource::Csv, "rbtCSV", "CSV-Text (*.csv, *.txt)", kTextCsvFiles},
};
constexpr int kPreviewRows = 10;
// A wide file shows its first columns; the mapping offers all of them.
constexpr int kPreviewColumns = 100;

// A line break in a cell shows as one return-arrow character, so each preview row stays on one
// line. CR LF becomes one arrow, not two.
QString PreviewText(const TCell& c) {
  QString s = QString::fromStdString(CellText(c));
  s.replace(QLatin1String("\r\n"), QString(QChar(0x21B5)));
  s.replace(QLatin1Char('\n'), QChar(0x21B5));
  return s;
}

}  // namespace

TImportWizard::TImportWizard(std::string dataDir, std::string tableName, QWidget* parent)
    : QDialog(parent), dataDir_(std::move(dataDir)), tableName_(std::move(tableName)) {
  setObjectName(QStringLiteral("QImportWizardF"));
  setWindowTitle(QString::fromStdString(lang.Text(kTextImportTitle, {tableName_})));
  resize(900, 640);
  // Read once: the fields fix the rows of the mapping for the dialog's whole life.
  fields_ = ExchangeFields(dataDir_, tableName_);
  auto* lay = new QVBoxLayout(this);
  // Everything but the progress and "Abbrechen": disabled while a file is read or imported.
  inputs_ = new QWidget(this);
  auto* inputsLay = new QVBoxLayout(inputs_);
  inputsLay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(inputs_, 1);
  // One list of file columns, shared by every combo. Row 0 is always "no column".
  columns_ = new QStandardItemModel(this);

  auto* top = new QHBoxLayout;
  auto* typeBox = new QGroupBox(QString::fromStdString(lang.Text(kTextSourceType)), inputs_);
  auto* typeLay = new QVBoxLayout(typeBox);
  types_ = new QButtonGroup(this);
  // Each button's id is its index in kSources.
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(kSources[i].text), typeBox);
    b->setObjectName(QString::fromLatin1(kSources[i].name));
    types_->addButton(b, i);
    typeLay->addWidget(b);
  }
  top->addWidget(typeBox);
  auto* fileBox = new QGroupBox(QString::fromStdString(lang.Text(kTextSourceFile)), inputs_);
  auto* fileLay = new QVBoxLayout(fileBox);
  auto* fileRow = new QHBoxLayout;
  file_ = new QLineEdit(fileBox);
  file_->setObjectName(QStringLiteral("edFileName"));
  auto* browse = new QPushButton(QString::fromStdString(lang.Text(kTextChoose)), fileBox);
  browse->setObjectName(QStringLiteral("bBrowse"));
  fileRow->addWidget(file_, 1);
  fileRow->addWidget(browse);
  fileLay->addLayout(fileRow);
  fileState_ = new QLabel(fileBox);
  fileState_->setObjectName(QStringLiteral("lbFileState"));
  fileState_->setWordWrap(true);
  fileLay->addWidget(fileState_);
  top->addWidget(fileBox, 1);
  inputsLay->addLayout(top);

  auto* split = new QSplitter(Qt::Horizontal, inputs_);
  auto* mapBox = new QGroupBox(QString::fromStdString(lang.Text(kTextMappingBox)), split);
  auto* mapLay = new QVBoxLayout(mapBox);
  // One row per field: the field's name in column 0, its column choice in column 1.
  mapping_ = new QTableWidget(static_cast<int>(fields_.size()), 2, mapBox);
  mapping_->setObjectName(QStringLiteral("twMapping"));
  mapping_->setHorizontalHeaderLabels(
      {QString::fromStdString(lang.Text(kTextMappingField)), QString::fromStdString(lang.Text(kTextMappingColumn))});
  mapping_->verticalHeader()->hide();
  mapping_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  for (size_t f = 0; f < fields_.size(); ++f) {
    auto* item = new QTableWidgetItem(QString::fromStdString(fields_[f].name));
    // Enabled only, so the field name can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    mapping_->setItem(static_cast<int>(f), 0, item);
    auto* combo = new QComboBox(mapping_);
    // One list for all fields: a file of thousands of columns is not copied per field.
    combo->setModel(columns_);
    combos_.push_back(combo);
    mapping_->setCellWidget(static_cast<int>(f), 1, combo);
  }
  mapLay->addWidget(mapping_);
  auto* mapHint = new QLabel(QString::fromStdString(lang.Text(kTextMappingHint)), mapBox);
  mapHint->setWordWrap(true);
  mapLay->addWidget(mapHint);
  auto* prevBox = new QGroupBox(QString::fromStdString(lang.Text(kTextPreviewRows)), split);
  auto* prevLay = new QVBoxLayout(prevBox);
  preview_ = new QTableWidget(prevBox);
  preview_->setObjectName(QStringLiteral("twPreview"));
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  prevLay->addWidget(preview_);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  inputsLay->addWidget(split, 1);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("pbImport"));
  // A range of 0..1 at value 0 shows an empty bar while the dialog is idle; TBusy sets this range
  // back when it ends.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  lay->addWidget(progress_);
  auto* buttons = new QDialogButtonBox(this);
  // Not the accept role: the button box would make it the default button again.
  import_ = buttons->addButton(QString::fromStdString(lang.Label(kLabelStartImport)), QDialogButtonBox::ActionRole);
  import_->setObjectName(QStringLiteral("bImport"));
  auto* cancel = buttons->addButton(QString::fromStdString(lang.Label(kLabelCancel)), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("bCancel"));
  lay->addWidget(buttons);
  // Return in the file name reads the file, nothing more: no button is the default
  // (it started the import, or opened the chooser, before the mapping was seen).
  for (QPushButton* b : {browse, import_, cancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  // The last choices; Excel when there are none.
  const std::string lastType = ReadSettingText("Import/Type", "rbtXLS");
  int typeIndex = 0;
  for (int i = 0; i < 3; ++i)
    if (lastType == kSources[i].name) typeIndex = i;
  types_->button(typeIndex)->setChecked(true);
  // Set from the button's name, e.g. "rbtCSV".
  ImportSourceName = kSources[typeIndex].name;
  const QString lastFile = QString::fromStdString(ReadSettingText("Import/File"));
  // A stored file that no longer exists is not filled in.
  if (QFileInfo(lastFile).isFile()) file_->setText(lastFile);
  // With no file, LoadFile at once only shows the "choose a file" text and an empty mapping.
  if (SourceFile().empty()) {
    LoadFile();
  } else {
    // The last file is read once the wizard is on screen, where its progress shows and
    // "Abbrechen" can be clicked (a large file froze the window before it appeared).
    fileState_->setText(QString::fromStdString(lang.Text(kTextReadingFile)));
    import_->setEnabled(false);
    QTimer::singleShot(0, this, [this] {
      // Skipped when an earlier event, such as editingFinished, has already read the file.
      if (!sheetRead_) Guarded([this] { LoadFile(); });
    });
  }

  connect(types_, &QButtonGroup::idClicked, this, [this](int) { Guarded([this] { rbtClick(); }); });
  connect(browse, &QPushButton::clicked, this, [this] { Guarded([this] { BrowseClick(); }); });
  connect(file_, &QLineEdit::editingFinished, this, [this] { Guarded([this] { LoadFile(); }); });
  connect(import_, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // A false result keeps the wizard open.
      if (ImportClick()) accept();
    });
  });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// While a file is read or imported: the inputs rest, "Abbrechen" asks to stop.
class TImportWizard::TBusy {
 public:
  // cancelRequested_ is reset at each start, so an earlier "Abbrechen" does not stop the next
  // read.
  explicit TBusy(TImportWizard& w) : w_(w) {
    w_.busy_ = true;
    w_.cancelRequested_ = false;
    w_.inputs_->setEnabled(false);
    // The destructor does not enable import_ again: LoadFile enables it only after a successful
    // read, and ImportClick enables it itself.
    w_.import_->setEnabled(false);
  }
  ~TBusy() {
    w_.busy_ = false;
    w_.inputs_->setEnabled(true);
    w_.progress_->setRange(0, 1);
  }

 private:
  TImportWizard& w_;
  // The busy cursor shows for as long as the TBusy lives.
  TBusyCursor cursor_;
};

void TImportWizard::reject() {
  // While a file is read or imported, closing only records the request; the next Pump returns
  // false and the running step stops.
  if (busy_) {
    cancelRequested_ = true;
    return;
  }
  QDialog::reject();
}

bool TImportWizard::Pump(long long done, long long total) {
  // Computed in long long, so a large byte count times 1000 does not overflow. Example: done 250
  // of total 1000 gives 250 of 1000; a done past total counts as total.
  if (total > 0) {
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(std::min(done, total) * 1000 / total));
  } else {
    progress_->setRange(0, 0);  // running, length unknown
  }
  // All events, clicks too: the inputs are disabled, "Abbrechen" is not.
  QApplication::processEvents();
  // False tells the reader or the import to stop.
  return !cancelRequested_;
}

TImportSource TImportWizard::SourceType() const {
  const int id = types_->checkedId();
  // No checked button counts as Excel.
  return kSources[id < 0 ? 0 : id].source;
}

void TImportWizard::SetSourceType(TImportSource source) {
  for (int i = 0; i < 3; ++i)
    if (kSources[i].source == source) types_->button(i)->setChecked(true);
  rbtClick();
}

void TImportWizard::rbtClick() {
  ImportSourceName = ImportSourceNameOf(SourceType());
  LoadFile();
}

std::string TImportWizard::SourceFile() const { return file_->text().trimmed().toStdString(); }

void TImportWizard::SetSourceFile(const std::string& path) {
  file_->setText(QString::fromStdString(path));
  LoadFile();
}

void TImportWizard::BrowseClick() {
  TFileDialogOptions o;
  o.title = lang.Text(kTextChooseSourceFile);
  const QString current = file_->text().trimmed();
  // Starts in the folder of the current file, or in the home folder when there is none.
  o.initialDir = current.isEmpty() ? QDir::homePath().toStdString() : QFileInfo(current).absolutePath().toStdString();
  for (const auto& s : kSources)
    if (s.source == SourceType()) o.filter = lang.Text(s.filter) + ";;" + lang.Text(kTextAllFiles);
  std::string chosen;
  // A cancelled or empty choice leaves the file as it was.
  if (Ui().OpenFileDialog(o, chosen) && !chosen.empty()) SetSourceFile(chosen);
}

void TImportWizard::LoadFile() {
  // No re-entry: an event that Pump processes during a read, such as a type click or
  // editingFinished, does nothing.
  if (busy_) return;
  // The old sheet is dropped first, so a failed read leaves an empty mapping and preview.
  sheet_ = {};
  sheetRead_ = false;
  bool cancelled = false;
  const std::string path = SourceFile();
  if (path.empty()) {
    fileState_->setText(QString::fromStdString(lang.Text(kTextChooseImportFile)));
  } else {
    TBusy busy(*this);
    fileState_->setText(QString::fromStdString(lang.Text(kTextReadingFile)));
    try {
      sheet_ =
          ReadImportFile(path, SourceType(), [this](long long done, long long total) { return Pump(done, total); });
      sheetRead_ = true;
      fileState_->setText(QString::fromStdString(
          lang.Text(kTextRowsAndColumns, {std::to_string(sheet_.rows.size()), std::to_string(sheet_.columns.size())})));
    } catch (const EOfficeCancelled& e) {
      cancelled = true;
      fileState_->setText(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
      fileState_->setText(QString::fromStdString(e.what()));
    }
  }
  // The mapping: each field to the column of its name.
  const std::vector<int> matched = MatchColumns(fields_, sheet_);
  columns_->clear();
  auto* none = new QStandardItem(QString::fromStdString(lang.Text(kTextNoColumn)));
  // -1 in UserRole marks "no column"; every other item holds its column number there.
  none->setData(-1, Qt::UserRole);
  columns_->appendRow(none);
  for (size_t k = 0; k < sheet_.columns.size(); ++k) {
    auto* item = new QStandardItem(QString::fromStdString(sheet_.columns[k].name));
    item->setData(static_cast<int>(k), Qt::UserRole);
    columns_->appendRow(item);
  }
  for (size_t f = 0; f < combos_.size(); ++f) combos_[f]->setCurrentIndex(matched[f] + 1);
  // The preview.
  const int rows = std::min<int>(kPreviewRows, static_cast<int>(sheet_.rows.size()));
  const int cols = std::min<int>(kPreviewColumns, static_cast<int>(sheet_.columns.size()));
  preview_->clear();
  preview_->setColumnCount(cols);
  preview_->setRowCount(rows);
  QStringList head;
  for (int c = 0; c < cols; ++c) head << QString::fromStdString(sheet_.columns[static_cast<size_t>(c)].name);
  preview_->setHorizontalHeaderLabels(head);
  QStringList rowNames;
  for (int r = 0; r < rows; ++r) {
    // Rows are labelled with their number in the file when fileRows gives one, else r + 2, so the
    // first row is labelled 2.
    rowNames << QString::number(sheet_.fileRows.size() > static_cast<size_t>(r) ? sheet_.fileRows[r] : r + 2);
    const TSheetRow row = std::as_const(sheet_.rows)[static_cast<size_t>(r)];
    // A row shorter than cols leaves its last cells empty.
    for (int c = 0; c < cols && static_cast<size_t>(c) < row.size(); ++c)
      preview_->setItem(r, c, new QTableWidgetItem(PreviewText(row[static_cast<size_t>(c)])));
  }
  preview_->setVerticalHeaderLabels(rowNames);
  // Import can only start after a successful read.
  import_->setEnabled(sheetRead_);
  // "Abbrechen" while reading closes the wizard, as it would have at once.
  if (cancelled) QDialog::reject();
}

std::vector<int> TImportWizard::Mapping() const {
  std::vector<int> out;
  // Index 0 ("no column") gives -1; any other index gives its column number from UserRole, e.g.
  // index 3 gives column 2.
  for (QComboBox* c : combos_) out.push_back(c->currentIndex() > 0 ? c->currentData().toInt() : -1);
  return out;
}

void TImportWizard::SetMapping(int field, int column) {
  // A column of -1 selects "no column". at() raises for a field out of range.
  combos_.at(static_cast<size_t>(field))->setCurrentIndex(column + 1);
}

bool TImportWizard::ImportClick() {
  bool cancelled = false;
  // A file name typed but not yet read (no editingFinished yet) is read now.
  if (!sheetRead_) LoadFile();
  // A stop during this read has already closed the dialog inside LoadFile.
  if (!sheetRead_ && cancelRequested_) return false;  // "Abbrechen" while reading
  // A failed read raises its own message, taken from the state label.
  if (!sheetRead_) throw std::runtime_error(fileState_->text().toStdString());
  TImportRequest req;
  req.dataDir = dataDir_;
  req.tableName = tableName_;
  // Stored as an absolute path so the setting finds the file from any working folder.
  req.sourcePath = QFileInfo(QString::fromStdString(SourceFile())).absoluteFilePath().toStdString();
  req.source = SourceType();
  req.mapping = Mapping();
  // Written before the import, so the choices are kept even when the import fails.
  WriteSettingText("Import/Type", ImportSourceNameOf(req.source));
  WriteSettingText("Import/File", req.sourcePath);
  // The sheet is lent to the import, not copied: a large file is held once.
  req.sheet = std::move(sheet_);
  // Runs on every exit, so the sheet is back for another try after an error or a stop.
  ScopeExit giveBack{[&] { sheet_ = std::move(req.sheet); }};
  {
    TBusy busy(*this);
    // import_ is enabled again on every exit from this block, since TBusy disabled it.
    ScopeExit reenable{[this] { import_->setEnabled(true); }};
    try {
      result_ = ApplyImport(req, [this](int done, int total) {
        // Raising EImportCancelled is how the callback stops ApplyImport.
        if (!Pump(done, total)) throw EImportCancelled();
      });
    } catch (const EImportCancelled&) {
      progress_->setValue(0);
      cancelled = true;
    } catch (...) {
      progress_->setValue(0);  // nothing was imported
      throw;
    }
  }
  // A stop shows its message and then closes the wizard.
  if (cancelled) {
    ShowLangMessage(kMsgCancelledByUser, TMsgDlgType::Information);
    QDialog::reject();
    return false;
  }
  // Reports the updated and added counts; the skipped count is added only when it is not zero.
  std::string done = lang.Text(kTextImportDone, {std::to_string(result_.updated), std::to_string(result_.added)});
  if (result_.skipped) done += lang.Text(kTextImportSkipped, {std::to_string(result_.skipped)});
  Ui().MessageDlg(done + ".", TMsgDlgType::Information, TMsgDlgButtons::Ok);
  return true;
}
