// Runs a function when the scope ends, on every way out: return, break, exception.
// Standard C++ only and header-only, so the template engine can use it as well.
//
//   ScopeExit enable{[&] { t.EnableControls(); }};
//   ...
//   enable.Dismiss();  // the work went through: nothing to undo
//
// The function runs inside a destructor: it must not throw (an exception while
// another one unwinds ends the program). Wrap it in Guarded() where it might.
#pragma once

#include <utility>

template <class F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() {
    if (active_) f_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ScopeExit(ScopeExit&&) = delete;
  ScopeExit& operator=(ScopeExit&&) = delete;

  // The function will not run.
  void Dismiss() noexcept { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

template <class F>
ScopeExit(F) -> ScopeExit<F>;
