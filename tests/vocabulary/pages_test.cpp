// Pages generated from a small project with known rows and pictures, compared to
// the byte: every fixed macro, data names of each kind, picture files, loops and
// conditions.
#include "generator/buildrun.h"

#include "common/globals.h"
#include "common/settings.h"
#include "../generator/shopfixture.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using shopfixture::ReadFile;
using shopfixture::Row;
using shopfixture::WriteFile;

namespace {

using I = std::int64_t;
using S = std::string;
// The accent that quote mapping puts for each apostrophe, and twice for each double quote; the
// expected pages are built from it.
const S A = "\xC2\xB4";  // "´"

// Pictures of the project: article 12 a 640 x 480 JPEG thumbnail, article 13 a
// bottom-up bitmap picture standing upright (60 x 400), article 14 a top-down
// bitmap thumbnail lying (200 x 5), image 31 a 100 x 80 GIF, attribute 4 a bitmap,
// the small logo a GIF.
const S kJpeg = pictures::Jpeg(640, 480);
// The boxes in SetUp are 100 x 100 for thumbnails and 300 x 300 for images. kJpeg must shrink,
// kGif and kLogo fit both boxes, the upright bitmap shrinks in both, and the lying one shrinks
// only in the thumbnail box.
const S kGif = pictures::Gif(100, 80);
const S kLogo = pictures::Gif(30, 20);
const S kBmpUpright = pictures::Bmp(60, 400, false);
const S kBmpLying = pictures::Bmp(200, 5, true);
const S kBmpAttr = pictures::Bmp(16, 16, false);

// Each test gets its own TempShop, named after the running test, and the generated shop goes to
// out inside it.
class PagesTest : public ::testing::Test {
 protected:
  PagesTest() : shop(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // IClearId and the two policy flags are globals that outlive a test, so they are reset here;
  // ConditionsByKindAndFixedNames changes them.
  void SetUp() override {
    out = shop.root + "out/";
    IClearId = "ic-4711";
    ShowWithdrawalPolicy = false;
    ShowReturnPolicy = true;
    // The company name's quotes get mapped. The policy is a memo, so it gets <br> and CR LF but
    // keeps its quote. The script address keeps & and ' inside the form tag. Maxitems 3 splits
    // group 2's seven articles into three list pages, and Dispatchprice_one 11.9 at 19 % gives a
    // Dispatchprice_two of 10.00.
    shop.Options({{"Company", S("Lindenhof's \"Laden\"")},
                  {"Ordermail", S("bestellung@example.org")},
                  {"Skript", S("https://example.org/o.cgi?a=1&b='2'")},
                  {"Maxitems", I{3}},
                  {"Maxthumbwidth", I{100}},
                  {"Maxthumbheight", I{100}},
                  {"Maximgwidth", I{300}},
                  {"Maximgheight", I{300}},
                  {"Linktarget", I{1}},
                  {"Howtosend", I{1}},
                  {"Shownet", false},
                  {"Tax", 19.0},
                  {"Dispatchprice_one", 11.9},
                  {"Dispatchtax", 19.0},
                  {"Policy", S("Zeile 1\nZeile \"2\"")},
                  {"Logo_small", pictures::Field("TGIFImage", kLogo)},
                  {"Startname", S("index.htm")}});
    // Group 2 sits under group 1 and holds every article. Group 3 is a root with no articles, and
    // group 4 has no parent or level and gets article 13 only through its Group2.
    shop.Add("groups", {{{"Id", I{1}}, {"Parent", I{-1}}, {"Name", S("Obst")}, {"Sindex", I{1}}, {"Level", I{0}}},
                        {{"Id", I{2}},
                         {"Parent", I{1}},
                         {"Name", S("Äpfel")},
                         {"Sindex", I{2}},
                         {"Level", I{1}},
                         {"Info", S("Rot\r\nGrün")}},
                        {{"Id", I{3}}, {"Parent", I{-1}}, {"Name", S("Leer")}, {"Sindex", I{3}}},
                        {{"Id", I{4}}, {"Name", S("Zweit")}, {"Sindex", I{4}}}});
    // 0.125 rounds up to 0.13, and its net 0.125 / 1.19 = 0.105 gives 0.11. 0.595 is stored below
    // its half and gives 0.59, with net 0.595 / 1.07 = 0.556 giving 0.56. 119 at 19 % gives 100.
    // Articles 15 to 18 carry no tax, so their net equals their price, and article 15's picture
    // data is not a JPEG.
    shop.Add("items",
             {{{"Id", I{12}},
               {"Name", S("Apfel 'Boskop'")},
               {"Parent", I{2}},
               {"Price_one", 0.125},
               {"Tax", 19.0},
               {"Thumb", pictures::Field("TJPEGImage", kJpeg)},
               {"Attribut", I{4}},
               {"Input", false},
               {"Info", S("Knackig\r\nSauer")},
               {"Itemno", S("A-12")},
               {"Startpage", true}},
              {{"Id", I{13}},
               {"Name", S("Birne")},
               {"Parent", I{2}},
               {"Price_one", 0.595},
               {"Tax", 7.0},
               {"Image", pictures::Field("TBitmap", kBmpUpright)},
               {"Attribut", I{0}},
               {"Input", true},
               {"Itemno", S("B-13")},
               {"Group2", I{4}},
               {"Subtitle", S("Saftig")}},
              {{"Id", I{14}},
               {"Name", S("Kiwi")},
               {"Parent", I{2}},
               {"Price_one", 119.0},
               {"Tax", 19.0},
               {"Thumb", pictures::Field("TBitmap", kBmpLying)},
               {"Itemno", S("C-14")},
               {"Subtitle", S("   ")}},
              {{"Id", I{15}},
               {"Name", S("Mango")},
               {"Parent", I{2}},
               {"Price_one", 2.0},
               {"Itemno", S("D-15")},
               {"Image", pictures::Field("TJPEGImage", "kaputt")}},
              {{"Id", I{16}}, {"Name", S("Nuss")}, {"Parent", I{2}}, {"Price_one", 3.0}, {"Itemno", S("E-16")}},
              {{"Id", I{17}}, {"Name", S("Orange")}, {"Parent", I{2}}, {"Price_one", 4.0}, {"Itemno", S("F-17")}},
              {{"Id", I{18}}, {"Name", S("Pflaume")}, {"Parent", I{2}}, {"Price_one", 5.0}, {"Itemno", S("G-18")}}});
    // Article 12 has two variants. Article 14 has one variant with no list entries, so its list
    // loop prints nothing inside the brackets.
    shop.Add("variants", {{{"Id", I{1}}, {"Name", S("Größe")}, {"Parent", I{12}}},
                          {{"Id", I{2}}, {"Name", S("Farbe")}, {"Parent", I{12}}},
                          {{"Id", I{3}}, {"Name", S("Sorte")}, {"Parent", I{14}}}});
    // At 19 %, 119 gives a net of 100.00 and 238 gives 200.00, while the entry without a price
    // gives 0.00.
    shop.Add("variantslist", {{{"Id", I{1}}, {"Name", S("S")}, {"Parent", I{1}}, {"Price_one", 119.0}},
                              {{"Id", I{2}}, {"Name", S("L")}, {"Parent", I{1}}, {"Price_one", 238.0}},
                              {{"Id", I{3}}, {"Name", S("rot")}, {"Parent", I{2}}}});
    shop.Add("images",
             {{{"Id", I{31}}, {"Parent", I{12}}, {"Image", pictures::Field("TGIFImage", kGif)}, {"Text", S("Seite")}}});
    shop.Add("itemsdiscount", {{{"Id", I{1}}, {"Parent", I{12}}, {"Fromamount", I{10}}, {"Percent", 5.0}}});
    // Attribute 4's bitmap is written as att_4.jpg. Attribute 0 has no picture, and it gives
    // article 13's attribute value 0 a row to find.
    shop.Add("attributs", {{{"Id", I{4}}, {"Thumb", pictures::Field("TBitmap", kBmpAttr)}, {"Text", S("Bio")}},
                           {{"Id", I{0}}, {"Text", S("Ohne Bild")}}});
    // Both quote kinds and a CR LF, for the contents macro's mapping tests.
    shop.Add("content", {{{"Id", I{7}}, {"Name", S("Gruß")}, {"Text", S("Er sagt \"Hallo\"\r\nund 'tschüss'")}}});
    // At 19 %, 5.95 gives a net of 5.00 and 1.19 gives 1.00.
    shop.Add("shipping", {{{"Id", I{1}}, {"Name", S("Vorkasse")}, {"Price_one", 0.0}, {"Tax", 19.0}},
                          {{"Id", I{2}}, {"Name", S("Nachnahme")}, {"Price_one", 5.95}, {"Tax", 19.0}},
                          {{"Id", I{3}}, {"Name", S("Rechnung")}, {"Price_one", 1.19}, {"Tax", 19.0}}});
    shop.Layout("images/leer.txt", "");  // the shop's top picture folder
    // The widertext macro reads wi.php; its bare LF shows in the page as CR LF.
    shop.Layout("pages/wi.php", "Widerruf\nZeile 2");
    shop.Layout("pages/ru.php", "");
  }

  // Generates the shop with the layout as it stands; the run's error, if any.
  std::string Run() {
    // Any exception ends up as its message, so an empty string means the whole build succeeded.
    try {
      TBuildRun run(ProjectDir, ProgramDir);
      run.State().OutputDir = out;
      // The output folder is not cleared, so files from an earlier run in the same test, or files
      // planted before the run, stay in place.
      run.State().ClearOutputDir = false;
      // The build's callback for opening the finished document is replaced by one that does
      // nothing.
      run.OpenDocument = [](const std::string&) {};
      run.RunWholeBuild();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // One template "t.htm" in the layout root; its page.
  std::string Page(const std::string& tmpl) {
    // Each call rewrites t.htm and runs the whole build again, so one test can compare several
    // templates against the same data.
    shop.Layout("t.htm", tmpl);
    const std::string err = Run();
    EXPECT_EQ(err, "");
    return Body("t.htm");
  }
  // A page of a one-line template: the line, without the CR LF the engine ends it with
  // (a line that gives nothing but tags without text is left out altogether).
  std::string Body(const std::string& rel) {
    EXPECT_TRUE(fs::exists(out + rel)) << rel;
    std::string page = ReadFile(out + rel);
    // An empty page is returned as is; otherwise the last two bytes must be CR LF and are cut off.
    if (page.empty()) return page;
    EXPECT_EQ(page.substr(page.size() < 2 ? 0 : page.size() - 2), "\r\n") << rel;
    if (page.size() >= 2) page.resize(page.size() - 2);
    return page;
  }
  static std::string M(const std::string& name) { return "<macro name=\"" + name + "\"/>"; }

  shopfixture::TempShop shop;
  std::string out;
};

// --------------------------------------------------------------- fixed macros

TEST_F(PagesTest, FixedMacrosAndNamesThatAreNone) {
  // ruecktext gives the file with its CR LF kept, and widertext gives its LF text as CR LF lines.
  // Outside any loop, counter is 0 and pageindex is 1. Counter in capitals, items,
  // optionsLinktarget and an unknown name all give nothing.
  shop.Layout("pages/ru.php", "Rückgabe\r\n");
  EXPECT_EQ(Page("[" + M("ICLEARID") + "][" + M("widertext") + "][" + M("ruecktext") + "][" + M("counter") + "][" +
                 M("pageindex") + "][" + M("Counter") + "][" + M("items") + "][" + M("optionsLinktarget") + "][" +
                 M("nichtda") + "]"),
            "[ic-4711][Widerruf\r\nZeile 2\r\n][Rückgabe\r\n][0][1][][][][]");
}

// What serves the program and not the customer stays out of the shop: the chooser's
// preview pictures, the legal texts' sources (their text is in the pages), and the
// attribute picture list, which is run for the pictures it writes. The same names
// elsewhere are the shop's.
TEST_F(PagesTest, TheLayoutsOwnFilesStayOutOfTheShop) {
  // Files that only serve the program stand next to files with the same names in other places. The
  // preview pictures in the root, the legal texts and attributs.txt in pages compare against
  // images/preview.jpg, a root ru.php and pages/attributs.htm.
  shop.Layout("pages/ru.php", "Rückgabe\r\n");
  shop.Layout("t.htm", M("widertext") + "|" + M("ruecktext"));
  shop.Layout("preview.JPG", "jpeg");
  shop.Layout("preview.gif", "gif");
  shop.Layout("pages/attributs.txt",
              "<repeat name=\"attributs\">" + M("attributsThumb") + ";</repeat name=\"attributs\">");
  shop.Layout("images/preview.jpg", "picture of the shop");
  shop.Layout("ru.php", "<?php echo 1;");
  shop.Layout("pages/attributs.htm", "list");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(Body("t.htm"), "Widerruf\r\nZeile 2\r\n|Rückgabe\r\n");
  // None of these five files is copied into the shop.
  for (const char* f : {"preview.JPG", "preview.gif", "pages/ru.php", "pages/wi.php", "pages/attributs.txt"})
    EXPECT_FALSE(fs::exists(out + f)) << f;
  // attributs.txt is still run, and the picture its loop names is written.
  EXPECT_TRUE(fs::exists(out + "images/att_4.jpg"));
  EXPECT_EQ(ReadFile(out + "images/preview.jpg"), "picture of the shop");
  // A copied text file gets a CR LF after its last line.
  EXPECT_EQ(ReadFile(out + "ru.php"), "<?php echo 1;\r\n");
  EXPECT_EQ(Body("pages/attributs.htm"), "list");
}

TEST_F(PagesTest, AMissingLegalTextStopsTheRunNamingTheFile) {
  // Without wi.php, the widertext macro stops the run, and the message names the full path under
  // the project's template folder.
  fs::remove(shop.projectDir + "template/pages/wi.php");
  shop.Layout("t.htm", M("widertext"));
  EXPECT_EQ(Run(), "Datei " + shop.projectDir + "template/pages/wi.php kann nicht geöffnet werden");
}

TEST_F(PagesTest, LinktargetAndOrderformBySetting) {
  const struct {
    TValue value;
    const char* target;
  } targets[] = {{I{0}, "mainFrame"}, {TValue{}, "mainFrame"}, {I{1}, "_parent"}, {I{2}, "_blank"}, {I{3}, ""}};
  // Each pass changes only Linktarget and rebuilds. 0 and an empty value both give mainFrame, and
  // 3 gives nothing.
  for (const auto& t : targets) {
    shop.Options({{"Linktarget", t.value}});
    EXPECT_EQ(Page(M("linktarget")), t.target);
  }
  const struct {
    TValue value;
    std::string form;
  } forms[] = {
      {I{0},
       "<form action=\"mailto:bestellung@example.org\" method=\"post\" enctype=\"text/plain\" "
       "onsubmit=\"return check();\">"},
      {I{1}, "<form action=\"order.php\" method=\"post\" onsubmit=\"return check();\">"},
      {I{2}, "<form action=\"https://example.org/o.cgi?a=1&b='2'\" method=\"post\" onsubmit=\"return check();\">"},
      {I{3}, "<form action=\"auftrag.php\" method=\"post\" onsubmit=\"return check();\">"},
      {I{4}, ""},
      {TValue{},
       "<form action=\"mailto:bestellung@example.org\" method=\"post\" enctype=\"text/plain\" "
       "onsubmit=\"return check();\">"},
  };
  // Howtosend picks the form action. 0 and an empty value mail to Ordermail as plain text, 1 and 3
  // post to fixed PHP scripts, 2 uses the Skript option exactly as entered, and 4 gives no form
  // tag at all.
  for (const auto& f : forms) {
    shop.Options({{"Howtosend", f.value}});
    EXPECT_EQ(Page(M("orderform")), f.form);
  }
  // An empty Ordermail leaves a bare mailto: instead of stopping the run.
  shop.Options({{"Howtosend", I{0}}, {"Ordermail", TValue{}}});
  EXPECT_EQ(Page(M("orderform")),
            "<form action=\"mailto:\" method=\"post\" enctype=\"text/plain\" onsubmit=\"return check();\">");
}

TEST_F(PagesTest, ContentsMappedUnlessReplaceIsExactlyFalse) {
  const std::string mapped = "Er sagt " + A + A + "Hallo" + A + A + "\r\nund " + A + "tschüss" + A;
  const std::string plain = "Er sagt \"Hallo\"\r\nund 'tschüss'";
  // Only Replace="false", spelled exactly so, turns quote mapping off; False maps as usual, and an
  // ID with no row gives nothing.
  EXPECT_EQ(Page("<macro name=\"contents\" ID=\"7\"/>"), mapped);
  EXPECT_EQ(Page("<macro name=\"contents\" ID=\"7\" Replace=\"false\"/>"), plain);
  EXPECT_EQ(Page("<macro name=\"contents\" ID=\"7\" Replace=\"False\"/>"), mapped);
  EXPECT_EQ(Page("<macro name=\"contents\" ID=\"8\"/>"), "");
  // The filter stays on `content` for the rest of the template.
  EXPECT_EQ(Page("<macro name=\"contents\" ID=\"7\" Replace=\"false\"/>|" + M("contentName")), plain + "|Gruß");
}

TEST_F(PagesTest, ContentsAcceptsOnlyAnIntegerId) {
  // Each ID that is not a plain integer, as ParseTagInteger defines it, stops the run. The error
  // names the macro's rule and the template file.
  for (const char* id : {"7 OR ID = 8", "", "abc", "7)"}) {
    shop.Layout("t.htm", std::string("<macro name=\"contents\" ID=\"") + id + "\"/>");
    const std::string err = Run();
    EXPECT_NE(err.find("\"contents\" braucht als ID eine ganze Zahl"), std::string::npos) << id << ": " << err;
    EXPECT_NE(err.find("t.htm"), std::string::npos) << err;
  }
  // A contents macro without an ID also stops the run.
  shop.Layout("t.htm", "<macro name=\"contents\"/>");
  EXPECT_NE(Run(), "");
}

TEST_F(PagesTest, AttributeMacrosWithAndWithoutPicture) {
  // Article 12: attribute 4 with a bitmap; 13: attribute 0 without picture.
  EXPECT_EQ(Page("<repeat name=\"items\">" + M("itemsId") + ":<if name=\"itemsAttribut\">" + M("attributpic") + "/" +
                 M("attributtext") + "</if name=\"itemsAttribut\">;</repeat name=\"items\">"),
            "12:att_4.jpg/Bio;13:/;14:;15:;16:;17:;18:;");
  // No file is written by the macro itself.
  EXPECT_FALSE(fs::exists(out + "images/att_4.jpg"));
  // Article 14 has no attribute: the filter ends after "=" and the run stops.
  shop.Layout("t.htm", "<repeat name=\"items\">" + M("attributtext") + "</repeat name=\"items\">");
  EXPECT_NE(Run(), "");
}

TEST_F(PagesTest, AttributeMacrosAskedAgainAfterALoopOverTheAttribute) {
  // A loop over the filtered attribute between two macros of one article leaves the
  // cursor at its end; the macros after it still read the article's attribute.
  EXPECT_EQ(Page("<repeat name=\"items\">" + M("itemsId") + ":<if name=\"itemsAttribut\">" + M("attributtext") +
                 "<repeat name=\"attributs\">," + M("attributsText") + "</repeat name=\"attributs\">," +
                 M("attributtext") + M("attributpic") + "</if name=\"itemsAttribut\">;</repeat name=\"items\">"),
            "12:Bio,Bio,Bioatt_4.jpg;13:,Ohne Bild,;14:;15:;16:;17:;18:;");
}

// --------------------------------------------------------------- data names

TEST_F(PagesTest, DataNamesByKind) {
  // Text fields are quote mapped under either case of the name, and memo fields get <br> and CR
  // LF. A missing integer gives 0 and a missing float 0.00. Booleans print as true or false, and
  // itemsSymbol and itemsShortinfo give nothing.
  EXPECT_EQ(Page(M("optionsCompany") + "|" + M("OPTIONSCOMPANY") + "|" + M("optionsPolicy") + "|" + M("itemsName") +
                 "|" + M("ITEMSNAME") + "|" + M("itemsInfo") + "|" + M("itemsId") + "|" + M("itemsGroup1") + "|" +
                 M("itemsPrice_one") + "|" + M("itemsPrice_two") + "|" + M("itemsWeight") + "|" + M("itemsInput") +
                 "|" + M("itemsStartpage") + "|" + M("itemsSymbol") + "|" + M("optionsDispatchprice_two") + "|" +
                 M("itemsShortinfo") + "|" + M("groupsshow") + "|" + M("groupsitems")),
            "Lindenhof" + A + "s " + A + A + "Laden" + A + A + "|Lindenhof" + A + "s " + A + A + "Laden" + A + A +
                "|Zeile 1<br>\r\nZeile \"2\"<br>\r\n|Apfel " + A + "Boskop" + A + "|Apfel " + A + "Boskop" + A +
                "|Knackig<br>\r\nSauer<br>\r\n|12|0|0.13|0.11|0.00|false|true|false|10.00||true|false");
}

TEST_F(PagesTest, FloatsRoundOnTheStoredValue) {
  // Each row shows the gross and net price rounded on the stored double, so 0.595 gives 0.59, not
  // 0.60.
  EXPECT_EQ(
      Page("<repeat name=\"items\">" + M("itemsPrice_one") + "/" + M("itemsPrice_two") + ";</repeat name=\"items\">"),
      "0.13/0.11;0.59/0.56;119.00/100.00;2.00/2.00;3.00/3.00;4.00/4.00;5.00/5.00;");
}

// A float asked with format="exact" gives the stored value (a calculated price the
// value the price rule gives), for the numbers a shop's scripts compute with; any
// other format, or none, the display format. Other kinds ignore the parameter.
TEST_F(PagesTest, FloatsAskedForTheExactValueGiveTheStoredOne) {
  const auto X = [](const std::string& name, const std::string& format = "exact") {
    return "<macro name=\"" + name + "\" format=\"" + format + "\"/>";
  };
  // The exact form prints the stored doubles. The net 0.125 / 1.19 keeps all its digits, whole
  // numbers print without decimals, and a missing weight prints as 0.
  EXPECT_EQ(
      Page("<repeat name=\"items\">" + X("itemsPrice_one") + "/" + X("itemsPrice_two") + "/" + X("itemsTax") + "/" +
           X("itemsWeight") + ";</repeat name=\"items\">"),
      "0.125/0.10504201680672269/19/0;0.595/0.5560747663551402/7/0;119/100/19/0;2/2/0/0;3/3/0/0;4/4/0/0;5/5/0/0;");
  // Only the lowercase word exact counts: Exact, an empty format and another word all give the
  // display form. An integer and a text ignore the format, and the derived option float gives 10.
  EXPECT_EQ(Page(X("itemsPrice_one", "Exact") + "|" + X("itemsPrice_one", "") + "|" + X("itemsPrice_one", "genau") +
                 "|" + X("optionsDispatchprice_two") + "|" + X("itemsId") + "|" + X("itemsName")),
            "0.13|0.13|0.13|10|12|Apfel " + A + "Boskop" + A);
}

TEST_F(PagesTest, WidthRuleOfTheLowerCaseBoxWidths) {
  // With Maxthumbwidth 120, Width="10" on the lowercase name gives 130, while the capitalised
  // names ignore Width and give the stored value. The remaining cases pin the rule's results for
  // odd parameters as they stand.
  shop.Options({{"Maxthumbwidth", I{120}}});
  EXPECT_EQ(Page("<macro name=\"optionsmaxthumbwidth\" Width=\"10\"/>|<macro name=\"optionsmaxthumbwidth\" "
                 "Width=\"x\"/>|<macro name=\"optionsmaxthumbwidth\" Width=\"0\"/>|" +
                 M("optionsmaxthumbwidth") + "|" + M("optionsMaxthumbwidth") +
                 "|<macro name=\"optionsmaximgwidth\" Height=\"5\"/>|<macro name=\"optionsmaximgwidth\" a=\"1\" "
                 "Width=\"5\"/>|<macro name=\"optionsMaximgwidth\" Width=\"5\"/>|<macro name=\"optionsmaximgheight\" "
                 "Width=\"5\"/>"),
            "130|140|0|0|120|305|0|300|300");
}

TEST_F(PagesTest, TranslationTableAppliesToResults) {
  // The replacement runs on the macro's result after quote mapping, so Boskop between the mapped
  // quotes becomes Cox.
  EXPECT_EQ(Page("<params><translation name=t default><replace string=\"Boskop\" with=\"Cox\"/> </translation name=t>"
                 "</params>" +
                 M("itemsName")),
            "Apfel " + A + "Cox" + A);
}

// --------------------------------------------------------------- pictures

TEST_F(PagesTest, PictureFilesNamesFoldersKindsAndSizes) {
  // A thumbnail fits the 100 box and an image the 300 box; a parameter on the macro, x or box
  // here, makes it use the other box. 640 x 480 gives 100 x 75 or 300 x 225, and 60 x 400 gives 45
  // x 300 or 15 x 100. 200 x 5 gives 100 x 2, as 2.5 rounds to even, or stays 200 x 5. A closing
  // quote and the size attributes follow the file name, and an article without that picture gives
  // nothing.
  EXPECT_EQ(Page("<repeat name=\"items\">" + M("itemsThumb") + "|<macro name=\"itemsThumb\" x=\"1\"/>|" +
                 M("itemsImage") + "|<macro name=\"itemsImage\" box=\"thumb\"/>;</repeat name=\"items\">"),
            "tpic_12.jpg\" width=\"100\" height=\"75\" |tpic_12.jpg\" width=\"300\" height=\"225\" ||;"
            "||ipic_13.jpg\" width=\"45\" height=\"300\" |ipic_13.jpg\" width=\"15\" height=\"100\" ;"
            "tpic_14.jpg\" width=\"100\" height=\"2\" |tpic_14.jpg\" width=\"200\" height=\"5\" ||;"
            "|||;|||;|||;|||;");
  // JPEG as stored; bitmaps as progressive JPEG of the stored size.
  EXPECT_EQ(ReadFile(out + "images/tpic_12.jpg"), kJpeg);
  // Bitmaps are written as progressive JPEG at their stored size, not at the box size.
  for (const auto& [file, w, h] : {std::tuple{"ipic_13.jpg", 60, 400}, std::tuple{"tpic_14.jpg", 200, 5}}) {
    const std::string bytes = ReadFile(out + "images/" + file);
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xD8") << file;
    EXPECT_NE(bytes.find("\xFF\xC2"), std::string::npos) << file;
    QImage img;
    ASSERT_TRUE(img.loadFromData(QByteArray::fromStdString(bytes), "JPEG")) << file;
    EXPECT_EQ(img.width(), w);
    EXPECT_EQ(img.height(), h);
  }
  // The undecodable picture of article 15 gives no file.
  EXPECT_FALSE(fs::exists(out + "images/ipic_15.jpg"));
  // Only the three written pictures and the layout's leer.txt are in the folder; att_4.jpg, for
  // one, is not written in this run.
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(out + "images")) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"ipic_13.jpg", "leer.txt", "tpic_12.jpg", "tpic_14.jpg"}));
}

