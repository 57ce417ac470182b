#include "publishing/ui/burnform.h"

#include "common/globals.h"
#include "common/guard.h"
#include "common/lang.h"
#include "common/uiport.h"
#include "common/uniquefd.h"
#include "files/fileops.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string BurnSourceDir;
std::string SelectedRecorder;
std::string SelectedDevice;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString L(int id) { return q(lang.Label(id)); }

// The speed list: "1x", "2x", ..., "Max".
QStringList Speeds() {
  QStringList s{L(kLabelSpeed1x), L(kLabelSpeed2x)};
  for (const char* x : {"4x", "6x", "8x", "10x", "12x", "16x", "20x", "24x", "30x", "32x", "36x"})
    s << QString::fromLatin1(x);
  s << L(kLabelSpeedMax);
  return s;
}

constexpr const char* ImagePattern = "cdimage-XXXXXX.raw";

// A write holds a lock on its image for as long as the image exists; an image that
// can be locked belongs to no running write: a crash, a kill or a logout left it.
bool LockImage(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Removes the images that writes cut short left in folder (each as big as the disc).
void RemoveStaleImages(const std::string& folder) {
  if (folder.empty()) return;
  QString pattern = QString::fromLatin1(ImagePattern);
  pattern.replace(QStringLiteral("XXXXXX"), QStringLiteral("??????"));
  const QDir dir(q(folder));
  for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
    const std::string path = dir.filePath(name).toStdString();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd && LockImage(fd.get())) ::unlink(path.c_str());
  }
}

// The disc image while a write runs: a new file in its folder, locked while it
// exists, gone at the end of the write whatever happened; a signal that ends the
// program takes it along.
class TImageFile {
 public:
  explicit TImageFile(const std::string& folder) {
    file_.setFileTemplate(q(folder) + QString::fromLatin1(ImagePattern));
    if (!file_.open())
      throw std::runtime_error(lang.Text(kTextImageNotCreated, {folder, file_.errorString().toStdString()}));
    // Kept open for the lock; mkisofs writes the same file by name.
    if (!LockImage(file_.handle())) throw std::runtime_error(lang.Text(kTextImageNotLocked, {Path()}));
    SetDiscToolScratchFile(Path());
  }
  ~TImageFile() { SetDiscToolScratchFile({}); }
  TImageFile(const TImageFile&) = delete;
  TImageFile& operator=(const TImageFile&) = delete;
  std::string Path() const { return file_.fileName().toStdString(); }

 private:
  QTemporaryFile file_;  // removes the file when the write ends
};

}  // namespace

