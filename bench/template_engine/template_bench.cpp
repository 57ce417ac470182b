// One shop list page (about 20 KB of template HTML, 80 macros, articles with a
// nested variants loop) rendered by this engine, ctemplate and kainjow's
// mustache, all without escaping and to identical bytes:
//   list:  1,000 articles, 20 a page (50 pages)
//   item:  1,000 pages of one article each
//   load:  reading the template once
// Each peer builds its dictionary/data per page as a host must; the "expand"
// variants give the peers prebuilt data for comparison. Ratios are printed at
// the end (peer CPU time / this engine's CPU time; above 1 means this engine is
// faster), from CPU time so that a busy machine disturbs them less; with
// --benchmark_repetitions=5 the medians are compared.
#include <benchmark/benchmark.h>
#include <ctemplate/template.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <kainjow/mustache.hpp>

#include "bench/common/ratioreporter.h"
#include "template_engine/mlgen.h"

namespace {

constexpr int kArticles = 1000;
constexpr int kArticleFields = 24;
constexpr int kVariantFields = 4;
constexpr int kPageFields = 80 - kArticleFields - kVariantFields;

// ---------------------------------------------------------------------------
// The page, written once and turned into each engine's syntax.

struct Node {
  enum Kind { Text, Var, Section } K;
  std::string S;
  std::vector<Node> Children;
};

struct Dialect {
  std::string (*Var)(const std::string&);
  std::string (*Open)(const std::string&);
  std::string (*Close)(const std::string&);
};

// Walks the nodes in order and appends each piece: text as it is, a variable through the dialect's
// Var, and a section as Open, then its children emitted recursively, then Close. A variants
// section nested inside articles thus comes out as open articles, open variants, close variants,
// close articles.
std::string Emit(const std::vector<Node>& Nodes, const Dialect& D) {
  std::string out;
  for (const Node& n : Nodes) {
    if (n.K == Node::Text)
      out += n.S;
    else if (n.K == Node::Var)
      out += D.Var(n.S);
    else
      out += D.Open(n.S) + Emit(n.Children, D) + D.Close(n.S);
  }
  return out;
}

// The syntax for this engine: a macro element per variable, and repeat tags whose closing tag
// repeats the section name.
const Dialect kOurs{[](const std::string& n) { return "<macro name=\"" + n + "\"/>"; },
                    [](const std::string& n) { return "<repeat name=" + n + ">"; },
                    [](const std::string& n) { return "</repeat name=" + n + ">"; }};
// Double-brace markers; ctemplate is given this same text, so one emitted string serves both
// peers.
const Dialect kMustache{[](const std::string& n) { return "{{" + n + "}}"; },
                        [](const std::string& n) { return "{{#" + n + "}}"; },
                        [](const std::string& n) { return "{{/" + n + "}}"; }};
// ctemplate and mustache read the same markers here.
const Dialect& kCtemplate = kMustache;

// The one-letter prefixes keep the three name sets apart, and Shop::Fields maps each name back to
// its kind and index from this prefix.
std::string PageField(int i) { return "p" + std::to_string(i); }
std::string ArticleField(int i) { return "a" + std::to_string(i); }
std::string VariantField(int i) { return "v" + std::to_string(i); }

// Lays out one list page once, as a tree that every engine's text is emitted from. The page
// counter p is shared by the head and the foot, so each page field appears exactly once: p0 in the
// title, p1 to p11 in the head, p12 to p51 in the foot.
std::vector<Node> BuildPage() {
  std::vector<Node> page;
  auto text = [](std::vector<Node>& to, std::string s) { to.push_back({Node::Text, std::move(s), {}}); };
  auto var = [](std::vector<Node>& to, std::string s) { to.push_back({Node::Var, std::move(s), {}}); };
  text(page, "<!DOCTYPE html>\r\n<html lang=\"de\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>");
  var(page, PageField(0));
  text(page, "</title>\r\n<style>\r\n");
  // Sixty fixed style rules pad the template with plain text that every engine only has to copy
  // through.
  for (int i = 0; i < 60; ++i)
    text(page, ".c" + std::to_string(i) + " { margin: 0 " + std::to_string(i % 7) +
                   "px; padding: 2px; color: #333; font-family: sans-serif; }\r\n");
  text(page, "</style>\r\n</head>\r\n<body>\r\n<div class=\"head\">");
  int p = 1;
  for (; p < 12; ++p) {
    text(page, "<span class=\"h" + std::to_string(p) + "\">");
    var(page, PageField(p));
    text(page, "</span>\r\n");
  }
  text(page, "</div>\r\n<ul class=\"nav\">\r\n");
  // A hundred and ten navigation links; their classes cycle through the sixty style rules (i %
  // 60).
  for (int i = 0; i < 110; ++i)
    text(page, "  <li class=\"c" + std::to_string(i % 60) + "\"><a href=\"gruppe" + std::to_string(i) +
                   ".html\">Warengruppe " + std::to_string(i) + "</a></li>\r\n");
  text(page, "</ul>\r\n<div class=\"list\">");

  // The outer loop, run once per article on the page; it holds the 24 article fields and the
  // nested variants loop.
  Node articles{Node::Section, "articles", {}};
  text(articles.Children, "\r\n<div class=\"article\">");
  for (int i = 0; i < kArticleFields; ++i) {
    text(articles.Children, "<span class=\"f" + std::to_string(i) + "\">");
    var(articles.Children, ArticleField(i));
    // A line break after every fourth field: fields 3, 7, 11, 15, 19 and 23.
    text(articles.Children, i % 4 == 3 ? "</span>\r\n" : "</span>");
  }
  text(articles.Children, "<table class=\"variants\">");
  Node variants{Node::Section, "variants", {}};
  text(variants.Children, "<tr>");
  for (int i = 0; i < kVariantFields; ++i) {
    text(variants.Children, "<td>");
    var(variants.Children, VariantField(i));
    text(variants.Children, "</td>");
  }
  text(variants.Children, "</tr>\r\n");
  // Variants sit inside the article loop, so the engine reports them as loop level 1 and the
  // articles as level 0.
  articles.Children.push_back(std::move(variants));
  text(articles.Children, "</table></div>");
  page.push_back(std::move(articles));

  text(page, "\r\n</div>\r\n<div class=\"foot\">\r\n");
  // Continues from p == 12 after the head loop up to kPageFields, which gives 40 fields in the
  // foot.
  for (; p < kPageFields; ++p) {
    text(page, "<p class=\"c" + std::to_string(p % 60) + "\">");
    var(page, PageField(p));
    text(page, "</p>\r\n");
  }
  for (int i = 0; i < 40; ++i)
    text(page,
         "<script>function f" + std::to_string(i) + "(x) { return x * " + std::to_string(i) + " + 1; }</script>\r\n");
  text(page, "</div>\r\n</body>\r\n</html>\r\n");
  return page;
}

// ---------------------------------------------------------------------------
// The shop data.

struct Variant {
  std::string F[kVariantFields];
};
struct Article {
  std::string F[kArticleFields];
  std::vector<Variant> Variants;
};

struct Shop {
  std::vector<Article> Articles;
  std::string PageValue[kPageFields];
  // Only this engine's renderer looks macro names up here; the peers fill their data by name
  // directly.
  std::unordered_map<std::string, std::pair<char, int>> Fields;  // macro -> (kind, index)

