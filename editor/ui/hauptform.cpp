#include "editor/ui/hauptform.h"

#include "common/globals.h"
#include "common/guard.h"
#include "common/lang.h"
#include "common/scopeexit.h"
#include "common/settings.h"
#include "common/uiport.h"
#include "database/datamodul.h"
#include "editor/ui/errorwording.h"
#include "editor/ui/startform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString L(int id) { return QString::fromStdString(lang.Label(id)); }

bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The "Verwaltung" items and the pages they switch to.
struct TPageItem {
  const char* formName;
  const char* item;
};
constexpr TPageItem kPageItems[] = {
    {"ArtikelForm", "actionArticlePage"}, {"FirmenForm", "actionCompanyPage"}, {"VersandForm", "actionShippingPage"},
    {"RabattForm", "actionDiscountPage"}, {"AGBForm", "actionTermsPage"},      {"OptionenForm", "actionOptionsPage"},
    {"LayoutForm", "actionLayoutPage"},   {"InhaltForm", "actionContentPage"},
};

}  // namespace

THauptForm::THauptForm(TDataModulCalls data, QWidget* parent) : QMainWindow(parent), data_(std::move(data)) {
  // Every save of all tables (the menu, a run, a backup, the end) takes what an open
  // editor of the shown page holds, as it takes what the grids' cell editors hold.
  if (data_.PostAll)
    data_.PostAll = [this, post = std::move(data_.PostAll)] {
      if (page_ && pageShown_) Guarded([this] { page_->CommitEdits(); });
      post();
    };
  setObjectName(QStringLiteral("HauptForm"));
  setWindowTitle(L(kLabelProgramName));
  const QScreen* screen = QGuiApplication::primaryScreen();
  resize(DefaultSize(screen ? screen->availableGeometry().size() : QSize(1280, 800)));
  formsb_ = new QWidget(this);
  formsb_->setObjectName(QStringLiteral("formsb"));
  auto* layout = new QVBoxLayout(formsb_);
  layout->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(formsb_);
  BuildMenu();
  BuildStatusBar();
  InitProjectComponents();
  // The error box says the database layer's errors in German, naming the shown page.
  SetErrorWording([this](const std::exception& e) { return OwnerErrorText(e, page_); });
}

namespace {

THauptForm::TDataModulCalls CallsOn(TDataModul& dm) {
  THauptForm::TDataModulCalls c;
  c.OpenAll = [&dm] { dm.OpenAll(ProjectDir); };
  c.PostAll = [&dm] { dm.PostAll(); };
  c.CloseAll = [&dm] { dm.CloseAll(); };
  c.BackupSwitch = [&dm] { return dm.options.FieldByName("Backup").AsBoolean(); };
  c.SetBackupSwitch = [&dm](bool on) {
    // When the switch cannot be written it goes back, and only it: other edits of the
    // options record stay pending, so that a later save does not store the switch the
    // menu no longer shows.
    const bool wasEditing = dm.options.Editing();
    TField& backup = dm.options.FieldByName("Backup");
    const TValue before = backup.Value();
    dm.options.Edit();
    backup.SetAsBoolean(on);
    try {
      dm.options.Post();
    } catch (...) {
      try {
        if (wasEditing)
          backup.SetValue(before);
        else
          dm.options.Cancel();
      } catch (...) {
      }
      throw;
    }
  };
  c.CheckTables = [&dm](const std::string& dataDir) { dm.CheckTables(dataDir); };
  c.OpenContent = [&dm] {
    if (!dm.content.Active()) dm.content.Open();
    dm.content.First();
  };
  return c;
}

}  // namespace

THauptForm::THauptForm(TDataModul& dataModul, QWidget* parent) : THauptForm(CallsOn(dataModul), parent) {
  dataModul_ = &dataModul;
  dataModul.OnPostAllDone = [this] { AfterPostAll(); };
  dataModul.OnPostFailed = [this](const std::string& reasons) { PostFailed(reasons); };
  dataModul.ErrorText = [this](const std::exception& e) { return OwnerErrorText(e, page_); };
  dataModul.SetFieldUpdate(&OptionsRestructure);
  AutoBackupHandler = [this] { AutoBackup(); };
}