TBurnForm::TBurnForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BurnForm"));
  auto* layout = new QVBoxLayout(this);

  Heading = new QLabel(L(kLabelBurnToCd), this);
  QFont f = Heading->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.4);
  Heading->setFont(f);
  layout->addWidget(Heading);

  auto* top = new QHBoxLayout;
  auto* actions = new QGroupBox(L(kLabelRecorderAndActions), this);
  auto* actionsLayout = new QFormLayout(actions);
  drives = new QComboBox(actions);
  drives->setObjectName(QStringLiteral("drives"));
  drives->setMinimumContentsLength(36);
  actionsLayout->addRow(L(kLabelFoundRecorders), drives);
  cdspeed = new QComboBox(actions);
  cdspeed->setObjectName(QStringLiteral("cdspeed"));
  cdspeed->addItems(Speeds());
  actionsLayout->addRow(L(kLabelCdSpeed), cdspeed);
  auto* buttons = new QHBoxLayout;
  burnbtn = new QPushButton(L(kLabelStartBurning), actions);
  burnbtn->setObjectName(QStringLiteral("burnbtn"));
  burnbtn->setEnabled(false);
  erasebtn = new QPushButton(L(kLabelBlankCdrw), actions);
  erasebtn->setObjectName(QStringLiteral("erasebtn"));
  btnabort = new QPushButton(L(kLabelCancel), actions);
  btnabort->setObjectName(QStringLiteral("btnabort"));
  btnabort->setEnabled(false);
  buttons->addWidget(burnbtn);
  buttons->addWidget(erasebtn);
  buttons->addWidget(btnabort);
  buttons->addStretch(1);
  actionsLayout->addRow(buttons);
  top->addWidget(actions, 3);

  auto* options = new QGroupBox(L(kLabelCdOptions), this);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(new QLabel(L(kLabelCdName), options));
  cdname = new QLineEdit(options);
  cdname->setObjectName(QStringLiteral("cdname"));
  optionsLayout->addWidget(cdname);
  testmode = new QCheckBox(L(kLabelSimulation), options);
  testmode->setObjectName(QStringLiteral("testmode"));
  testmode->setChecked(true);
  optionsLayout->addWidget(testmode);
  optionsLayout->addStretch(1);
  top->addWidget(options, 2);
  layout->addLayout(top);

  SourceLabel = new QLabel(q(lang.Text(kTextBurnLog)), this);
  SourceLabel->setObjectName(QStringLiteral("SourceLabel"));
  // A long folder path is cut at the page's edge (and shown whole as a tip) instead of
  // widening the main window past the screen.
  SourceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(SourceLabel);
  LogView = new QPlainTextEdit(this);
  LogView->setObjectName(QStringLiteral("LogView"));
  LogView->setReadOnly(true);
  LogView->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A tool that prints without end must not fill the memory through the log either.
  LogView->setMaximumBlockCount(20000);
  layout->addWidget(LogView, 1);
  pbar = new QProgressBar(this);
  pbar->setObjectName(QStringLiteral("pbar"));
  pbar->setRange(0, 100);
  pbar->setValue(0);
  layout->addWidget(pbar);

  connect(drives, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { drivesChange(); }); });
  connect(burnbtn, &QPushButton::clicked, this, [this] { Guarded([this] { burnbtnClick(); }); });
  connect(erasebtn, &QPushButton::clicked, this, [this] { Guarded([this] { EraseDisc(); }); });
  connect(btnabort, &QPushButton::clicked, this, [this] { Guarded([this] { btnabortClick(); }); });
}

TBurnForm::~TBurnForm() = default;

void TBurnForm::SetSourceFolder(const std::string& folder) {
  SourceLabel->setText(L(kLabelCurrentPath) + q(folder));
  SourceLabel->setToolTip(SourceLabel->text());
}

