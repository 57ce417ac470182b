#include "editor/ui/inhaltform.h"

#include "common/asciicase.h"
#include "common/globals.h"
#include "common/guard.h"
#include "common/uiport.h"
#include "database/datamodul.h"
#include "database/shoptables.h"
#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbgrid.h"
#include "dbcontrols/ui/dbnavigator.h"
#include "editor/ui/errorwording.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/pagekit.h"
#include "common/lang.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A question the older program did not ask: one click wrote over every text of the
// shop's own, with no way back.

TFileDialogOptions ContentDialog(const std::string& title) {
  return {title, "", "content.db", lang.Text(kTextContentFileType), "db"};
}

void ShowError(const std::string& detail) {
  ShowLangMessage(kMsgErrorOccurred, TMsgDlgType::Error, TMsgDlgButtons::Ok, "\r\n" + detail);
}

// The fields of a file are those of content: the same names (case aside), each of the
// same kind and, for texts, the same size. (The order inside a file is the storage's.)
bool HasContentFields(const std::vector<TFieldDef>& fields) {
  const std::vector<TFieldDef>& want = ShopTableDef("content.db").fields;
  if (fields.size() != want.size()) return false;
  for (const TFieldDef& w : want) {
    const auto found =
        std::find_if(fields.begin(), fields.end(), [&](const TFieldDef& f) { return AsciiIEquals(f.name, w.name); });
    if (found == fields.end() || found->kind != w.kind) return false;
    if (IsSizedKind(w.kind) && found->size != w.size) return false;
  }
  return true;
}

// A file of the project's data folder, whatever the spelling: the same folder once
// links and ".." are resolved, or the same file under another name (a hard link).
// A copy onto or from such a file would destroy a table of the project.
bool IsProjectTableFile(const std::string& path) {
  std::error_code ec;
  const fs::path data = fs::weakly_canonical(fs::path(ProjectDataDir()).parent_path(), ec);
  if (ec) return false;
  const fs::path file = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (!ec && file.parent_path() == data) return true;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  bool same = false;
  if (DIR* d = ::opendir(data.c_str())) {
    while (dirent* e = ::readdir(d)) {
      struct stat st {};
      if (::stat((data / e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino)
        same = true;
    }
    ::closedir(d);
  }
  return same;
}

// "" when every row of t has an id of its own; otherwise what is wrong, for the message.
std::string FirstBadId(TTable& t) {
  std::set<std::int64_t> seen;
  for (t.First(); !t.Eof(); t.Next()) {
    const TField& id = t.FieldByName("Id");
    if (id.IsNull()) return lang.Text(kTextTextWithoutId);
    if (!seen.insert(id.AsInteger()).second) return lang.Text(kTextTextsOfOneId, {std::to_string(id.AsInteger())});
  }
  t.First();
  return {};
}

std::string RefusalText(const std::string& file) { return lang.Text(kTextProjectTableRefused, {file}); }

}  // namespace

void RegisterInhaltPage(THauptForm& form, TDataModul& dm) {
  form.RegisterPage(QStringLiteral("InhaltForm"), [&dm] { return new TInhaltForm(dm); });
}

TInhaltForm::TInhaltForm(TDataModul& dm, QWidget* parent) : TPageForm(QStringLiteral("InhaltForm"), parent), dm_(dm) {
  if (!dm.content.Active()) dm.content.Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelTextContents, this));
  auto* split = new QSplitter(Qt::Horizontal, this);
  lay->addWidget(split, 1);

  auto* group = new QGroupBox(LangLabel(kLabelContentIdAndName), split);
  auto* gl = new QVBoxLayout(group);
  ContentGrid = new TDBGrid(group);
  ContentGrid->setObjectName(QStringLiteral("ContentGrid"));
  ContentGrid->SetColumns({{"Id", LangLabel(kLabelId), false, false, -1, 50},
                           {"Name", LangLabel(kLabelDesignation), false, false, -1, 260}});
  ContentGrid->SetDataSet(&dm.content);
  ContentGrid->horizontalHeader()->setStretchLastSection(true);
  gl->addWidget(ContentGrid, 1);
  QWidget* navBox = nullptr;
  ContentNavigator = NavigatorBox(QString(), dm.content, group, &navBox);
  AskBeforeDeletes(Asking([&dm] { return DeleteQuestion(dm.content, kTextDeleteRecordNamed, "Name"); }),
                   {ContentNavigator}, {ContentGrid});
  gl->addWidget(navBox);
  auto* buttons = new QHBoxLayout;
  gl->addLayout(buttons);
  auto button = [&](const char* name, int label, void (TInhaltForm::*handler)()) {
    auto* b = new QPushButton(LangLabel(label), group);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    buttons->addWidget(b);
    return b;
  };
  importButton = button("importButton", 227, &TInhaltForm::ImportContent);
  exportButton = button("exportButton", 228, &TInhaltForm::ExportContent);
  standardButton = button("standardButton", 325, &TInhaltForm::RestoreStandardContent);

  TextMemo = new TDBMemo(split);
  TextMemo->setObjectName(QStringLiteral("TextMemo"));
  TextMemo->SetDataSet(&dm.content);
  TextMemo->SetDataField("Text");
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
}