THauptForm::~THauptForm() {
  if (dataModul_) {
    dataModul_->OnPostAllDone = nullptr;
    dataModul_->OnPostFailed = nullptr;
    dataModul_->ErrorText = nullptr;
    dataModul_->SetFieldUpdate(nullptr);
  }
  // A page still shown runs its hide handler now; the tables are closed already,
  // so whatever it would report is of no use any more.
  try {
    HideShownPage();
  } catch (...) {
  }
  SetErrorWording(nullptr);
}

QAction* THauptForm::AddItem(QMenu* menu, const char* name, int label, const QKeySequence& key) {
  auto* a = menu->addAction(L(label));
  a->setObjectName(QString::fromLatin1(name));
  const QString hint = QString::fromStdString(lang.Hint(label));
  if (!hint.isEmpty()) {
    a->setStatusTip(hint);
    a->setToolTip(hint);
  }
  if (!key.isEmpty()) a->setShortcut(key);
  a->setEnabled(false);
  items_[a->objectName()] = a;
  return a;
}

// The one menu table. Beside each item stands the number the menu's form designer
// gave it (JfMenuItem7 ...), for a reader who finds an item by its place in the menu.
void THauptForm::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setToolTip(L(kLabelSelection));
  auto addMenu = [&](int label, int banner) {
    QMenu* m = bar->addMenu(L(label));
    m->setToolTipsVisible(true);
    m->addSection(L(banner));
    return m;
  };
  QMenu* projekt = addMenu(kLabelMenuProject, kLabelMenuProject);
  AddItem(projekt, "actionNewProject", kLabelNewProject, QKeySequence(Qt::CTRL | Qt::Key_N));  // JfMenuItem7
  AddItem(projekt, "actionOpenProject", kLabelOpen, QKeySequence(Qt::CTRL | Qt::Key_O));       // JfMenuItem8
  AddItem(projekt, "actionSave", kLabelSave, QKeySequence(Qt::CTRL | Qt::Key_S));              // JfMenuItem9
  AddItem(projekt, "actionSaveProjectAs", kLabelSaveAs, {});                                   // JfMenuItem10
  projekt->addSeparator();
  AddItem(projekt, "actionQuit", kLabelQuit, {});  // JfMenuItem12

  QMenu* shop = addMenu(kLabelMenuShopPages, kLabelMenuShopPages);
  AddItem(shop, "actionPreview", kLabelPreview, {});        // JfMenuItem13
  AddItem(shop, "actionSaveShopInto", kLabelSaveInto, {});  // JfMenuItem14
  AddItem(shop, "actionUpload", kLabelUpload, {});          // JfMenuItem15
  AddItem(shop, "actionBurn", kLabelBurnToCd, {});          // JfMenuItem16

  QMenu* verwaltung = addMenu(kLabelMenuManagement, kLabelMenuManagement);
  AddItem(verwaltung, "actionArticlePage", kLabelGroupsAndArticles, QKeySequence(Qt::Key_F1));  // JfMenuItem17
  AddItem(verwaltung, "actionCompanyPage", kLabelCompanyAndFtp, QKeySequence(Qt::Key_F2));      // JfMenuItem18
  AddItem(verwaltung, "actionShippingPage", kLabelShipping, QKeySequence(Qt::Key_F3));          // JfMenuItem19
  AddItem(verwaltung, "actionDiscountPage", kLabelDiscounts, QKeySequence(Qt::Key_F4));         // JfMenuItem20
  AddItem(verwaltung, "actionTermsPage", kLabelTerms, QKeySequence(Qt::Key_F5));                // JfMenuItem22
  AddItem(verwaltung, "actionOptionsPage", kLabelOptions, QKeySequence(Qt::Key_F6));            // JfMenuItem23
  AddItem(verwaltung, "actionLayoutPage", kLabelLayout, QKeySequence(Qt::Key_F7));              // JfMenuItem24
  AddItem(verwaltung, "actionContentPage", kLabelContents, QKeySequence(Qt::Key_F8));           // JfMenuItem25

  QMenu* imex = addMenu(kLabelMenuImportExport, kLabelImEx);
  AddItem(imex, "actionImport", kLabelImport, QKeySequence(Qt::CTRL | Qt::Key_F1));  // JfMenuItem26
  AddItem(imex, "actionExport", kLabelExport, QKeySequence(Qt::CTRL | Qt::Key_F2));  // JfMenuItem27

  QMenu* db = addMenu(kLabelMenuDatabases, kLabelMenuDatabases);
  AddItem(db, "actionWriteBackup", kLabelMakeBackup, QKeySequence(Qt::CTRL | Qt::Key_F3));  // JfMenuItem28
  QAction* autoBackup = AddItem(db, "actionAutoBackup", kLabelAutoBackup, {});              // JfMenuItem30
  autoBackup->setCheckable(true);
  autoBackup->setChecked(true);
  AddItem(db, "actionReadBackup", kLabelOpenBackup, QKeySequence(Qt::CTRL | Qt::Key_F4));  // JfMenuItem29
  // Two items carry Shift+Del; one key can reach only one of them: the first.
  AddItem(db, "actionReadDemoBackup", kLabelReadDemoBackup, QKeySequence(Qt::SHIFT | Qt::Key_Delete));  // JfMenuItem40
  AddItem(db, "actionReindexTables", kLabelReindexTables, QKeySequence(Qt::CTRL | Qt::Key_F5));         // JfMenuItem31
  AddItem(db, "actionEmptyGroupsAndArticles", kLabelEmptyGroupsAndArticles, {});                        // JfMenuItem32

  QMenu* hilfe = addMenu(kLabelMenuHelp, kLabelMenuHelp);
  AddItem(hilfe, "actionHelp", kLabelHelpIndex, QKeySequence(Qt::CTRL | Qt::Key_H));  // JfMenuItem33
  AddItem(hilfe, "actionAbout", kLabelAbout, QKeySequence(Qt::CTRL | Qt::Key_A));     // JfMenuItem34

  SetMenuOperation(QStringLiteral("actionSave"), [this] { SaveAll(); });
  SetMenuOperation(QStringLiteral("actionQuit"), [this] { Quit(); });
  SetMenuOperation(QStringLiteral("actionHelp"), [this] { OpenHelp(); });
  SetMenuOperation(QStringLiteral("actionAbout"), [this] { ShowStartPage(); });
  for (const auto& p : kPageItems) {
    const QString form = QString::fromLatin1(p.formName);
    pageItems_[form] = QString::fromLatin1(p.item);
  }
}

