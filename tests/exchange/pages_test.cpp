// The export and import pages in the main window, with their dialogs driven as a user
// would, headless with the fake UI port.
#include "exchangefixture.h"

#include "tests/support/fakeuiport.h"
#include "common/settings.h"
#include "database/datamodul.h"
#include "editor/ui/artikelform.h"
#include "editor/ui/exchangepages.h"
#include "editor/ui/exportdialog.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/importwizard.h"
#include "office/csv.h"

#include <QProgressBar>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class ExchangePagesTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    ASSERT_TRUE(settingsDir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
  }
  void TearDown() override {
    TExportForm::ExecDialog = [](TExportDialog& d) { d.exec(); };
    TImportForm::ExecDialog = [](TImportWizard& d) { d.exec(); };
    ExchangeTest::TearDown();
  }
  THauptForm::TDataModulCalls Calls() {
    THauptForm::TDataModulCalls c;
    c.PostAll = [this] { ++posts_; };
    return c;
  }
  QTemporaryDir settingsDir_;
  TFakeUiPort ui_;
  int posts_ = 0;
};

}  // namespace

TEST_F(ExchangePagesTest, MenuItemsPostAndShowAFreshPageEachTime) {
  THauptForm form(Calls());
  RegisterExchangePages(form);
  for (const char* item : {"actionImport", "actionExport"}) EXPECT_TRUE(form.MenuItem(item)->isEnabled()) << item;
  form.MenuItem("actionExport")->trigger();
  ASSERT_NE(form.ShownPage(), nullptr);
  EXPECT_EQ(form.ShownPage()->FormName(), "ExportForm");
  QPointer<TPageForm> first = form.ShownPage();
  form.MenuItem("actionExport")->trigger();
  EXPECT_TRUE(first.isNull());  // freed and replaced
  EXPECT_EQ(form.ShownPage()->FormName(), "ExportForm");
  form.MenuItem("actionImport")->trigger();
  EXPECT_EQ(form.ShownPage()->FormName(), "ImportForm");
  EXPECT_EQ(posts_, 3);
  EXPECT_EQ(form.MenuItem("actionImport")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F1));
  EXPECT_EQ(form.MenuItem("actionExport")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F2));

  auto* page = static_cast<TExchangePage*>(form.ShownPage());
  EXPECT_EQ(page->TableValue(), 0);
  ProgramDir = "/opt/vk/";
  page->findChild<QPushButton*>("helpButton")->click();
  ASSERT_EQ(ui_.CallsOf("ShellOpen").size(), 1u);
  EXPECT_EQ(ui_.CallsOf("ShellOpen")[0].text, "/opt/vk/import.rtf");
}

TEST_F(ExchangePagesTest, ExportDialogWritesTheChosenTypeAndRemembersIt) {
  FillItems();
  TExportForm page;
  page.SetTableValue(1);  // items
  TExportForm::ExecDialog = [&](TExportDialog& d) {
    EXPECT_EQ(d.ExportType(), TOfficeType::Excel);  // nothing remembered yet
    d.SetExportType(TOfficeType::Dbf);
    EXPECT_EQ(ExportTypeName, "DBF");
    d.SetExportType(TOfficeType::Csv);
    EXPECT_EQ(ExportTypeName, "CSV");
    d.SetDestination(Ex("artikel.csv"));
    EXPECT_TRUE(d.ExportClick());
    EXPECT_EQ(d.Progress()->value(), 3);
  };
  page.Export();
  EXPECT_EQ(ExportFileName, Ex("artikel.csv"));
  EXPECT_NE(ReadFileWhole(Ex("artikel.csv")).find("Zeile 1°^Zeile 2"), std::string::npos);
  EXPECT_EQ(ReadFileWhole(Ex("Thumb_12.jpg")), jpeg_);
  EXPECT_EQ(ui_.Boxes(TMsgDlgType::Information).size(), 1u);

  // The next dialog starts with the last type, in the last folder.
  TExportForm::ExecDialog = [&](TExportDialog& d) {
    EXPECT_EQ(d.ExportType(), TOfficeType::Csv);
    EXPECT_EQ(d.Destination(), Ex("items.csv"));
    d.SetExportType(TOfficeType::Excel);
    EXPECT_EQ(d.Destination(), Ex("items.xlsx"));
  };
  page.Export();
}