TEST_F(PagesTest, LogosAttributesAndFurtherPictures) {
  // The logo macros write their GIF under the macro's own name in either case, and an empty logo
  // gives nothing. The attribute loop gives nothing for attribute 0, and the further image keeps
  // its 100 x 80 size.
  EXPECT_EQ(Page(M("optionsLogo_small") + "|" + M("optionslogo_small") + "|" + M("optionsLogo_big") +
                 "|<repeat name=\"attributs\">" + M("attributsThumb") + ",</repeat name=\"attributs\">|" +
                 "<repeat name=\"images\">" + M("imagesImage") + "</repeat name=\"images\">"),
            "optionsLogo_small.gif|optionslogo_small.gif||,att_4.jpg,|img_31.gif\" width=\"100\" height=\"80\" ");
  EXPECT_EQ(ReadFile(out + "images/optionsLogo_small.gif"), kLogo);
  EXPECT_EQ(ReadFile(out + "images/optionslogo_small.gif"), kLogo);
  EXPECT_EQ(ReadFile(out + "images/img_31.gif"), kGif);
  // The attribute's bitmap becomes a progressive JPEG, like the article pictures.
  const std::string att = ReadFile(out + "images/att_4.jpg");
  EXPECT_NE(att.find("\xFF\xC2"), std::string::npos);
}

