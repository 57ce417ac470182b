#include "editor/ui/importwizard.h"

#include "common/guard.h"
#include "common/scopeexit.h"
#include "common/settings.h"
#include "common/uiport.h"
#include "editor/tableexchange.h"
#include "editor/ui/exportdialog.h"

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
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

struct TSourceItem {
  TImportSource source;
  const char* name;  // the button's name, as ImportSourceName holds it
  const char* text;
  const char* filter;
};
constexpr TSourceItem kSources[] = {
    {TImportSource::Excel, "rbtXLS", "Microsoft Excel (*.xlsx, *.xls)", "Excel-Dateien (*.xlsx *.xls)"},
    {TImportSource::Dbf, "rbtDBF", "dBASE (*.dbf)", "dBASE-Dateien (*.dbf)"},
    {TImportSource::Csv, "rbtCSV", "CSV-Text (*.csv, *.txt)", "CSV-Dateien (*.csv *.txt)"},
};
constexpr int kPreviewRows = 10;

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
  setWindowTitle(QStringLiteral("Import in die Tabelle \"%1\"").arg(QString::fromStdString(tableName_)));
  resize(900, 640);
  fields_ = ExchangeFields(dataDir_, tableName_);
  auto* lay = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* typeBox = new QGroupBox(QStringLiteral("Quelltyp"), this);
  auto* typeLay = new QVBoxLayout(typeBox);
  types_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(kSources[i].text), typeBox);
    b->setObjectName(QString::fromLatin1(kSources[i].name));
    types_->addButton(b, i);
    typeLay->addWidget(b);
  }
  top->addWidget(typeBox);
  auto* fileBox = new QGroupBox(QStringLiteral("Quelldatei"), this);
  auto* fileLay = new QVBoxLayout(fileBox);
  auto* fileRow = new QHBoxLayout;
  file_ = new QLineEdit(fileBox);
  file_->setObjectName(QStringLiteral("edFileName"));
  auto* browse = new QPushButton(QStringLiteral("Auswählen ..."), fileBox);
  browse->setObjectName(QStringLiteral("bBrowse"));
  fileRow->addWidget(file_, 1);
  fileRow->addWidget(browse);
  fileLay->addLayout(fileRow);
  fileState_ = new QLabel(fileBox);
  fileState_->setObjectName(QStringLiteral("lbFileState"));
  fileState_->setWordWrap(true);
  fileLay->addWidget(fileState_);
  top->addWidget(fileBox, 1);
  lay->addLayout(top);

  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* mapBox = new QGroupBox(QStringLiteral("Zuordnung: Feld der Tabelle ← Spalte der Datei"), split);
  auto* mapLay = new QVBoxLayout(mapBox);
  mapping_ = new QTableWidget(static_cast<int>(fields_.size()), 2, mapBox);
  mapping_->setObjectName(QStringLiteral("twMapping"));
  mapping_->setHorizontalHeaderLabels({QStringLiteral("Feld"), QStringLiteral("Spalte")});
  mapping_->verticalHeader()->hide();
  mapping_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  for (size_t f = 0; f < fields_.size(); ++f) {
    auto* item = new QTableWidgetItem(QString::fromStdString(fields_[f].name));
    item->setFlags(Qt::ItemIsEnabled);
    mapping_->setItem(static_cast<int>(f), 0, item);
    auto* combo = new QComboBox(mapping_);
    combos_.push_back(combo);
    mapping_->setCellWidget(static_cast<int>(f), 1, combo);
  }
  mapLay->addWidget(mapping_);
  auto* mapHint = new QLabel(QStringLiteral("Felder ohne Spalte behalten in vorhandenen Datensätzen ihren Wert."), mapBox);
  mapHint->setWordWrap(true);
  mapLay->addWidget(mapHint);
  auto* prevBox = new QGroupBox(QStringLiteral("Vorschau der ersten Zeilen"), split);
  auto* prevLay = new QVBoxLayout(prevBox);
  preview_ = new QTableWidget(prevBox);
  preview_->setObjectName(QStringLiteral("twPreview"));
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  prevLay->addWidget(preview_);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  lay->addWidget(split, 1);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("pbImport"));
  progress_->setRange(0, 1);
  progress_->setValue(0);
  lay->addWidget(progress_);
  auto* buttons = new QDialogButtonBox(this);
  import_ = buttons->addButton(QStringLiteral("Import starten"), QDialogButtonBox::AcceptRole);
  import_->setObjectName(QStringLiteral("bImport"));
  auto* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("bCancel"));
  lay->addWidget(buttons);

  // The last choices; Excel when there are none.
  const std::string lastType = ReadSettingText("Import/Type", "rbtXLS");
  int typeIndex = 0;
  for (int i = 0; i < 3; ++i)
    if (lastType == kSources[i].name) typeIndex = i;
  types_->button(typeIndex)->setChecked(true);
  ImportSourceName = kSources[typeIndex].name;
  const QString lastFile = QString::fromStdString(ReadSettingText("Import/File"));
  if (QFileInfo(lastFile).isFile()) file_->setText(lastFile);
  LoadFile();

  connect(types_, &QButtonGroup::idClicked, this, [this](int) { Guarded([this] { rbtClick(); }); });
  connect(browse, &QPushButton::clicked, this, [this] { Guarded([this] { BrowseClick(); }); });
  connect(file_, &QLineEdit::editingFinished, this, [this] { Guarded([this] { LoadFile(); }); });
  connect(import_, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (ImportClick()) accept();
    });
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TImportSource TImportWizard::SourceType() const {
  const int id = types_->checkedId();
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
  o.title = "Quelldatei wählen";
  const QString current = file_->text().trimmed();
  o.initialDir = current.isEmpty() ? QDir::homePath().toStdString() : QFileInfo(current).absolutePath().toStdString();
  for (const auto& s : kSources)
    if (s.source == SourceType()) o.filter = std::string(s.filter) + ";;Alle Dateien (*)";
  std::string chosen;
  if (Ui().OpenFileDialog(o, chosen) && !chosen.empty()) SetSourceFile(chosen);
}

