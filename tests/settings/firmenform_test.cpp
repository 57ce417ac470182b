/*
 * Tests TFirmenForm, the page that edits company data in dm.options and FTP access data in dm.ftp.
 * OpenPage builds the page and calls FormShow; edits are found by "table.field" through EditOf and
 * filled with Type, and FormHide posts them, after which Stored reads the stored values back. The
 * fake ui records dialogs, input queries and message boxes, and its queued inputs answer
 * InputQuery. The representative list vb mirrors the CRLF-separated lines of options.Vertretung,
 * the proxy port edit writes the global ProxyPort, and refused input in an edit is reported by a
 * warning that appears only once queued events have been processed.
 */
#include "editor/ui/firmenform.h"

#include "common/lang.h"
#include "tests/settings/pagefixture.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <sys/stat.h>

namespace {

class FirmenTest : public PageFixture {
 protected:
  // Call after any direct table changes: the tests set Vertretung before opening and expect the
  // list to show it.
  void OpenPage() {
    page = std::make_unique<TFirmenForm>(dm);
    page->FormShow();
  }
  // Destroys the page, which was built on dm, before the fixture's own teardown runs.
  void TearDown() override {
    page.reset();
    PageFixture::TearDown();
  }
  // Writes the field straight into the table with an Edit and Post pair, bypassing the page.
  void SetRepresentatives(const std::string& text) {
    dm.options.Edit();
    dm.options.FieldByName("Vertretung").SetAsString(text);
    dm.options.Post();
  }
  // Lists the row texts of vb in display order.
  QStringList Items() {
    QStringList l;
    for (int i = 0; i < page->vb->count(); ++i) l << page->vb->item(i)->text();
    return l;
  }
  std::unique_ptr<TFirmenForm> page;
};

TEST_F(FirmenTest, EveryEditLandsInItsFieldAtHide) {
  struct Case {
    const char* table;
    const char* field;
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"options", "Company", "Muster GmbH", "Muster GmbH"},
      {"options", "Forname", "Erika", "Erika"},
      {"options", "Name", "Mustermann", "Mustermann"},
      {"options", "Adress1", "Weg 1", "Weg 1"},
      {"options", "Adress2", "Hof 2", "Hof 2"},
      {"options", "Adress3", "Haus 3", "Haus 3"},
      {"options", "Country", "Deutschland", "Deutschland"},
      {"options", "Zip", "12345", "12345"},
      {"options", "Town", "Berlin", "Berlin"},
      {"options", "Fon", "030 1", "030 1"},
      {"options", "Fax", "030 2", "030 2"},
      {"options", "Internet", "https://m.de", "https://m.de"},
      {"options", "Supportmail", "s@m.de", "s@m.de"},
      {"options", "Ordermail", "o@m.de", "o@m.de"},
      {"options", "EUUSTID", "DE123", "DE123"},
      {"options", "HAREGNO", "HRB 9", "HRB 9"},
      {"options", "Registername", "AG Mitte", "AG Mitte"},
      {"options", "Aufsichtname", "Amt", "Amt"},
      {"options", "Aufsichtadresse1", "A1", "A1"},
      {"options", "Aufsichtadresse2", "A2", "A2"},
      {"options", "Aufsichtadresse3", "A3", "A3"},
      {"options", "Aufsichtplz", "10115", "10115"},
      {"options", "Aufsichtort", "Berlin", "Berlin"},
      {"options", "Bank", "Sparkasse", "Sparkasse"},
      {"options", "Kontoinhaber", "E. M.", "E. M."},
      {"options", "Kontonummer", "4711", "4711"},
      {"options", "BLZ", "10050000", "10050000"},
      {"ftp", "Host", "ftp.m.de", "ftp.m.de"},
      {"ftp", "Username", "erika", "erika"},
      {"ftp", "Password", "geheim", "geheim"},
      {"ftp", "Directory", "/www", "/www"},
      {"ftp", "Port", "2121", "2121"},
      {"ftp", "Proxy", "proxy.m.de", "proxy.m.de"},
      {"ftp", "Proxypassword", "pgeheim", "pgeheim"},
      {"ftp", "Proxyusername", "puser", "puser"},
  };
  // All edits are typed while the page is open; nothing is expected to be stored before FormHide.
  OpenPage();
  for (const Case& c : cases) {
    TDBEdit* e = page->EditOf(std::string(c.table) + "." + c.field);
    ASSERT_NE(e, nullptr) << c.field;
    Type(e, QString::fromUtf8(c.typed));
  }
  // One click on the Passiv checkbox is expected to store "True" in ftp.Passiv.
  QTest::mouseClick(page->Passiv, Qt::LeftButton);
  page->FormHide();
  // A plain set of valid edits must cause no UI call at all, neither a warning nor an error.
  EXPECT_TRUE(ui.calls.empty()) << Errors();
  for (const Case& c : cases) EXPECT_EQ(Stored(c.table, c.field), c.stored) << c.field;
  EXPECT_EQ(Stored("ftp", "Passiv"), "True");
  // Both tables stay open with the project.
  EXPECT_TRUE(dm.options.Active());
  EXPECT_TRUE(dm.ftp.Active());
}

