/*
 * Fills shop tables either with a complete demo shop or with the standard content texts and
 * attribute pictures. Each table writer opens its table through TFill, which empties the table
 * first, so a rerun replaces the records instead of adding to them. Pictures are drawn, encoded as
 * JPEG, GIF or BMP, and wrapped by Blob into the graphic field form before they are stored.
 * WriteStandardDatabase and WriteDemoBackup create the table files themselves before filling them.
 * WriteDemoShop and WriteStandardTables open the tables already present in the folder they are
 * given.
 */
#include "tools/shopassets/demodata.h"

#include "database/dataset.h"
#include "database/pictureblob.h"
#include "database/shoptables.h"
#include "tools/shopassets/pictures.h"
#include "tools/shopassets/zipwriter.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Copies the bytes with their explicit size, so zero bytes inside the encoded image are kept, and
// then wraps the file data into the form the picture fields hold.
std::string Blob(const QByteArray& fileData) {
  return PictureBlobFromFileData(std::string(fileData.constData(), static_cast<size_t>(fileData.size())));
}

// Opens a shop table of dataDir and empties it.
class TFill {
 public:
  // Emptying right after opening makes every writer start from an empty table, so calling a writer
  // twice gives the same rows, not duplicates.
  TFill(const std::string& dataDir, const std::string& table) {
    t_.SetDatabaseName(dataDir);
    t_.SetTableName(table);
    t_.Open();
    t_.EmptyTable();
  }
  // Closing in the destructor ties the table's lifetime to the scope. This is why
  // WriteShippingAndDiscounts puts each table in its own braces: each one is closed before the
  // next is opened.
  ~TFill() { t_.Close(); }
  // Starts a new appended record. Callers chain Set, Text and Bytes on it and finish with Post,
  // which must come after the fields are set.
  TFill& Row() {
    t_.Append();
    return *this;
  }
  // Callers pass an empty TValue{} where the record keeps an id of 0 to mean none, for example
  // Group1 or Attribut.
  TFill& Set(const char* field, const TValue& v) {
    t_.FieldByName(field).SetValue(v);
    return *this;
  }
  TFill& Text(const char* field, const std::string& s) {
    t_.FieldByName(field).SetAsString(s);
    return *this;
  }
  // An empty string is skipped, so an article with format '-' leaves its picture field unwritten
  // instead of getting zero bytes.
  TFill& Bytes(const char* field, const std::string& b) {
    if (!b.empty()) t_.FieldByName(field).SetAsBytes(b);
    return *this;
  }
  // Stores the record begun by Row.
  void Post() { t_.Post(); }

 private:
  TTable t_;
};

// I, F and B fix the TValue's type, so a literal such as 19 goes in as a float through F(19) for
// Tax and as an integer through I(19) for an id.
TValue I(std::int64_t v) { return v; }
TValue F(double v) { return v; }
TValue B(bool v) { return v; }

// ---------------------------------------------------------------- content

struct TContentText {
  // The Id of the content record. The demo texts reuse the same ids, so each page keeps its slot.
  int id;
  const char* name;
  const char* text;
};

// The standard content texts: neutral texts a new shop starts from.
const std::vector<TContentText>& StandardContents() {
  // Built once on first use. The returned reference stays valid, and DemoContents relies on that
  // when it reads texts from it by position.
  static const std::vector<TContentText> texts = {
      {1, "Startseite",
       "<h1>Willkommen in unserem Onlineshop</h1>\r\n"
       "<p>Schön, dass Sie da sind! Links finden Sie unser Sortiment nach Warengruppen geordnet, "
       "darunter unsere aktuellen Empfehlungen.</p>"},
      {2, "Über uns",
       "<h1>Über uns</h1>\r\n"
       "<p>Hier stellen Sie Ihr Unternehmen vor: wer Sie sind, was Sie anbieten und was Ihre Kunden von Ihnen "
       "erwarten dürfen.</p>"},
      {3, "Datenschutz",
       "<h1>Datenschutzerklärung</h1>\r\n"
       "<p>Wir verarbeiten Ihre personenbezogenen Daten nur, soweit dies zur Abwicklung Ihrer Bestellung "
       "erforderlich ist. Die Angaben aus dem Bestellformular werden ausschließlich zur Bearbeitung Ihrer "
       "Bestellung verwendet und nicht an Dritte weitergegeben, außer an die mit der Lieferung beauftragten "
       "Unternehmen.</p>\r\n"
       "<p>Der Warenkorb wird nur in Ihrem Browser gespeichert. Auskunft, Berichtigung und Löschung Ihrer "
       "Daten können Sie jederzeit über die im Impressum genannten Kontaktdaten verlangen.</p>"},
      {4, "Versand",
       "<p>Wir liefern innerhalb Deutschlands. Die Lieferzeit beträgt in der Regel zwei bis vier "
       "Werktage.</p>"},
      {5, "Bestellhinweis",
       "<p>Mit * gekennzeichnete Felder sind Pflichtfelder. Sie erhalten nach dem Absenden eine "
       "Bestätigung Ihrer Bestellung.</p>"},
  };
  return texts;
}

