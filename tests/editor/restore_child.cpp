// A child process for the kill tests: restores a backup archive into a project, or
// writes one, exactly as the main window does below its windows. With VK_STOP_AT it
// stops itself at that point and waits for the test's kill.
//   restore_child restore <archive> <project folder/> <stdb folder/> [two-renames]
//   restore_child backup <data folder/> <archive>
#include "editor/backup.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
  try {
    if (argc >= 5 && std::strcmp(argv[1], "restore") == 0) {
      TRestorePlan plan{std::string(argv[3]) + "data/", argv[4]};
      if (argc >= 6) {
        // The same steps with the two renames of file systems that cannot exchange.
        const std::string prepared = PrepareRestore(argv[2], plan);
        FinishRestoreSwap(SwapInRestored(prepared, plan.dataDir, false), plan.dataDir);
      } else {
        RestoreBackup(argv[2], plan, {}, {});
      }
      return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "backup") == 0) {
      WriteBackupArchive(argv[2], argv[3]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: restore_child restore|backup ...\n");
  return 1;
}
