// The settings pages end to end: what is typed on the pages reaches the shop that the
// generation run builds from the project, and the end of the program keeps what the
// page still shown holds.
#include "common/lang.h"
#include "common/scopeexit.h"
#include "editor/ui/firmenform.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/layoutform.h"
#include "editor/ui/optionenform.h"
#include "editor/ui/rabattform.h"
#include "editor/ui/versandform.h"
#include "generator/buildrun.h"
#include "tests/settings/pagefixture.h"

#include <QProcess>
#include <QSettings>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ShopTest : public PageFixture {
 protected:
  // A program folder with its default project, the settings file in the test's folder.
  void MakeProgramFolder() {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/config");
    program = ProjectDir + "prog/";
    fs::create_directories(program + "projekt/data");
    dm.CloseAll();
    CreateShopTableFiles(program + "projekt/data/");
  }
  // The main window on the data module with the settings pages, started.
  std::unique_ptr<THauptForm> Start() {
    auto f = std::make_unique<THauptForm>(dm);
    f->ProgramFolder = program;
    f->RegisterPage("FirmenForm", [this] { return new TFirmenForm(dm); });
    f->RegisterPage("VersandForm", [this] { return new TVersandForm(dm); });
    f->RegisterPage("AGBForm", [this] { return new TAGBForm(dm); });
    f->RegisterPage("OptionenForm", [this] { return new TOptionenForm(dm); });
    f->FormCreate();
    return f;
  }
  std::string program;
};

TEST_F(ShopTest, ValuesSetOnThePagesAppearInTheGeneratedShop) {
  fs::copy(VK_SOURCE_DIR "/assets/templates/Standard", ProjectDir + "template", fs::copy_options::recursive);

  auto firmen = std::make_unique<TFirmenForm>(dm);
  firmen->FormShow();
  Type(firmen->EditOf("options.Company"), "Vendrakor Testladen");
  firmen->FormHide();
  firmen.reset();

  auto versand = std::make_unique<TVersandForm>(dm);
  versand->FormShow();
  versand->AddAmountRow();
  SetCell(versand->AmountGrid, 0, "3");
  SetCell(versand->AmountGrid, 1, "4,5");
  versand->FormHide();
  versand.reset();

  auto optionen = std::make_unique<TOptionenForm>(dm);
  optionen->FormShow();
  optionen->HiddenNavigator->BtnClick(TNavigateBtn::nbInsert);
  SetCell(optionen->HiddenGrid, 0, "partner");
  SetCell(optionen->HiddenGrid, 1, "p-17");
  optionen->FormHide();
  optionen.reset();
  ASSERT_TRUE(ui.calls.empty()) << Errors();
  dm.CloseAll();

  const std::string out = ProjectDir + "out/";
  // The project file lies beside the test's folder: removed with the test, not with it.
  const std::string projectFile = ProjectDir.substr(0, ProjectDir.size() - 1) + ".vk2";
  std::ofstream(projectFile) << "";
  ScopeExit removeProjectFile{[&] { std::filesystem::remove(projectFile); }};
  QProcess p;
  p.start(GENRUN_PATH, {QString::fromStdString(ProjectDir + "prog/"), QString::fromStdString(projectFile),
                        QString::fromStdString(out)});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

  EXPECT_NE(ReadFile(out + "pages/impressum.htm").find("<strong>Vendrakor Testladen</strong>"), std::string::npos);
  const std::string versandPage = ReadFile(out + "pages/versand.htm");
  EXPECT_NE(versandPage.find("ab <span class=\"dezimal\">3</span> Stück"), std::string::npos) << versandPage;
  EXPECT_NE(versandPage.find("4,50"), std::string::npos);  // the layout shows German amounts
  EXPECT_NE(ReadFile(out + "pages/warenkorb.htm").find("<input type=\"hidden\" name=\"partner\" value=\"p-17\">"),
            std::string::npos);
  dm.OpenAll(ProjectDir);
}

