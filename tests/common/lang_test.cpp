/*
 * Tests the text package behind the global lang: the numbered label, hint and message lists with
 * their counts and range checks, and the escape decoder. It also tests the constants of the
 * generated id header, the cmake script that writes such a header from tab-separated list files,
 * and placeholder filling. The generator tests run cmake as a child process and then read the
 * header it wrote.
 */
#include "common/lang.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <utility>
#include <vector>

TEST(Lang, HoldsBothListsWithTheirFullNumbering) {
  // There are 328 labels (0..327) and 32 messages (0..31); the first index past each end, and -1,
  // must throw std::out_of_range.
  EXPECT_EQ(lang.LabelCount(), 328);
  EXPECT_EQ(lang.MessageCount(), 32);
  EXPECT_THROW(lang.Label(328), std::out_of_range);
  EXPECT_THROW(lang.Message(32), std::out_of_range);
  EXPECT_THROW(lang.Label(-1), std::out_of_range);
}

TEST(Lang, LabelsAsQuotedTyposAndTrailingBlanksIncluded) {
  struct Case {
    int id;
    const char* text;
    const char* hint;
  };
  // Texts are compared byte for byte as stored, so apostrophes, quotes, lowercase words and
  // trailing blanks after colons are part of the expected values; label 21 expects an empty label
  // and an empty hint.
  const Case cases[] = {
      {0, "Projekt", ""},
      {7, "Öffnen", "Öffnet ein bestehendes Projekt zum bearbeiten"},
      {11, "Gruppen und Artikel", "Hier können Sie Gruppen und Artikel anlegen und verwalten"},
      {19, "Auswahl", ""},
      {20, "Vendrakor 2.6", ""},
      {64, "AGB's", ""},
      {166, "Versteckte Felder - \"Hidden input\" - Felder", ""},
      {174, "Maximale Breite Thumbnail", ""},
      {176, "Die Bestelldaten werden mittels \"mailto: ...\" übermittelt", ""},
      {229, "Erstelle Shopseiten im Ordner: ", ""},
      {233, "Erstelle: ", ""},
      {280, "Artikelbild für Artikel:", ""},
      {324, "Falls IClear unterstützt wird, geben Sie hier Ihre IClear ID an:", ""},
      {319, "Text Rückgabebelehrung", ""},
      {326, "Demobackup einlesen", ""},
      {327, "Aktuelle Hilfe", ""},
      {21, "", ""},  // not quoted anywhere: an empty entry
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lang.Label(c.id), c.text) << c.id;
    EXPECT_EQ(lang.Hint(c.id), c.hint) << c.id;
  }
}

TEST(Lang, MessagesJoinTheirLinesWithCrLf) {
  EXPECT_EQ(lang.Message(19), "Möchten Sie das Programm wirklich beenden ?");
  // Lines of a message are joined with \r\n, with none after the last line; messages 2 and 30
  // exist but hold empty text.
  EXPECT_EQ(lang.Message(18),
            "Ein Projekt gleichen Namens existiert bereits.\r\nBitte wählen Sie einen anderes Verzeichnis\r\n"
            "oder einen anderen Namen.");
  EXPECT_EQ(
      lang.Message(20),
      "Möchten Sie die Shopseiten in folgendem Ordner erstellen\r\nund dann ins Internet hochladen ?\r\nOrdner: ");
  EXPECT_EQ(lang.Message(2), "");
  EXPECT_EQ(lang.Message(30), "");
}