// Without a destination the dialog asks for one; cancelled, nothing is written.
TEST_F(ExchangePagesTest, ExportWithoutDestinationAsksForOne) {
  FillItems();
  TExportForm page;
  page.SetTableValue(1);
  TExportForm::ExecDialog = [&](TExportDialog& d) {
    d.SetDestination("");
    ui_.inputs.push_back(std::nullopt);
    EXPECT_FALSE(d.ExportClick());
    ui_.inputs.push_back(Ex("gewaehlt"));
    EXPECT_TRUE(d.ExportClick());
  };
  page.Export();
  EXPECT_EQ(ui_.CallsOf("SaveFileDialog").size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(Ex("gewaehlt.xlsx")));
  EXPECT_EQ(ExportFileName, Ex("gewaehlt.xlsx"));
  EXPECT_TRUE(std::filesystem::exists(Ex("Thumb_12.jpg")));

  // A typed name of an existing file is replaced only after a Yes.
  WriteFileWhole(Ex("alt.csv"), "alt");
  TExportForm::ExecDialog = [&](TExportDialog& d) {
    d.SetExportType(TOfficeType::Csv);
    d.SetDestination(Ex("alt.csv"));
    ui_.answers.push_back(TModalResult::No);
    EXPECT_FALSE(d.ExportClick());
    EXPECT_EQ(ReadFileWhole(Ex("alt.csv")), "alt");
    ui_.answers.push_back(TModalResult::Yes);
    EXPECT_TRUE(d.ExportClick());
  };
  page.Export();
  EXPECT_NE(ReadFileWhole(Ex("alt.csv")), "alt");
}

