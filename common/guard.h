// Exceptions never cross the event loop: every slot and every callback that the
// windows run goes through Guarded(), which shows the application's error box.
#pragma once

#include <exception>
#include <functional>
#include <string>

// How the error box words an exception. The windows install their wording, which says
// the database layer's errors in German (nullptr: the exception's own message).
void SetErrorWording(std::function<std::string(const std::exception&)> wording);
// The text the error box shows for e.
std::string ErrorWording(const std::exception& e);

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