TEST_F(FirmenTest, PasswordsAreMaskedAndTheFtpFileStaysOwnerOnly) {
  OpenPage();
  // Both password edits are masked, while an ordinary field such as Host is not.
  EXPECT_EQ(page->EditOf("ftp.Password")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page->EditOf("ftp.Proxypassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page->EditOf("ftp.Host")->echoMode(), QLineEdit::Normal);
  Type(page->EditOf("ftp.Password"), "geheim");
  page->FormHide();
  struct stat st {};
  ASSERT_EQ(::stat((ProjectDataDir() + "ftp.db").c_str(), &st), 0);
  // After the hide, ftp.db is readable and writable by its owner only (mode 0600).
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(FirmenTest, RepresentativesAreTheLinesOfTheField) {
  // Three lines come out of this text: the empty middle line stays as an empty item, and the
  // trailing CRLF adds none.
  SetRepresentatives("Anna\r\n\r\nBernd\r\n");
  OpenPage();
  EXPECT_EQ(Items(), (QStringList{"Anna", "", "Bernd"}));
  // Queued answer returned by the next InputQuery.
  ui.inputs.push_back(std::string("Carl"));
  page->AddRepresentative();
  ASSERT_EQ(ui.CallsOf("InputQuery").size(), 1u);
  EXPECT_EQ(ui.calls[0].text, lang.Label(306));
  EXPECT_EQ(ui.calls[0].detail, lang.Label(307));
  page->FormHide();
  // Each item, the empty one included, is stored followed by CRLF, and the added name goes last.
  EXPECT_EQ(Stored("options", "Vertretung"), "Anna\r\n\r\nBernd\r\nCarl\r\n");
}

TEST_F(FirmenTest, AddingRenamingAndRemoving) {
  struct Case {
    const char* what;
    int select;  // -1: none
    std::optional<std::string> input;
    QStringList items;
    bool warned;
  };
  // An empty answer warns with Message(31) and changes nothing, while whitespace alone is
  // accepted. A nullopt answer means the query was cancelled: nothing changes and no warning
  // appears. Rename and remove without a selection do nothing.
  const Case cases[] = {
      {"add", -1, std::string("Dora"), {"Anna", "Bernd", "Dora"}, false},
      {"add", -1, std::string("  "), {"Anna", "Bernd", "  "}, false},
      {"add", -1, std::string(""), {"Anna", "Bernd"}, true},
      {"add", -1, std::nullopt, {"Anna", "Bernd"}, false},
      {"rename", 1, std::string("Berta"), {"Anna", "Berta"}, false},
      {"rename", 1, std::string(""), {"Anna", "Bernd"}, true},
      {"rename", 1, std::nullopt, {"Anna", "Bernd"}, false},
      {"rename", -1, std::string("x"), {"Anna", "Bernd"}, false},
      {"remove", 0, std::nullopt, {"Bernd"}, false},
      {"remove", -1, std::nullopt, {"Anna", "Bernd"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.select));
    SetRepresentatives("Anna\r\nBernd\r\n");
    OpenPage();
    ui.calls.clear();
    if (c.select >= 0) page->vb->setCurrentRow(c.select);
    ui.inputs.clear();
    // Exactly one answer is queued per case, so each case can answer at most one query.
    ui.inputs.push_back(c.input);
    if (std::string(c.what) == "add") page->AddRepresentative();
    if (std::string(c.what) == "rename") page->RenameRepresentative();
    if (std::string(c.what) == "remove") page->RemoveRepresentative();
    EXPECT_EQ(Items(), c.items);
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) EXPECT_EQ(warnings[0].text, lang.Message(31));
    // Without a selection "Name ändern" asks nothing.
    if (c.select < 0 && std::string(c.what) == "rename") EXPECT_TRUE(ui.CallsOf("InputQuery").empty());
    page->FormHide();
    QString stored;
    // The expected field text ends every item with CRLF; for {"Bernd"} that is "Bernd\r\n".
    for (const QString& s : c.items) stored += s + "\r\n";
    EXPECT_EQ(Stored("options", "Vertretung"), stored.toStdString());
    // The page is rebuilt for each case, so every case starts again from Anna and Bernd.
    page.reset();
  }
}

TEST_F(FirmenTest, AFailedStoreOfTheListIsShownAndTheListShowsWhatIsStored) {
  SetRepresentatives("Anna\r\n");
  // A cursor that cannot be edited: putting the record into edit mode fails.
  dm.options.Close();
  dm.options.SetReadOnly(true);
  dm.options.Open();
  OpenPage();
  ui.inputs.push_back(std::string("Bernd"));
  page->addButton->click();
  EXPECT_FALSE(Errors().empty());
  EXPECT_EQ(Items(), QStringList{"Anna"});
  page->vb->setCurrentRow(0);
  page->removeButton->click();
  // Both the add and the remove failed to store, and each showed an error box, while the list kept
  // showing only what is stored.
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 2u);
  EXPECT_EQ(Items(), QStringList{"Anna"});
  page.reset();
  // The table is reopened writable so Stored can read the field back.
  dm.options.Close();
  dm.options.SetReadOnly(false);
  dm.options.Open();
  EXPECT_EQ(Stored("options", "Vertretung"), "Anna\r\n");
}

TEST_F(FirmenTest, ProxyPortFollowsItsEditAtOnce) {
  // ProxyPort follows every change in its edit, including clearing it, not only at FormHide.
  ProxyPort = "3128";
  OpenPage();
  EXPECT_EQ(page->pp->text(), "3128");
  Type(page->pp, "8080");
  EXPECT_EQ(ProxyPort, "8080");
  page->pp->clear();
  EXPECT_EQ(ProxyPort, "");
  Type(page->pp, "21");
  page->FormHide();
  EXPECT_EQ(ProxyPort, "21");
}

TEST_F(FirmenTest, ARefusedPortIsReportedNamingTheFieldAndNothingIsPosted) {
  OpenPage();
  Type(page->EditOf("ftp.Host"), "ftp.neu.de");
  Type(page->EditOf("ftp.Password"), "Geheim-42");
  Type(page->EditOf("ftp.Proxypassword"), "Proxy-43");
  ui.calls.clear();
  // A sign alone is no number yet: it stays in the edit until the post asks for it.
  Type(page->EditOf("ftp.Port"), "-");
  // Typing "-" alone raises nothing yet; the refusal comes from FormHide as an exception.
  EXPECT_TRUE(ui.calls.empty());
  try {
    page->FormHide();
    ADD_FAILURE() << "posted";
  } catch (const std::exception& e) {
    // Named as the page names it, in German.
    EXPECT_EQ(std::string(e.what()), "Das Feld \"" + lang.Label(262) + "\" enthält keine Zahl: \"-\".");
    // No password in what the user is shown.
    EXPECT_EQ(std::string(e.what()).find("Geheim-42"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("Proxy-43"), std::string::npos);
  }
  // No recorded UI call text may contain the FTP password either.
  for (const TUiCall& c : ui.calls) EXPECT_EQ(c.text.find("Geheim-42"), std::string::npos) << c.text;
  // The record is not half written: the host waits with the port.
  EXPECT_EQ(Stored("ftp", "Host"), "");
  EXPECT_EQ(Stored("ftp", "Port"), "");
}

// A port longer than the field holds is not cut to the part that fits: the whole
// entry goes, the edit shows the stored port again, and the warning says why.
TEST_F(FirmenTest, AnOverlongPortTakesBackTheWholeEntry) {
  // Stores 2121 directly, so the edit shows it when the page opens.
  dm.ftp.Edit();
  dm.ftp.FieldByName("Port").SetAsInteger(2121);
  dm.ftp.Post();
  OpenPage();
  TDBEdit* port = page->EditOf("ftp.Port");
  ASSERT_EQ(port->text().toStdString(), "2121");
  // Both entries are digits only but too long; the edit goes back to 2121 rather than keeping a
  // cut prefix.
  for (const char* typed : {"1234567890123", "99999999999"}) {
    SCOPED_TRACE(typed);
    ui.calls.clear();
    Type(port, QString::fromLatin1(typed));
    // The warning appears only once queued events have been processed.
    QApplication::processEvents();
    EXPECT_EQ(port->text().toStdString(), "2121");
    EXPECT_EQ(dm.ftp.FieldByName("Port").AsString(), "2121");
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Das Feld \"FTP Server Port\" nimmt nur ganze Zahlen von 1 bis 65535 auf.");
  }
  page->FormHide();
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Stored("ftp", "Port"), "2121");
}

