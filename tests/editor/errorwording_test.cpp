// The database layer's errors as the owner reads them: German, naming the page that
// edits the table and the field's caption there; never a table's internal name,
// SQLite's own words or a hidden folder. Real table files throughout.
#include "editor/ui/errorwording.h"

#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/lang.h"
#include "database/datamodul.h"
#include "database/shoptables.h"
#include "dbcontrols/ui/dbgrid.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/inhaltform.h"
#include "editor/ui/versandform.h"
#include "tests/editor/editortest.h"

#include <QAction>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks by trying rather than by permission bits, so a run as root, which ignores those bits, is
// judged right. A folder counts as writable only if a new file can be made in it; the probe is
// removed again.
bool Writable(const std::string& path) {
  if (fs::is_directory(path)) {
    const std::string probe = path + "/.probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Reads the file's inode flags, then sets or clears only the immutable bit. If any step fails the
// flags stay as they were, and nothing reports it.
void SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
}

// Takes the right to write a file or folder away, also from root (immutable flag);
// false when this file system does not allow that.
bool MakeUnwritable(const std::string& path) {
  // Permission bits come first. If they already stop writing, as they do for a normal user, the
  // immutable flag is never touched.
  fs::permissions(path, fs::is_directory(path) ? fs::perms(0555) : fs::perms(0444));
  if (!Writable(path)) return true;
  SetImmutable(path, true);
  // The immutable flag usually needs extra privileges, so it may not take. The result says whether
  // writing is really stopped.
  return !Writable(path);
}

void MakeWritable(const std::string& path) {
  // The immutable flag is cleared first, because an immutable file's permissions cannot be
  // changed. The error_code form keeps TearDown from throwing.
  SetImmutable(path, false);
  std::error_code ec;
  fs::permissions(path, fs::is_directory(path) ? fs::perms(0755) : fs::perms(0644), ec);
}

class ErrorWordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(tmp.isValid());
    // Settings go to the temporary folder, so no test reads or writes the user's own
    // configuration.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/config");
    program = tmp.path().toStdString() + "/";
    data = program + "projekt/data/";
    fs::create_directories(data);
    CreateShopTableFiles(data);
    // The options table gets one record before the form starts.
    auto options = Open("options");
    options->Append();
    options->FieldByName("Company").SetAsString("Alte Firma");
    options->Post();
    // Clears the global project folder, so nothing from an earlier test leads the form to a
    // folder.
    ProjectDir.clear();
  }
  void TearDown() override {
    // The form and its cursors are closed before write rights come back; afterwards QTemporaryDir
    // can delete every path that was locked.
    f.reset();
    for (const std::string& p : unwritable) MakeWritable(p);
  }

  std::unique_ptr<TTable> Open(const std::string& name, bool exclusive = false) {
    auto t = std::make_unique<TTable>();
    t->SetDatabaseName(data);
    t->SetTableName(name);
    t->SetExclusive(exclusive);
    t->Open();
    return t;
  }
  // Appends one record with this Id and one more field through a cursor of its own, which is
  // closed when it returns.
  void Add(const std::string& name, std::int64_t id, const char* field, const TValue& value) {
    auto t = Open(name);
    t->Append();
    t->FieldByName("Id").SetAsInteger(id);
    t->FieldByName(field).SetValue(value);
    t->Post();
  }
  bool Unwritable(const std::string& path) {
    // The path is noted before the attempt, so TearDown restores it even when MakeUnwritable stops
    // halfway.
    unwritable.push_back(path);
    return MakeUnwritable(path);
  }

  void Start() {
    f = std::make_unique<THauptForm>(dm);
    f->ProgramFolder = program;
    RegisterInhaltPage(*f, dm);
    f->RegisterPage(QStringLiteral("VersandForm"), [this] { return new TVersandForm(dm); });
    RunFormCreate(*f);
    // Starting must show no message box. Otherwise the first box's text is printed with the
    // failure.
    ASSERT_TRUE(ui.calls.empty()) << ui.calls[0].text;
  }

  QTemporaryDir tmp;
  std::string program, data;
  std::vector<std::string> unwritable;
  TFakeUiPort ui;
  TDataModul dm;
  std::unique_ptr<THauptForm> f;
};