// The demo shop's own texts, under the standard ids.
const std::vector<TContentText>& DemoContents() {
  // Entries [2] and [4] of the standard list are positions, not ids. They are the texts with ids 3
  // and 5, so reordering the standard list changes which texts the demo shop shows.
  static const std::vector<TContentText> texts = {
      {1, "Startseite",
       "<h1>Willkommen bei der Lindenhof Manufaktur</h1>\r\n"
       "<p>Handgemachte Becher, Leuchten, Pflanzen, Shirts und Bücher – ausgesucht in unserer Werkstatt am "
       "Lindenhof. Stöbern Sie im Sortiment oder beginnen Sie mit unseren Empfehlungen.</p>\r\n"
       "<p><strong>Ab 100 € Bestellwert liefern wir versandkostenfrei.</strong></p>"},
      {2, "Über uns",
       "<h1>Über uns</h1>\r\n"
       "<p>Die Lindenhof Manufaktur ist ein kleiner Familienbetrieb. Seit 1998 töpfern, nähen und gärtnern "
       "wir auf einem alten Hof am Stadtrand von Musterstadt.</p>\r\n"
       "<p>Besuchen Sie uns gern im Hofladen: Montag bis Freitag von 9 bis 18 Uhr, samstags von 9 bis 14 "
       "Uhr.</p>"},
      {3, "Datenschutz", StandardContents()[2].text},
      {4, "Versand",
       "<p>Wir versenden mit DHL innerhalb Deutschlands. Bestellungen, die bis 12 Uhr eingehen, verlassen "
       "unser Lager noch am selben Werktag.</p>"},
      {5, "Bestellhinweis", StandardContents()[4].text},
  };
  return texts;
}

// Writes one content row per entry, in list order.
void WriteContents(const std::string& dataDir, const std::vector<TContentText>& texts) {
  TFill t(dataDir, "content.db");
  // Each entry gives one row with Id, Name and Text.
  for (const TContentText& c : texts) t.Row().Set("Id", I(c.id)).Text("Name", c.name).Text("Text", c.text).Post();
}

// ---------------------------------------------------------------- attributes

struct TAttribute {
  int id;
  const char* text;
  QColor colour;
  // Any letter other than 'G' or 'B' reaches the JPEG branch of Encoded.
  char format;  // 'J' JPEG, 'G' GIF, 'B' bitmap
};

const std::vector<TAttribute>& Attributes() {
  // Ids run 1 to 4. WriteAttributes passes id - 1 as the picture index, so the drawing index
  // starts at 0.
  static const std::vector<TAttribute> a = {
      {1, "Handgemacht in unserer Werkstatt", QColor(0xb4, 0x53, 0x1a), 'J'},
      {2, "Aus kontrolliert biologischem Anbau", QColor(0x4c, 0x8c, 0x2b), 'G'},
      {3, "Neu im Sortiment", QColor(0x2d, 0x6c, 0xb5), 'B'},
      {4, "Fair gehandelt", QColor(0x8e, 0x44, 0xad), 'G'},
  };
  return a;
}

// 'J' and any unknown letter fall to the default, so the result is JPEG. '-' must be filtered out
// before this call, as Picture does.
std::string Encoded(const QImage& img, char format) {
  switch (format) {
    case 'G': return Blob(EncodeGif(img));
    case 'B': return Blob(EncodeBmp(img));
    default: return Blob(EncodeJpeg(img));
  }
}

// Each attribute gets a picture drawn from its zero-based index and colour, encoded in its format
// and stored in Thumb.
void WriteAttributes(const std::string& dataDir) {
  TFill t(dataDir, "attributs.db");
  for (const TAttribute& a : Attributes())
    t.Row()
        .Set("Id", I(a.id))
        .Bytes("Thumb", Encoded(DrawAttributePicture(a.id - 1, a.colour), a.format))
        .Text("Text", a.text)
        .Post();
}

// ---------------------------------------------------------------- groups

struct TGroup {
  // A parent of -1 marks a top-level group. Any other parent is the id of a group listed earlier.
  int id, parent;
  const char* name;
  const char* info;
};

// Listed in tree order: Sindex and Level follow from the position.
const std::vector<TGroup>& Groups() {
  // One record a line: the table reads best so.
  // clang-format off
  static const std::vector<TGroup> g = {
      {1, -1, "Wohnen", "Schönes und Nützliches für Ihr Zuhause."},
      {2, 1, "Küche", "Alles, was in der Küche Freude macht."},
      {3, 2, "Tassen & Becher", "Von Hand getöpfert, jedes Stück ein Unikat."},
      {4, 2, "Aufbewahrung", "Dosen, Kästen und Regale aus Holz und Emaille."},
      {5, 1, "Licht", "Leuchten für gemütliche Abende."},
      {6, 5, "Tischleuchten", ""},
      {7, -1, "Garten", "Für Balkon, Terrasse und Garten."},
      {8, 7, "Pflanzen", "Aus unserer eigenen Gärtnerei."},
      {9, 8, "Zimmerpflanzen", "Pflegeleichte Grünpflanzen."},
      {10, 8, "Kräuter", "Frische Kräuter in Bio-Qualität."},
      {11, 7, "Gartenspiele", "Spiel und Spaß im Freien."},
      {12, -1, "Mode", "Bequeme Kleidung aus Bio-Baumwolle."},
      {13, 12, "Shirts", ""},
      {14, 13, "Damen", ""},
      {15, 13, "Herren", ""},
      {16, -1, "Bücher", "Ratgeber und Bildbände rund um Haus und Garten."},
      {17, 16, "Ratgeber", ""},
      {18, 16, "Bildbände", ""},
  };
  // clang-format on
  return g;
}

// Walks up the parents and counts the steps until a parent of -1. For id 14 the walk goes to 13
// (level 1), then to 12 (level 2), whose parent is -1, so the result is 2. The guard stops after
// ten steps, so a parent loop cannot hang. An id missing from the list finds parent -1 and ends
// the walk.
int LevelOf(int id) {
  int level = 0;
  for (int guard = 0; guard < 10; ++guard) {
    int parent = -1;
    for (const TGroup& g : Groups())
      if (g.id == id) parent = g.parent;
    if (parent == -1) return level;
    ++level;
    id = parent;
  }
  return level;
}

