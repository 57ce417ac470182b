#include "common/lang.h"

#include <gtest/gtest.h>

#include <regex>

TEST(Lang, HoldsBothListsWithTheirFullNumbering) {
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
      {319, "Text Rückgabebehlerung", ""},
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
  EXPECT_EQ(lang.Message(18),
            "Ein Projekt gleichen Namens existiert bereits.\r\nBitte wählen Sie einen anderes Verzeichnis\r\n"
            "oder einen anderen Namen.");
  EXPECT_EQ(lang.Message(20),
            "Möchten Sie die Shopseiten in folgendem Ordner erstellen\r\nund dann ins Internet hochladen ?\r\nOrdner: ");
  EXPECT_EQ(lang.Message(2), "");
  EXPECT_EQ(lang.Message(30), "");
}

// The polite address is written with a capital letter in every window text; "sie" in
// lower case only where it means the pages (label 17).
TEST(Lang, ThePoliteAddressIsCapitalised) {
  const std::regex lowerPolite("(^|[^[:alpha:]])(sie|ihr|ihre|ihrer|ihren|ihrem)([^[:alpha:]]|$)");
  for (int id = 0; id < lang.LabelCount(); ++id) {
    if (id == 17) continue;
    EXPECT_FALSE(std::regex_search(lang.Label(id), lowerPolite)) << "label " << id << ": " << lang.Label(id);
    EXPECT_FALSE(std::regex_search(lang.Hint(id), lowerPolite)) << "hint " << id << ": " << lang.Hint(id);
  }
  EXPECT_EQ(lang.Hint(17), "Erstellt die Seiten und lädt sie dann mittels FTP ins Internet hoch");
  for (int id = 0; id < lang.MessageCount(); ++id)
    EXPECT_FALSE(std::regex_search(lang.Message(id), lowerPolite)) << "message " << id << ": " << lang.Message(id);
  EXPECT_EQ(lang.Message(27),
            "Möchten Sie nun ein Backup Ihrer Datenbank anfertigen ?\r\nSie können dann jederzeit das Backup wieder "
            "einlesen.");
}

TEST(Lang, EscapesDecode) {
  EXPECT_EQ(DecodeLangEscapes("a\\r\\nb\\t\\\\c\\x"), "a\r\nb\t\\c\\x");
  EXPECT_EQ(DecodeLangEscapes("end\\"), "end\\");
}
