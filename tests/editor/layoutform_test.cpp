// The layout page on real folders: the program folder's layout sets and a project.
#include "editor/ui/layoutform.h"

#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/lang.h"
#include "editor/ui/hauptform.h"
#include "generator/layoutsets.h"
#include "tests/editor/editortest.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The parent folders are created first, so a test can name a nested path such as a set's
// "images/buttons/ok.gif" in one call. The stream is binary, so "\r\n" and "\n" reach the file
// exactly as given, which the line-end cases of the legal-text test rely on.
void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the whole file byte for byte. A missing or unreadable file gives an empty string,
// because the failed stream yields no characters.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 1x1 GIF whose one pixel is red (Qt reads GIF but does not write it).
const std::string kRedGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

// Fills an 8x8 picture with one colour and writes it in the given Qt format. If Qt cannot write
// it, the assertion reports the path and ends this helper.
void WritePicture(const std::string& path, Qt::GlobalColor color, const char* format) {
  fs::create_directories(fs::path(path).parent_path());
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(color);
  ASSERT_TRUE(img.save(QString::fromStdString(path), format)) << path;
}

// Which of red, green and blue the page's preview shows ("" when none).
std::string PreviewColour(const TLayoutForm& page) {
  // No picture gives "". That is how the cases without a preview are compared.
  if (page.Preview().isNull()) return "";
  // One pixel is enough because every picture is filled with a single colour. The wide thresholds
  // below absorb the small shifts JPEG compression makes, so a blue JPEG read back as roughly
  // (0,0,254) still counts as "blue".
  const QColor c = page.Preview().toImage().pixelColor(0, 0);
  if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return "red";
  if (c.green() > 200 && c.red() < 60 && c.blue() < 60) return "green";
  if (c.blue() > 200 && c.red() < 60 && c.green() < 60) return "blue";
  // Any colour outside the three bands, such as grey or a mix, gives "other". A wrong picture
  // therefore fails the comparison instead of matching "".
  return "other";
}

// Stops every change of the folder's entries, also for root (immutable flag); false
// when this file system does not allow that. immutableOnly: only the flag will do (it
// also keeps the folder itself from being renamed).
bool MakeUnwritable(const std::string& folder, bool immutableOnly = false) {
  // Creating this probe folder is how the helper tests whether the folder still accepts new
  // entries.
  const std::string probe = folder + "/probe";
  // The mode bits are tried first. Without root rights, mode 0555 already refuses the probe, so no
  // flag is needed. For root, mkdir still succeeds and the code falls through to the immutable
  // flag.
  if (!immutableOnly) {
    ::chmod(folder.c_str(), 0555);
    // Here the probe could not be created, so the mode alone makes the folder unwritable.
    if (::mkdir(probe.c_str(), 0700) != 0) return true;
  }
  ::rmdir(probe.c_str());
  // The flags are read and set through an ioctl on an open descriptor of the folder itself.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first and only the immutable bit is added, so the folder's other
  // attributes are kept. Both the read and the write must succeed.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  // A probe that can still be created after the flag is set means the flag had no effect here. The
  // probe is removed and the helper reports false, so the caller skips the case.
  if (ok && ::mkdir(probe.c_str(), 0700) == 0) {
    ::rmdir(probe.c_str());
    ok = false;
  }
  return ok;
}

// The immutable flag is cleared before the mode is changed, because Linux refuses a chmod on an
// immutable inode. A folder that never got the flag keeps its flags and only gets mode 0755.
void MakeWritable(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  ::chmod(folder.c_str(), 0755);
}

