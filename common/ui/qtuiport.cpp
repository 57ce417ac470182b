#include "common/ui/qtuiport.h"

#include "common/lang.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Message texts separate their lines by CR LF; the box wants plain line feeds.
QString BoxText(const std::string& s) {
  QString t = Q(s);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

QWidget* Owner() { return QApplication::activeWindow(); }

// Icons and type names of the file lists, told from the names alone. Qt's own
// provider reads the first bytes of every file whose name leaves its type open, on
// the window's thread while the list is built: one file whose read blocks
// (/proc/kmsg, a file on a hung network mount) stopped the whole program for good.
class TNameOnlyIconProvider final : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::icon(info);  // folders and the rest: no file is read
    const QIcon themed = QIcon::fromTheme(TypeOf(info).iconName());
    return themed.isNull() ? QFileIconProvider::icon(File) : themed;
  }
  QString type(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::type(info);
    const QMimeType t = TypeOf(info);
    return t.comment().isEmpty() ? t.name() : t.comment();
  }

 private:
  static QMimeType TypeOf(const QFileInfo& info) {
    const QMimeDatabase db;
    const QList<QMimeType> byName = db.mimeTypesForFileName(info.fileName());
    return byName.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream")) : byName.front();
  }
};

// One for every chooser, alive to the end: a dialog does not own its provider.
QAbstractFileIconProvider* FileListIcons() {
  static auto* const provider = new TNameOnlyIconProvider;
  return provider;
}

// The provider is in place before the dialog is sent to a folder: the way there
// already asks for the type of what it passes.
void StartIn(QFileDialog& d, const std::string& folder) {
  d.setIconProvider(FileListIcons());
  if (!folder.empty()) d.setDirectory(Q(folder));
}

}  // namespace

TModalResult TQtUiPort::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  QMessageBox box(Owner());
  box.setWindowTitle(QString::fromUtf8(MsgDlgTitle(type)));
  box.setText(BoxText(text));
  box.setTextFormat(Qt::PlainText);
  switch (type) {
    case TMsgDlgType::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::Error: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::Information: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::Confirmation: box.setIcon(QMessageBox::Question); break;
  }
  QAbstractButton* yes = nullptr;
  QAbstractButton* no = nullptr;
  QAbstractButton* cancel = nullptr;
  QAbstractButton* ok = nullptr;
  if (buttons == TMsgDlgButtons::Ok) {
    ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setEscapeButton(ok);
  } else {
    yes = box.addButton(QString::fromStdString(lang.Text(kTextYes)), QMessageBox::YesRole);
    no = box.addButton(QString::fromStdString(lang.Text(kTextNo)), QMessageBox::NoRole);
    if (buttons == TMsgDlgButtons::YesNoCancel)
      cancel = box.addButton(QString::fromStdString(lang.Label(kLabelCancel)), QMessageBox::RejectRole);
    box.setDefaultButton(static_cast<QPushButton*>(buttons == TMsgDlgButtons::YesNoSafeNo ? no : yes));
    box.setEscapeButton(cancel ? cancel : no);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (buttons == TMsgDlgButtons::Ok) return TModalResult::Ok;
  if (clicked && clicked == yes) return TModalResult::Yes;
  if (clicked && clicked == no) return TModalResult::No;
  return buttons == TMsgDlgButtons::YesNoCancel ? TModalResult::Cancel : TModalResult::No;
}

void TQtUiPort::ShowMessage(const std::string& text) {
  QMessageBox box(Owner());
  box.setWindowTitle(QGuiApplication::applicationDisplayName());
  box.setText(BoxText(text));
  box.setTextFormat(Qt::PlainText);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

bool TQtUiPort::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  QInputDialog d(Owner());
  d.setWindowTitle(Q(caption));
  d.setLabelText(Q(prompt));
  d.setTextValue(Q(value));
  d.setOkButtonText(QStringLiteral("OK"));
  d.setCancelButtonText(QString::fromStdString(lang.Label(kLabelCancel)));
  if (d.exec() != QDialog::Accepted) return false;
  value = d.textValue().toStdString();
  return true;
}

static bool FileDialog(const TFileDialogOptions& o, std::string& fileName, bool save) {
  QFileDialog d(Owner(), Q(o.title));
  StartIn(d, o.initialDir);
  if (!o.filter.empty()) d.setNameFilter(Q(o.filter));
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!o.defaultExt.empty()) d.setDefaultSuffix(Q(o.defaultExt));
  if (!o.fileName.empty()) d.selectFile(Q(o.fileName));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
  fileName = d.selectedFiles().first().toStdString();
  return true;
}

bool TQtUiPort::OpenFileDialog(const TFileDialogOptions& o, std::string& fileName) {
  return FileDialog(o, fileName, false);
}

bool TQtUiPort::SaveFileDialog(const TFileDialogOptions& o, std::string& fileName) {
  return FileDialog(o, fileName, true);
}

bool TQtUiPort::ChooseFolder(const std::string& caption, std::string& folder) {
  QFileDialog d(Owner(), Q(caption));
  StartIn(d, folder);
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly, true);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
  const QString chosen = d.selectedFiles().first();
  if (chosen.isEmpty()) return false;
  folder = chosen.toStdString();
  return true;
}

bool TQtUiPort::ShellOpen(const std::string& target) {
  const QString t = Q(target);
  const QUrl url = t.contains(QLatin1String("://")) ? QUrl(t) : QUrl::fromLocalFile(QFileInfo(t).absoluteFilePath());
  return QDesktopServices::openUrl(url);
}

void TQtUiPort::SetBusyCursor(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TQtUiPort::Beep() { QApplication::beep(); }

void TQtUiPort::ShowProgress(const std::string& text, int permille) {
  if (!progress_) {
    progress_ = new QProgressDialog(Owner());
    progress_->setWindowTitle(QString::fromStdString(lang.Text(kTextPleaseWait)));
    progress_->setCancelButton(nullptr);
    progress_->setRange(0, 1000);
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Modal: the step runs on this thread, and the window must not take other input meanwhile.
    progress_->setWindowModality(Qt::ApplicationModal);
    progress_->setMinimumWidth(420);
  }
  progress_->setLabelText(BoxText(text));
  progress_->setValue(permille);  // a modal dialog redraws here
  if (!progress_->isVisible()) progress_->show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQtUiPort::HideProgress() {
  if (!progress_) return;
  progress_->hide();
  progress_->deleteLater();
  progress_ = nullptr;
}
