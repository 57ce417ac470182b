// Every template of the layout "Standard" runs through the template engine
// without an error, with every condition true and with every condition false,
// and asks only for names of the template vocabulary.
#include "common/asciicase.h"
#include "database/shoptables.h"
#include "template_engine/mlgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kLayout = fs::path(VK_SOURCE_DIR) / "assets/templates/Standard";

// The names of the generation run's table copies, in lower case.
const std::set<std::string>& CopyNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n;
    for (const TBuildCopy& c : ShopBuildCopies()) n.insert(AsciiLower(c.name));
    return n;
  }();
  return names;
}

// Data names: copy name + field name (stored fields of its file, then its calculated
// fields), compared without regard to case.
const std::set<std::string>& DataNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n;
    for (const TBuildCopy& c : ShopBuildCopies()) {
      for (const TFieldDef& f : ShopTableDef(c.tableName).fields) n.insert(AsciiLower(c.name + f.name));
      for (const std::string& calc : c.calcFields) n.insert(AsciiLower(c.name + calc));
    }
    return n;
  }();
  return names;
}

// Data names of float fields (the calculated prices too), in lower case.
const std::set<std::string>& FloatNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n;
    for (const TBuildCopy& c : ShopBuildCopies()) {
      for (const TFieldDef& f : ShopTableDef(c.tableName).fields)
        if (f.kind == TFieldKind::Float) n.insert(AsciiLower(c.name + f.name));
      if (c.name != "groups")  // the group flags are the only calculated fields that are no prices
        for (const std::string& calc : c.calcFields) n.insert(AsciiLower(c.name + calc));
    }
    return n;
  }();
  return names;
}

const std::set<std::string> kFixedMacros = {"ICLEARID",   "widertext", "ruecktext", "counter",     "pageindex",
                                            "linktarget", "orderform", "contents",  "attributpic", "attributtext"};
const std::set<std::string> kFixedLoops = {"singleitems", "multiitems", "pagecounter"};
const std::set<std::string> kFixedConditions = {"variants_text", "multipages", "curpage", "wider", "rueck"};
const std::set<std::string> kItemTemplates = {"items.htm", "itemsna.htm", "itemsno.htm", "itemspr.htm"};

bool IsTemplate(const fs::path& p) {
  static const std::set<std::string> ext = {".HTM",  ".HTML", ".JS",    ".TXT", ".PHP", ".CGI",  ".ASP",
                                            ".CSS",  ".XML",  ".XSL",   ".DTD", ".PL",  ".PHP2", ".PHP3",
                                            ".PHP4", ".CFM",  ".XHTML", ".DIZ", ".NFO"};
  return ext.count(AsciiUpper(p.extension().string())) > 0;
}

struct TUse {
  std::set<std::string> macros, loops, conditions;
  std::set<std::string> roundedFloats;  // float macros without format="exact"
};

// Runs one template: every loop body once, every condition as given.
TUse RunTemplate(const fs::path& file, bool conditions, std::string& output) {
  TElMLGen engine;
  TUse use;
  engine.OnMacroFound = [&](TElMLGen*, const std::string& name, TStringParameters& params, std::string& result, bool&) {
    use.macros.insert(name);
    const std::string* format = params.Find("format");
    if (FloatNames().count(AsciiLower(name)) && !(format && *format == "exact")) use.roundedFloats.insert(name);
    if (name == "contents") {
      EXPECT_FALSE(params.ValueByName("ID").empty()) << file;
      if (params.Count() >= 3) EXPECT_EQ(params.ValueByName("Replace"), "false") << file;
    }
    result = "[" + name + "]";
  };
  engine.OnLoopIteration = [&](TElMLGen*, int, const std::string& name, TStringParameters&, bool&) {
    use.loops.insert(name);
  };
  engine.OnIfFound = [&](TElMLGen*, const std::string& name, TStringParameters&, bool& result) {
    use.conditions.insert(name);
    result = conditions;
  };
  engine.OnWriteString = [&](TElMLGen*, std::string_view s) { output.append(s); };
  engine.Template.LoadFromFile(file.string());
  engine.Execute();
  return use;
}

std::vector<fs::path> Templates() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kLayout))
    if (e.is_regular_file() && IsTemplate(e.path())) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(LayoutStandard, HoldsWhatTheGeneratorLooksFor) {
  for (const char* f : {"index.htm", "items.htm", "itemsna.htm", "itemsno.htm", "itemspr.htm", "pages/main.htm",
                        "pages/attributs.txt", "pages/wi.php", "pages/ru.php", "pages/order.php", "pages/auftrag.php"})
    EXPECT_TRUE(fs::is_regular_file(kLayout / f)) << f;
  EXPECT_TRUE(fs::is_directory(kLayout / "images"));
}

