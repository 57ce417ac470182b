// The layout page "LayoutForm": the layout sets of the program folder's "templates"
// folder, the selected set's preview picture, and the take-over of a set into the
// project's "template" folder.
#pragma once

#include "editor/ui/pageform.h"
#include "files/ftw.h"

#include <QPixmap>

#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class THauptForm;

// Puts the page into the main window: the menu item "Layout" (F7), which lists the
// sets once the page is shown.
void RegisterLayoutPage(THauptForm& form);

class TLayoutForm : public TPageForm {
 public:
  explicit TLayoutForm(QWidget* parent = nullptr);

  // Lists the sets (the main window clicks the hidden startbut after showing the page).
  void startbutClick();
  // The walker's callback: a folder's name becomes an item.
  bool FtwProcessFile(const std::string& Path, const TSearchRec& Info);
  // Shows the selected set's preview.
  void layoutsClick();
  // "Layout übernehmen": copies the selected set into the project.
  void TakeOverLayout();

  // The set folder of an item name.
  static std::string SetFolder(const std::string& name);

  QLabel* heading;
  QListWidget* layouts;
  QLabel* previewpic;
  QLabel* nopreview;
  QPushButton* takeoverbut;
  QPushButton* startbut;
  TFtw Ftw;
  // The preview as loaded (previewpic shows it scaled down to fit).
  const QPixmap& Preview() const { return preview_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void FitPreview();
  QPixmap preview_;
};