TEST_F(PagesTest, ItemPicturesGoToTheGroupFolderAndExistingFilesStay) {
  // A file planted in the output before the run keeps its content; the run does not replace it.
  WriteFile(out + "groups/g_2/images/tpic_12.jpg", "alt");
  shop.Layout("itemsna.htm", "<repeat name=\"multiitems\">" + M("itemsThumb") + ";</repeat name=\"multiitems\">");
  ASSERT_EQ(Run(), "");
  // Group 2's first list page holds the first three articles, and article 13 has no thumbnail.
  EXPECT_EQ(Body("groups/g_2/itemsna1.htm"),
            "tpic_12.jpg\" width=\"100\" height=\"75\" ;;tpic_14.jpg\" width=\"100\" height=\"2\" ;");
  EXPECT_EQ(ReadFile(out + "groups/g_2/images/tpic_12.jpg"), "alt");
  // Article pictures go to the group's own images folder, not to the shop's.
  EXPECT_TRUE(fs::exists(out + "groups/g_2/images/tpic_14.jpg"));
  EXPECT_FALSE(fs::exists(out + "images/tpic_14.jpg"));
}

TEST_F(PagesTest, AZeroBoxSideStopsTheRunNamingTheSetting) {
  // A thumbnail that must shrink against a box height of 0 stops the run, naming the setting's
  // display name; an empty value is treated as 0 as well.
  shop.Options({{"Maxthumbheight", I{0}}});
  shop.Layout("t.htm", "<repeat name=\"items\">" + M("itemsThumb") + "</repeat name=\"items\">");
  const std::string err = Run();
  EXPECT_NE(err.find("\"Maximale Höhe Thumbnail\" ist 0"), std::string::npos) << err;
  shop.Options({{"Maxthumbheight", TValue{}}});
  EXPECT_NE(Run().find("\"Maximale Höhe Thumbnail\" ist 0"), std::string::npos);
}