  Shop() {
    for (int a = 0; a < kArticles; ++a) {
      Article art;
      // Field 0 is the article's name; the others depend on both the article and the field, e.g.
      // article 2, field 3 gives "Wert 65 EUR" (2 * 31 + 3).
      for (int i = 0; i < kArticleFields; ++i)
        art.F[i] = i == 0 ? "Artikel " + std::to_string(a) : "Wert " + std::to_string(a * 31 + i) + " EUR";
      // a % 4 gives 0 to 3 variants, so every fourth article, starting with the first, has an
      // empty variants loop.
      for (int v = 0; v < a % 4; ++v) {
        Variant var;
        for (int i = 0; i < kVariantFields; ++i) var.F[i] = "Variante " + std::to_string(v) + "." + std::to_string(i);
        art.Variants.push_back(var);
      }
      Articles.push_back(std::move(art));
    }
    for (int i = 0; i < kPageFields; ++i) PageValue[i] = "Shopwert " + std::to_string(i);
    // The three prefixes differ, so none of these inserts overwrites another.
    for (int i = 0; i < kPageFields; ++i) Fields[PageField(i)] = {'p', i};
    for (int i = 0; i < kArticleFields; ++i) Fields[ArticleField(i)] = {'a', i};
    for (int i = 0; i < kVariantFields; ++i) Fields[VariantField(i)] = {'v', i};
  }
  // Page field 1 carries the page number so that pages differ.
  std::string PageValueOn(int Field, int Page) const {
    // The peers take the page number from this function, while this engine's macro callback takes
    // it from PageNumber(); both must yield the same text for the outputs to match.
    return Field == 1 ? "Seite " + std::to_string(Page) : PageValue[Field];
  }
};

// A function-local static, built on first use and shared by every renderer and benchmark, so
// constructing the shop never falls inside a timed loop.
const Shop& TheShop() {
  static Shop shop;
  return shop;
}

// Built once, like the shop, so that OurText and PeerText emit from the same tree.
const std::vector<Node>& ThePage() {
  static std::vector<Node> page = BuildPage();
  return page;
}

// ---------------------------------------------------------------------------
// Renderers: each writes every page into Pages (reused between runs).

class OurRenderer {
 public:
  // Wires the engine's callbacks to this object. Output goes through fPage into Pages, and the
  // loop callback keeps fArticle and fVariant up to date for the macro callback.
  explicit OurRenderer(int PerPage, bool Merge = false) : fPerPage(PerPage) {
    const Shop& shop = TheShop();
    fEngine.MergeTextPieces = Merge;
    fEngine.OnPageBegin = [this](TElMLGen*, int n) {
      // Page numbers n start at 1. Pages only grows when a run reaches a page beyond those already
      // kept, so later runs reuse the strings' capacity. fPage is set again after the possible
      // emplace_back, so a reallocation does not leave it stale.
      if (static_cast<size_t>(n) > Pages.size()) Pages.emplace_back();
      fPage = &Pages[static_cast<size_t>(n) - 1];
      fPage->clear();
    };
    fEngine.OnWriteString = [this](TElMLGen*, std::string_view v) { fPage->append(v); };
    // Level 0 walks the articles and level 1 the variants of the current article; done becomes
    // true once the counter reaches the count. When done arrives already true, more articles
    // remain, and fPerPage articles are on this page, a new page is started. With 20 a page, that
    // happens after articles 20, 40, and so on, which gives 50 pages.
    fEngine.OnLoopIteration = [this, &shop](TElMLGen* s, int k, const std::string& name, TStringParameters&,
                                            bool& done) {
      const bool closing = done;
      const int counter = s->LoopCounter(k);
      if (k == 0) {
        fArticle = counter;
        done = counter >= static_cast<int>(shop.Articles.size());
        if (closing && !done && s->LoopPageCounter(k) == fPerPage) s->NewPage();
      } else {
        fVariant = counter;
        done = counter >= static_cast<int>(shop.Articles[static_cast<size_t>(fArticle)].Variants.size());
      }
      (void)name;
    };
    // Names not in the table leave result untouched. Page fields are resolved from the shop or the
    // page number, article fields from fArticle, and variant fields from fArticle and fVariant.
    fEngine.OnMacroFound = [this, &shop](TElMLGen* s, const std::string& name, TStringParameters&, std::string& result,
                                         bool&) {
      auto f = shop.Fields.find(name);
      if (f == shop.Fields.end()) return;
      const auto [kind, i] = f->second;
      const Article& a = shop.Articles[static_cast<size_t>(fArticle)];
      if (kind == 'p')
        result = i == 1 ? "Seite " + std::to_string(s->PageNumber()) : shop.PageValue[i];
      else if (kind == 'a')
        result = a.F[i];
      else
        result = a.Variants[static_cast<size_t>(fVariant)].F[i];
    };
  }
  void Load(const std::string& Text) { fEngine.Template.SetText(Text); }
  void Render() {
    // Resets the loop positions before every run, so repeated Render calls all start at the first
    // article.
    fArticle = fVariant = 0;
    fEngine.Execute();
    // Trims pages left over from a run that made more of them; after Execute, PageNumber() is the
    // count of pages made.
    Pages.resize(static_cast<size_t>(fEngine.PageNumber()));
  }
  std::vector<std::string> Pages;

