// Every template of the layout "Standard" runs through the template engine
// without an error, with every condition true and with every condition false,
// and asks only for names of the template vocabulary.
#include "common/asciicase.h"
#include "database/shoptables.h"
#include "template_engine/mlgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
};

// Runs one template: every loop body once, every condition as given.
TUse RunTemplate(const fs::path& file, bool conditions, std::string& output) {
  TElMLGen engine;
  TUse use;
  engine.OnMacroFound = [&](TElMLGen*, const std::string& name, TStringParameters& params, std::string& result, bool&) {
    use.macros.insert(name);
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
