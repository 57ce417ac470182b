/*
 * Stops the process with SIGSTOP when VK_STOP_AT names this point, after a line on stderr.
 */
#include "common/stoppoint.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void StopPoint(const char* name) {
  const char* wanted = std::getenv("VK_STOP_AT");
  if (!wanted || std::strcmp(wanted, name) != 0) return;
  std::fprintf(stderr, "stopped at %s\n", name);
  std::fflush(stderr);
  std::raise(SIGSTOP);
}
