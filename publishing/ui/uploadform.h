// The upload's log window `TUploadForm` and the upload as the main window runs it.
#pragma once

#include "publishing/upload.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// "FTP Upload": one log entry per line, a progress bar and "Abbrechen". A window of
// its own (stay-on-top, modeless), so it stays usable while the main window is
// disabled. While the upload runs, closing the window cancels it; when the window
// stays open after the end, its button reads "Schließen" and closing releases it.
class TUploadForm : public QDialog {
 public:
  explicit TUploadForm(QWidget* mainWindow);
  QPlainTextEdit* LogView;
  QProgressBar* Progress;
  QPushButton* CancelButton;
  void Cancel();  // "Abbrechen": sets UploadCancelled
  // The upload has ended and the window stays: the button closes it.
  void Ended();
  bool Running() const { return running_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Esc

 private:
  bool running_ = true;
};

// The log window of the running or last upload; null after a normal end.
extern QPointer<TUploadForm> UploadForm;

// The main window's part of the upload: the upload of a folder and the menu "Hochladen".
class TUploadUi {
 public:
  explicit TUploadUi(QWidget* mainWindow);
  ~TUploadUi();

  TFtpUpload Upload;
  // The record of `ftp` (the data module's table).
  std::function<TFtpSettings()> ReadSettings;
  // TDataModul.PostAll.
  std::function<void()> PostAll;
  // The generation into ProjectDir + "upload/" whose run hands over to UploadSourceFolder
  // when it ends (the generation page with UploadAfterBuild on).
  std::function<void()> BuildAndUpload;

  // Uploads UploadSourceDir (the main window's UploadHandler).
  void UploadSourceFolder();
  // The menu "Hochladen" (`actionUpload`).
  void UploadShop();

 private:
  QWidget* main_;
};