TEST(LayoutStandard, EveryTemplateRunsAndSpeaksTheVocabulary) {
  const auto files = Templates();
  ASSERT_GT(files.size(), 15u);
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, kLayout).generic_string();
    SCOPED_TRACE(rel);
    TUse all;
    for (bool conditions : {true, false}) {
      std::string out;
      TUse use;
      ASSERT_NO_THROW(use = RunTemplate(file, conditions, out));
      all.macros.insert(use.macros.begin(), use.macros.end());
      all.loops.insert(use.loops.begin(), use.loops.end());
      all.conditions.insert(use.conditions.begin(), use.conditions.end());
      // Text that looks like an engine tag but is none would reach the page.
      for (const char* tag : {"<macro", "<repeat", "</repeat", "<if ", "</if", "<else"})
        EXPECT_EQ(out.find(tag), std::string::npos) << tag;
    }
    for (const std::string& m : all.macros)
      EXPECT_TRUE(kFixedMacros.count(m) || DataNames().count(AsciiLower(m))) << "macro " << m;
    for (const std::string& l : all.loops)
      EXPECT_TRUE(kFixedLoops.count(l) || CopyNames().count(AsciiLower(l))) << "loop " << l;
    for (const std::string& c : all.conditions)
      EXPECT_TRUE(kFixedConditions.count(c) || CopyNames().count(AsciiLower(c)) || DataNames().count(AsciiLower(c)))
          << "condition " << c;
    // The run walks the groups itself while it runs an item template.
    if (kItemTemplates.count(rel)) EXPECT_EQ(all.loops.count("groups"), 0u);
    if (rel == "items.htm") EXPECT_EQ(all.loops.count("singleitems"), 1u);
    if (kItemTemplates.count(rel) && rel != "items.htm") {
      EXPECT_EQ(all.loops.count("multiitems"), 1u);
      EXPECT_EQ(all.loops.count("pagecounter"), 1u);
    }
  }
}

// The basket and the order scripts compute with the stored numbers: a weight of
// 0.002 kg rounded to "0.00" would move an order into a cheaper shipping step. The
// scripts and the price list ask every float for its exact value, and so do the
// article forms' data the basket reads; the pages show the display format.
TEST(LayoutStandard, WhatTheBasketComputesWithCarriesTheStoredNumbers) {
  for (const char* rel : {"scripts/preise.js", "scripts/daten.js", "pages/preisliste.php"}) {
    std::string out;
    const TUse use = RunTemplate(kLayout / rel, true, out);
    EXPECT_GT(use.macros.size(), 5u) << rel;
    EXPECT_EQ(use.roundedFloats, std::set<std::string>{}) << rel;
  }
  const std::regex dataValue(R"re(data-(p1|p2|steuer|gewicht|staffel)="((<[^>]*>|[^"<])*)")re");
  const std::regex macro(R"re(<macro name="([^"]+)"( format="exact")?/>)re");
  int forms = 0;
  for (const fs::path& file : Templates()) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto a = std::sregex_iterator(text.begin(), text.end(), dataValue); a != std::sregex_iterator(); ++a) {
      ++forms;
      const std::string value = (*a)[2];
      for (auto m = std::sregex_iterator(value.begin(), value.end(), macro); m != std::sregex_iterator(); ++m)
        if (FloatNames().count(AsciiLower((*m)[1])))
          EXPECT_TRUE((*m)[2].matched) << fs::relative(file, kLayout).generic_string() << ": " << (*a)[0];
    }
  }
  EXPECT_GT(forms, 20);
}

TEST(LayoutStandard, UsesTheWholeVocabularyTheIssueNames) {
  TUse all;
  for (const fs::path& file : Templates()) {
    std::string out;
    TUse use = RunTemplate(file, true, out);
    all.macros.insert(use.macros.begin(), use.macros.end());
    all.loops.insert(use.loops.begin(), use.loops.end());
    all.conditions.insert(use.conditions.begin(), use.conditions.end());
  }
  for (const char* m :
       {"widertext", "ruecktext", "counter", "linktarget", "orderform", "contents", "attributpic", "attributtext",
        "itemsThumb", "itemsImage", "imagesImage", "attributsThumb", "optionsLogo_small", "hiddenHiddenname",
        "optionsHAREGNO", "optionsAufsichtname", "optionsVertretung", "optionsPolicy", "optionsDispatchprice_one"})
    EXPECT_TRUE(all.macros.count(m)) << m;
  for (const char* l : {"singleitems", "multiitems", "pagecounter", "groups", "items", "variants", "variantslist",
                        "itemsdiscount", "images", "shipping", "hidden", "attributs", "dispatcham", "dispatchwe",
                        "dispatchpr", "discountam", "discountwe", "discountpr"})
    EXPECT_TRUE(all.loops.count(l)) << l;
  for (const char* c :
       {"variants_text", "multipages", "curpage", "wider", "rueck", "itemsAttribut", "groupsitems", "optionsDispatch"})
    EXPECT_TRUE(all.conditions.count(c)) << c;
}

}  // namespace