// Each test gets its own program and project folders under a temporary root and drives a real
// TLayoutForm. Dialogs go to the fake UI port, which records each call and answers from a queue.
class LayoutFormTest : public ::testing::Test {
 protected:
  // The root name holds the process id and the test name, so parallel runs and other tests never
  // share folders. remove_all clears whatever an earlier aborted run left there.
  void SetUp() override {
    EnsureApp();
    root = (fs::temp_directory_path() / ("vklayout_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string() +
           "/";
    fs::remove_all(root);
    // ProgramDir and ProjectDir are shared settings read by the page. The fixture points them at
    // its own folders. savedProgramDir keeps the program folder for a test that points it
    // elsewhere.
    ProgramDir = root + "program/";
    ProjectDir = root + "project/";
    fs::create_directories(ProgramDir + "templates");
    fs::create_directories(ProjectDir);
    savedProgramDir = ProgramDir;
  }
  // The page is destroyed before its folders. Both project folders lose any immutable flag a test
  // left on them, since remove_all cannot delete inside an immutable folder. ProjectDir is cleared
  // so no later test sees a stale project.
  void TearDown() override {
    page.reset();
    MakeWritable(root + "project/template");
    MakeWritable(root + "project");
    fs::remove_all(root);
    ProjectDir.clear();
  }

  // Every entry below folder: "name/" for folders, "name=content" for files.
  static std::set<std::string> Tree(const std::string& folder) {
    // A set makes comparisons independent of the order the directory iterator returns entries in.
    // Each file's content is part of its entry, so a copied file from the wrong set shows up as a
    // difference.
    std::set<std::string> out;
    // A missing folder gives an empty set instead of an iterator error.
    if (!fs::exists(folder)) return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), folder).string();
      if (it->is_directory())
        out.insert(rel + "/");
      else
        out.insert(rel + "=" + ReadFile(it->path().string()));
    }
    return out;
  }
  // The project folder's own entries (to see that no temporary folder is left behind).
  std::set<std::string> ProjectEntries() {
    // Only the top-level names are listed. A leftover temporary folder beside "template" therefore
    // shows up as an extra name.
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(root + "project")) out.insert(e.path().filename().string());
    return out;
  }

  // Every file's content names the set it came from, so a copy shows where each file came from.
  // The nested "pages" and "images/buttons" folders and the empty folder check that the copy goes
  // to every depth and keeps empty folders.
  void MakeSet(const std::string& name) {
    const std::string s = ProgramDir + "templates/" + name + "/";
    WriteFile(s + "index.htm", "index " + name);
    WriteFile(s + "pages/ru.php", "ru " + name);
    WriteFile(s + "images/buttons/ok.gif", "ok " + name);
    fs::create_directories(s + "empty");
  }
  // "only-old.htm" and "oldsub" exist in no set. If either survives a take-over, the old layout
  // was merged with the new one instead of replaced.
  void MakeOldLayout() {
    WriteFile(ProjectDir + "template/index.htm", "old index");
    WriteFile(ProjectDir + "template/only-old.htm", "old");
    WriteFile(ProjectDir + "template/oldsub/x.txt", "x");
  }

  // A fresh form for each call. Clicking startbut fills the list; the missing-folder test clicks
  // it again to reload after deleting the folder.
  void OpenPage() {
    page = std::make_unique<TLayoutForm>();
    page->resize(800, 600);
    page->show();
    page->startbut->click();
  }
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (int i = 0; i < page->layouts->count(); ++i) out.push_back(page->layouts->item(i)->text().toStdString());
    return out;
  }
  void Select(const std::string& name) {
    // An exact match, and exactly one hit, so a name cannot select a similarly named set by
    // accident.
    const auto found = page->layouts->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    page->layouts->setCurrentItem(found[0]);
  }
  std::vector<TUiCall> Infos() { return ui.Boxes(TMsgDlgType::Information); }
  std::vector<TUiCall> Errors() { return ui.Boxes(TMsgDlgType::Error); }

  std::string root, savedProgramDir;
  TFakeUiPort ui;
  std::unique_ptr<TLayoutForm> page;
};