// The polite address is written with a capital letter in every window text; "sie" in
// lower case only where it means the pages (label 17).
TEST(Lang, ThePoliteAddressIsCapitalised) {
  // Matches a lowercase pronoun only as a whole word, so "diese" (preceded by 'e') and
  // "ihrerseits" (followed by 's') do not count.
  const std::regex lowerPolite("(^|[^[:alpha:]])(sie|ihr|ihre|ihrer|ihren|ihrem)([^[:alpha:]]|$)");
  for (int id = 0; id < lang.LabelCount(); ++id) {
    // Label 17 is skipped as a whole because its hint uses "sie" for the pages; that hint is
    // pinned exactly below instead.
    if (id == 17) continue;
    EXPECT_FALSE(std::regex_search(lang.Label(id), lowerPolite)) << "label " << id << ": " << lang.Label(id);
    EXPECT_FALSE(std::regex_search(lang.Hint(id), lowerPolite)) << "hint " << id << ": " << lang.Hint(id);
  }
  EXPECT_EQ(lang.Hint(17), "Erstellt die Seiten und lädt sie dann mittels FTP ins Internet hoch");
  for (int id = 0; id < lang.MessageCount(); ++id)
    EXPECT_FALSE(std::regex_search(lang.Message(id), lowerPolite)) << "message " << id << ": " << lang.Message(id);
  // Message 27 shows forms that pass: "Ihrer" in the middle of a line and "Sie" at the start of
  // one.
  EXPECT_EQ(lang.Message(27),
            "Möchten Sie nun ein Backup Ihrer Datenbank anfertigen ?\r\nSie können dann jederzeit das Backup wieder "
            "einlesen.");
}

TEST(Lang, EscapesDecode) {
  EXPECT_EQ(DecodeLangEscapes("a\\r\\nb\\t\\\\c\\x"), "a\r\nb\t\\c\\x");
  // A trailing backslash has nothing to escape and is kept.
  EXPECT_EQ(DecodeLangEscapes("end\\"), "end\\");
}

// The constants read as what they show: each one reaches its own text in the package.
TEST(LangIds, NamesReachTheirTexts) {
  struct Case {
    int id;
    const char* text;
  };
  // Each named constant must index the text its name describes, so a constant that points at a
  // neighbouring entry fails here.
  const Case labels[] = {
      {kLabelMenuProject, "Projekt"},
      {kLabelOpen, "Öffnen"},
      {kLabelArticleManagement, "Artikelverwaltung"},
      {kLabelNewArticle, "Ein neuer Artikel wird angelegt"},
      {kLabelBuildingInFolder, "Erstelle Shopseiten im Ordner: "},
      {kLabelContextHelp, "Aktuelle Hilfe"},
  };
  for (const auto& c : labels) EXPECT_EQ(lang.Label(c.id), c.text) << c.id;
  EXPECT_EQ(lang.Hint(kLabelOpen), "Öffnet ein bestehendes Projekt zum bearbeiten");
  EXPECT_EQ(lang.Message(kMsgBackupNotRead), "Konnte das Backup nicht einlesen.");
  EXPECT_EQ(lang.Message(kMsgReallyQuit), "Möchten Sie das Programm wirklich beenden ?");
  EXPECT_EQ(lang.Message(kMsgNameMissing), "Bitte geben Sie einen Namen an !");
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every constant of the generated header, as (prefix, number).
std::vector<std::pair<std::string, int>> GeneratedIds(const std::string& header) {
  std::vector<std::pair<std::string, int>> ids;
  // Group 1 is the kind and group 2 the number; the rest of the name is not captured, so constants
  // are compared by kind and number only.
  const std::regex decl("inline constexpr int k(Label|Msg|Text)[A-Za-z0-9]+ = ([0-9]+);");
  for (std::sregex_iterator it(header.begin(), header.end(), decl), end; it != end; ++it)
    ids.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
  return ids;
}

// Runs the header generator on list files; returns its exit code.
int Generate(const std::string& out, const std::string& lists) {
  QProcess p;
  p.start(QStringLiteral(VK_CMAKE_COMMAND),
          {QString::fromStdString("-DOUT=" + out), QString::fromStdString("-DTEXT_LISTS=" + lists),
           QStringLiteral("-P"), QStringLiteral(VK_SOURCE_DIR "/cmake/langids.cmake")});
  // waitForFinished(-1) waits without a time limit; a crash or a failed start returns -1, so it
  // can't be mistaken for exit code 0.
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

}  // namespace

TEST(LangIds, EveryConstantNamesATextThePackageHolds) {
  const auto ids = GeneratedIds(ReadAll(VK_LANGIDS_HEADER));
  // The lower bound catches a header that came out empty or cut short, for which the loop below
  // would pass without checking anything.
  ASSERT_GE(ids.size(), 250u);
  for (const auto& [kind, id] : ids) {
    // An empty result means the constant names an empty entry, such as label 21.
    const std::string& text = kind == "Label" ? lang.Label(id) : kind == "Msg" ? lang.Message(id) : lang.Text(id);
    EXPECT_FALSE(text.empty()) << kind << " " << id;
  }
}

TEST(LangIds, TheGeneratorNamesEveryNumberedLineOrFails) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string d = dir.path().toStdString();
  {
    // Lines starting with '#' are skipped, a text may contain ';' (the separator of TEXT_LISTS), a
    // fourth column is allowed, and the numbers 3 and 12 need not be consecutive.
    std::ofstream(d + "/good.txt", std::ios::binary)
        << "# comment 9\tNotAName\tx\n3\tThree\tDrei; mit Semikolon\tHinweis\n12\tTwelve\tZwölf\n";
    std::ofstream(d + "/more.txt", std::ios::binary) << "0\tFirst\tErste\n";
    std::ofstream(d + "/unnamed.txt", std::ios::binary) << "3\tThree\tDrei\n4\tVier\n";
  }
  ASSERT_EQ(Generate(d + "/ids.h", "Label=" + d + "/good.txt;Msg=" + d + "/more.txt"), 0);
  const auto ids = GeneratedIds(ReadAll(d + "/ids.h"));
  // The order follows the lists as given: both Label lines of good.txt, then the Msg line of
  // more.txt.
  const std::vector<std::pair<std::string, int>> want{{"Label", 3}, {"Label", 12}, {"Msg", 0}};
  EXPECT_EQ(ids, want);
  const std::string header = ReadAll(d + "/ids.h");
  EXPECT_NE(header.find("kLabelThree = 3;"), std::string::npos) << header;
  EXPECT_NE(header.find("kMsgFirst = 0;"), std::string::npos) << header;
  // "4 TAB Vier" has no name column: the text would be read as the name.
  EXPECT_NE(Generate(d + "/bad.h", "Label=" + d + "/unnamed.txt"), 0);
  // A failed run must leave no partial header behind for the build to pick up.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("bad.h"))));
}