 private:
  TElMLGen fEngine;
  int fPerPage;
  int fArticle = 0, fVariant = 0;
  std::string* fPage = nullptr;
};

// Pieces merged: the same bytes in fewer OnWriteString calls.
struct OurMergedRenderer : OurRenderer {
  explicit OurMergedRenderer(int PerPage) : OurRenderer(PerPage, true) {}
};

class CtemplateRenderer {
 public:
  explicit CtemplateRenderer(int PerPage) : fPerPage(PerPage) {}
  void Load(const std::string& Text) {
    // Each Load stores its text under a key of its own, so renderers created one after another
    // never meet an existing cache entry.
    static int serial = 0;
    fKey = "bench" + std::to_string(++serial);
    ctemplate::StringToTemplateCache(fKey, Text, ctemplate::DO_NOT_STRIP);
    fTemplate = ctemplate::Template::GetTemplate(fKey, ctemplate::DO_NOT_STRIP);
  }
  // Fills one page's dictionary: all page fields, then one "articles" section per article on that
  // page, each with one "variants" child per variant. For example, page 3 at 20 a page holds
  // articles 40 to 59.
  void Fill(ctemplate::TemplateDictionary& Dict, int Page) const {
    const Shop& shop = TheShop();
    for (int i = 0; i < kPageFields; ++i) Dict.SetValue(PageField(i), shop.PageValueOn(i, Page));
    const size_t first = static_cast<size_t>(Page - 1) * static_cast<size_t>(fPerPage);
    // The second bound stops the last page short when kArticles is not a multiple of fPerPage.
    for (size_t a = first; a < first + static_cast<size_t>(fPerPage) && a < shop.Articles.size(); ++a) {
      ctemplate::TemplateDictionary* ad = Dict.AddSectionDictionary("articles");
      for (int i = 0; i < kArticleFields; ++i) ad->SetValue(ArticleField(i), shop.Articles[a].F[i]);
      for (const Variant& v : shop.Articles[a].Variants) {
        ctemplate::TemplateDictionary* vd = ad->AddSectionDictionary("variants");
        for (int i = 0; i < kVariantFields; ++i) vd->SetValue(VariantField(i), v.F[i]);
      }
    }
  }
  // Rounds up: (1000 + 20 - 1) / 20 = 50 pages, and at 1 a page 1,000 pages.
  int PageCount() const { return (kArticles + fPerPage - 1) / fPerPage; }
  void Render() {
    Pages.resize(static_cast<size_t>(PageCount()));
    for (int p = 1; p <= PageCount(); ++p) {
      // A fresh dictionary per page inside Render, so building the data counts in the timed runs.
      ctemplate::TemplateDictionary dict("page");
      Fill(dict, p);
      Pages[static_cast<size_t>(p) - 1].clear();
      fTemplate->Expand(&Pages[static_cast<size_t>(p) - 1], &dict);
    }
  }
  // Builds every page's dictionary ahead of time, so that ExpandPrebuilt times only Expand.
  void Prebuild() {
    fDicts.clear();
    for (int p = 1; p <= PageCount(); ++p) {
      fDicts.push_back(std::make_unique<ctemplate::TemplateDictionary>("page"));
      Fill(*fDicts.back(), p);
    }
  }
  void ExpandPrebuilt() {
    Pages.resize(fDicts.size());
    for (size_t p = 0; p < fDicts.size(); ++p) {
      Pages[p].clear();
      fTemplate->Expand(&Pages[p], fDicts[p].get());
    }
  }
  std::vector<std::string> Pages;