// The checks below show the list rules. Only real folders become sets: files, a read-only file and
// a link to a folder stay out. The first row is selected, and its GIF wins over its JPEG.
TEST_F(LayoutFormTest, ListsTheSetFoldersSortedAndShowsTheFirstOnesPreview) {
  const std::string t = ProgramDir + "templates/";
  fs::create_directories(t + "beta");
  WritePicture(t + "beta/preview.jpg", Qt::blue, "JPG");
  fs::create_directories(t + "Alpha");
  WriteFile(t + "Alpha/preview.gif", kRedGif);
  WritePicture(t + "Alpha/preview.jpg", Qt::blue, "JPG");
  fs::create_directories(t + "gamma");
  WriteFile(t + "readme.txt", "no set");
  WriteFile(t + "readonly.txt", "no set either");
  ::chmod((t + "readonly.txt").c_str(), 0444);
  // The link points at a real folder but is not listed as a set.
  fs::create_directory_symlink(root, t + "linked");
  OpenPage();
  // "Alpha" comes before "beta" and "gamma". The page does not reorder or drop any of these three.
  EXPECT_EQ(Items(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(page->layouts->currentRow(), 0);
  EXPECT_EQ(PreviewColour(*page), "red");
  EXPECT_FALSE(page->nopreview->isVisible());
  EXPECT_FALSE(page->previewpic->pixmap().isNull());
  // Opening the page with readable previews raises no dialog at all.
  EXPECT_TRUE(ui.calls.empty());
}

// The files of each set are written in varying order, so the result depends on the kind of file
// and not on when it was created. The cases give this order: GIF before JPEG, JPEG (as .jpg or
// .jpeg) before BMP, upper-case names accepted, any other name ignored.
TEST_F(LayoutFormTest, PreviewPictureByKindAndOrder) {
  const std::string t = ProgramDir + "templates/";
  struct Case {
    const char* set;
    std::vector<std::pair<const char*, Qt::GlobalColor>> files;  // Qt::red stands for the GIF
    const char* shown;
  } cases[] = {
      {"a-gif-and-jpeg", {{"preview.jpg", Qt::blue}, {"preview.gif", Qt::red}}, "red"},
      {"b-jpeg-and-bmp", {{"preview.bmp", Qt::green}, {"preview.jpg", Qt::blue}}, "blue"},
      {"c-jpeg-long-name", {{"preview.jpeg", Qt::blue}, {"preview.bmp", Qt::green}}, "blue"},
      {"d-bmp-only", {{"preview.bmp", Qt::green}}, "green"},
      {"e-upper-case", {{"PREVIEW.BMP", Qt::green}}, "green"},
      {"f-none", {{"other.jpg", Qt::blue}}, ""},
  };
  for (const Case& c : cases) {
    fs::create_directories(t + c.set);
    for (auto [name, colour] : c.files) {
      const std::string path = t + c.set + "/" + name;
      const std::string ext = fs::path(name).extension().string();
      // Red always means the prepared GIF bytes, because Qt reads GIF but cannot write it.
      if (colour == Qt::red)
        WriteFile(path, kRedGif);
      else
        WritePicture(path, colour, ext == ".bmp" || ext == ".BMP" ? "BMP" : "JPG");
    }
  }
  OpenPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    Select(c.set);
    EXPECT_EQ(PreviewColour(*page), c.shown);
    // The "no preview" label is visible exactly when the picture is empty, and the picture is
    // empty exactly then.
    EXPECT_EQ(page->nopreview->isVisible(), std::string(c.shown).empty());
    EXPECT_EQ(page->previewpic->pixmap().isNull(), std::string(c.shown).empty());
  }
  // Back to a set with a preview: the label goes again.
  Select("a-gif-and-jpeg");
  EXPECT_FALSE(page->nopreview->isVisible());
  EXPECT_TRUE(ui.calls.empty());
  // The label keeps its text, lang.Label(184), after being shown and hidden again.
  EXPECT_EQ(page->nopreview->text().toStdString(), lang.Label(184));
}

// "broken" sorts first, so it is selected when the page opens and its unreadable preview is
// reported at once. Selecting it again reports it again. The failed read leaves the last good
// picture (green) on screen instead of clearing it.
TEST_F(LayoutFormTest, APreviewThatCannotBeReadIsReportedAndThePageStays) {
  MakeSet("good");
  WritePicture(ProgramDir + "templates/good/preview.bmp", Qt::green, "BMP");
  MakeSet("broken");
  WriteFile(ProgramDir + "templates/broken/preview.gif", "not a picture");
  OpenPage();
  ASSERT_EQ(Items(), (std::vector<std::string>{"broken", "good"}));
  ASSERT_EQ(Errors().size(), 1u);
  // The error names the file that could not be read, relative path included.
  EXPECT_NE(Errors()[0].text.find("broken/preview.gif"), std::string::npos) << Errors()[0].text;
  Select("good");
  EXPECT_EQ(PreviewColour(*page), "green");
  Select("broken");
  EXPECT_EQ(Errors().size(), 2u);
  EXPECT_EQ(PreviewColour(*page), "green");
}

TEST_F(LayoutFormTest, AnEmptyOrMissingTemplatesFolderListsNothing) {
  OpenPage();
  EXPECT_TRUE(Items().empty());
  // The second load finds no templates folder at all. It must also give an empty list without a
  // dialog.
  fs::remove_all(ProgramDir + "templates");
  page->startbut->click();
  EXPECT_TRUE(Items().empty());
  // Taking over with nothing selected does nothing, not even ask.
  page->takeoverbut->click();
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(LayoutFormTest, AnsweringNoChangesNothing) {
  MakeSet("Neu");
  MakeOldLayout();
  const auto before = Tree(ProjectDir);
  OpenPage();
  // The answer is queued before the click. The fake port hands it to the next question, which is
  // the confirmation.
  ui.answers.push_back(TModalResult::No);
  page->takeoverbut->click();
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].type, TMsgDlgType::Confirmation);
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNo);
  // The question says that the owner's texts stay.
  EXPECT_EQ(ui.calls[0].text, lang.Message(22) +
                                  "\r\nIhre im Programm bearbeiteten Texte (Rückgabe- und Widerrufsbelehrung) werden "
                                  "in das neue Layout übernommen.");
  // Answering No leaves the project exactly as before, and no temporary folder appears beside
  // "template".
  EXPECT_EQ(Tree(ProjectDir), before);
  EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template"}));
}

