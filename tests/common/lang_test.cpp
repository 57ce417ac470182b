#include "common/lang.h"

#include <gtest/gtest.h>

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
      {11, "Gruppen und Artikel", "Hier können sie Gruppen und Artikel anlegen und verwalten"},
      {19, "Auswahl", ""},
      {20, "Vendrakor 2.6", ""},
      {64, "AGB's", ""},
      {166, "Versteckte Felder - \"Hidden input\" - Felder", ""},
      {174, "Maximale BreiteThumbnail", ""},
      {176, "Die Bestelldaten werden mittels \"mailto: ...\" übermittelt", ""},
      {229, "Erstelle Shopseiten im Ordner: ", ""},
      {233, "Erstelle: ", ""},
      {280, "Artikelbil für Artikel:", ""},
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
            "Ein Projekt gleichen Namens existiert bereits.\r\nBitte wählen sie einen anderes Verzeichnis\r\n"
            "oder einen anderen Namen.");
  EXPECT_EQ(lang.Message(20),
            "Möchten sie die Shopseiten in folgendem Ordner erstellen\r\nund dann ins Internet hochladen ?\r\nOrdner: ");
  EXPECT_EQ(lang.Message(2), "");
  EXPECT_EQ(lang.Message(30), "");
}

TEST(Lang, EscapesDecode) {
  EXPECT_EQ(DecodeLangEscapes("a\\r\\nb\\t\\\\c\\x"), "a\r\nb\t\\c\\x");
  EXPECT_EQ(DecodeLangEscapes("end\\"), "end\\");
}
