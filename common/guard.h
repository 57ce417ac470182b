// Exceptions never cross the event loop: every slot and every callback that the
// windows run goes through Guarded(), which shows the application's error box.
#pragma once

#include <exception>
#include <functional>

// Runs f. An exception is shown in the error box and swallowed; returns false then.
bool Guarded(const std::function<void()>& f);
// Shows the exception that is being handled (call inside a catch block).
void ShowCurrentException();
// The same for a caught exception object.
void ShowException(const std::exception& e);

// A slot that runs f through Guarded(): connect(action, &QAction::triggered, GuardedSlot(...)).
template <class F>
auto GuardedSlot(F f) {
  return [f]() { Guarded(f); };
}