// --------------------------------------------------------------- loops

TEST_F(PagesTest, TableLoopsCountFromZeroAndDetailsFollowTheirMaster) {
  // Inside the loop, counter runs from 0; after it, counter holds the row count, 3, and a field
  // reads the last row.
  EXPECT_EQ(Page("<repeat name=\"shipping\">" + M("counter") + "=" + M("shippingName") + "/" + M("shippingPrice_two") +
                 ",</repeat name=\"shipping\">" + M("counter") + "|" + M("shippingName")),
            "0=Vorkasse/0.00,1=Nachnahme/5.00,2=Rechnung/1.00,3|Rechnung");
  // Variants follow the current article and list entries follow the current variant, so each inner
  // loop starts over for every outer row.
  EXPECT_EQ(Page("<repeat name=\"items\">" + M("itemsId") + "(<repeat name=\"variants\">" + M("variantsName") +
                 "[<repeat name=\"variantslist\">" + M("variantslistName") + "=" + M("variantslistPrice_two") +
                 "</repeat name=\"variantslist\">]</repeat name=\"variants\">)</repeat name=\"items\">"),
            "12(Größe[S=100.00L=200.00]Farbe[rot=0.00])13()14(Sorte[])15()16()17()18()");
  // An empty table skips the body; a loop over a field runs once.
  EXPECT_EQ(Page("<repeat name=\"hidden\">x</repeat name=\"hidden\">|<repeat name=\"itemsName\">y</repeat "
                 "name=\"itemsName\">|<repeat name=\"Groups\">" +
                 M("groupsName") + "</repeat name=\"Groups\">"),
            "|y|ObstÄpfelLeerZweit");
}