// The same take-over runs twice: once into a project without a layout, once over an old one. A
// link inside the set points at the test root. It must not be followed or copied, and it must be
// named in the result.
TEST_F(LayoutFormTest, TakingOverBringsTheWholeSetAndNothingOfTheOldLayout) {
  MakeSet("Alt");
  MakeSet("Neu");
  fs::create_directory_symlink(root, ProgramDir + "templates/Neu/outside");
  for (bool withOld : {false, true}) {
    SCOPED_TRACE(withOld ? "over an old layout" : "into a project without one");
    // Removing the layout first lets each round start from a known state.
    fs::remove_all(ProjectDir + "template");
    if (withOld) MakeOldLayout();
    OpenPage();
    Select("Neu");
    // Clearing the recorded calls makes calls[0] this round's question and calls[1] its result.
    ui.calls.clear();
    ui.answers.push_back(TModalResult::Yes);
    page->takeoverbut->click();
    ASSERT_EQ(ui.calls.size(), 2u);
    // The link that was not copied is named with the message.
    EXPECT_EQ(ui.calls[1].text, lang.Message(16) +
                                    "\r\nNicht übernommen wurden diese Verknüpfungen und besonderen Dateien des "
                                    "Layouts:\r\n  outside");
    EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Warning);
    // The exact tree has every file and folder of "Neu", including the empty one. It has nothing
    // of the old layout and no "outside" link.
    EXPECT_EQ(Tree(ProjectDir + "template"),
              (std::set<std::string>{"index.htm=index Neu", "pages/", "pages/ru.php=ru Neu", "images/",
                                     "images/buttons/", "images/buttons/ok.gif=ok Neu", "empty/"}));
    EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template"}));
  }
  // The set itself is untouched.
  EXPECT_TRUE(fs::is_symlink(ProgramDir + "templates/Neu/outside"));
  EXPECT_EQ(ReadFile(ProgramDir + "templates/Neu/index.htm"), "index Neu");
}

// Each case spoils one precondition, runs a confirmed take-over, then repairs it. The old layout
// must stay byte for byte, no temporary folder may remain, and the error must contain the part
// named in the case.
TEST_F(LayoutFormTest, AFailedTakeOverKeepsTheOldLayoutAndSaysWhatFailed) {
  MakeSet("Neu");
  struct Case {
    const char* name;
    std::function<bool()> spoil;  // false: not possible here
    std::function<void()> repair;
    std::string named;  // part of the error text
  } cases[] = {
      {"the set has vanished",
       [&] {
         fs::remove_all(ProgramDir + "templates/Neu");
         return true;
       },
       [&] { MakeSet("Neu"); }, "templates/Neu"},
      {"the project folder cannot be written", [&] { return MakeUnwritable(root + "project"); },
       [&] { MakeWritable(root + "project"); }, root + "project"},
      {"the old layout folder cannot be replaced", [&] { return MakeUnwritable(root + "project/template", true); },
       [&] { MakeWritable(root + "project/template"); }, root + "project/template"},
      {"no project is open",
       [&] {
         ProjectDir.clear();
         return true;
       },
       [&] { ProjectDir = root + "project/"; }, "kein Projekt"},
      {"the project folder is relative",
       [&] {
         ProjectDir = "project/";
         return true;
       },
       [&] { ProjectDir = root + "project/"; }, "kein Projekt"},
  };
  // The old layout is made once. Every failure must leave it as this snapshot shows.
  MakeOldLayout();
  const auto before = Tree(ProjectDir + "template");
  // The working folder becomes an empty folder of the test's own. Anything the take-over writes
  // through a relative path lands there and is caught by fs::is_empty.
  const auto cwd = fs::current_path();
  fs::create_directories(root + "cwd");
  fs::current_path(root + "cwd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPage();
    Select("Neu");
    // spoil returns false when the file system cannot make a folder unwritable. The case is then
    // repaired and skipped instead of failed.
    if (!c.spoil()) {
      c.repair();
      std::cerr << "skipped: " << c.name << " (the file system does not allow it)\n";
      continue;
    }
    ui.calls.clear();
    ui.answers.push_back(TModalResult::Yes);
    page->takeoverbut->click();
    // The repair comes before the checks. Tree(ProjectDir + "template") needs the absolute project
    // path back, and an immutable folder would keep TearDown from deleting it.
    c.repair();
    ASSERT_EQ(ui.calls.size(), 2u);
    EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Error);
    EXPECT_NE(ui.calls[1].text.find(c.named), std::string::npos) << ui.calls[1].text;
    // A failed take-over gives only the error and no information box.
    EXPECT_TRUE(Infos().empty());
    EXPECT_EQ(Tree(ProjectDir + "template"), before);
    EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template"}));
    EXPECT_TRUE(fs::is_empty(root + "cwd"));
  }
  // The process's working folder is restored, since it is shared with the tests that follow.
  fs::current_path(cwd);
}