// Parts known at run time fill the placeholders once: a file name holding "%2" or a
// lone '%' stays as it is, and a placeholder without its part is left for the reader.
TEST(Lang, PlaceholdersAreFilledInOnePass) {
  struct Case {
    const char* pattern;
    std::vector<std::string> args;
    const char* want;
  };
  // Worked case: "%1 und %2" with {"%2", "x"} inserts "%2" for %1 without rescanning it, then "x"
  // for %2, giving "%2 und x"; in "%1 %3", %3 has no part and is left as it stands.
  const Case cases[] = {
      {"Die Datei \"%1\" fehlt.", {"a.txt"}, "Die Datei \"a.txt\" fehlt."},
      {"%2 vor %1", {"eins", "zwei"}, "zwei vor eins"},
      {"%1 und %2", {"%2", "x"}, "%2 und x"},
      {"50 % von %1", {"10"}, "50 % von 10"},
      {"%1 %3", {"a"}, "a %3"},
      {"am Ende %", {"a"}, "am Ende %"},
      {"%1%1", {"ab"}, "abab"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillPlaceholders(c.pattern, c.args), c.want) << c.pattern;
}

TEST(Lang, WindowTextsFillTheirParts) {
  EXPECT_EQ(lang.Text(kTextUnknownError), "Unbekannter Fehler.");
  // The parts fill %1 and %2 in order, so {"2", "7"} gives "2 von 7".
  EXPECT_EQ(lang.Text(kTextFilesNotSent, {"2", "7"}), "Nicht hochgeladen: 2 von 7 Dateien.");
  EXPECT_EQ(lang.Text(kTextReplaceFile, {"/tmp/a.xlsx"}),
            "Die Datei \"/tmp/a.xlsx\" gibt es schon.\r\nMöchten Sie sie ersetzen ?");
  // Text rejects -1 in the same way as Label and Message.
  EXPECT_THROW(lang.Text(-1), std::out_of_range);
}