// Sindex is the position in Groups() counted from 0, so the list order is stored as the sort
// order. Level comes from walking the parents.
void WriteGroups(const std::string& dataDir) {
  TFill t(dataDir, "groups.DB");
  int sindex = 0;
  for (const TGroup& g : Groups())
    t.Row()
        .Set("Id", I(g.id))
        .Set("Parent", I(g.parent))
        .Text("Name", g.name)
        .Set("Level", I(LevelOf(g.id)))
        .Text("Info", g.info)
        .Set("Sindex", I(sindex++))
        .Post();
}

// ---------------------------------------------------------------- articles

enum TVariantSet { kNone, kColourCup, kShade, kShirt, kShirtColour, kKids, kBallSize };
// These values only select fixed tables in VariantsOf and DiscountsOf. kNone and kNoDiscount give
// empty lists.
enum TDiscountSet { kNoDiscount, kCups, kHerbs, kBooks };

// One demo article. Its variants and discounts are taken from the selected sets when it is
// written.
struct TArticle {
  int id;
  const char* no;
  const char* name;
  const char* subtitle;
  double price;
  double tax;
  double weight;
  // parent is a group id from Groups(). group1 and group2 name further groups, with 0 meaning
  // none, which is written as an empty value.
  int parent, group1, group2;
  TMotif motif;
  QColor colour;
  // A nonzero value is an id from Attributes(); 0 is stored as an empty value.
  int attribut;  // 0: none
  bool startpage, input, symbol;
  const char* pricetext;
  const char* shortinfo;
  const char* info;
  // The number of extra rows written to the images table, each with its own drawn picture.
  int furtherPictures;
  TVariantSet variants;
  TDiscountSet discount;
  char thumbFormat;  // 'J', 'B', 'G' or '-' for no thumbnail
  char imageFormat;  // the same for the article picture
};

// Shared colours for the article and logo drawings.
const QColor kRot(0xc0, 0x45, 0x2f), kBlau(0x2f, 0x6d, 0xb0), kGruen(0x4c, 0x8c, 0x2b), kGelb(0xe0, 0xa9, 0x2e),
    kBraun(0x8b, 0x5a, 0x2b), kGrau(0x7f, 0x8c, 0x8d), kLila(0x8e, 0x44, 0xad), kPetrol(0x1f, 0x6f, 0x5c),
    kSand(0xc8, 0xb0, 0x84), kOrange(0xd3, 0x6b, 0x1f);