// The legal texts the owner wrote on the options page go into the new layout copy; a
// text that is still a layout's own sample gives way to the new set's.
TEST_F(LayoutFormTest, TheOwnersLegalTextsGoIntoTheNewLayoutAndTheBoxSaysSo) {
  // "Kahl" has no "pages" folder, so it has no sample texts. The owner's texts must then be
  // written into a copy that lacks their folder.
  MakeSet("Alt");
  MakeSet("Neu");
  WriteFile(ProgramDir + "templates/Alt/pages/wi.php", "wi Alt");
  WriteFile(ProgramDir + "templates/Neu/pages/wi.php", "wi Neu");
  fs::create_directories(ProgramDir + "templates/Kahl");
  WriteFile(ProgramDir + "templates/Kahl/index.htm", "index Kahl");
  const std::string carriedBoth =
      "\r\nIhre eigenen Texte wurden in das neue Layout übernommen: "
      "Rückgabebelehrung, Widerrufsbelehrung";
  // ru and wi are the expected contents of the new copy. said is what must follow Message 16,
  // where "" means Message 16 alone.
  struct Case {
    const char* name;
    const char* set;
    const char* oldRu;  // nullptr: the old layout has none
    const char* oldWi;
    std::string ru, wi;  // in the new copy
    std::string said;    // after message 16
  } cases[] = {
      {"the return text edited", "Neu", "Meine Rückgabe\r\n", "wi Alt", "Meine Rückgabe\r\n", "wi Neu",
       "\r\nIhre eigenen Texte wurden in das neue Layout übernommen: Rückgabebelehrung"},
      {"both edited, one emptied", "Neu", "Meine Rückgabe\r\n", "", "Meine Rückgabe\r\n", "", carriedBoth},
      {"samples of another set", "Neu", "ru Alt", "wi Alt", "ru Neu", "wi Neu", ""},
      {"samples of the set itself", "Neu", "ru Neu", "wi Neu", "ru Neu", "wi Neu", ""},
      {"a sample saved with other line ends", "Neu", "ru Alt\r\n", "wi Neu\n\n", "ru Neu", "wi Neu", ""},
      {"no texts in the old layout", "Neu", nullptr, nullptr, "ru Neu", "wi Neu", ""},
      {"a set without texts", "Kahl", "Mein Rückgaberecht", "Mein Widerrufsrecht", "Mein Rückgaberecht",
       "Mein Widerrufsrecht", carriedBoth},
  };
  // Each case starts from a fresh old layout. The texts go into its "pages" folder, which
  // MakeOldLayout itself does not create.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ProjectDir + "template");
    MakeOldLayout();
    // nullptr leaves the file out, so the old layout has no text of that kind.
    if (c.oldRu) WriteFile(ProjectDir + "template/pages/ru.php", c.oldRu);
    if (c.oldWi) WriteFile(ProjectDir + "template/pages/wi.php", c.oldWi);
    OpenPage();
    Select(c.set);
    ui.calls.clear();
    ui.answers.push_back(TModalResult::Yes);
    page->takeoverbut->click();
    ASSERT_EQ(ui.calls.size(), 2u);
    EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Information);
    EXPECT_EQ(ui.calls[1].text, lang.Message(16) + c.said);
    const auto tree = Tree(ProjectDir + "template");
    EXPECT_EQ(tree.count("pages/ru.php=" + c.ru), 1u) << c.ru;
    EXPECT_EQ(tree.count("pages/wi.php=" + c.wi), 1u) << c.wi;
    // A carried text does not bring back the rest of the old layout.
    EXPECT_EQ(tree.count("only-old.htm=old"), 0u);  // the rest of the old layout is gone
    EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template"}));
  }
}