// A port is a number from 1 to 65535: others, typed or pasted, are refused with the
// range named, and the port stored before stays; those within it are stored.
TEST_F(FirmenTest, ThePortTakesOnlyNumbersFrom1To65535) {
  dm.ftp.Edit();
  dm.ftp.FieldByName("Port").SetAsInteger(21);
  dm.ftp.Post();
  OpenPage();
  TDBEdit* port = page->EditOf("ftp.Port");
  struct Case {
    const char* typed;
    bool paste;
    const char* stored;  // after leaving the page
  } cases[] = {
      {"70000", false, "21"},    {"65536", true, "21"}, {"-5", false, "21"},     {"0", false, "21"},
      {"65535", false, "65535"}, {"1", true, "1"},      {"2121", false, "2121"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ui.calls.clear();
    const QString before = port->text();
    if (c.paste) {
      port->setFocus();
      port->selectAll();
      QApplication::clipboard()->setText(QString::fromLatin1(c.typed));
      QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
    } else {
      Type(port, QString::fromLatin1(c.typed));
    }
    QApplication::processEvents();
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    // A case is accepted exactly when its expected stored value equals the typed text.
    if (std::string(c.stored) == c.typed) {
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(port->text().toStdString(), c.typed);
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].text, "Das Feld \"FTP Server Port\" nimmt nur ganze Zahlen von 1 bis 65535 auf.");
      EXPECT_EQ(port->text(), before);
    }
    // The page stays open across cases; each FormHide posts the current edit and the next case
    // builds on that stored port.
    page->FormHide();
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(Stored("ftp", "Port"), c.stored);
  }
}

}  // namespace