void THauptForm::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusBar"));
  clockPanel_ = new QLabel(bar);
  clockPanel_->setObjectName(QStringLiteral("clockPanel"));
  projectPanel_ = new QLabel(bar);
  projectPanel_->setObjectName(QStringLiteral("projectPanel"));
  // At the right end: the left part stays free for the bar's messages (why a command
  // is refused while a run or a disc tool runs).
  bar->addPermanentWidget(clockPanel_);
  bar->addPermanentWidget(projectPanel_);
  auto tick = [this] {
    clockPanel_->setText(QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("dd.MM.yyyy hh:mm:ss")));
  };
  tick();
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, tick);
  timer->start(1000);
}

QAction* THauptForm::MenuItem(const QString& name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

void THauptForm::SetMenuOperation(const QString& name, std::function<void()> operation) {
  QAction* a = MenuItem(name);
  if (!a) throw std::logic_error("No menu item " + name.toStdString());
  a->disconnect(this);
  const bool help = name == QLatin1String("actionHelp");
  connect(a, &QAction::triggered, this, [this, a, help, operation = std::move(operation)] {
    if (runActive_ && !help) {
      if (a->isCheckable()) a->setChecked(!a->isChecked());  // the refused click changes nothing
      RefuseDuringRun();
      return;
    }
    Guarded(operation);
  });
  a->setEnabled(true);
}

void THauptForm::RegisterPage(const QString& formName, TPageFactory create, std::function<void(TPageForm*)> afterShow) {
  auto it = pageItems_.find(formName);
  if (it == pageItems_.end()) throw std::logic_error("No menu item for the page " + formName.toStdString());
  pages_[formName] = {std::move(create), std::move(afterShow)};
  SetMenuOperation(it->second, [this, formName] { PageSwitch(formName); });
}

// ---------------------------------------------------------------- start-up

void THauptForm::FormCreate() {
  // Numbers without digit grouping in every edit and grid.
  QLocale numbers;
  numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
  QLocale::setDefault(numbers);

  ReadSettings();
  // The size and place the window had when it was closed last.
  const QByteArray kept = ReadWindowGeometry("HauptForm");
  if (!kept.isEmpty() && restoreGeometry(kept) && !isMaximized() && !isFullScreen()) {
    // Kept from a larger screen, it would leave the status bar and the pages' right
    // side beyond the edge of this one.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
      const QRect real = frameGeometry(), inner = geometry();
      QMargins margins(inner.left() - real.left(), inner.top() - real.top(), real.right() - inner.right(),
                       real.bottom() - inner.bottom());
      // Before the window is shown its frame is not known yet: room for a usual one.
      if (margins.isNull()) margins = QMargins(10, 30, 10, 10);
      const QRect frame = inner.marginsAdded(margins);
      if (!s->availableGeometry().contains(inner))
        setGeometry(FitToScreen(frame, margins, s->availableGeometry()).marginsRemoved(margins));
    }
  }

  ProgramDir = IncludeTrailingSlash(ProgramFolder.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                                          : ProgramFolder);
  OpenProject(ProgramDir + "projekt.vk2");
  PlacePage(new TStartForm);
}