 private:
  int fPerPage;
  std::string fKey;
  const ctemplate::Template* fTemplate = nullptr;
  std::vector<std::unique_ptr<ctemplate::TemplateDictionary>> fDicts;
};

class MustacheRenderer {
 public:
  using data = kainjow::mustache::data;
  explicit MustacheRenderer(int PerPage) : fPerPage(PerPage) {}
  void Load(const std::string& Text) {
    fTemplate = std::make_unique<kainjow::mustache::mustache>(Text);
    // The escape function returns its input unchanged, so values go out raw, as with the other
    // engines.
    fTemplate->set_custom_escape([](const std::string& s) { return s; });
  }
  // Mirrors Fill: page fields, then an articles list whose entries each carry a variants list.
  // That list is empty when an article has no variants, so its section renders nothing.
  data Build(int Page) const {
    const Shop& shop = TheShop();
    data d;
    for (int i = 0; i < kPageFields; ++i) d.set(PageField(i), shop.PageValueOn(i, Page));
    data list{data::type::list};
    const size_t first = static_cast<size_t>(Page - 1) * static_cast<size_t>(fPerPage);
    for (size_t a = first; a < first + static_cast<size_t>(fPerPage) && a < shop.Articles.size(); ++a) {
      data ad;
      for (int i = 0; i < kArticleFields; ++i) ad.set(ArticleField(i), shop.Articles[a].F[i]);
      data vl{data::type::list};
      for (const Variant& v : shop.Articles[a].Variants) {
        data vd;
        for (int i = 0; i < kVariantFields; ++i) vd.set(VariantField(i), v.F[i]);
        vl.push_back(vd);
      }
      ad.set("variants", vl);
      list.push_back(ad);
    }
    d.set("articles", list);
    return d;
  }
  int PageCount() const { return (kArticles + fPerPage - 1) / fPerPage; }
  void Render() {
    Pages.resize(static_cast<size_t>(PageCount()));
    for (int p = 1; p <= PageCount(); ++p) {
      std::string& out = Pages[static_cast<size_t>(p) - 1];
      out.clear();
      // The template passes its output in pieces to the callback, which appends them to this
      // page's string.
      fTemplate->render(Build(p), [&out](const std::string& s) { out += s; });
    }
  }
  void Prebuild() {
    fData.clear();
    for (int p = 1; p <= PageCount(); ++p) fData.push_back(Build(p));
  }
  void ExpandPrebuilt() {
    Pages.resize(fData.size());
    for (size_t p = 0; p < fData.size(); ++p) {
      std::string& out = Pages[p];
      out.clear();
      fTemplate->render(fData[p], [&out](const std::string& s) { out += s; });
    }
  }
  std::vector<std::string> Pages;

