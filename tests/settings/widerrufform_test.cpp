/*
 * Tests the editor for the return and withdrawal instructions, which reads template/pages/ru.php
 * into ReturnPolicyMemo and wi.php into WithdrawalPolicyMemo and writes both back when it is
 * closed and the question is answered Yes. Files are read as lines whatever their line ends and
 * written with CR LF after each line. Cancel keeps the window open, No leaves the files as they
 * were, a missing file is written only once text is typed for it, and a failed write shows an
 * error and keeps the window open. The fixture builds a temporary project folder and queues dialog
 * answers in the fake UI port.
 */
#include "editor/ui/optionenform.h"

#include "common/globals.h"
#include "common/lang.h"
#include "tests/support/fakeuiport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

class WiderrufTest : public ::testing::Test {
 protected:
  // ProjectDir and ProgramDir are globals; the editor finds the template pages under the first and
  // the regulation document under the second.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    ProjectDir = tmp.path().toStdString() + "/";
    ProgramDir = ProjectDir + "prog/";
    QDir().mkpath(tmp.filePath("template/pages"));
  }
  std::string Path(const char* name) { return ProjectDir + "template/pages/" + name; }
  // Writes the bytes exactly as given, so each line-end form of the cases reaches the editor
  // unchanged.
  void Write(const char* name, const std::string& bytes) {
    QFile f(QString::fromStdString(Path(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // nullopt tells a missing file apart from an empty one.
  std::optional<std::string> Read(const char* name) {
    QFile f(QString::fromStdString(Path(name)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll().toStdString();
  }
  // Closes the editor answering the close question.
  bool CloseWith(TWiderrufForm& w, TModalResult answer) {
    // The answer is queued before closing so the close question takes it; show gives CloseWindow a
    // visible window, and the return value is true only if the close went through.
    ui.answers.push_back(answer);
    w.show();
    w.CloseWindow();
    return !w.isVisible();
  }

  QTemporaryDir tmp;
  TFakeUiPort ui;
};

TEST_F(WiderrufTest, FilesAreReadAsLinesAndWrittenWithCrLf) {
  struct Case {
    std::string file, memo, written;
  };
  // CR LF, LF and a lone CR all split into the same lines. An inner empty line is kept, the last
  // line gets CR LF even without one in the file, an empty file stays empty, and UTF-8 text
  // round-trips.
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb", "a\r\nb\r\n"},
      {"a\nb\n", "a\nb", "a\r\nb\r\n"},
      {"a\rb", "a\nb", "a\r\nb\r\n"},
      {"a\r\n\r\nc", "a\n\nc", "a\r\n\r\nc\r\n"},
      {"", "", ""},
      {"Rückgabe ½\n", "Rückgabe ½", "Rückgabe ½\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write("ru.php", c.file);
    Write("wi.php", "W");
    TWiderrufForm w;
    EXPECT_EQ(w.ReturnPolicyMemo->toPlainText().toStdString(), c.memo);
    EXPECT_EQ(w.WithdrawalPolicyMemo->toPlainText().toStdString(), "W");
    EXPECT_TRUE(CloseWith(w, TModalResult::Yes));
    EXPECT_EQ(Read("ru.php"), c.written);
    EXPECT_EQ(Read("wi.php"), "W\r\n");
  }
  // The close question is a confirmation with the text of label 321.
  EXPECT_EQ(ui.calls.back().text, lang.Label(321));
  EXPECT_EQ(ui.calls.back().type, TMsgDlgType::Confirmation);
}

TEST_F(WiderrufTest, CancelKeepsTheWindowOpenAndNoLeavesTheFilesAsTheyWere) {
  Write("ru.php", "R\r\n");
  Write("wi.php", "W\r\n");
  TWiderrufForm w;
  w.ReturnPolicyMemo->setPlainText("neu");
  // The memo is cleared as well, but Cancel and then No discard both changes.
  w.ClearWithdrawalPolicy();
  EXPECT_FALSE(CloseWith(w, TModalResult::Cancel));
  EXPECT_EQ(w.ReturnPolicyMemo->toPlainText(), "neu");
  EXPECT_TRUE(CloseWith(w, TModalResult::No));
  EXPECT_EQ(Read("ru.php"), "R\r\n");
  EXPECT_EQ(Read("wi.php"), "W\r\n");
}

TEST_F(WiderrufTest, EntfernenAndYesWritesAnEmptyFile) {
  Write("ru.php", "R\r\n");
  Write("wi.php", "W\r\n");
  TWiderrufForm w;
  w.ClearWithdrawalPolicy();
  EXPECT_TRUE(w.WithdrawalPolicyMemo->toPlainText().isEmpty());
  EXPECT_TRUE(CloseWith(w, TModalResult::Yes));
  EXPECT_EQ(Read("ru.php"), "R\r\n");
  // Clearing and answering Yes writes a zero-length file; the file is not removed.
  EXPECT_EQ(Read("wi.php"), "");
}

TEST_F(WiderrufTest, EachFileIsLoadedOnItsOwnAndAnUnreadFileIsNotOverwritten) {
  Write("wi.php", "W\r\n");
  TWiderrufForm w;
  // ru.php is missing: its memo starts empty and no message is shown.
  EXPECT_TRUE(w.ReturnPolicyMemo->toPlainText().isEmpty());
  EXPECT_EQ(w.WithdrawalPolicyMemo->toPlainText(), "W");
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_TRUE(CloseWith(w, TModalResult::Yes));
  // The unread file is not created when its memo was left untouched.
  EXPECT_EQ(Read("ru.php"), std::nullopt);
  EXPECT_EQ(Read("wi.php"), "W\r\n");

  // A text typed into the memo of the missing file is written.
  TWiderrufForm again;
  // Typing into the memo of the missing file is enough for Yes to create it.
  QTest::keyClicks(again.ReturnPolicyMemo, "Neu");
  EXPECT_TRUE(CloseWith(again, TModalResult::Yes));
  EXPECT_EQ(Read("ru.php"), "Neu\r\n");
}

TEST_F(WiderrufTest, AFailedWriteIsShownAndKeepsTheWindowOpen) {
  Write("ru.php", "R\r\n");
  // wi.php cannot be replaced: a folder of that name stands in its place.
  QDir().mkpath(QString::fromStdString(Path("wi.php")));
  TWiderrufForm w;
  w.ReturnPolicyMemo->setPlainText("R2");
  w.WithdrawalPolicyMemo->setPlainText("W2");
  EXPECT_FALSE(CloseWith(w, TModalResult::Yes));
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_NE(ui.Boxes(TMsgDlgType::Error)[0].text.find("wi.php"), std::string::npos);
  // ru.php is still written although wi.php failed, so each file is written on its own.
  EXPECT_EQ(Read("ru.php"), "R2\r\n");
  // No temporary file is left behind.
  EXPECT_EQ(QDir(QString::fromStdString(ProjectDir + "template/pages")).entryList(QDir::Files), QStringList{"ru.php"});
  // After the failure the window is still open and is closed with No.
  EXPECT_TRUE(CloseWith(w, TModalResult::No));
}

TEST_F(WiderrufTest, OpenSaveAndTheRegulationDocument) {
  Write("ru.php", "R\r\n");
  const std::string other = ProjectDir + "other.txt";
  {
    QFile f(QString::fromStdString(other));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x\ny");
  }
  TWiderrufForm w;
  ui.inputs.push_back(other);
  // The file chosen through ui.inputs replaces the memo's text, its LF line break kept as a line.
  w.OpenWithdrawalPolicy();
  EXPECT_EQ(w.WithdrawalPolicyMemo->toPlainText(), "x\ny");
  const std::string saved = ProjectDir + "saved.txt";
  ui.inputs.push_back(saved);
  // The return memo is saved to the chosen path with CR LF line ends.
  w.SaveReturnPolicy();
  QFile f(QString::fromStdString(saved));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), "R\r\n");
  // A file that cannot be read: the error goes on and the memo keeps its text.
  ui.inputs.push_back(ProjectDir + "fehlt.txt");
  // A file that cannot be read makes the open throw, and the memo keeps its text.
  EXPECT_THROW(w.OpenReturnPolicy(), std::runtime_error);
  EXPECT_EQ(w.ReturnPolicyMemo->toPlainText(), "R");
  w.OpenInformationRegulation();
  ASSERT_EQ(ui.CallsOf("ShellOpen").size(), 1u);
  // The regulation document is widerruf.pdf in the program folder.
  EXPECT_EQ(ui.CallsOf("ShellOpen")[0].text, ProgramDir + "widerruf.pdf");
  EXPECT_TRUE(CloseWith(w, TModalResult::No));
}

// Without a program that shows the document, the button says so and where it lies.
TEST_F(WiderrufTest, ARegulationDocumentNoProgramOpensIsNamedWithItsPlace) {
  TWiderrufForm w;
  // The shell open is made to report failure, so the editor shows a warning with the file's place
  // instead.
  ui.shellOpenResult = false;
  w.OpenInformationRegulation();
  const auto warnings = ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "Es ließ sich kein Programm starten, das \"widerruf.pdf\" öffnet.\r\nDie Datei liegt "
            "hier:\r\n" +
                ProgramDir + "widerruf.pdf");
  EXPECT_TRUE(CloseWith(w, TModalResult::No));
}

}  // namespace