TEST_F(PagesTest, SingleItemsPagesNamedByArticle) {
  // items.htm is written once per article and group, named by article id in the group's folder;
  // pageindex is the article's position in that group.
  shop.Layout("items.htm", "<repeat name=\"singleitems\">" + M("itemsName") + "|" + M("pageindex") +
                               "</repeat name=\"singleitems\">");
  ASSERT_EQ(Run(), "");
  // Group 2 lists its seven articles by name; group 4 holds 13 through Group2.
  const struct {
    const char* file;
    std::string page;
  } pages[] = {{"g_2/items12.htm", "Apfel " + A + "Boskop" + A + "|1"},
               {"g_2/items13.htm", "Birne|2"},
               {"g_2/items14.htm", "Kiwi|3"},
               {"g_2/items18.htm", "Pflaume|7"},
               {"g_4/items13.htm", "Birne|1"}};
  for (const auto& p : pages) EXPECT_EQ(Body(std::string("groups/") + p.file), p.page) << p.file;
  // Groups 1 and 3 hold no articles and get no folder.
  EXPECT_FALSE(fs::exists(out + "groups/g_1"));
  EXPECT_FALSE(fs::exists(out + "groups/g_3"));
}

TEST_F(PagesTest, MultiItemsWithPageCounterCurpageAndMultipages) {
  // The page links print the current page in brackets. multipages is false for a group that fits
  // on one page, so that page shows no links.
  const std::string links = "<if name=\"multipages\"><repeat name=\"pagecounter\"><if name=\"curpage\">[" +
                            M("counter") + "]<else name=\"curpage\"/>" + M("counter") +
                            "</if name=\"curpage\"></repeat name=\"pagecounter\"></if name=\"multipages\">";
  shop.Layout("itemsno.htm", "<repeat name=\"multiitems\">" + M("itemsItemno") + ",</repeat name=\"multiitems\">" +
                                 links + "|" + M("counter"));
  ASSERT_EQ(Run(), "");
  // Seven articles at three per page give three pages, and within pagecounter the counter runs
  // from 1.
  EXPECT_EQ(Body("groups/g_2/itemsno1.htm"), "A-12,B-13,C-14,[1]23|4");
  EXPECT_EQ(Body("groups/g_2/itemsno2.htm"), "D-15,E-16,F-17,1[2]3|4");
  EXPECT_EQ(Body("groups/g_2/itemsno3.htm"), "G-18,12[3]|4");
  EXPECT_FALSE(fs::exists(out + "groups/g_2/itemsno4.htm"));
  // One page: no page links.
  EXPECT_EQ(Body("groups/g_4/itemsno1.htm"), "B-13,|4");
}