 private:
  int fPerPage;
  std::unique_ptr<kainjow::mustache::mustache> fTemplate;
  std::vector<data> fData;
};

// Both texts are emitted once and kept for the life of the process, so loading benchmarks read a
// ready string.
const std::string& OurText() {
  static std::string t = Emit(ThePage(), kOurs);
  return t;
}
const std::string& PeerText() {
  static std::string t = Emit(ThePage(), kCtemplate);
  return t;
}

// The three engines must agree to the byte before any timing counts.
bool CheckSameOutput(int PerPage) {
  // Renders the same pages with all four renderers and compares them. A vector comparison fails on
  // either a different page count or any different byte.
  OurRenderer ours(PerPage);
  ours.Load(OurText());
  ours.Render();
  OurMergedRenderer merged(PerPage);
  merged.Load(OurText());
  merged.Render();
  CtemplateRenderer ct(PerPage);
  ct.Load(PeerText());
  ct.Render();
  MustacheRenderer mu(PerPage);
  mu.Load(PeerText());
  mu.Render();
  if (ours.Pages != ct.Pages || ours.Pages != mu.Pages || ours.Pages != merged.Pages) {
    std::fprintf(stderr, "Outputs differ (%d a page): pages %zu/%zu/%zu, first page %zu/%zu/%zu bytes\n", PerPage,
                 ours.Pages.size(), ct.Pages.size(), mu.Pages.size(), ours.Pages.empty() ? 0 : ours.Pages[0].size(),
                 ct.Pages.empty() ? 0 : ct.Pages[0].size(), mu.Pages.empty() ? 0 : mu.Pages[0].size());
    return false;
  }
  return true;
}

// Renders once before the timed loop, so the pages and their string capacity already exist. The
// byte count is taken from the last run and multiplied by the iterations; for example, 50 pages
// times the number of iterations.
template <class R>
void BM_Render(benchmark::State& State) {
  const int perPage = static_cast<int>(State.range(0));
  R r(perPage);
  // OurMergedRenderer derives from OurRenderer, so both of this engine's renderers get its syntax
  // and the peers get the double-brace text.
  r.Load(std::is_base_of_v<OurRenderer, R> ? OurText() : PeerText());
  r.Render();
  size_t bytes = 0;
  for (auto _ : State) {
    r.Render();
    benchmark::DoNotOptimize(r.Pages.data());
  }
  for (const auto& p : r.Pages) bytes += p.size();
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * bytes));
  State.counters["pages"] = static_cast<double>(r.Pages.size());
}

// Only the peer renderers have Prebuild and ExpandPrebuilt, so only they are used here. Data
// building happens once, before timing starts.
template <class R>
void BM_ExpandPrebuilt(benchmark::State& State) {
  R r(static_cast<int>(State.range(0)));
  r.Load(PeerText());
  r.Prebuild();
  for (auto _ : State) {
    r.ExpandPrebuilt();
    benchmark::DoNotOptimize(r.Pages.data());
  }
}