// A text that cannot be written into the new copy stops the take-over before the swap:
// the old layout, the owner's texts in it, stays as it was.
TEST_F(LayoutFormTest, ATextThatCannotBeCarriedKeepsTheOldLayout) {
  MakeSet("Neu");
  // Where the text has to go, the set holds a folder with something in it.
  WriteFile(ProgramDir + "templates/Neu/pages/wi.php/inside.txt", "x");
  MakeOldLayout();
  WriteFile(ProjectDir + "template/pages/wi.php", "Mein Widerrufsrecht");
  const auto before = Tree(ProjectDir + "template");
  OpenPage();
  Select("Neu");
  ui.answers.push_back(TModalResult::Yes);
  page->takeoverbut->click();
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Error);
  const std::string& said = ui.calls[1].text;
  // rfind(text, 0) == 0 checks that the message starts with the named text and its full path. The
  // reason from the system follows it.
  EXPECT_EQ(said.rfind("Ihr Text \"Widerrufsbelehrung\" (" + ProjectDir +
                           "template/pages/wi.php) kann nicht in das "
                           "neue Layout übernommen werden: ",
                       0),
            0u)
      << said;
  EXPECT_NE(said.find("\r\nDas bisherige Layout des Projekts bleibt erhalten."), std::string::npos) << said;
  // The name of the temporary copy does not appear in the error shown.
  EXPECT_EQ(said.find(".template-neu"), std::string::npos) << said;
  EXPECT_TRUE(Infos().empty());
  // The old layout, including the owner's "wi.php", is unchanged and nothing is left beside it.
  EXPECT_EQ(Tree(ProjectDir + "template"), before);
  EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template"}));
}

// The new layout is in place, but the old one cannot be removed completely: the
// message names the folder it is left in and why, and what could go is gone.
TEST_F(LayoutFormTest, AnOldLayoutThatCannotBeRemovedIsNamed) {
  MakeSet("Neu");
  MakeOldLayout();
  // Making "oldsub" immutable keeps "x.txt" from being deleted, while the "template" folder around
  // it can still be renamed.
  if (!MakeUnwritable(ProjectDir + "template/oldsub", true)) GTEST_SKIP() << "the file system has no immutable flag";
  OpenPage();
  Select("Neu");
  ui.calls.clear();
  ui.answers.push_back(TModalResult::Yes);
  page->takeoverbut->click();
  std::string leftover;
  // The one entry besides "template" is the old layout, moved aside under a temporary name.
  for (const std::string& e : ProjectEntries())
    if (e != "template") leftover = ProjectDir + e;
  // The moved-aside folder's name starts with ".template-neu-" inside the project folder.
  ASSERT_EQ(leftover.rfind(ProjectDir + ".template-neu-", 0), 0u) << leftover;
  // The flag comes off at once. TearDown only clears it on the two project folders, and the next
  // OpenPage must be able to delete this one.
  MakeWritable(leftover + "/oldsub");
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Warning);
  // The warning names the folder and quotes the system's reason for the one file that stayed, then
  // says the folder can be deleted by hand.
  EXPECT_EQ(ui.calls[1].text,
            lang.Message(16) + "\r\nDas bisherige Layout im Ordner \"" + leftover +
                "\" konnte nicht ganz entfernt werden (Cannot delete '" + leftover +
                "/oldsub/x.txt': Operation not permitted); der Ordner kann von Hand gelöscht werden.");
  EXPECT_EQ(ReadFile(ProjectDir + "template/index.htm"), "index Neu");
  // Only what the flag held is left.
  EXPECT_EQ(Tree(leftover), (std::set<std::string>{"oldsub/", "oldsub/x.txt=x"}));
  // The next visit of the page removes it.
  OpenPage();
  EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template"}));
}