namespace {

TEST_F(FirmenTest, InputAnEditRefusesIsNamedInAWarning) {
  struct Case {
    const char* edit;
    const char* typed;
    const char* kept;
    const char* named;
  };
  // Zip keeps its first 10 characters and Aufsichtplz its first 50, "21a" keeps only "21" for the
  // port, and a valid town raises no warning.
  const Case cases[] = {
      {"options.Zip", "12345678901", "1234567890", "\"PLZ\" nimmt höchstens 10 Zeichen"},
      {"ftp.Port", "21a", "21", "\"FTP Server Port\" nimmt nur Zahlen"},
      {"options.Aufsichtplz", "12345678901234567890123456789012345678901234567890x",
       "12345678901234567890123456789012345678901234567890", "\"Aufsichtsbehörde PLZ und Ort\" nimmt höchstens 50"},
      {"options.Town", "Berlin", "Berlin", nullptr},
  };
  OpenPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    ui.calls.clear();
    Type(page->EditOf(c.edit), QString::fromUtf8(c.typed));
    EXPECT_EQ(page->EditOf(c.edit)->text().toStdString(), c.kept);
    // The warning is still absent here because it is not raised inside the edit's key handling;
    // processEvents delivers it.
    EXPECT_TRUE(ui.Boxes(TMsgDlgType::Warning).empty());  // not inside the edit's key handling
    QApplication::processEvents();
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    if (!c.named) {
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].text.find(c.named), std::string::npos) << warnings[0].text;
  }
  page->FormHide();
  // Only the kept parts are stored: the cut zip code and port 21.
  EXPECT_EQ(Stored("options", "Zip"), "1234567890");
  EXPECT_EQ(Stored("ftp", "Port"), "21");
}

}  // namespace
