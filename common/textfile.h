// Whole-file reads and writes for files the user edits (legal texts, text exports).
#pragma once

#include <cstddef>
#include <string>

// The file's bytes. Raises std::runtime_error naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces the file by bytes through a temporary file in the same folder and a
// rename, so a failed write leaves the old file whole. Raises std::runtime_error
// naming the file and the reason (a full disk, no right to write) when the write, the
// close or the rename fails.
void WriteFileReplacing(const std::string& path, const std::string& bytes);

// The start of the name of this process's temporary files beside a file named leaf:
// ".vk-" + the name's first 40 bytes + "-" + the process id + "-"; what follows makes
// each unique. The id tells whose a file left behind is.
std::string TempStemBeside(const std::string& leaf);

// The mkstemp pattern of a temporary file beside path, in its folder and hidden there
// (TempStemBeside + "XXXXXX"), for writes that end in a rename onto path.
std::string TempPatternBeside(const std::string& path);

// Removes the temporary files in folder whose writer no longer runs (an export that
// was killed, a crash between a write and its rename): regular files named as
// TempStemBeside names them, with the id of no running process. Those of running
// processes stay, this one's too. Returns how many were removed; failures are
// ignored.
std::size_t RemoveDeadWritersTemporaries(const std::string& folder);

// The rights for a file written onto path under a temporary name (which mkstemp makes
// private): those of the file it replaces, or for a new file the user's usual ones
// (0666 less the umask).
unsigned ReplacingFileMode(const std::string& path) noexcept;