TInhaltForm::~TInhaltForm() {
  // The controls let go of content before the page's members go.
  ContentGrid->SetDataSet(nullptr);
  ContentNavigator->SetDataSet(nullptr);
  TextMemo->SetDataSet(nullptr);
}

void TInhaltForm::FormHide() {
  // A failing post leaves content open; the error goes to the main window's error box.
  PostIfEditing(dm_.content);
  dm_.content.Close();
}

void TInhaltForm::ExportContent() {
  std::string file;
  if (!Ui().SaveFileDialog(ContentDialog(lang.Label(kLabelSave)), file)) return;
  if (IsProjectTableFile(file)) {
    ShowError(RefusalText(file));
    return;
  }
  try {
    // Written to a temporary file beside the target and renamed over it when complete.
    dm_.content.BatchCopyTo(file);
  } catch (const std::exception& e) {
    ShowError(OwnerErrorText(e, this));
    return;
  }
  ShowLangMessage(kMsgDatabaseSaved, TMsgDlgType::Information);
}

void TInhaltForm::ImportContent() {
  std::string file;
  if (!Ui().OpenFileDialog(ContentDialog(lang.Label(kLabelOpen)), file)) return;
  ReplaceContent(file);
}

void TInhaltForm::RestoreStandardContent() {
  if (Ui().MessageDlg(lang.Text(kTextReplaceByStandard), TMsgDlgType::Confirmation, TMsgDlgButtons::YesNoSafeNo) !=
      TModalResult::Yes)
    return;
  ReplaceContent(ProgramDir + "stdb/content.db");
}

void TInhaltForm::ReplaceContent(const std::string& file) {
  // Everything that can be checked is checked while content is still untouched.
  if (IsProjectTableFile(file)) {
    ShowError(RefusalText(file));
    return;
  }
  ctable.Close();
  ctable.ClearFields();
  const fs::path chosen(file);
  ctable.SetDatabaseName(IncludeTrailingSlash(chosen.parent_path().string()));
  ctable.SetTableName(chosen.filename().string());
  ctable.SetReadOnly(true);
  try {
    ctable.Open();
  } catch (const std::exception& e) {
    ShowError(OwnerErrorText(e, this));
    return;
  }
  if (!HasContentFields(ctable.FileFieldDefs())) {
    ctable.Close();
    ShowError(lang.Text(kTextFileNoContents, {file}));
    return;
  }
  // Templates insert a text by its id: a file (not made by this program) with a text
  // without id or two texts of one id would leave the shop's texts ambiguous.
  std::string badId = FirstBadId(ctable);
  if (!badId.empty()) {
    ctable.Close();
    ShowError(lang.Text(kTextFileBadIds, {file, badId}));
    return;
  }

  // The copy goes to a temporary file that replaces the table file only when complete;
  // the project's file keeps its own permissions.
  const std::string target = dm_.content.FilePath();
  struct stat before {};
  const bool hadMode = ::stat(target.c_str(), &before) == 0;
  dm_.content.Close();  // a pending edit is discarded: the rows are replaced
  std::string error;
  try {
    // The project's content table keeps its own indexes (the unique id among them).
    ctable.BatchCopyTo(target, &ShopTableDef("content").indexes);
    if (hadMode) ::chmod(target.c_str(), before.st_mode & 0777);
  } catch (const std::exception& e) {
    error = OwnerErrorText(e, this);
  }
  ctable.Close();
  dm_.content.DisableControls();
  try {
    dm_.content.Open();
  } catch (...) {
    dm_.content.EnableControls();
    throw;
  }
  dm_.content.EnableControls();
  dm_.content.Refresh();
  dm_.content.First();
  if (error.empty())
    ShowLangMessage(kMsgDatabaseRead, TMsgDlgType::Information);
  else
    ShowError(error);
}