void TImportWizard::LoadFile() {
  sheet_ = {};
  sheetRead_ = false;
  const std::string path = SourceFile();
  if (path.empty()) {
    fileState_->setText(QStringLiteral("Bitte wählen Sie die Datei, aus der importiert wird."));
  } else {
    try {
      sheet_ = ReadImportFile(path, SourceType());
      sheetRead_ = true;
      fileState_->setText(QStringLiteral("%1 Zeilen, %2 Spalten.").arg(sheet_.rows.size()).arg(sheet_.columns.size()));
    } catch (const std::exception& e) {
      fileState_->setText(QString::fromStdString(e.what()));
    }
  }
  // The mapping: each field to the column of its name.
  const std::vector<int> matched = MatchColumns(fields_, sheet_);
  for (size_t f = 0; f < combos_.size(); ++f) {
    QComboBox* c = combos_[f];
    c->clear();
    c->addItem(QStringLiteral("(keine)"), -1);
    for (size_t k = 0; k < sheet_.columns.size(); ++k)
      c->addItem(QString::fromStdString(sheet_.columns[k].name), static_cast<int>(k));
    c->setCurrentIndex(matched[f] + 1);
  }
  // The preview.
  const int rows = std::min<int>(kPreviewRows, static_cast<int>(sheet_.rows.size()));
  preview_->clear();
  preview_->setColumnCount(static_cast<int>(sheet_.columns.size()));
  preview_->setRowCount(rows);
  QStringList head;
  for (const auto& c : sheet_.columns) head << QString::fromStdString(c.name);
  preview_->setHorizontalHeaderLabels(head);
  QStringList rowNames;
  for (int r = 0; r < rows; ++r) {
    rowNames << QString::number(sheet_.fileRows.size() > static_cast<size_t>(r) ? sheet_.fileRows[r] : r + 2);
    for (size_t c = 0; c < sheet_.columns.size(); ++c)
      preview_->setItem(r, static_cast<int>(c), new QTableWidgetItem(PreviewText(sheet_.rows[r][c])));
  }
  preview_->setVerticalHeaderLabels(rowNames);
  import_->setEnabled(sheetRead_);
}

std::vector<int> TImportWizard::Mapping() const {
  std::vector<int> out;
  for (QComboBox* c : combos_) out.push_back(c->currentData().toInt());
  return out;
}

void TImportWizard::SetMapping(int field, int column) { combos_.at(static_cast<size_t>(field))->setCurrentIndex(column + 1); }

bool TImportWizard::ImportClick() {
  if (!sheetRead_) LoadFile();
  if (!sheetRead_) throw std::runtime_error(fileState_->text().toStdString());
  TImportRequest req;
  req.dataDir = dataDir_;
  req.tableName = tableName_;
  req.sourcePath = QFileInfo(QString::fromStdString(SourceFile())).absoluteFilePath().toStdString();
  req.source = SourceType();
  req.sheet = sheet_;
  req.mapping = Mapping();
  WriteSettingText("Import/Type", ImportSourceNameOf(req.source));
  WriteSettingText("Import/File", req.sourcePath);
  import_->setEnabled(false);
  ScopeExit reenable{[this] { import_->setEnabled(true); }};
  TBusyCursor busy;
  try {
    result_ = ApplyImport(req, [this](int done, int total) { ShowProgress(progress_, done, total); });
  } catch (...) {
    progress_->setValue(0);  // nothing was imported
    throw;
  }
  Ui().MessageDlg("Der Import ist abgeschlossen: " + std::to_string(result_.updated) + " Datensätze geändert, " +
                      std::to_string(result_.added) + " hinzugefügt.",
                  TMsgDlgType::Information, TMsgDlgButtons::Ok);
  return true;
}