void BM_LoadOurs(benchmark::State& State) {
  TElMLGen e;
  // Sets the same text again and again on one engine, so only reading the template is timed.
  for (auto _ : State) e.Template.SetText(OurText());
}
void BM_LoadCtemplate(benchmark::State& State) {
  int i = 0;
  for (auto _ : State) {
    // ++i % 4 cycles the key through 1, 2, 3, 0. Each entry is deleted with timing paused, so the
    // next store under that key parses again, and the deletion is not counted.
    std::string key = "load" + std::to_string(++i % 4);
    ctemplate::StringToTemplateCache(key, PeerText(), ctemplate::DO_NOT_STRIP);
    benchmark::DoNotOptimize(ctemplate::Template::GetTemplate(key, ctemplate::DO_NOT_STRIP));
    State.PauseTiming();
    ctemplate::mutable_default_template_cache()->Delete(key);
    State.ResumeTiming();
  }
}
void BM_LoadMustache(benchmark::State& State) {
  for (auto _ : State) {
    kainjow::mustache::mustache m(PeerText());
    // Passing is_valid() to DoNotOptimize keeps the construction from being dropped.
    benchmark::DoNotOptimize(m.is_valid());
  }
}
// Argument 20 gives the list run (50 pages); argument 1, in the item lines below, gives 1,000
// single-article pages.
BENCHMARK(BM_Render<OurRenderer>)->Name("list/ours")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<OurMergedRenderer>)->Name("list/ours-merged")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<CtemplateRenderer>)->Name("list/ctemplate")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<MustacheRenderer>)->Name("list/mustache")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandPrebuilt<CtemplateRenderer>)->Name("list/ctemplate-expand")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandPrebuilt<MustacheRenderer>)->Name("list/mustache-expand")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<OurRenderer>)->Name("item/ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<OurMergedRenderer>)->Name("item/ours-merged")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<CtemplateRenderer>)->Name("item/ctemplate")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<MustacheRenderer>)->Name("item/mustache")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandPrebuilt<CtemplateRenderer>)->Name("item/ctemplate-expand")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandPrebuilt<MustacheRenderer>)->Name("item/mustache-expand")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOurs)->Name("load/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadCtemplate)->Name("load/ctemplate")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadMustache)->Name("load/mustache")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // No benchmark runs unless all engines agree at both page sizes; otherwise the process exits
  // with 1.
  if (!CheckSameOutput(20) || !CheckSameOutput(1)) return 1;
  // A separate render, done only to report the size of the first list page.
  std::printf("Outputs identical: %zu bytes of template, %zu bytes on the first list page.\n", OurText().size(), [] {
    OurRenderer r(20);
    r.Load(OurText());
    r.Render();
    return r.Pages[0].size();
  }());
  benchmark::Initialize(&argc, argv);
  // Reports CPU time rather than wall time, so that a busy machine sways the ratios less.
  TRatioReporter reporter(TRatioReporter::TClock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto t = [&](const std::string& n) { return reporter.Seconds(n); };
  std::printf("\nRatios (peer CPU time / this engine's CPU time):\n");
  for (const char* run : {"list", "item"}) {
    for (const char* mine : {"ours", "ours-merged"}) {
      // A run without a positive time, for example one filtered out on the command line, is
      // skipped, so there is no division by zero.
      double ours = t(std::string(run) + "/" + mine);
      if (ours <= 0) continue;
      for (const char* peer : {"ctemplate", "mustache", "ctemplate-expand", "mustache-expand"}) {
        double p = t(std::string(run) + "/" + peer);
        if (p > 0) std::printf("  %-5s %-12s vs %-17s %6.2f\n", run, mine, peer, p / ours);
      }
    }
  }
  // 50.0 is the list run's page count (1,000 articles at 20 a page). Dividing by it gives one
  // page's time, so the last line compares loading the template with rendering a single page.
  double loadOurs = t("load/ours"), pageOurs = t("list/ours") / 50.0;
  if (loadOurs > 0 && pageOurs > 0) {
    std::printf("  load  ours         vs ctemplate         %6.2f\n", t("load/ctemplate") / loadOurs);
    std::printf("  load  ours         vs mustache          %6.2f\n", t("load/mustache") / loadOurs);
    std::printf("Template load / one list page (this engine): %.2f\n", loadOurs / pageOurs);
  }
  benchmark::Shutdown();
  return 0;
}