// Every kind of failure the layer knows, made on real files, as the owner reads it
// without a page that shows the table: the page that edits it is named.
TEST_F(ErrorWordingTest, EachKindOfFailureIsSaidInGermanWithThePageThatEditsTheTable) {
  struct Case {
    const char* name;
    // fail raises the error. It returns false only when this file system cannot produce the
    // failure.
    std::function<bool()> fail;  // raises the error; false: not possible here
    std::string said;
  };
  // Keeps the exclusive cursor of one case open until after its error has been read.
  std::unique_ptr<TTable> held;
  const std::string keyViolation =
      "Der Wert 3 ist schon vergeben; jeder Wert darf hier nur einmal vorkommen. Der Datensatz wurde nicht "
      "gespeichert.";
  // Only the start of the read-only text: each case appends its own file name and the rest.
  const std::string readOnly = "Die Änderungen können nicht gespeichert werden, denn die Datei \"" + data;
  const Case cases[] = {
      {"an id given twice",
       [&] {
         Add("content", 3, "Name", TValue{std::string("Erster")});
         // The second record with Id 3 breaks the primary index. The message names the content
         // page and the field Id.
         Add("content", 3, "Name", TValue{std::string("Zweiter")});
         return true;
       },
       "Seite \"Inhalte\", Feld \"Id\": " + keyViolation},
      {"a missing table file",
       [&] {
         fs::remove(data + "shipping.db");
         Open("shipping");
         return true;
       },
       "Seite \"Versanddaten\": Die Tabellendatei \"" + data + "shipping.db\" fehlt."},
      {"a file that is no table",
       [&] {
         // The table file is replaced by plain text.
         std::ofstream(data + "discountamount.db", std::ios::binary | std::ios::trunc) << "Rabatte als Text";
         Open("discountamount");
         return true;
       },
       "Seite \"Rabatte\": Die Tabellendatei \"" + data +
           "discountamount.db\" ist beschädigt oder keine Tabelle dieses Programms."},
      {"a table of another layout",
       [&] {
         fs::remove(data + "hidden.db");
         sqlite3* db = nullptr;
         sqlite3_open(std::string(data + "hidden.db").c_str(), &db);
         // A valid SQLite file whose table has another column. The fields the module declares, Id
         // among them, are not in it, so the message names field Id.
         EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE hidden (Anders INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(db);
         TDataModul module;  // its components declare their fields
         module.OpenAll(program + "projekt/");
         module.hidden.Open();
         return true;
       },
       "Seite \"Optionen\", Feld \"Id\": Die Tabellendatei \"" + data +
           "hidden.db\" ist beschädigt oder keine Tabelle dieses Programms."},
      {"a record another program deleted",
       [&] {
         Add("attributs", 7, "Text", TValue{std::string("rot")});
         auto t = Open("attributs");
         t->Edit();
         t->FieldByName("Text").SetAsString("blau");
         LetTheEventLoopWait();  // as while the owner types: no read holds the file
         // Another program removes every row while record 7 is being edited, so the following Post
         // finds no record to write.
         EXPECT_EQ(WriteFromOutside(data + "attributs.db", "DELETE FROM attributs"), SQLITE_OK);
         t->Post();
         return true;
       },
       "Seite \"Optionen\": Der Datensatz wurde inzwischen von einem anderen Programm gelöscht."},
      {"a stored text that is no number",
       [&] {
         // Text is stored where the layout has a number. Reading the field as a float raises the
         // error.
         EXPECT_EQ(WriteFromOutside(data + "dispatchweight.db",
                                    "INSERT INTO dispatchweight (Id, Fromweight) VALUES (1, 'viel')"),
                   SQLITE_OK);
         Open("dispatchweight")->FieldByName("Fromweight").AsFloat();
         return true;
       },
       "Seite \"Versanddaten\", Feld \"Fromweight\": Der Wert \"viel\" passt nicht in dieses Feld."},
      {"a table held by another cursor",
       [&] {
         // An exclusive cursor holds items.db, so a second open of the same file fails.
         held = Open("items", true);
         Open("items");
         return true;
       },
       "Seite \"Gruppen und Artikel\": Die Tabellendatei \"" + data +
           "items.db\" wird gerade von einem anderen Programm benutzt. Bitte schließen Sie dieses Programm und "
           "versuchen Sie es noch einmal."},
      {"a table file that cannot be written",
       [&] {
         if (!Unwritable(data + "ftp.db")) return false;
         auto t = Open("ftp");
         t->Edit();
         t->FieldByName("Host").SetAsString("ftp.example.com");
         t->Post();
         return true;
       },
       "Seite \"Firmendaten und FTP\": " + readOnly + "ftp.db\" oder ihr Ordner ist schreibgeschützt."},
      {"a data folder that takes no new files",
       [&] {
         // The cursor is opened while the folder still takes writes; only the append meets the
         // read-only folder.
         auto t = Open("discountprice");
         if (!Unwritable(data)) return false;
         t->Append();
         t->FieldByName("Id").SetAsInteger(1);
         t->Post();
         return true;
       },
       "Seite \"Rabatte\": " + readOnly + "discountprice.db\" oder ihr Ordner ist schreibgeschützt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that throws nothing fails with this text, not an empty string.
    std::string said = "nothing raised";
    try {
      if (!c.fail()) {
        std::cerr << "skipped: " << c.name << " (the file system does not allow it)\n";
        continue;
      }
    } catch (const std::exception& e) {
      // The exception reaches OwnerErrorText as the owner would see it.
      said = OwnerErrorText(e);
    }
    EXPECT_EQ(said, c.said);
    // Releases the exclusive cursor, so later cases can open items.db again.
    held.reset();
  }
}

// The layer's other errors (faults of the program) keep their words behind a German
// lead; errors of other kinds pass as they are.
TEST_F(ErrorWordingTest, AnErrorWithoutAKindKeepsItsWordsBehindAGermanLead) {
  // An error of the layer without a known kind keeps its English words in brackets behind the
  // German lead.
  EXPECT_EQ(OwnerErrorText(EDatabaseError("Dataset not in edit or insert mode (table 'items')")),
            "Die Datenbank meldet einen Fehler (Dataset not in edit or insert mode (table 'items')).");
  // Errors of other types pass unchanged.
  EXPECT_EQ(OwnerErrorText(std::runtime_error("Die Datei x fehlt.")), "Die Datei x fehlt.");
}

// The data module's refusals are said in the page's own words: they were put behind the
// lead for faults of the program ("Die Datenbank meldet einen Fehler (Bitte legen Sie
// zuerst einen Artikel an.).").
TEST_F(ErrorWordingTest, TheDataModulesRefusalsAreSaidAsTheyAre) {
  dm.OpenAll(program + "projekt/");
  for (TTable* t : {&dm.items, &dm.images, &dm.variants, &dm.variantslist}) t->Open();
  const struct {
    const char* what;
    std::function<void()> make;
    const char* said;
  } cases[] = {
      {"a picture under a new article nobody typed into",
       [this] {
         // Inserting a picture while the new article is still unposted and empty is refused by the
         // data module.
         dm.items.Insert();
         dm.images.Insert();
       },
       "Bitte legen Sie zuerst einen Artikel an."},
      {"a value under a new variant nobody typed into",
       [this] {
         dm.variants.Insert();
         dm.variantslist.Insert();
       },
       "Bitte legen Sie zuerst eine Variante an."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said;
    try {
      c.make();
    } catch (const std::exception& e) {
      said = OwnerErrorText(e);
    }
    // The refusal text must come back word for word, with no lead in front of it.
    EXPECT_EQ(said, c.said);
    // Cancels any insert left open so the next case starts from browsing, the child tables before
    // their parents.
    for (TTable* t : {&dm.images, &dm.variantslist, &dm.items, &dm.variants})
      if (t->State() != TDataSetState::dsBrowse) t->Cancel();
  }
  dm.CloseAll();
}

// An id typed twice on the content page: leaving the page, and "Speichern" before, name
// the page and the column the owner typed into.
TEST_F(ErrorWordingTest, AnIdTypedTwiceOnTheContentPageNamesThePageAndTheColumn) {
  Add("content", 1, "Name", TValue{std::string("Willkommen")});
  Add("content", 2, "Name", TValue{std::string("Versand")});
  Start();
  f->PageSwitch("InhaltForm");
  auto* page = static_cast<TInhaltForm*>(f->ShownPage());
  ASSERT_EQ(page->FormName(), "InhaltForm");
  // Moves the cursor to the second content record, the one that row 1 of the grid shows.
  dm.content.Last();
  auto* model = page->ContentGrid->model();
  // Typing 1 into the id column of row 1 gives the same id to both records.
  ASSERT_TRUE(model->setData(model->index(1, 0), QStringLiteral("1"), Qt::EditRole));
  const std::string said =
      "Seite \"Inhalte\", Feld \"ID\": Der Wert 1 ist schon vergeben; jeder Wert darf hier nur einmal vorkommen. Der "
      "Datensatz wurde nicht gespeichert.";

  f->MenuItem("actionSave")->trigger();
  auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The save lead comes first, then CR LF, then the error. The field is named "ID", the grid's
  // caption, where the first test says "Id".
  EXPECT_EQ(errors[0].text, "Die Änderungen konnten nicht gespeichert werden.\r\n" + said);
  ui.calls.clear();

  // Leaving the page reports the same failure once more, this time without the save lead.
  f->PageSwitch("VersandForm");
  errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, said);
}

// A table folder that takes no writes: leaving the shipping page says so in German.
TEST_F(ErrorWordingTest, AReadOnlyDataFolderIsSaidOnLeavingTheShippingPage) {
  Start();
  f->PageSwitch("VersandForm");
  auto* page = static_cast<TVersandForm*>(f->ShownPage());
  // Write rights are taken from the folder only after the page is shown, so opening the page is
  // not affected.
  if (!Unwritable(data)) GTEST_SKIP() << "the file system does not allow a folder without writes";
  page->AddPaymentOption();
  auto* model = page->ShippingGrid->model();
  ASSERT_TRUE(model->setData(model->index(0, 0), QStringLiteral("Vorkasse"), Qt::EditRole));
  // Leaving the page makes the pending payment option post into shipping.db, which fails on the
  // read-only folder.
  f->PageSwitch("InhaltForm");
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text,
            "Seite \"Versanddaten\": Die Änderungen können nicht gespeichert werden, denn die Datei \"" + data +
                "shipping.db\" oder ihr Ordner ist schreibgeschützt.");
}

}  // namespace