// Ids run 1 to 41 in order. The article number no is also the prefix of each variant value's
// Subno.
const std::vector<TArticle>& Articles() {
  // One record a line: the table reads best so.
  // clang-format off
  static const std::vector<TArticle> a = {
      {1, "TB-100", "Becher Morgenrot", "Steinzeug, 0,3 l", 12.90, 19, 0.35, 3, 2, 1, TMotif::Cup, kRot, 1, true, false, false, "",
       "Unser beliebtester Becher.", "Von Hand auf der Töpferscheibe gedreht.\r\nSpülmaschinengeeignet.\r\nFassungsvermögen 0,3 Liter.", 2, kNone, kCups, 'J', 'J'},
      {2, "TB-101", "Becher Nordsee", "Steinzeug, 0,3 l", 12.90, 19, 0.35, 3, 2, 0, TMotif::Cup, kBlau, 1, false, false, false, "",
       "", "Blaue Glasur, innen weiß.\r\nSpülmaschinengeeignet.", 0, kNone, kCups, 'J', 'J'},
      {3, "TB-110", "Espressotassen im 2er-Set", "mit Untertassen", 16.50, 19, 0.5, 3, 0, 0, TMotif::Cup, kBraun, 0, false, false, false, "",
       "", "Zwei kleine Tassen für den perfekten Espresso.", 0, kNone, kNoDiscount, 'J', 'J'},
      {4, "TB-120", "Teebecher Salbei", "in drei Glasuren", 13.90, 19, 0.4, 3, 0, 0, TMotif::Cup, kGruen, 3, false, false, false, "",
       "Wählen Sie Ihre Lieblingsglasur.", "Großer Teebecher mit Henkel.\r\n0,4 Liter.", 0, kColourCup, kCups, 'J', 'J'},
      {5, "AB-200", "Vorratsdose Holz", "Buche, mit Deckel", 19.90, 19, 0.6, 4, 2, 0, TMotif::Box, kBraun, 1, false, false, false, "",
       "", "Für Tee, Kaffee oder Gebäck.", 0, kNone, kNoDiscount, 'J', 'B'},
      {6, "AB-210", "Brotkasten Emaille", "", 34.90, 19, 1.8, 4, 0, 0, TMotif::Box, kGrau, 0, false, false, false, "",
       "", "Hält Brot lange frisch.\r\nMit Belüftungslöchern.", 0, kNone, kNoDiscount, 'J', 'J'},
      {7, "AB-220", "Gewürzregal Eiche", "für 12 Gläser", 29.90, 19, 1.1, 4, 0, 1, TMotif::Box, kSand, 1, false, false, false, "",
       "", "Zum Aufhängen oder Hinstellen.", 0, kNone, kNoDiscount, 'B', 'J'},
      {8, "LT-300", "Tischleuchte Lina", "mit Stoffschirm", 59.00, 19, 2.1, 6, 5, 1, TMotif::Lamp, kGelb, 0, true, false, false, "",
       "Warmes Licht für Ihren Lieblingsplatz.", "Fuß aus Eichenholz.\r\nSchirm aus Leinen.\r\nFassung E27, Leuchtmittel nicht enthalten.", 2, kShade, kNoDiscount, 'J', 'J'},
      {9, "LT-310", "Leseleuchte Kupfer", "", 79.00, 19, 2.4, 6, 5, 0, TMotif::Lamp, kOrange, 3, false, false, false, "",
       "", "Schwenkbarer Arm, Kupfer gebürstet.", 0, kNone, kNoDiscount, 'J', 'J'},
      {10, "LT-320", "Nachttischlampe Mini", "", 39.90, 19, 0.9, 6, 0, 0, TMotif::Lamp, kPetrol, 0, false, false, false, "",
       "", "Klein, aber hell.", 0, kNone, kNoDiscount, 'J', 'J'},
      {11, "PF-400", "Monstera im Topf", "Höhe ca. 60 cm", 24.90, 7, 4.5, 9, 8, 7, TMotif::Plant, kGruen, 2, true, false, true, "",
       "Die Pflanze mit den großen Blättern.", "Heller Standort ohne direkte Sonne.\r\nMäßig gießen.", 2, kNone, kNoDiscount, 'J', 'J'},
      {12, "PF-410", "Grünlilie", "im 12-cm-Topf", 9.90, 7, 0.8, 9, 0, 0, TMotif::Plant, kGruen, 2, false, false, true, "",
       "", "Robust und luftreinigend.", 0, kNone, kNoDiscount, 'J', 'J'},
      {13, "PF-420", "Bogenhanf", "", 14.90, 7, 1.2, 9, 0, 0, TMotif::Plant, kPetrol, 0, false, false, true, "",
       "", "Kommt mit wenig Licht aus.", 0, kNone, kNoDiscount, 'J', 'J'},
      {14, "PF-430", "Efeutute", "Ampelpflanze", 11.90, 7, 0.9, 9, 0, 0, TMotif::Plant, kGruen, 0, false, false, true, "",
       "", "Rankt schnell und dekorativ.", 0, kNone, kNoDiscount, 'J', 'J'},
      {15, "KR-500", "Basilikum Bio", "im 11-cm-Topf", 3.49, 7, 0.3, 10, 8, 0, TMotif::Plant, kGruen, 2, false, false, true, "",
       "", "Frisch aus unserer Gärtnerei.", 0, kNone, kHerbs, 'J', 'J'},
      {16, "KR-510", "Rosmarin Bio", "im 11-cm-Topf", 3.99, 7, 0.3, 10, 0, 0, TMotif::Plant, kPetrol, 2, false, false, true, "",
       "", "Winterhart bis minus 10 Grad.", 0, kNone, kHerbs, 'J', 'J'},
      {17, "KR-520", "Kräuterset Küche", "sechs Sorten", 17.90, 7, 1.8, 10, 2, 0, TMotif::Plant, kGruen, 2, false, false, true, "",
       "", "Basilikum, Rosmarin, Thymian, Salbei, Petersilie und Schnittlauch.", 0, kNone, kNoDiscount, 'J', 'J'},
      {18, "GS-600", "Boule-Set", "sechs Kugeln mit Tasche", 34.90, 19, 3.2, 11, 7, 0, TMotif::Ball, kGrau, 0, false, false, false, "",
       "", "Sechs Stahlkugeln, eine Zielkugel, Maßband.", 0, kNone, kNoDiscount, 'J', 'J'},
      {19, "GS-610", "Wasserball Sommer", "Durchmesser 40 cm", 6.90, 19, 0.15, 11, 0, 0, TMotif::Ball, kBlau, 0, false, false, false, "",
       "", "Für Strand und Planschbecken.", 0, kNone, kNoDiscount, 'G', 'J'},
      {20, "GS-620", "Wurfspiel Holz", "", 27.50, 19, 2.0, 11, 0, 0, TMotif::Box, kBraun, 1, false, false, false, "",
       "", "Geschicklichkeitsspiel für die ganze Familie.", 0, kNone, kNoDiscount, 'J', 'J'},
      {21, "GS-630", "Fußball Freizeit", "", 19.90, 19, 0.45, 11, 0, 0, TMotif::Ball, kRot, 0, false, false, false, "",
       "", "Genähter Freizeitball.", 0, kBallSize, kNoDiscount, 'J', 'J'},
      {22, "SD-700", "Shirt Lotte", "Damen, Bio-Baumwolle", 24.90, 19, 0.2, 14, 13, 12, TMotif::Shirt, kRot, 4, true, true, false, "",
       "Auf Wunsch mit Ihrem Aufdruck.", "Tailliert geschnitten.\r\n100 % Bio-Baumwolle.\r\nBei 40 Grad waschbar.", 2, kShirt, kNoDiscount, 'J', 'J'},
      {23, "SD-710", "Shirt Frieda", "Damen, Bio-Baumwolle", 22.90, 19, 0.2, 14, 0, 0, TMotif::Shirt, kLila, 4, false, false, false, "",
       "", "Locker geschnitten.", 0, kShirt, kNoDiscount, 'J', 'J'},
      {24, "SD-720", "Longsleeve Mara", "", 29.90, 19, 0.25, 14, 0, 0, TMotif::Shirt, kSand, 4, false, false, false, "",
       "", "Langarm, weich und warm.", 0, kShirtColour, kNoDiscount, 'J', 'J'},
      {25, "SH-800", "Shirt Henrik", "Herren, Bio-Baumwolle", 24.90, 19, 0.22, 15, 13, 0, TMotif::Shirt, kBlau, 4, false, false, false, "",
       "", "Gerade geschnitten.", 0, kShirt, kNoDiscount, 'J', 'J'},
      {26, "SH-810", "Polo Jannes", "Herren", 32.90, 19, 0.3, 15, 0, 0, TMotif::Shirt, kGruen, 4, false, false, false, "",
       "", "Mit Knopfleiste.", 0, kShirt, kNoDiscount, 'J', 'J'},
      {27, "SH-820", "Shirt Ole", "Herren", 19.90, 19, 0.2, 15, 0, 0, TMotif::Shirt, kGrau, 0, false, false, false, "",
       "", "Unser Basis-Shirt.", 0, kNone, kNoDiscount, '-', 'J'},
      {28, "BR-900", "Das Kräuterbuch", "Anbau, Pflege, Rezepte", 16.00, 7, 0.5, 17, 16, 10, TMotif::Book, kGruen, 0, true, true, false, "",
       "Auf Wunsch mit persönlicher Widmung.", "192 Seiten, gebunden.\r\nMit vielen Fotos.", 0, kNone, kBooks, 'J', 'J'},
      {29, "BR-910", "Gärtnern auf dem Balkon", "", 18.00, 7, 0.45, 17, 0, 7, TMotif::Book, kPetrol, 0, false, false, false, "",
       "", "160 Seiten, Klappenbroschur.", 0, kNone, kBooks, 'J', 'J'},
      {30, "BR-920", "Licht richtig planen", "", 22.00, 7, 0.5, 17, 0, 5, TMotif::Book, kGelb, 0, false, false, false, "",
       "", "Ein Ratgeber für jeden Raum.", 0, kNone, kBooks, 'J', 'J'},
      {31, "BB-930", "Nordische Gärten", "Bildband", 39.00, 7, 1.6, 18, 16, 0, TMotif::Book, kBlau, 3, false, false, false, "",
       "", "240 Seiten, großformatig.", 0, kNone, kNoDiscount, 'J', 'J'},
      {32, "BB-940", "Häuser am Meer", "Bildband", 42.00, 7, 1.7, 18, 0, 0, TMotif::Book, kBlau, 0, false, false, false, "",
       "", "Architektur an der Küste.", 0, kNone, kNoDiscount, 'J', 'J'},
      {33, "BB-950", "Küchen der Welt", "Bildband", 34.00, 7, 1.4, 18, 0, 2, TMotif::Book, kOrange, 0, false, false, false, "",
       "", "Zu Gast in 40 Küchen.", 0, kNone, kNoDiscount, 'J', 'J'},
      {34, "WO-050", "Duftkerze Zeder", "Brenndauer 40 Stunden", 14.90, 19, 0.4, 1, 0, 0, TMotif::Star, kBraun, 1, true, false, false, "",
       "", "Handgegossen aus Rapswachs.", 0, kNone, kNoDiscount, 'J', 'J'},
      {35, "GA-650", "Gießkanne Zink", "10 Liter", 44.90, 19, 1.2, 7, 0, 0, TMotif::Box, kGrau, 0, false, false, false, "",
       "", "Verzinkter Stahl, mit Brause.", 0, kNone, kNoDiscount, 'J', 'J'},
      {36, "MO-750", "Stoffbeutel Lindenhof", "", 9.90, 19, 0.1, 12, 0, 0, TMotif::Shirt, kSand, 4, false, false, false, "",
       "", "Bedruckt mit unserem Logo.", 0, kNone, kNoDiscount, 'J', '-'},
      {37, "KU-150", "Schneidebrett Nuss", "40 x 25 cm", 36.00, 19, 1.3, 2, 0, 0, TMotif::Box, kBraun, 1, false, false, false, "",
       "", "Aus einem Stück Nussbaum.", 0, kNone, kNoDiscount, 'J', 'J'},
      {38, "PF-450", "Pflanzenerde 10 l", "torffrei", 7.90, 7, 10.0, 8, 0, 0, TMotif::Box, kBraun, 2, false, false, false,
       "Grundpreis: 0,79 EUR je Liter", "", "Für Zimmer- und Balkonpflanzen.", 0, kNone, kNoDiscount, 'J', 'J'},
      {39, "SK-780", "Kindershirt Bär", "", 16.90, 19, 0.12, 13, 0, 0, TMotif::Shirt, kGelb, 4, false, false, false, "",
       "", "Mit Bärenmotiv.", 0, kKids, kNoDiscount, 'J', 'J'},
      {40, "LI-350", "Lichterkette Garten", "20 Lichter, Solar", 29.90, 19, 0.7, 5, 7, 0, TMotif::Star, kGelb, 3, false, false, false, "",
       "", "Mit Dämmerungsschalter.", 0, kNone, kNoDiscount, 'J', 'J'},
      {41, "BU-990", "Notizbuch Leinen", "A5, 160 Seiten", 12.50, 19, 0.3, 16, 0, 0, TMotif::Book, kRot, 1, false, false, false, "",
       "", "Fadengeheftet, liegt flach auf.", 0, kNone, kNoDiscount, 'J', 'J'},
  };
  // clang-format on
  return a;
}

