// Work and memory of the engine grow in proportion to the template: a run of '<'
// without a blank or '>', and deep nesting, once grew with their square. Bounded by
// the bytes the engine allocates and by its own step counter, never by time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "template_engine/mlgen.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gAllocated{0};

}  // namespace

// Every allocation of this test program passes here; only those made while a case
// is measured are counted.
void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocated.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct ScaleCase {
  const char* name;
  std::string text;
  bool customTags;         // a host that may accept any tag name
  std::size_t output = 0;  // bytes written; 0: the whole text and its line end
};

std::string LtRun(std::size_t n) { return "a" + std::string(n, '<') + "b"; }

std::string LtNameRun(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "<x";
  return s;
}

// Loops nested d deep, each run once, closed innermost first; the outer half closed
// by name.
std::string NestedLoops(int d) {
  std::string s;
  for (int i = 0; i < d; ++i) s += "<repeat name=\"l" + std::to_string(i) + "\">";
  s += "x";
  for (int i = d - 1; i >= 0; --i) s += i < d / 2 ? "</repeat name=\"l" + std::to_string(i) + "\">" : "</repeat>";
  return s;
}

std::string NestedConditions(int d) {
  std::string s;
  for (int i = 0; i < d; ++i) s += "<if name=\"c" + std::to_string(i % 7) + "\">";
  s += "x";
  for (int i = d - 1; i >= 0; --i) s += "</if name=\"c" + std::to_string(i % 7) + "\">";
  return s;
}

class EngineScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(EngineScale, WorkAndMemoryGrowWithTheTemplateNotItsSquare) {
  const ScaleCase& c = GetParam();
  const std::size_t size = c.text.size();
  TElMLGen e;
  std::size_t written = 0, askedBytes = 0;
  e.OnWriteString = [&](TElMLGen*, std::string_view v) { written += v.size(); };
  // Each loop runs once: the engine's defaults go on at the opening tag and end at the closing one.
  e.OnLoopIteration = [](TElMLGen*, int, const std::string&, TStringParameters&, bool&) {};
  e.OnIfFound = [](TElMLGen*, const std::string&, TStringParameters&, bool& r) { r = true; };
  if (c.customTags)
    e.OnIsTag = [&](TElMLGen*, const std::string& name, bool& is) {
      askedBytes += name.size();
      is = false;
    };

  gAllocated = 0;
  gCounting = true;
  e.Template.SetText(c.text);
  e.Execute();
  gCounting = false;

  EXPECT_EQ(written, c.output ? c.output : size + 2);
  // A few dozen bytes per character at most (the lines, the joined text, one entry
  // per '<'); the square of a 16 KB run is 128 MB.
  EXPECT_LE(gAllocated.load(), 64 * size + (1u << 20)) << c.name;
  EXPECT_LE(e.WorkCount(), 8 * size) << c.name;
  // The names handed to the host do not overlap.
  EXPECT_LE(askedBytes, size) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, EngineScale,
                         ::testing::Values(ScaleCase{"run of <", LtRun(16 * 1024), false},
                                           ScaleCase{"run of < with custom tags", LtRun(16 * 1024), true},
                                           ScaleCase{"run of <x with custom tags", LtNameRun(16 * 1024), true},
                                           ScaleCase{"nested loops", NestedLoops(20000), false, 3},
                                           ScaleCase{"nested conditions", NestedConditions(20000), false, 3}),
                         [](const ::testing::TestParamInfo<ScaleCase>& i) { return "case" + std::to_string(i.index); });

// The shapes still mean what they meant: a name that runs over a further '<' is text,
// the loops nest and close by name.
TEST(EngineScaleShapes, OutputOfTheShapes) {
  TElMLGen e;
  std::string out;
  std::vector<std::string> asked, tags;
  e.OnWriteString = [&](TElMLGen*, std::string_view v) { out.append(v); };
  e.OnLoopIteration = [](TElMLGen*, int, const std::string&, TStringParameters&, bool&) {};
  e.OnIsTag = [&](TElMLGen*, const std::string& name, bool& is) {
    asked.push_back(name);
    is = name == "box";
  };
  e.OnTagFound = [&](TElMLGen*, const std::string& t, bool closed, TStringParameters&) {
    tags.push_back(t + (closed ? "/" : ""));
  };
  e.Template.SetText("<<box/>-<<<x <box/>");
  e.Execute();
  EXPECT_EQ(out, "<-<<<x \r\n");
  EXPECT_EQ(asked, (std::vector<std::string>{"box", "x", "box"}));
  EXPECT_EQ(tags, (std::vector<std::string>{"box/", "box/"}));

  out.clear();
  e.Template.SetText(NestedLoops(3));
  e.Execute();
  EXPECT_EQ(out, "x\r\n");
  EXPECT_EQ(e.IndexOfLoop("l0"), -1);
}

}  // namespace