// The owner's round: the layout taken over, the withdrawal instructions written in the
// legal text editor of the options page, the layout taken over again; the shop shows
// the owner's text, and the return instructions nobody touched come from the layout.
TEST_F(ShopTest, LegalTextsWrittenOnTheOptionsPageSurviveATakeOverAndReachTheShop) {
  program = ProjectDir + "prog/";
  ProgramDir = program;
  fs::create_directories(program + "templates");
  fs::copy(VK_SOURCE_DIR "/assets/templates/Standard", program + "templates/Standard", fs::copy_options::recursive);
  const QString own = QStringLiteral("Widerrufsrecht der Firma Muster: dreissig Tage.");
  auto takeOver = [&] {
    TLayoutForm page;
    page.startbut->click();
    ui.answers.push_back(TModalResult::Yes);
    page.takeoverbut->click();
  };
  takeOver();
  {
    TWiderrufForm editor;
    editor.show();
    editor.WithdrawalPolicyMemo->selectAll();
    Type(editor.WithdrawalPolicyMemo, own);
    ui.answers.push_back(TModalResult::Yes);
    editor.CloseWindow();
  }
  ui.calls.clear();
  takeOver();
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[1].text,
            lang.Message(16) + "\r\nIhre eigenen Texte wurden in das neue Layout übernommen: Widerrufsbelehrung");
  ASSERT_TRUE(Errors().empty()) << Errors();

  // Both instructions switched on, as the options page leaves them.
  ShowWithdrawalPolicy = ShowReturnPolicy = true;
  dm.CloseAll();
  const std::string out = ProjectDir + "out/";
  {
    TBuildRun run(ProjectDir, ProgramDir);
    run.State().OutputDir = out;
    run.RunWholeBuild();
  }
  const std::string withdrawal = ReadFile(out + "pages/widerruf.htm");
  EXPECT_NE(withdrawal.find(own.toStdString()), std::string::npos) << withdrawal;
  EXPECT_EQ(withdrawal.find("Mustertext"), std::string::npos) << withdrawal;
  const std::string sample = ReadFile(program + "templates/Standard/pages/ru.php");
  const std::string returns = ReadFile(out + "pages/rueckgabe.htm");
  EXPECT_NE(returns.find(sample.substr(sample.find("Sie "), 60)), std::string::npos) << returns;
  dm.OpenAll(ProjectDir);
}

// The program ends while a settings page is shown: the settings file gets what the
// page holds at that moment.
TEST_F(ShopTest, TheProgramEndKeepsWhatTheShownPageHolds) {
  struct Case {
    const char* form;
    std::function<void(TPageForm*)> change;
    const char* key;
    QVariant written;
  };
  const Case cases[] = {
      {"OptionenForm", [](TPageForm* p) { static_cast<TOptionenForm*>(p)->ReturnPolicyBox->click(); }, "BLR", 0},
      {"OptionenForm", [](TPageForm* p) { static_cast<TOptionenForm*>(p)->WithdrawalPolicyBox->click(); }, "BLW", 1},
      {"VersandForm", [](TPageForm* p) { Type(static_cast<TVersandForm*>(p)->IClearIdEdit, "IC-99"); }, "ICID",
       "IC-99"},
      {"FirmenForm", [](TPageForm* p) { Type(static_cast<TFirmenForm*>(p)->pp, "8080"); }, "PP", "8080"},
  };
  MakeProgramFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QFile::remove(tmp.path() + "/config/Vendrakor/2.6.ini");
    ShowReturnPolicy = true;
    ShowWithdrawalPolicy = false;
    IClearId.clear();
    ProxyPort.clear();
    auto f = Start();
    f->PageSwitch(c.form);
    ASSERT_EQ(f->ShownPage()->FormName(), c.form);
    c.change(f->ShownPage());
    ui.answers.push_back(TModalResult::Yes);
    ASSERT_TRUE(f->FormCloseQuery());
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Vendrakor", "2.6");
    EXPECT_EQ(s.value(c.key).toString(), c.written.toString());
  }
  EXPECT_TRUE(Errors().empty()) << Errors();
}

}  // namespace

namespace {

// Terms typed and the program ended while the terms page is shown: the end posts them.
TEST_F(ShopTest, TheProgramEndPostsTheTermsOfTheShownPage) {
  MakeProgramFolder();
  auto f = Start();
  f->PageSwitch("AGBForm");
  Type(static_cast<TAGBForm*>(f->ShownPage())->PolicyMemo, "Es gilt deutsches Recht.");
  ui.answers.push_back(TModalResult::Yes);
  ASSERT_TRUE(f->FormCloseQuery());
  TTable t;
  t.SetDatabaseName(program + "projekt/data/");
  t.SetTableName("options");
  t.Open();
  EXPECT_EQ(t.FieldByName("Policy").AsString(), "Es gilt deutsches Recht.");
}

}  // namespace
