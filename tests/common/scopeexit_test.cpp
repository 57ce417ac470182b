/*
 * Tests that a ScopeExit runs its function exactly once on every way out of its scope: the end of
 * a block, an early return, break, continue and an exception. It does not run at all once it is
 * dismissed. Guards in one scope run last-declared first, and they read captured variables as they
 * stand at exit.
 */
#include "common/scopeexit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(ScopeExit, RunsOnEveryWayOutOnce) {
  int runs = 0;
  {
    ScopeExit e{[&] { ++runs; }};
  }
  EXPECT_EQ(runs, 1);

  auto leaveEarly = [&](bool early) {
    ScopeExit e{[&] { ++runs; }};
    if (early) return 1;
    return 2;
  };
  EXPECT_EQ(leaveEarly(true), 1);
  EXPECT_EQ(leaveEarly(false), 2);
  // Each of the two calls runs the guard once, so the 1 from the plain block becomes 3.
  EXPECT_EQ(runs, 3);

  for (int i = 0; i < 5; ++i) {
    ScopeExit e{[&] { ++runs; }};
    if (i == 2) break;
    if (i == 1) continue;
  }
  // Iterations 0, 1 (left by continue) and 2 (left by break) each run their guard once: 3 + 3 = 6.
  EXPECT_EQ(runs, 6);

  EXPECT_THROW(
      {
        ScopeExit e{[&] { ++runs; }};
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 7);
}

TEST(ScopeExit, DismissedDoesNotRun) {
  // The undo of a step that went through is dismissed; the one of a failed step runs.
  std::string state = "old";
  auto step = [&](bool fail) {
    const std::string before = state;
    ScopeExit undo{[&] { state = before; }};
    state = "new";
    if (fail) throw std::runtime_error("step failed");
    undo.Dismiss();
  };
  EXPECT_THROW(step(true), std::runtime_error);
  EXPECT_EQ(state, "old");
  step(false);
  EXPECT_EQ(state, "new");

  int runs = 0;
  {
    ScopeExit e{[&] { ++runs; }};
    e.Dismiss();
    // A second Dismiss is harmless and still prevents the run.
    e.Dismiss();
  }
  EXPECT_EQ(runs, 0);
}

TEST(ScopeExit, GuardsEndInReverseOrderAndSeeTheLatestValues) {
  std::string order;
  int value = 1;
  {
    ScopeExit a{[&] { order += "a" + std::to_string(value); }};
    ScopeExit b{[&] { order += "b" + std::to_string(value); }};
    value = 2;
  }
  // b is destroyed before a. Both lambdas capture value by reference, so both print 2 and not the
  // 1 it held when they were made.
  EXPECT_EQ(order, "b2a2");
}

}  // namespace
