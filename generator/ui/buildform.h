// The generation page: shows a run's log and progress and offers the cancel button.
// The main window creates one page per run, places it in its page panel, sets the
// hand-over values in the run's state and calls RunWholeBuild.
#pragma once

#include "generator/buildrun.h"

#include <QWidget>

#include <functional>
#include <string>

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class TBuildForm : public QWidget {
  Q_OBJECT

 public:
  // Resets the run's after-build flags and opens the table copies on the current
  // project (ProjectDir, ProgramDir).
  explicit TBuildForm(QWidget* parent = nullptr);
  ~TBuildForm() override;

  // Runs the generation; returns when it has ended, was cancelled or failed (errors
  // propagate to the caller's guard). A page change the run asks for (start page,
  // CD page) reaches OnAfterRun only after the caller has returned to the event loop,
  // so this page is never freed while its run is on the stack.
  void RunWholeBuild();  // the form's Button1
  void SetLogCaption(const std::string& caption);

  // The main window's parts of the hand-over.
  std::function<void()> OnUpload;             // the upload of UploadSourceDir
  std::function<void(TAfterRun)> OnAfterRun;  // show the start page / the CD page

  TBuildRun& Run() { return run_; }
  QListWidget* log = nullptr;
  QProgressBar* probar = nullptr;
  QPushButton* cancelButton = nullptr;  // "Abbrechen" (JfSpeedButton1)
  QLabel* title = nullptr;

 private:
  TBuildRun run_;
  QGroupBox* logBox_ = nullptr;
};