std::vector<std::string> TBurnForm::ImageFolders() const {
  if (!ImageFolder.empty()) return {IncludeTrailingSlash(ImageFolder)};
  std::vector<std::string> folders;
  for (const QString& f :
       {q(ProjectDir), QDir::tempPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/vendrakor")}) {
    const std::string dir = IncludeTrailingSlash(f.toStdString());
    if (!f.isEmpty() && std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  }
  return folders;
}

std::string TBurnForm::ImageDirOutside(const std::string& source) const {
  for (const std::string& dir : ImageFolders()) {
    if (source.empty() || !gen::PathIsInside(dir, source)) return dir;
  }
  return {};
}

void TBurnForm::FormShow() {
  for (const std::string& dir : ImageFolders()) RemoveStaleImages(dir);
  cdspeed->setCurrentIndex(cdspeed->count() - 1);
  cdname->setText(QStringLiteral("Shop"));
  ScanRecorders();
}

void TBurnForm::ScanRecorders() {
  if (Tools.Running()) return;
  // The scan runs the tools too: while it waits for them nothing may free the page.
  const TToolRun run(*this);
  if (!Tools.ScanRecorders()) return;
  const QSignalBlocker block(drives);
  drives->clear();
  for (const auto& r : Tools.RecorderList) drives->addItem(q(r));
  drives->setCurrentIndex(0);
  drivesChange();
}

void TBurnForm::drivesChange() {
  SelectedRecorder = drives->currentText().toStdString();
  SelectedDevice = SelectedDeviceOf(SelectedRecorder);
  if (!SelectedRecorder.empty() && drives->count() > 0)
    burnbtn->setEnabled(true);
  else
    drives->setEnabled(false);
}

TDiscToolOutput TBurnForm::Output() {
  TDiscToolOutput out;
  out.AddLine = [this](const std::string& line, bool replaceLast) {
    if (replaceLast && LogView->document()->blockCount() > 0 && !LogView->document()->isEmpty()) {
      QTextCursor c(LogView->document()->lastBlock());
      c.movePosition(QTextCursor::StartOfBlock);
      c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      c.removeSelectedText();
      c.insertText(q(line));
    } else {
      LogView->appendPlainText(q(line));
    }
    LogView->verticalScrollBar()->setValue(LogView->verticalScrollBar()->maximum());
  };
  out.Progress = [this](int position, int maximum) {
    pbar->setMaximum(std::max(maximum, 1));
    pbar->setValue(std::clamp(position, 0, std::max(maximum, 1)));
  };
  return out;
}

void TBurnForm::AddLog(const std::string& line) { LogView->appendPlainText(q(line)); }

void TBurnForm::SetToolRunning(bool running) {
  const bool chosen = !SelectedRecorder.empty() && drives->count() > 0;
  burnbtn->setEnabled(!running && chosen);
  drives->setEnabled(!running && drives->count() > 0);
  erasebtn->setEnabled(!running);
  cdspeed->setEnabled(!running);
  btnabort->setEnabled(running);
  if (OnToolRunning) OnToolRunning(running);
}

void TBurnForm::burnbtnClick() {
  if (Tools.Running()) return;
  const bool simulate = testmode->isChecked();
  std::string speed = cdspeed->currentText().toStdString();
  if (speed != "Max" && !speed.empty()) speed.pop_back();  // "16x" gives 16
  const TDiscToolOutput out = Output();

  // The image must not lie inside the folder it is made of: the disc would hold it
  // (as an empty file, since it is written while the folder is read).
  const std::string imageDir = ImageDirOutside(BurnSourceDir);
  if (imageDir.empty()) {
    std::string tried;
    for (const std::string& dir : ImageFolders()) tried += "\r\n" + dir;
    Ui().MessageDlg(lang.Text(kTextImageFolderInside, {tried}), TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return;
  }
  pbar->setValue(0);
  LogView->clear();
  AddLog(lang.Label(kLabelMakingImage));
  const TToolRun run(*this);

  if (!gen::ForceDirectories(imageDir)) throw std::runtime_error(lang.Text(kTextImageFolderNotCreated, {imageDir}));
  RemoveStaleImages(imageDir);
  const TImageFile image(imageDir);
  const int rc = Tools.CreateIsoImage(BurnSourceDir, out, cdname->text().toStdString(), image.Path());
  if (rc != 0) {
    // No disc from a failed or aborted image.
    AddLog(rc == DiscToolAborted ? lang.Text(kTextAborted) : lang.Text(kTextImageFailed, {std::to_string(rc)}));
    pbar->setValue(0);
    return;
  }
  pbar->setMaximum(100);
  pbar->setValue(100);
  AddLog(lang.Label(kLabelImageMade));
  pbar->setValue(0);
  LogView->clear();
  AddLog(lang.Label(kLabelBurnStarting));
  const int burn = Tools.BurnIsoImage(SelectedDevice, out, image.Path(), simulate, speed);
  if (burn != 0) {
    // cdrecord's own lines above say why; the end line must not claim success.
    AddLog(burn == DiscToolAborted ? lang.Text(kTextAborted) : lang.Text(kTextBurnFailed, {std::to_string(burn)}));
    pbar->setValue(0);
    return;
  }
  pbar->setMaximum(100);
  pbar->setValue(100);
  AddLog(lang.Label(kLabelBurnFinished));
  pbar->setValue(0);
}

void TBurnForm::EraseDisc() {
  if (Tools.Running()) return;
  const TToolRun run(*this);
  // Only a recorder listed on this page counts: a device kept from an earlier page
  // whose scan found nothing is no choice.
  const std::string device = drives->count() > 0 ? SelectedDevice : std::string();
  const int rc = Tools.BlankDisc(device, Output());
  if (device.empty() || rc == 0) return;  // refused with its message, or done
  // cdrecord's own lines above say why; its last line must not pass for the end.
  AddLog(rc == DiscToolAborted ? lang.Text(kTextAborted) : lang.Text(kTextBlankFailed, {std::to_string(rc)}));
}

void TBurnForm::btnabortClick() { Tools.AbortDiscTool(); }
