/*
 * Builds the layout page: a list of the set folders directly under the program's "templates"
 * folder, a preview of the selected set, and a button that copies that set into the project. The
 * hidden startbut, clicked by the main window through the registration callback, clears stale
 * copies and refills the list through the Ftw walker, whose callback adds one item per real
 * subfolder. Choosing a row loads that set's preview into preview_, and FitPreview scales it to
 * the label again on every resize. The take-over asks first, copies the set into ProjectDir and
 * reports what was carried over or left out.
 */
#include "editor/ui/layoutform.h"

#include "common/globals.h"
#include "common/guard.h"
#include "common/uiport.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/pagekit.h"
#include "generator/layoutsets.h"
#include "common/lang.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString L(int id) { return LangLabel(id); }

}  // namespace

void RegisterLayoutPage(THauptForm& form) {
  // The third argument runs after the page is shown; it clicks the hidden startbut, and that click
  // is what fills the list.
  form.RegisterPage(
      QStringLiteral("LayoutForm"), [] { return new TLayoutForm; },
      [](TPageForm* page) { static_cast<TLayoutForm*>(page)->startbut->click(); });
}

TLayoutForm::TLayoutForm(QWidget* parent) : TPageForm(QStringLiteral("LayoutForm"), parent) {
  auto* lay = new QVBoxLayout(this);
  heading = PageTitle(kLabelLayout, this);
  heading->setObjectName(QStringLiteral("heading"));
  lay->addWidget(heading);

  auto* row = new QHBoxLayout;
  lay->addLayout(row, 1);
  auto* listBox = new QGroupBox(L(kLabelAvailableLayouts), this);
  auto* listLay = new QVBoxLayout(listBox);
  layouts = new QListWidget(listBox);
  layouts->setObjectName(QStringLiteral("layouts"));
  listLay->addWidget(layouts);
  row->addWidget(listBox, 1);

  auto* picBox = new QGroupBox(L(kLabelPreviewPicture), this);
  auto* picLay = new QVBoxLayout(picBox);
  previewpic = new QLabel(picBox);
  previewpic->setObjectName(QStringLiteral("previewpic"));
  previewpic->setAlignment(Qt::AlignCenter);
  previewpic->setMinimumSize(200, 150);
  // Ignored keeps the pixmap's size from growing the label, so the label's own size is the room
  // FitPreview scales into.
  previewpic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  picLay->addWidget(previewpic, 1);
  nopreview = new QLabel(L(kLabelNoPreviewPicture), picBox);
  nopreview->setObjectName(QStringLiteral("nopreview"));
  nopreview->setAlignment(Qt::AlignCenter);
  nopreview->hide();
  picLay->addWidget(nopreview);
  row->addWidget(picBox, 2);

  auto* buttons = new QHBoxLayout;
  lay->addLayout(buttons);
  takeoverbut = new QPushButton(L(kLabelApplyLayout), this);
  takeoverbut->setObjectName(QStringLiteral("takeoverbut"));
  buttons->addWidget(takeoverbut);
  buttons->addStretch(1);
  // Never put into a layout and kept hidden: it exists only to be clicked.
  startbut = new QPushButton(this);
  startbut->setObjectName(QStringLiteral("startbut"));
  startbut->hide();

  // Not recursive: only the direct entries of "templates" reach FtwProcessFile.
  Ftw.Recursive = false;
  Ftw.Filter = "*.*";
  Ftw.OnProcessFile = [this](const std::string& path, const TSearchRec& info) { return FtwProcessFile(path, info); };

  connect(layouts, &QListWidget::currentRowChanged, this, [this] { Guarded([this] { layoutsClick(); }); });
  connect(takeoverbut, &QPushButton::clicked, this, [this] { Guarded([this] { TakeOverLayout(); }); });
  connect(startbut, &QPushButton::clicked, this, [this] { Guarded([this] { startbutClick(); }); });
}