TEST_F(LayoutFormTest, AProjectFolderWithASemicolonInItsNameIsOneFolder) {
  // Beside the project lies a folder whose name is the project's up to its ";": a take-over
  // that split the project's paths at ";" would copy into it and then delete it.
  MakeSet("Neu");
  const std::string sibling = root + "Shop";
  WriteFile(sibling + "/keep.txt", "keep");
  // ProjectDir is set after the sibling is written, so "Shop" is outside the project folder.
  ProjectDir = root + "Shop;alt/";
  MakeOldLayout();
  const auto cwd = fs::current_path();
  fs::create_directories(root + "cwd");
  // As in the failure cases, an empty working folder catches any write that goes through a
  // relative path.
  fs::current_path(root + "cwd");
  OpenPage();
  Select("Neu");
  ui.answers.push_back(TModalResult::Yes);
  page->takeoverbut->click();
  fs::current_path(cwd);
  // gtest streams the message only when the check fails, so Errors()[0] is read only when an error
  // exists.
  EXPECT_TRUE(Errors().empty()) << Errors()[0].text;
  EXPECT_EQ(Tree(sibling), (std::set<std::string>{"keep.txt=keep"}));
  EXPECT_TRUE(fs::is_empty(root + "cwd"));
  EXPECT_EQ(ReadFile(ProjectDir + "template/index.htm"), "index Neu");
  std::set<std::string> entries;
  // The project is not at root + "project" here, so its entries are listed directly instead of
  // through ProjectEntries.
  for (const auto& e : fs::directory_iterator(ProjectDir)) entries.insert(e.path().filename().string());
  EXPECT_EQ(entries, (std::set<std::string>{"template"}));
}

// The project is reached through a link to the real project folder. The take-over must go through
// the link without replacing it, and the new layout must land in the real folder.
TEST_F(LayoutFormTest, AProjectFolderBehindALinkTakesTheLayout) {
  MakeSet("Neu");
  MakeOldLayout();
  fs::create_directory_symlink(root + "project", root + "verweis");
  ProjectDir = root + "verweis/";
  OpenPage();
  Select("Neu");
  ui.answers.push_back(TModalResult::Yes);
  page->takeoverbut->click();
  EXPECT_TRUE(Errors().empty()) << Errors()[0].text;
  // Success gives exactly one information box after the question, and no error.
  EXPECT_EQ(Infos().size(), 1u);
  EXPECT_TRUE(fs::is_symlink(root + "verweis"));
  EXPECT_EQ(ReadFile(root + "project/template/index.htm"), "index Neu");
  EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template"}));
}