void THauptForm::SetProjectPanel(const std::string& text) { projectPanel_->setText(QString::fromStdString(text)); }

QString THauptForm::ProjectPanelText() const { return projectPanel_->text(); }

QSize THauptForm::DefaultSize(const QSize& available) {
  // Room for the frame and a panel of the desktop around the window.
  return QSize(1260, 770).boundedTo(available - QSize(20, 40)).expandedTo(QSize(640, 480));
}

QRect THauptForm::FitToScreen(const QRect& frame, const QMargins& frameMargins, const QRect& available) {
  QRect r = frame;
  const QSize least = QSize(frameMargins.left() + frameMargins.right(), frameMargins.top() + frameMargins.bottom());
  r.setSize(r.size().boundedTo(available.size()).expandedTo(least));
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r;
}

void THauptForm::BringToFront() {
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

// ---------------------------------------------------------------- pages

void THauptForm::HideShownPage() {
  if (!page_ || !pageShown_) return;
  pageShown_ = false;
  page_->hide();
  page_->FormHide();
}

void THauptForm::FreeShownPage() {
  if (!page_) return;
  if (runActive_) throw std::logic_error("The shown page cannot be freed while the generation is running.");
  TPageForm* old = page_;
  Guarded([this] { HideShownPage(); });
  page_ = nullptr;
  delete old;
}

void THauptForm::PlacePage(TPageForm* page) {
  page->setParent(formsb_);
  formsb_->layout()->addWidget(page);
  page_ = page;
  page->show();
  pageShown_ = true;
  page->FormShow();
}

void THauptForm::ShowPage(TPageForm* page) {
  FreeShownPage();
  PlacePage(page);
}

void THauptForm::PageSwitch(const QString& formName) {
  if (!page_ || page_->FormName() == formName) return;
  auto it = pages_.find(formName);
  if (it == pages_.end()) return;
  FreeShownPage();
  TPageForm* page = it->second.create();
  PlacePage(page);
  if (it->second.afterShow) it->second.afterShow(page);
}

void THauptForm::ShowStartPage() {
  RunAfterRun([this] { ShowPage(new TStartForm); });
}

// ---------------------------------------------------------------- run guard

void THauptForm::BeginRun(std::string refusal) {
  if (runActive_) throw std::logic_error("A generation run is active already.");
  runActive_ = true;
  refusal_ = refusal.empty() ? lang.Text(kTextRunActiveWait) : std::move(refusal);
}

void THauptForm::RefuseDuringRun() {
  // Not a message box: a modal box would stop the run's own work until it is closed.
  statusBar()->showMessage(QString::fromStdString(refusal_));
  Ui().Beep();
}

void THauptForm::EndRun() {
  runActive_ = false;
  statusBar()->clearMessage();
  auto pending = std::move(afterRun_);
  afterRun_.clear();
  // Carried out once the run has returned to the event loop.
  for (auto& f : pending) QTimer::singleShot(0, this, [f] { Guarded(f); });
}

void THauptForm::RunAfterRun(std::function<void()> f) {
  if (runActive_)
    afterRun_.push_back(std::move(f));
  else
    f();
}

// ---------------------------------------------------------------- hidden buttons

void THauptForm::UploadSourceFolder() {
  if (UploadHandler) UploadHandler();
}

void THauptForm::ShowBurnPage() {
  if (BurnPageHandler) RunAfterRun(BurnPageHandler);
}

void THauptForm::AfterPostAll() {
  if (!page_ || page_->FormName() == QLatin1String("ArtikelForm")) return;
  if (RenumberGroupsHandler) RenumberGroupsHandler();
  if (page_ && page_->FormName() == QLatin1String("FirmenForm")) {
    auto* pp = page_->findChild<QLineEdit*>(QStringLiteral("pp"));
    ProxyPort = pp ? pp->text().toStdString() : std::string();
  }
}

// ---------------------------------------------------------------- menu handlers

void THauptForm::PostFailed(const std::string& reasons) {
  if (closing_) {
    closeFailures_ += (closeFailures_.empty() ? "" : "\r\n") + reasons;
    return;
  }
  Ui().MessageDlg(std::string(lang.Text(kTextEditsNotSaved)) + "\r\n" + reasons, TMsgDlgType::Error,
                  TMsgDlgButtons::Ok);
}

void THauptForm::SaveAll() {
  if (data_.PostAll) data_.PostAll();
}

void THauptForm::Quit() {
  if (data_.PostAll) data_.PostAll();
  close();
}

void THauptForm::OpenHelp() {
  const QString help = QString::fromStdString(ProgramDir + "help/vkshop2.html");
  if (QFileInfo(help).isFile()) OpenForUser(help.toStdString());
}

// ---------------------------------------------------------------- shutdown

bool THauptForm::FormCloseQuery() {
  if (runActive_) {
    RefuseDuringRun();
    return false;
  }
  if (!AskLangMessage(kMsgReallyQuit)) return false;
  closing_ = true;
  closeFailures_.clear();
  ScopeExit endClosing{[this] { closing_ = false; }};
  if (!IsBlank(ProjectDir)) {
    // The steps below close the tables, and an edit that cannot be written goes with
    // them: the user hears of it first and may stay.
    if (data_.PostAll) data_.PostAll();
    if (!closeFailures_.empty() &&
        Ui().MessageDlg(std::string(lang.Text(kTextEditsNotSaved)) + "\r\n" + closeFailures_ + "\r\n\r\n" +
                            lang.Text(kTextQuitAnyway),
                        TMsgDlgType::Warning, TMsgDlgButtons::YesNoSafeNo) != TModalResult::Yes)
      return false;
    bool articleHidden = false;
    if (page_ && page_->FormName() == QLatin1String("ArtikelForm")) {
      Guarded([this] { HideShownPage(); });
      articleHidden = true;
    }
    try {
      RunAutoBackup();
    } catch (const std::exception& e) {
      // The owner decides: stay (and mend the backup folder) or quit without a backup.
      if (Ui().MessageDlg(std::string(e.what()) + "\r\n\r\n" + lang.Text(kTextQuitWithoutBackup), TMsgDlgType::Warning,
                          TMsgDlgButtons::YesNoSafeNo) != TModalResult::Yes) {
        // The article page was hidden and its tables closed: put the start page in its
        // place, so that "Gruppen und Artikel" opens it afresh.
        if (articleHidden) Guarded([this] { ShowStartPage(); });
        return false;
      }
    }
  }
  try {
    if (data_.PostAll) data_.PostAll();
  } catch (...) {
  }
  try {
    if (data_.CloseAll) data_.CloseAll();
  } catch (...) {
  }
  WriteSettings();
  WriteWindowGeometry("HauptForm", saveGeometry());
  ++settingsWrites_;
  return true;
}

void THauptForm::closeEvent(QCloseEvent* event) {
  bool allow = false;
  Guarded([&] { allow = FormCloseQuery(); });
  if (!allow) {
    event->ignore();
    return;
  }
  event->accept();
  // The program ends with its main window: windows of its own still open (the log of
  // a failed upload) close with it instead of keeping the program running.
  std::vector<QPointer<QWidget>> others;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible()) others.emplace_back(w);
  for (auto& w : others)
    if (w) w->close();
}