std::string TLayoutForm::SetFolder(const std::string& name) { return ProgramDir + "templates/" + name; }

bool TLayoutForm::FtwProcessFile(const std::string&, const TSearchRec& Info) {
  // Real folders only: a link is not followed to a set somewhere else, and a plain file
  // (read-only or not) is no set.
  if ((Info.Attr & faDirectory) && Info.Name != "." && Info.Name != "..")
    layouts->addItem(QString::fromStdString(Info.Name));
  return true;
}

void TLayoutForm::startbutClick() {
  // Leftovers of a take-over that a crash cut short are gone once the page is opened.
  RemoveStaleLayoutCopies(ProjectDir);
  // With signals blocked, clear and setCurrentRow(0) do not call layoutsClick; that is why it is
  // called once, explicitly, at the end.
  const QSignalBlocker block(layouts);
  layouts->clear();
  Ftw.StartPath = ProgramDir + "templates";
  // The walker hands the entries over sorted by name without regard to case.
  Ftw.Execute();
  if (layouts->count() == 0) return;
  layouts->setCurrentRow(0);
  layoutsClick();
}

void TLayoutForm::layoutsClick() {
  QListWidgetItem* item = layouts->currentItem();
  if (!item) return;
  const std::string file = LayoutPreviewFile(SetFolder(item->text().toStdString()));
  // A set without a preview also resets preview_, so a later resize does not bring back the
  // previous set's picture.
  if (file.empty()) {
    preview_ = QPixmap();
    previewpic->clear();
    nopreview->show();
    return;
  }
  QImageReader reader(QString::fromStdString(file));
  // The format comes from the file's bytes, not its extension.
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();
  // On an unreadable picture, preview_ and both labels keep their earlier state.
  if (image.isNull())
    throw std::runtime_error(lang.Text(kTextPreviewNotReadable, {file, reader.errorString().toStdString()}));
  nopreview->hide();
  preview_ = QPixmap::fromImage(image);
  FitPreview();
}

void TLayoutForm::FitPreview() {
  if (preview_.isNull()) return;
  const QSize room = previewpic->size();
  // The picture is only ever shrunk: 800x600 in a 400x400 room becomes 400x300, while 300x200 is
  // shown as it is.
  if (preview_.width() <= room.width() && preview_.height() <= room.height())
    previewpic->setPixmap(preview_);
  else
    previewpic->setPixmap(preview_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TLayoutForm::resizeEvent(QResizeEvent* e) {
  TPageForm::resizeEvent(e);
  FitPreview();
}

void TLayoutForm::TakeOverLayout() {
  QListWidgetItem* item = layouts->currentItem();
  if (!item) return;
  // Declining leaves the project untouched.
  if (!AskLangMessage(kMsgApplyLayout, TMsgDlgType::Confirmation, lang.Text(kTextOwnerTextsStay))) return;
  TLayoutTakeOver result;
  try {
    // The busy cursor lasts only for the copy, so it is gone before any message appears.
    TBusyCursor busy;
    result = TakeOverLayoutSet(SetFolder(item->text().toStdString()), ProjectDir);
  } catch (const ELayoutError& e) {
    Ui().MessageDlg(std::string(e.what()) + lang.Text(kTextOldLayoutKept), TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return;
  }
  // The layout is in place; the owner's texts it took, and what it lacks or left
  // behind, are said with it.
  const std::string remarks = DescribeCarried(result) + DescribeTakeOver(result);
  // Carried owner texts alone give an information box; anything from DescribeTakeOver makes it a
  // warning.
  const TMsgDlgType type = DescribeTakeOver(result).empty() ? TMsgDlgType::Information : TMsgDlgType::Warning;
  ShowLangMessage(kMsgLayoutApplied, type, TMsgDlgButtons::Ok,
                  remarks.empty() ? std::string() : "\r\n" + remarks.substr(0, remarks.size() - 2));
}
