#include "publishing/ui/uploadform.h"

#include "common/globals.h"
#include "common/lang.h"
#include "common/settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <stdexcept>

QPointer<TUploadForm> UploadForm;

TUploadForm::TUploadForm(QWidget* mainWindow)
    // No parent: a disabled main window would disable its child windows too.
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("UploadForm"));
  setWindowTitle(QString::fromStdString(lang.Text(kTextUploadTitle)));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  // A log left open never keeps the program running once the main window has closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(520, 360);

  LogView = new QPlainTextEdit(this);
  LogView->setObjectName(QStringLiteral("LogView"));
  LogView->setReadOnly(true);
  LogView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogView->setLineWrapMode(QPlainTextEdit::NoWrap);
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setRange(0, 100);
  Progress->setValue(0);
  CancelButton = new QPushButton(QString::fromStdString(lang.Label(kLabelCancel)), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(CancelButton, &QPushButton::clicked, this, [this] {
    if (running_)
      Cancel();
    else
      close();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LogView);
  layout->addWidget(Progress);
  layout->addLayout(buttons);

  if (mainWindow) {
    QRect r = geometry();
    r.moveCenter(mainWindow->frameGeometry().center());
    setGeometry(r);
  }
}

void TUploadForm::Cancel() {
  UploadCancelled = true;
  // Taken: the upload stops at its next step, at the latest after a short grace.
  CancelButton->setEnabled(false);
}

void TUploadForm::Ended() {
  running_ = false;
  CancelButton->setText(QString::fromStdString(lang.Text(kTextClose)));
  CancelButton->setEnabled(true);
  // With no file at all the bar would show "busy" for good.
  if (Progress->maximum() == 0) Progress->setMaximum(1);
}

void TUploadForm::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The upload needs its window until it ends; closing it means "stop".
    Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TUploadForm::reject() {
  if (running_)
    Cancel();
  else
    QDialog::reject();
}

TUploadUi::TUploadUi(QWidget* mainWindow) : main_(mainWindow) {
  Upload.OnStart = [this](int fileCount) {
    UploadForm = new TUploadForm(main_);
    UploadForm->Progress->setMaximum(fileCount);
    UploadForm->show();
    if (main_) main_->setEnabled(false);
  };
  Upload.OnLog = [](const std::string& line) {
    if (UploadForm) UploadForm->LogView->appendPlainText(QString::fromStdString(line));
  };
  Upload.OnProgress = [](int position) {
    if (UploadForm) UploadForm->Progress->setValue(position);
  };
  Upload.OnFinish = [this](bool freeLog) {
    if (main_) main_->setEnabled(true);
    if (UploadForm) UploadForm->Ended();
    if (freeLog && UploadForm) {
      UploadForm->hide();
      UploadForm->deleteLater();
      UploadForm = nullptr;
    }
  };
  Upload.ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
}

TUploadUi::~TUploadUi() {
  // A log window left open after a failure goes with the main window.
  delete UploadForm.data();
}

void TUploadUi::UploadSourceFolder() {
  const TFtpSettings settings = ReadSettings ? ReadSettings() : TFtpSettings{};
  Upload.SendFolder(settings, ProxyPort);
}

void TUploadUi::UploadShop() {
  UploadMenu(
      ProjectDir, PostAll, [this] { return ReadSettings ? ReadSettings() : TFtpSettings{}; },
      [this] {
        if (!BuildAndUpload) throw std::runtime_error("The shop generation is not available in this build.");
        BuildAndUpload();
      },
      [this] { UploadSourceFolder(); });
}
