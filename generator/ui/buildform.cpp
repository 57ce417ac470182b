/*
 * Builds the generation page and connects it to its run. The constructor lays out a bold title, a
 * log list in a group box, and a status row with the progress bar and cancel button. It then
 * points the run's callbacks at these widgets, so the run fills the log and moves the bar while it
 * works. RunWholeBuild runs the build on the calling thread and afterwards queues any page change
 * the run asked for.
 */
#include "generator/ui/buildform.h"

#include "common/globals.h"
#include "common/lang.h"
#include "common/uiport.h"

#include <QCoreApplication>
#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TBuildForm::TBuildForm(QWidget* parent) : QWidget(parent), run_(ProjectDir, ProgramDir) {
  setObjectName("BuildForm");
  auto* layout = new QVBoxLayout(this);

  title = new QLabel(q(lang.Label(kLabelBuildShopPages)), this);
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.4);
  title->setFont(f);
  layout->addWidget(title);

  logBox_ = new QGroupBox(this);
  auto* logLayout = new QVBoxLayout(logBox_);
  log = new QListWidget(logBox_);
  logLayout->addWidget(log);
  layout->addWidget(logBox_, 1);

  auto* statusBox = new QGroupBox(q(lang.Label(kLabelStatus)), this);
  auto* statusLayout = new QHBoxLayout(statusBox);
  probar = new QProgressBar(statusBox);
  // A 0..0 range shows Qt's busy indicator until the first OnProgress sets a real maximum.
  probar->setRange(0, 0);
  probar->setMaximum(0);
  probar->setValue(0);
  statusLayout->addWidget(probar, 1);
  cancelButton = new QPushButton(q(lang.Label(kLabelCancel)), statusBox);
  statusLayout->addWidget(cancelButton);
  layout->addWidget(statusBox);

  connect(cancelButton, &QPushButton::clicked, this, [this] { run_.CancelBuild(); });

  // While the run works on this thread, the run's calls to this let the cancel click reach
  // CancelBuild.
  run_.ProcessMessages = [] { QCoreApplication::processEvents(); };
  run_.OnLogClear = [this] { log->clear(); };
  run_.OnLogLine = [this](const std::string& line) {
    log->addItem(q(line));
    log->scrollToBottom();
  };
  run_.OnProgress = [this](int position, int maximum) {
    // A maximum of at least 1 keeps a reported 0 from turning the bar back into the busy
    // indicator; OnProgress(5, 0) shows 1 of 1.
    probar->setMaximum(std::max(maximum, 1));
    probar->setValue(std::clamp(position, 0, std::max(maximum, 1)));
  };
  run_.ShowInformation = [](const std::string& text) {
    Ui().MessageDlg(text, TMsgDlgType::Information, TMsgDlgButtons::Ok);
  };
  run_.OpenDocument = [](const std::string& target) { OpenForUser(target); };
  // OnUpload is read when the upload happens, so the main window may set it after construction.
  run_.OnUpload = [this] {
    if (OnUpload) OnUpload();
  };
}

TBuildForm::~TBuildForm() = default;

void TBuildForm::SetLogCaption(const std::string& caption) { logBox_->setTitle(q(caption)); }

void TBuildForm::RunWholeBuild() {
  run_.RunWholeBuild();
  const TAfterRun after = run_.AfterRun();
  // The lambda copies OnAfterRun, so the queued call still has it even if this form is freed
  // first.
  if (after == TAfterRun::None || !OnAfterRun) return;
  // Queued: the page change frees this page, which must wait until the click that
  // started the run has returned.
  QTimer::singleShot(0, qApp, [cb = OnAfterRun, after] { cb(after); });
}
