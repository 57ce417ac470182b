/*
 * Shows a record's picture field in a label and lets a toolbar load, save or clear it. A picture
 * file is read and checked before anything changes, then stored by putting the dataset into edit
 * if needed and setting the field's bytes. TDBImage decodes the field into an image and shrinks it
 * to fit on each resize. TDBImageBar's type combo picks the file filter, its buttons call the
 * image's actions inside Guarded, and file names come from replaceable callbacks that default to
 * the UI port's dialogs.
 */
#include "dbcontrols/ui/dbimage.h"

#include "common/guard.h"
#include "common/textfile.h"
#include "common/ui/icons.h"
#include "common/uiport.h"
#include "database/pictureblob.h"
#include "common/lang.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QToolButton>

#include <stdexcept>

namespace {

// A picture file in the form the shop keeps pictures in; a file that is no picture the
// program can show raises an error.
std::string ReadPictureFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(lang.Text(kTextFileNotReadable, {path.toStdString()}));
  const QByteArray bytes = f.readAll();
  std::string blob = PictureBlobFromFileData(bytes.toStdString());
  // A file that converts but cannot be decoded at the viewing size is refused too, so only
  // pictures the viewer can draw get stored.
  if (blob.empty() || PictureBlobImage(blob, kViewedPictureBox).isNull())
    throw std::runtime_error(lang.Text(kTextFileNoPicture, {path.toStdString()}));
  return blob;
}

void StorePicture(TField& field, const std::string& blob) {
  TTable& ds = field.DataSet();
  // Edit is called only outside edit state; an edit already open is reused and the field is set
  // within it.
  if (!ds.Editing()) ds.Edit();
  field.SetAsBytes(blob);
}

}  // namespace

void LoadPictureIntoField(TField& field, const QString& path) { StorePicture(field, ReadPictureFile(path)); }

TDBImage::TDBImage(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(16, 16);
  LoadFromField();
}

void TDBImage::LoadFromField() {
  TField* f = Field();
  // A missing field or a null value gives an empty image, which ShowScaled turns into a cleared
  // pixmap.
  image_ = f && !f->IsNull() ? PictureBlobImage(f->AsBytes(), kViewedPictureBox) : QImage();
  ShowScaled();
}

void TDBImage::ShowScaled() {
  if (image_.isNull()) {
    setPixmap(QPixmap());
    return;
  }
  QImage shown = image_;
  // Only shrinks: an 800x600 picture in a 400x400 label becomes 400x300, while a 100x80 picture
  // keeps its own size.
  if (shown.width() > width() || shown.height() > height())
    shown = shown.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  setPixmap(QPixmap::fromImage(shown));
}

void TDBImage::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  ShowScaled();
}

std::string TDBImage::PictureClass() const {
  TField* f = Field();
  return f ? ReadPictureBlob(f->AsBytes()).className : std::string();
}

void TDBImage::LoadFromFile(const QString& path) {
  // The file first: one that is refused leaves the record as it was, not in edit.
  const std::string blob = ReadPictureFile(path);
  // The picture is already checked here; when BeginChange returns false nothing is written.
  if (!BeginChange()) return;
  StorePicture(*Field(), blob);
}

void TDBImage::SaveToFile(const QString& path) const {
  TField* f = Field();
  const TPictureBlob pic = f ? ReadPictureBlob(f->AsBytes()) : TPictureBlob{};
  if (pic.IsEmpty()) throw std::runtime_error(lang.Text(kTextNoPicture));
  WriteFileReplacing(path.toStdString(), pic.data);
}

void TDBImage::ClearPicture() {
  if (!BeginChange()) return;
  link_.Write([](TField& fld) { fld.Clear(); });
  // Reloads from the field so the label shows the cleared picture at once.
  LoadFromField();
}

TDBImageBar::TDBImageBar(TDBImage* image, QWidget* parent)
    : QWidget(parent), image_(image), type_(new QComboBox(this)) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  type_->addItems({QStringLiteral("Bitmap"), QStringLiteral("JPEG"), QStringLiteral("GIF")});
  // The combo's index is the picture type: 0 Bitmap, 1 JPEG, 2 GIF, the order FilterOf expects.
  type_->setCurrentIndex(image->PictureType());
  connect(type_, &QComboBox::currentIndexChanged, this, [this](int i) { image_->SetPictureType(i); });
  lay->addWidget(type_);
  auto add = [&](const char* icon, const QString& text, const QString& hint, void (TDBImageBar::*fn)()) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(icon));
    b->setIcon(ToolIcon(QLatin1String(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setText(text);
    b->setToolTip(hint);
    // fn is captured by value, so each button calls its own member function.
    connect(b, &QToolButton::clicked, this, [this, fn] { Guarded([&] { (this->*fn)(); }); });
    lay->addWidget(b);
  };
  const auto text = [](int id) { return QString::fromStdString(lang.Text(id)); };
  add("open", text(kTextLoadPicture), text(kTextLoadPictureHint), &TDBImageBar::LoadClicked);
  add("save", QString::fromStdString(lang.Label(kLabelSave)), text(kTextSavePictureHint), &TDBImageBar::SaveClicked);
  add("clear", text(kTextClearPicture), text(kTextClearPictureHint), &TDBImageBar::ClearClicked);
  lay->addStretch();
  ChooseOpenFile = [](const QString& filter) {
    std::string name;
    // A dialog that returns false yields an empty string, the cancel value LoadClicked and
    // SaveClicked test.
    return Ui().OpenFileDialog({lang.Label(kLabelOpen), {}, {}, filter.toStdString(), {}}, name)
               ? QString::fromStdString(name)
               : QString();
  };
  ChooseSaveFile = [](const QString& filter) {
    std::string name;
    return Ui().SaveFileDialog({lang.Label(kLabelSave), {}, {}, filter.toStdString(), {}}, name)
               ? QString::fromStdString(name)
               : QString();
  };
}

QString TDBImageBar::FilterOf(int type) {
  static const char* filters[] = {"Bitmap (*.bmp)", "JPEG (*.jpg *.jpeg)", "GIF (*.gif)"};
  const QString all = QString::fromStdString(lang.Text(kTextAllPictures));
  // Types outside 0 to 2 get only the all-pictures filter; type 1 gives "JPEG (*.jpg *.jpeg)" then
  // ";;" and the all-pictures text, so JPEG comes first.
  if (type < 0 || type > 2) return all;
  return QString::fromLatin1(filters[type]) + QStringLiteral(";;") + all;
}

void TDBImageBar::LoadClicked() {
  // An unset callback or a cancelled dialog gives an empty path, which loads nothing.
  const QString path = ChooseOpenFile ? ChooseOpenFile(FilterOf(image_->PictureType())) : QString();
  if (!path.isEmpty()) image_->LoadFromFile(path);
}

void TDBImageBar::SaveClicked() {
  const QString path = ChooseSaveFile ? ChooseSaveFile(FilterOf(image_->PictureType())) : QString();
  if (!path.isEmpty()) image_->SaveToFile(path);
}

void TDBImageBar::ClearClicked() { image_->ClearPicture(); }