// The page values belong to one run: a template before the list pages sees the start
// values in every run, not what the list pages of the run before left behind.
TEST_F(PagesTest, ANewRunStartsWithoutThePageValuesOfThePreviousRun) {
  shop.Layout("a.htm", M("counter") + "|" + M("pageindex") +
                           "|<if name=\"multipages\">mehr<else name=\"multipages\"/>eine</if name=\"multipages\">");
  // The list template loops over pagecounter, which sets the page values that a.htm must not see
  // in the next run.
  shop.Layout("itemsno.htm",
              "<repeat name=\"multiitems\">x</repeat name=\"multiitems\"><repeat "
              "name=\"pagecounter\">" +
                  M("counter") + "</repeat name=\"pagecounter\">");
  for (int run = 1; run <= 2; ++run) {
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(Body("a.htm"), "0|1|eine") << "run " << run;
    EXPECT_EQ(Body("groups/g_2/itemsno1.htm"), "xxx123") << "run " << run;
  }
}

// --------------------------------------------------------------- conditions

TEST_F(PagesTest, ConditionsByKindAndFixedNames) {
  // These globals decide the Wider and rueck conditions; SetUp resets them for the other tests.
  ShowWithdrawalPolicy = true;
  ShowReturnPolicy = false;
  // One line per article: each condition gives 1 or 0.
  const char* names[] = {
      "itemsAttribut", "itemsPrice_one", "itemsSubtitle", "itemsName",     "itemsInput",     "itemsInfo",
      "itemsThumb",    "itemsImage",     "variants",      "variants_text", "itemsPrice_two", "optionsLinktarget",
      "Wider",         "wider",          "rueck",         "multipages",    "hidden",         "nichtda"};
  // Each if prints 1 or 0, so an article's row reads as one digit per name. Article 13's attribute
  // 0 counts as set, article 14's blank subtitle and article 15's broken image as unset, and the
  // unknown name nichtda as true.
  std::string tmpl = "<repeat name=\"items\">" + M("itemsId") + ":";
  for (const char* n : names)
    tmpl += std::string("<if name=\"") + n + "\">1<else name=\"" + n + "\"/>0</if name=\"" + n + "\">";
  tmpl += ";</repeat name=\"items\">";
  // One line per article, one column per condition.
  // clang-format off
  EXPECT_EQ(Page(tmpl),
            // Attr Pr1 Sub Name In Info Thumb Image Var VarT Pr2 Lt Wider wider rueck multi hidden none
            "12:" "1" "1" "0" "1" "0" "1" "1" "0" "1" "1" "1" "1" "1" "1" "0" "0" "0" "1" ";"
            "13:" "1" "1" "1" "1" "1" "0" "0" "1" "0" "1" "1" "1" "1" "1" "0" "0" "0" "1" ";"
            "14:" "0" "1" "0" "1" "0" "0" "1" "0" "1" "1" "1" "1" "1" "1" "0" "0" "0" "1" ";"
            "15:" "0" "1" "0" "1" "0" "0" "0" "0" "0" "0" "1" "1" "1" "1" "0" "0" "0" "1" ";"
            "16:" "0" "1" "0" "1" "0" "0" "0" "0" "0" "0" "1" "1" "1" "1" "0" "0" "0" "1" ";"
            "17:" "0" "1" "0" "1" "0" "0" "0" "0" "0" "0" "1" "1" "1" "1" "0" "0" "0" "1" ";"
            "18:" "0" "1" "0" "1" "0" "0" "0" "0" "0" "0" "1" "1" "1" "1" "0" "0" "0" "1" ";");
  // clang-format on
}

TEST_F(PagesTest, GroupFlagsAndZeroValues) {
  // A shipping row with neither price nor tax: an unset float tests false like a zero one, while
  // every id tests true.
  shop.Add("shipping", {{{"Id", I{4}}, {"Name", S("Frei")}}});
  // Groups 2 and 4 hold articles and get groupsitems; 1 and 3 get groupsshow instead, and the
  // macros print the same flags as true or false.
  EXPECT_EQ(Page("<repeat name=\"groups\">" + M("groupsId") +
                 ":<if name=\"groupsshow\">s</if name=\"groupsshow\">"
                 "<if name=\"groupsitems\">i</if name=\"groupsitems\">" +
                 M("groupsshow") + "," + M("groupsitems") +
                 ";</repeat name=\"groups\"><repeat name=\"shipping\"><if "
                 "name=\"shippingPrice_one\">+<else name=\"shippingPrice_one\"/>-</if name=\"shippingPrice_one\">"
                 "<if name=\"shippingId\">#</if name=\"shippingId\"></repeat name=\"shipping\">"),
            "1:strue,false;2:ifalse,true;3:strue,false;4:ifalse,true;-#+#+#-#");
}

}  // namespace