// One choice of a variant, for example a size.
struct TVariantValue {
  const char* name;
  const char* subno;  // appended to the article number
  double price;       // 0: the article's price
};

// One variant with its ordered values. Each definition becomes one variants row, and its values
// become variantslist rows.
struct TVariantDef {
  const char* name;
  std::vector<TVariantValue> values;
};

// Prices of 0 mean the article's own price. A nonzero price is the full price, not a surcharge,
// which is why it is computed from basePrice.
std::vector<TVariantDef> VariantsOf(TVariantSet set, double basePrice) {
  switch (set) {
    case kColourCup: return {{"Glasur", {{"Salbei", "-SA", 0}, {"Sand", "-SN", 0}, {"Schiefer", "-SF", 0}}}};
    case kShade: return {{"Schirmfarbe", {{"Senf", "-SE", 0}, {"Petrol", "-PE", 0}, {"Naturweiß", "-NW", 0}}}};
    case kShirt:
      // Shirts get two variants, size and colour. The colour values have an empty subno, so they
      // get no Subno. For the 24.90 shirt the XL value costs 27.90.
      return {{"Größe", {{"S", "-S", 0}, {"M", "-M", 0}, {"L", "-L", 0}, {"XL", "-XL", basePrice + 3.0}}},
              {"Farbe", {{"Rot", "", 0}, {"Marine", "", 0}, {"Weiß", "", 0}}}};
    case kShirtColour: return {{"Farbe", {{"Sand", "-SN", 0}, {"Anthrazit", "-AN", 0}}}};
    // For the 16.90 kids shirt, size 128 costs 18.90.
    case kKids: return {{"Größe", {{"104", "-104", 0}, {"116", "-116", 0}, {"128", "-128", basePrice + 2.0}}}};
    case kBallSize: return {{"Größe", {{"Größe 4", "-4", 0}, {"Größe 5", "-5", basePrice + 2.0}}}};
    case kNone: break;
  }
  return {};
}