// Each case leaves what an interrupted take-over could leave. The names below are the ones that
// count as leftovers. A folder called ".template-alt-…" with no "template" folder is a half-done
// swap. It becomes the layout again, as "from alt" shows.
TEST_F(LayoutFormTest, WhatACrashedTakeOverLeftBehindIsCleanedUp) {
  MakeSet("Neu");
  struct Case {
    const char* name;
    std::vector<std::string> leftovers;  // folders below the project, each with a file
    bool withTemplate;                   // the project still has its "template" folder
    std::string templateIndex;           // template/index.htm once the page is open
  } cases[] = {
      {"the copy was cut short", {".template-neu-a1B2c3"}, true, "old index"},
      {"the old layout was being deleted", {".template-neu-a1B2c3", ".template-neu-Zz9yY8"}, true, "old index"},
      {"between the two renames of a swap", {".template-alt-Q1w2E3"}, false, "from alt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh project for each case, so leftovers from one case do not reach the next.
    fs::remove_all(ProjectDir);
    fs::create_directories(ProjectDir);
    if (c.withTemplate) MakeOldLayout();
    for (const std::string& l : c.leftovers) WriteFile(ProjectDir + l + "/index.htm", "from alt");
    // Not ours: kept.
    WriteFile(ProjectDir + ".template-neu", "a file of the user");
    fs::create_directories(root + "elsewhere");
    fs::create_directory_symlink(root + "elsewhere", ProjectDir + ".template-neu-link01");

    OpenPage();  // opening the page cleans up
    // With a "template" folder present, the old index stays. Without it, the ".template-alt-"
    // leftover is what becomes "template".
    EXPECT_EQ(ReadFile(ProjectDir + "template/index.htm"), c.templateIndex);
    EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template", ".template-neu", ".template-neu-link01"}));
    EXPECT_TRUE(fs::exists(root + "elsewhere"));

    // And so does a take-over, whatever it finds.
    for (const std::string& l : c.leftovers) WriteFile(ProjectDir + l + "/index.htm", "stale");
    Select("Neu");
    ui.calls.clear();
    ui.answers.push_back(TModalResult::Yes);
    page->takeoverbut->click();
    EXPECT_EQ(Infos().size(), 1u);
    EXPECT_EQ(ReadFile(ProjectDir + "template/index.htm"), "index Neu");
    EXPECT_EQ(ProjectEntries(), (std::set<std::string>{"template", ".template-neu", ".template-neu-link01"}));
    fs::remove(ProjectDir + ".template-neu-link01");
  }
}

TEST_F(LayoutFormTest, TheShippedStandardSetHasAPreview) {
  // VK_PROGRAM_DIR points at the program folder shipped with the sources, so the real "Standard"
  // set is checked.
  ProgramDir = VK_PROGRAM_DIR;
  OpenPage();
  Select("Standard");
  EXPECT_FALSE(page->Preview().isNull());
  EXPECT_FALSE(page->nopreview->isVisible());
  EXPECT_TRUE(ui.calls.empty());
  ProgramDir = savedProgramDir;
}

TEST_F(LayoutFormTest, TheMenuItemShowsThePageWithItsList) {
  MakeSet("Neu");
  // The main window is built with empty data module calls. The page is registered and the program
  // folder is set before RunFormCreate.
  THauptForm form(THauptForm::TDataModulCalls{});
  RegisterLayoutPage(form);
  form.ProgramFolder = ProgramDir;
  RunFormCreate(form);
  QAction* item = form.MenuItem(QStringLiteral("actionLayoutPage"));
  ASSERT_TRUE(item);
  // The menu item is enabled right after the form is created, and F7 is its shortcut.
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F7));
  item->trigger();
  auto* shown = dynamic_cast<TLayoutForm*>(form.ShownPage());
  ASSERT_TRUE(shown);
  // Showing the page through the menu fills the list without a click on startbut. The one set is
  // selected.
  EXPECT_EQ(shown->layouts->count(), 1);
  EXPECT_EQ(shown->layouts->currentRow(), 0);
  // isVisibleTo is used because the main window itself is never shown. The set from MakeSet has no
  // preview, so the label is visible.
  EXPECT_TRUE(shown->nopreview->isVisibleTo(shown));
  // Again while shown: the page stays as it is.
  item->trigger();
  // Triggering the item while the page is shown keeps the same page instance.
  EXPECT_EQ(form.ShownPage(), shown);
}

}  // namespace

// A long list of left-out entries shows its first twenty, indented, and counts the rest;
// the folder left behind follows on a line of its own.
TEST(DescribeTakeOver, ShowsTwentyLeftOutEntriesCountsTheRestAndNamesTheFolderLeft) {
  const std::string head = "Nicht übernommen wurden diese Verknüpfungen und besonderen Dateien des Layouts:\r\n";
  std::string firstTwenty;
  // Each left-out entry is shown on its own line, indented by two spaces and ending in "\r\n".
  for (int i = 0; i < 20; ++i) firstTwenty += "  link" + std::to_string(i) + "\r\n";
  const std::string folderLeft =
      "Das bisherige Layout im Ordner \"/p/.template-neu-x\" konnte nicht ganz entfernt werden "
      "(Operation not permitted); der Ordner kann von Hand gelöscht werden.\r\n";
  struct Case {
    const char* name;
    size_t leftOut;
    bool folderNotRemoved;
    std::string expected;
  } cases[] = {
      {"nothing to say", 0, false, ""},
      {"one entry", 1, false, head + "  link0\r\n"},
      {"only the folder", 0, true, folderLeft},
      {"twenty-three entries and the folder", 23, true, head + firstTwenty + "  und 3 weitere\r\n" + folderLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only leftOut and, if set, notRemoved with removalError are filled in. With neither, the text
    // is empty.
    TLayoutTakeOver result;
    for (size_t i = 0; i < c.leftOut; ++i) result.leftOut.push_back("link" + std::to_string(i));
    if (c.folderNotRemoved) {
      result.notRemoved = "/p/.template-neu-x";
      result.removalError = "Operation not permitted";
    }
    EXPECT_EQ(DescribeTakeOver(result), c.expected);
  }
}