TEST_F(ExchangePagesTest, ImportWizardMapsByNamePreviewsAndApplies) {
  FillItems();
  TSheet s;
  s.columns = {{"ID", TColumnType::Text}, {"NAME", TColumnType::Text}, {"Preis", TColumnType::Text}};
  for (int i = 0; i < 12; ++i)
    s.rows.push_back({std::to_string(12 + i), "Artikel " + std::to_string(i), "1,5" + std::to_string(i)});
  WriteCsv(Ex("liste.csv"), s);

  TImportForm page;
  page.SetTableValue(1);
  TImportForm::ExecDialog = [&](TImportWizard& w) {
    w.SetSourceType(TImportSource::Csv);
    EXPECT_EQ(ImportSourceName, "rbtCSV");
    w.SetSourceFile(Ex("liste.csv"));
    EXPECT_EQ(w.Preview()->rowCount(), 10);
    EXPECT_EQ(w.Preview()->item(0, 1)->text(), "Artikel 0");
    const std::vector<int> m = w.Mapping();
    EXPECT_EQ(m[0], 0);   // Id <- ID
    EXPECT_EQ(m[1], 1);   // Name <- NAME
    EXPECT_EQ(m[6], -1);  // Price_one: no column of that name
    w.SetMapping(6, 2);   // the user picks "Preis"
    EXPECT_TRUE(w.ImportClick());
    EXPECT_EQ(w.Result().updated, 3);
    EXPECT_EQ(w.Result().added, 9);
  };
  page.Import();
  auto after = Snapshot("items");
  EXPECT_EQ(after.size(), 12u);
  EXPECT_EQ(after[12]["Name"], "Artikel 0");
  EXPECT_EQ(after[12]["Price_one"], "1.5");
  EXPECT_EQ(after[23]["Price_one"], "1.511");
  EXPECT_EQ(ui_.Boxes(TMsgDlgType::Information).size(), 1u);

  // A failing import shows the error and the table stays; the wizard remembers the file.
  WriteFileWhole(Ex("kaputt.csv"), "Id;Price_one\r\n12;9\r\n13;teuer\r\n");
  const auto before = Snapshot("items");
  TImportForm::ExecDialog = [&](TImportWizard& w) {
    EXPECT_EQ(w.SourceType(), TImportSource::Csv);
    EXPECT_EQ(w.SourceFile(), Ex("liste.csv"));
    w.SetSourceFile(Ex("kaputt.csv"));
    w.findChild<QPushButton*>("bImport")->click();
    EXPECT_EQ(w.findChild<QProgressBar*>("pbImport")->value(), 0);
    EXPECT_TRUE(w.isVisible() || !w.result());  // not accepted
  };
  page.Import();
  ASSERT_EQ(ui_.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_NE(ui_.Boxes(TMsgDlgType::Error)[0].text.find("Zeile 3, Spalte \"Price_one\""), std::string::npos);
  EXPECT_EQ(Snapshot("items"), before);
}

// "Aktuelle Hilfe" opens documents that the build puts into the program folder.
TEST(ExchangeHelp, DocumentsLieInTheProgramFolder) {
  for (const char* doc : {"export.rtf", "import.rtf"}) {
    const std::string text = ReadFileWhole(std::string(VK_PROGRAM_DIR) + doc);
    EXPECT_EQ(text.rfind("{\\rtf1", 0), 0u) << doc;
    EXPECT_NE(text.find("Tabellen"), std::string::npos) << doc;
  }
}

// The shop owner's round: articles exported from the running program, prices changed
// in a spreadsheet, the file imported, and the article page shows the new prices.
TEST_F(ExchangePagesTest, NewPricesReachTheArticlePage) {
  Insert("options", {{{"Tax", F(19)}, {"Shownet", TValue{false}}}});
  Insert("groups", {{{"Id", I(3)}, {"Parent", I(-1)}, {"Name", S("Tee")}, {"Sindex", I(0)}, {"Level", I(0)}}});
  FillItems();
  TDataModul dm;
  dm.OpenAll(ProjectDir);
  {
    THauptForm form(dm);
    RegisterExchangePages(form);
    RegisterArtikelPage(form, dm);
    form.ShowPage(new TArtikelForm(dm));
    ASSERT_TRUE(dm.items.Active());

    form.MenuItem("actionExport")->trigger();
    ASSERT_EQ(form.ShownPage()->FormName(), "ExportForm");
    EXPECT_FALSE(dm.items.Active());  // the article page's tables were posted and closed
    static_cast<TExchangePage*>(form.ShownPage())->SetTableValue(1);
    TExportForm::ExecDialog = [&](TExportDialog& d) {
      d.SetExportType(TOfficeType::Excel);
      d.SetDestination(Ex("artikel.xlsx"));
      EXPECT_TRUE(d.ExportClick());
    };
    form.ShownPage()->findChild<QPushButton*>("startButton")->click();
    RunPython(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
head = [c.value for c in ws[1]]
for row in range(2, ws.max_row + 1):
    ws.cell(row, head.index("Price_one") + 1).value = 10 + ws.cell(row, head.index("Id") + 1).value
wb.save(sys.argv[1])
)",
              {QString::fromStdString(Ex("artikel.xlsx"))});

    form.MenuItem("actionImport")->trigger();
    static_cast<TExchangePage*>(form.ShownPage())->SetTableValue(1);
    TImportForm::ExecDialog = [&](TImportWizard& w) {
      w.SetSourceType(TImportSource::Excel);
      w.SetSourceFile(Ex("artikel.xlsx"));
      EXPECT_TRUE(w.ImportClick());
    };
    form.ShownPage()->findChild<QPushButton*>("startButton")->click();
    EXPECT_TRUE(ui_.Boxes(TMsgDlgType::Error).empty());

    form.MenuItem("actionArticlePage")->trigger();
    ASSERT_EQ(form.ShownPage()->FormName(), "ArtikelForm");
    ASSERT_TRUE(dm.items.Active());
    for (std::int64_t id : {12, 13, 14}) {
      ASSERT_TRUE(dm.items.Locate("Id", TValue{id}));
      EXPECT_EQ(dm.items.FieldByName("Price_one").AsFloat(), 10.0 + static_cast<double>(id));
      if (id != 13) EXPECT_FALSE(dm.items.FieldByName("Thumb").IsNull());  // pictures stay
    }
  }
  dm.CloseAll();
}