// Each pair is (Fromamount, Percent). kCups gives 5 percent from 6 pieces and 10 percent from 12.
std::vector<std::pair<int, double>> DiscountsOf(TDiscountSet set) {
  switch (set) {
    case kCups: return {{6, 5}, {12, 10}};
    case kHerbs: return {{5, 10}};
    case kBooks: return {{3, 5}};
    case kNoDiscount: break;
  }
  return {};
}

// '-' returns an empty string, so Bytes leaves the field unset. Variant 0 is the main picture, and
// 1 and up are the further pictures.
std::string Picture(char format, const TArticle& a, int w, int h, int variant) {
  if (format == '-') return {};
  return Encoded(DrawArticlePicture(a.motif, a.colour, w, h, variant), format);
}

// All five tables stay open while the articles are walked, and the id counters run across every
// article, so the ids are unique per table. The values are linked to the variant id assigned just
// before them.
void WriteArticles(const std::string& dataDir) {
  TFill items(dataDir, "items.DB");
  TFill variants(dataDir, "variants.db");
  TFill values(dataDir, "variantslist.DB");
  TFill discounts(dataDir, "itemsdiscount.db");
  TFill images(dataDir, "images.db");
  int variantId = 0, valueId = 0, discountId = 0, imageId = 0;
  for (const TArticle& a : Articles()) {
    // The thumbnail is drawn at 160 by 160 and the article picture at 480 by 360, both from the
    // article's motif and colour.
    items.Row()
        .Set("Id", I(a.id))
        .Text("Name", a.name)
        .Set("Parent", I(a.parent))
        .Set("Group1", a.group1 ? I(a.group1) : TValue{})
        .Set("Group2", a.group2 ? I(a.group2) : TValue{})
        .Text("Subtitle", a.subtitle)
        .Set("Price_one", F(a.price))
        .Set("Tax", F(a.tax))
        .Text("Info", a.info)
        .Bytes("Thumb", Picture(a.thumbFormat, a, 160, 160, 0))
        .Bytes("Image", Picture(a.imageFormat, a, 480, 360, 0))
        .Set("Symbol", B(a.symbol))
        .Text("Pricetext", a.pricetext)
        .Text("Shortinfo", a.shortinfo)
        .Set("Attribut", a.attribut ? I(a.attribut) : TValue{})
        .Set("Input", B(a.input))
        .Set("Startpage", B(a.startpage))
        .Text("Itemno", a.no)
        .Set("Weight", F(a.weight))
        .Post();
    // The first article with variants is id 4 (kColourCup). It gets variant id 1 and values 1 to
    // 3, with Subno values such as the article number followed by "-SA".
    for (const TVariantDef& v : VariantsOf(a.variants, a.price)) {
      ++variantId;
      variants.Row().Set("Id", I(variantId)).Text("Name", v.name).Set("Parent", I(a.id)).Post();
      // The test *val.subno checks for a non-empty suffix. Without one, Subno is left empty
      // instead of repeating the bare article number.
      for (const TVariantValue& val : v.values)
        values.Row()
            .Set("Id", I(++valueId))
            .Text("Name", val.name)
            .Text("Subno", *val.subno ? std::string(a.no) + val.subno : std::string())
            .Set("Price_one", F(val.price))
            .Set("Parent", I(variantId))
            .Post();
    }
    // Article 1 (kCups) gets discount rows 1 and 2 with Fromamount 6 and 12.
    for (const auto& [from, percent] : DiscountsOf(a.discount))
      discounts.Row()
          .Set("Id", I(++discountId))
          .Set("Percent", F(percent))
          .Set("Parent", I(a.id))
          .Set("Fromamount", I(from))
          .Post();
    // The captions alternate by i % 2, so a third extra picture would get the first caption again.
    static const char* const captions[] = {"Ansicht von der Seite", "Im Detail"};
    // Further pictures are always JPEG at 480 by 360, drawn with variant i + 1, so they differ
    // from the main picture.
    for (int i = 0; i < a.furtherPictures; ++i)
      images.Row()
          .Set("Id", I(++imageId))
          .Set("Parent", I(a.id))
          .Bytes("Image", Picture('J', a, 480, 360, i + 1))
          .Text("Text", captions[i % 2])
          .Post();
  }
}

