#include "publishing/ui/uploadform.h"

#include "common/globals.h"
#include "common/settings.h"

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
  setWindowTitle(QStringLiteral("FTP Upload"));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  // A log left open never keeps the program running once the main window has closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(520, 360);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Button1 = new QPushButton(QStringLiteral("Abbrechen"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1);
  layout->addWidget(ProgressBar1);
  layout->addLayout(buttons);

  if (mainWindow) {
    QRect r = geometry();
    r.moveCenter(mainWindow->frameGeometry().center());
    setGeometry(r);
  }
}

void TUploadForm::Button1Click() { UploadCancelled = true; }

TUploadUi::TUploadUi(QWidget* mainWindow) : main_(mainWindow) {
  Upload.OnStart = [this](int fileCount) {
    UploadForm = new TUploadForm(main_);
    UploadForm->ProgressBar1->setMaximum(fileCount);
    UploadForm->show();
    if (main_) main_->setEnabled(false);
  };
  Upload.OnLog = [](const std::string& line) {
    if (UploadForm) UploadForm->Memo1->appendPlainText(QString::fromStdString(line));
  };
  Upload.OnProgress = [](int position) {
    if (UploadForm) UploadForm->ProgressBar1->setValue(position);
  };
  Upload.OnFinish = [this](bool freeLog) {
    if (main_) main_->setEnabled(true);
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

void TUploadUi::Button3Click() {
  const TFtpSettings settings = ReadSettings ? ReadSettings() : TFtpSettings{};
  Upload.Button3Click(settings, ProxyPort);
}

void TUploadUi::JfMenuItem15Click() {
  UploadMenu(
      ProjectDir, PostAll, [this] { return ReadSettings ? ReadSettings() : TFtpSettings{}; },
      [this] {
        if (!BuildAndUpload) throw std::runtime_error("The shop generation is not available in this build.");
        BuildAndUpload();
      },
      [this] { Button3Click(); });
}