// "Abbrechen" while the rows are written stops the import: the table stays as it was
// (one transaction), the wizard says so and closes.
TEST_F(ExchangePagesTest, AbbrechenDuringTheImportWritesNothing) {
  FillItems();
  std::string csv = "Id;Name\r\n";
  for (int i = 0; i < 500; ++i) csv += std::to_string(100 + i) + ";Artikel " + std::to_string(i) + "\r\n";
  WriteFileWhole(Ex("viele.csv"), csv);
  const auto before = Snapshot("items");
  TImportForm page;
  page.SetTableValue(1);
  TImportForm::ExecDialog = [&](TImportWizard& w) {
    w.SetSourceType(TImportSource::Csv);
    w.SetSourceFile(Ex("viele.csv"));
    ASSERT_EQ(w.Sheet().rows.size(), 500u);
    // The click comes while the import runs: the first time it lets the window work.
    QTimer::singleShot(0, &w, [&w] { w.findChild<QPushButton*>("bCancel")->click(); });
    EXPECT_FALSE(w.ImportClick());
    EXPECT_EQ(w.result(), QDialog::Rejected);
  };
  page.Import();
  EXPECT_EQ(Snapshot("items"), before);
  ASSERT_EQ(ui_.Boxes(TMsgDlgType::Information).size(), 1u);
  EXPECT_EQ(ui_.Boxes(TMsgDlgType::Information)[0].text, "Abbruch durch Benutzer.");
}

// A large file shows its progress while it is read, and "Abbrechen" then stops the
// reading and closes the wizard with nothing read.
TEST_F(ExchangePagesTest, AbbrechenWhileAFileIsReadStopsTheReading) {
  std::string csv = "Id;Name\r\n";
  for (int i = 0; i < 40000; ++i) csv += std::to_string(100 + i) + ";Artikel " + std::to_string(i) + "\r\n";
  WriteFileWhole(Ex("gross.csv"), csv);
  TImportForm page;
  page.SetTableValue(1);
  TImportForm::ExecDialog = [&](TImportWizard& w) {
    w.SetSourceType(TImportSource::Csv);
    auto* bar = w.findChild<QProgressBar*>("pbImport");
    bool importWasOff = false;
    int barMaximum = 0;
    QTimer::singleShot(0, &w, [&] {
      barMaximum = bar->maximum();
      importWasOff = !w.findChild<QPushButton*>("bImport")->isEnabled();
      w.findChild<QPushButton*>("bCancel")->click();
    });
    w.SetSourceFile(Ex("gross.csv"));
    EXPECT_GT(barMaximum, 1);
    EXPECT_TRUE(importWasOff);
    EXPECT_TRUE(w.Sheet().rows.empty());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_FALSE(w.findChild<QPushButton*>("bImport")->isEnabled());
  };
  page.Import();
}

// Return after typing the file name reads the file for the mapping and the preview;
// it neither starts the import nor opens the chooser.
TEST_F(ExchangePagesTest, ReturnInTheFileNameOnlyReadsTheFile) {
  FillItems();
  WriteFileWhole(Ex("neu.csv"), "Id;Name\r\n12;Müsli neu\r\n");
  const auto before = Snapshot("items");
  TImportForm page;
  page.SetTableValue(1);
  TImportForm::ExecDialog = [&](TImportWizard& w) {
    w.SetSourceType(TImportSource::Csv);
    w.show();
    auto* edit = w.findChild<QLineEdit*>("edFileName");
    edit->setFocus();
    edit->setText(QString::fromStdString(Ex("neu.csv")));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    EXPECT_EQ(w.Sheet().rows.size(), 1u);
    EXPECT_TRUE(w.isVisible());
    w.hide();
  };
  page.Import();
  EXPECT_EQ(Snapshot("items"), before);
  EXPECT_TRUE(ui_.CallsOf("OpenFileDialog").empty());
  EXPECT_TRUE(ui_.Boxes(TMsgDlgType::Information).empty());
}

// The file of the last import is read once the wizard is on screen (with its progress
// and "Abbrechen"), not while it is being built.
TEST_F(ExchangePagesTest, TheLastFileIsReadOnceTheWizardIsShown) {
  WriteFileWhole(Ex("letzte.csv"), "Id;Name\r\n12;Müsli\r\n13;Tee\r\n");
  WriteSettingText("Import/Type", "rbtCSV");
  WriteSettingText("Import/File", Ex("letzte.csv"));
  TImportForm page;
  page.SetTableValue(1);
  TImportForm::ExecDialog = [&](TImportWizard& w) {
    EXPECT_EQ(w.SourceFile(), Ex("letzte.csv"));
    EXPECT_TRUE(w.Sheet().rows.empty());
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.Sheet().rows.size(), 2u);
    EXPECT_EQ(w.Mapping()[1], 1);
    w.hide();
  };
  page.Import();
}