// ---------------------------------------------------------------- shop settings

void WriteOptions(const std::string& dataDir) {
  // Unlike the other writers, this one does not use TFill. The table is not emptied, and only the
  // fields named here are written into its single record.
  TTable t("options");
  t.SetDatabaseName(dataDir);
  t.SetTableName("options.DB");
  t.Open();
  t.Edit();  // the one record; an empty table gets it inserted
  // s sets text fields and v sets typed values. Both write to the record opened by Edit.
  auto s = [&](const char* f, const std::string& v) { t.FieldByName(f).SetAsString(v); };
  auto v = [&](const char* f, const TValue& x) { t.FieldByName(f).SetValue(x); };
  s("Company", "Lindenhof Manufaktur GmbH");
  s("Name", "Lindenberg");
  s("Forname", "Anna");
  s("Adress1", "Am Lindenhof 12");
  s("Adress2", "");
  s("Adress3", "");
  s("Zip", "12345");
  s("Town", "Musterstadt");
  s("Country", "Deutschland");
  s("Fon", "01234 567890");
  s("Fax", "01234 567899");
  s("Supportmail", "service@lindenhof.example");
  s("Ordermail", "bestellung@lindenhof.example");
  s("Internet", "https://www.lindenhof.example/");
  // The small logo is stored as a 40 by 40 JPEG and the big one as a 240 by 80 BMP. Both are
  // wrapped like the other pictures.
  t.FieldByName("Logo_small").SetAsBytes(Blob(EncodeJpeg(DrawLogo(kPetrol, 40, 40))));
  t.FieldByName("Logo_big").SetAsBytes(Blob(EncodeBmp(DrawLogo(kPetrol, 240, 80))));
  v("Tax", F(19));
  v("Shownet", B(false));
  v("Dispatchprice_one", F(5.90));
  v("Dispatch", B(false));
  v("Dispatchtax", F(19));
  s("Startname", "index.htm");
  v("Maxitems", I(4));
  s("Policy",
    "§ 1 Geltungsbereich\r\n"
    "Für alle Bestellungen über unseren Onlineshop gelten die folgenden Bedingungen.\r\n"
    "§ 2 Vertragsschluss\r\n"
    "Die Darstellung der Produkte im Shop ist kein bindendes Angebot. Mit dem Absenden des Bestellformulars "
    "geben Sie eine verbindliche Bestellung ab. Der Vertrag kommt mit unserer Auftragsbestätigung zustande.\r\n"
    "§ 3 Preise und Versandkosten\r\n"
    "Alle Preise enthalten die gesetzliche Mehrwertsteuer. Die Versandkosten nennen wir auf der Seite "
    "\"Versand und Zahlung\".\r\n"
    "§ 4 Eigentumsvorbehalt\r\n"
    "Die Ware bleibt bis zur vollständigen Bezahlung unser Eigentum.");
  v("Maxthumbheight", I(160));
  v("Maximgheight", I(300));
  v("Maximgwidth", I(400));
  v("Maxthumbwidth", I(160));
  s("Stdcur", "EUR");
  v("Showthumb", B(true));
  v("Thumbtopic", B(true));
  v("Pictothumb", B(true));
  v("Howtosend", I(1));
  s("Skript", "");
  s("Homelink", "https://www.lindenhof.example/");
  v("Linktarget", I(2));
  s("EUUSTID", "DE123456789");
  s("HAREGNO", "HRB 4711");
  s("Registername", "Handelsregister des Amtsgerichts Musterstadt");
  s("Aufsichtname", "Gewerbeamt der Stadt Musterstadt");
  s("Aufsichtadresse1", "Rathausplatz 1");
  s("Aufsichtadresse2", "");
  s("Aufsichtadresse3", "");
  s("Aufsichtplz", "12345");
  s("Aufsichtort", "Musterstadt");
  s("Vertretung", "Anna Lindenberg\r\nJonas Lindenberg");
  s("Bank", "Musterbank Musterstadt");
  s("Kontonummer", "1234567890");
  s("BLZ", "10020030");
  s("Kontoinhaber", "Lindenhof Manufaktur GmbH");
  // Post stores the edited record before the table is closed.
  t.Post();
  t.Close();
}

