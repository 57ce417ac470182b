// Picture control on a graphic field, and its toolbar (type, load, save, clear).
#pragma once

#include "dbcontrols/ui/dbcontrols.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

class QComboBox;
class QToolButton;

// Reads a picture file and stores it in a graphic field in the form the shop keeps
// pictures (see database/pictureblob.h). A file that is no picture the program can show
// raises an error and leaves the field and its record's state as they were.
void LoadPictureIntoField(TField& field, const QString& path);

// Shows the picture of a graphic field; a field that holds no picture, or bytes that
// do not decode, shows nothing.
class TDBImage : public QLabel, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBImage(QWidget* parent = nullptr);
  // The picture as decoded (null when there is none).
  const QImage& Picture() const { return image_; }
  // The class name the field gives the picture ("TBitmap", "TJPEGImage", ...), "" for none.
  std::string PictureClass() const;
  // Puts the dataset into edit state and stores the file's picture.
  void LoadFromFile(const QString& path);
  // Writes the stored picture file into path, replacing it only once written whole.
  // An empty field raises an error.
  void SaveToFile(const QString& path) const;
  // Clears the field (null).
  void ClearPicture();
  // The file kind the toolbar offers first: 0 bitmap, 1 JPEG, 2 GIF.
  void SetPictureType(int t) { pictureType_ = t; }
  int PictureType() const { return pictureType_; }

 protected:
  void LoadFromField() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void ShowScaled();
  QImage image_;
  int pictureType_ = 0;
};

// The picture toolbar: picture type, load, save, clear. File names come from the
// choosers (set by the page; they return "" when the user cancels).
class TDBImageBar : public QWidget {
  Q_OBJECT
 public:
  explicit TDBImageBar(TDBImage* image, QWidget* parent = nullptr);
  // File filter for a picture type, e.g. "Bitmap (*.bmp)".
  static QString FilterOf(int type);
  std::function<QString(const QString& filter)> ChooseOpenFile;
  std::function<QString(const QString& filter)> ChooseSaveFile;
  void LoadClicked();
  void SaveClicked();
  void ClearClicked();

 private:
  TDBImage* image_;
  QComboBox* type_;
};