// Each block has its own scope, so its TFill is destroyed, and its table closed, before the next
// table is opened.
void WriteShippingAndDiscounts(const std::string& dataDir) {
  {
    TFill t(dataDir, "shipping.db");
    struct P {
      const char* name;
      double fee;
      const char* text;
    };
    // Price_one holds each payment method's fee, for example 6.00 for cash on delivery. All fees
    // use a tax of 19.
    const P pay[] = {{"Vorkasse", 0, "Überweisung vor dem Versand"},
                     {"Rechnung", 0, "zahlbar innerhalb von 14 Tagen"},
                     {"Nachnahme", 6.00, "zahlbar bei Lieferung"},
                     {"Kreditkarte", 1.50, "wir rufen Sie zur Abbuchung an"}};
    int id = 0;
    for (const P& p : pay)
      t.Row()
          .Set("Id", I(++id))
          .Text("Name", p.name)
          .Set("Price_one", F(p.fee))
          .Set("Tax", F(19))
          .Text("Text", p.text)
          .Post();
  }
  {
    // The shipping charge by item count has two rows, from 1 and from 10, with the higher charge
    // for the larger amount.
    TFill t(dataDir, "dispatchamount.db");
    t.Row().Set("Id", I(1)).Set("Fromamount", I(1)).Set("Price_one", F(4.90)).Set("Tax", F(19)).Post();
    t.Row().Set("Id", I(2)).Set("Fromamount", I(10)).Set("Price_one", F(6.90)).Set("Tax", F(19)).Post();
  }
  {
    // There are three weight tiers starting at 0, 5 and 20, charged 4.90, 7.90 and 14.90.
    TFill t(dataDir, "dispatchweight.DB");
    t.Row().Set("Id", I(1)).Set("Fromweight", F(0)).Set("Price_one", F(4.90)).Set("Tax", F(19)).Post();
    t.Row().Set("Id", I(2)).Set("Fromweight", F(5)).Set("Price_one", F(7.90)).Set("Tax", F(19)).Post();
    t.Row().Set("Id", I(3)).Set("Fromweight", F(20)).Set("Price_one", F(14.90)).Set("Tax", F(19)).Post();
  }
  {
    // A price of 0 from an order value of 100 matches the free shipping promised on the demo start
    // page.
    TFill t(dataDir, "dispatchprice.DB");
    t.Row().Set("Id", I(1)).Set("Fromprice", F(100)).Set("Price_one", F(0)).Set("Tax", F(19)).Post();
  }
  {
    // The discounts by amount, weight and price have the same shape: a threshold field and a
    // Percent.
    TFill t(dataDir, "discountamount.db");
    t.Row().Set("Id", I(1)).Set("Fromamount", I(20)).Set("Percent", F(3)).Post();
  }
  {
    TFill t(dataDir, "discountweight.DB");
    t.Row().Set("Id", I(1)).Set("Fromweight", F(30)).Set("Percent", F(2)).Post();
  }
  {
    // There are two price thresholds, 5 percent from 200 and 8 percent from 500.
    TFill t(dataDir, "discountprice.DB");
    t.Row().Set("Id", I(1)).Set("Fromprice", F(200)).Set("Percent", F(5)).Post();
    t.Row().Set("Id", I(2)).Set("Fromprice", F(500)).Set("Percent", F(8)).Post();
  }
  {
    // Pairs of name and value, stored as Hiddenname and Hiddenvalue rows.
    TFill t(dataDir, "hidden.db");
    t.Row().Set("Id", I(1)).Text("Hiddenname", "Shop").Text("Hiddenvalue", "Lindenhof Manufaktur").Post();
    t.Row().Set("Id", I(2)).Text("Hiddenname", "Quelle").Text("Hiddenvalue", "Onlineshop").Post();
  }
}

// A table file written beside its final name and renamed over it.
void WriteStdbTable(const std::string& dir, const std::string& file,
                    const std::function<void(const std::string&)>& fill) {
  // dir must end in a separator, since names are joined to it directly. For "stdb/" and
  // "content.db" the work folder is "stdb/.neu-content.db/". The final file is replaced only after
  // fill has returned.
  const std::string tmpDir = dir + ".neu-" + file + "/";
  fs::remove_all(tmpDir);
  fs::create_directories(tmpDir);
  // The definition is looked up by the file name, so file must be one of the shop tables.
  CreateTableFile(tmpDir + file, ShopTableDef(file));
  fill(tmpDir);
  fs::rename(tmpDir + file, dir + file);
  fs::remove_all(tmpDir);
}

}  // namespace

// Options are written first, by editing their record. Every other table is emptied and refilled,
// with the demo texts going into the content table.
void WriteDemoShop(const std::string& dataDir) {
  WriteOptions(dataDir);
  WriteGroups(dataDir);
  WriteArticles(dataDir);
  WriteAttributes(dataDir);
  WriteShippingAndDiscounts(dataDir);
  WriteContents(dataDir, DemoContents());
}

// Writes only the content and attribute tables, leaving groups, articles and settings untouched.
void WriteStandardTables(const std::string& dataDir) {
  WriteContents(dataDir, StandardContents());
  WriteAttributes(dataDir);
}

// Each table is built in its own temporary folder and renamed into stdbDir, so a failed fill
// leaves the earlier file in place.
void WriteStandardDatabase(const std::string& stdbDir) {
  fs::create_directories(stdbDir);
  WriteStdbTable(stdbDir, "content.db", [](const std::string& d) { WriteContents(d, StandardContents()); });
  WriteStdbTable(stdbDir, "attributs.db", [](const std::string& d) { WriteAttributes(d); });
}

// Opens groups and items read-only and returns false at the first one that holds a record. The
// result is true only when both tables are empty.
bool ProjectIsFresh(const std::string& dataDir) {
  for (const char* table : {"groups.DB", "items.DB"}) {
    TTable t;
    t.SetDatabaseName(dataDir);
    t.SetTableName(table);
    t.SetReadOnly(true);
    t.Open();
    const bool empty = t.IsEmpty();
    t.Close();
    if (!empty) return false;
  }
  return true;
}

// Uses a work folder beside the zip. It creates a file for every shop table named from the table's
// stem with a .db ending, fills in the demo shop, zips the folder's entries, and removes the
// folder afterwards.
void WriteDemoBackup(const std::string& zipPath) {
  const fs::path target(zipPath);
  const std::string work = (target.parent_path() / ".demo-tables/").string();
  fs::remove_all(work);
  fs::create_directories(work);
  for (const TTableDef& def : ShopTableDefs()) CreateTableFile(work + TableStem(def.fileName) + ".db", def);
  WriteDemoShop(work);
  WriteZip(zipPath, FolderEntries(work));
  fs::remove_all(work);
}
