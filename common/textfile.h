// Whole-file reads and writes for files the user edits (legal texts, text exports).
#pragma once

#include <string>

// The file's bytes. Raises std::runtime_error naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces the file by bytes through a temporary file in the same folder and a
// rename, so a failed write leaves the old file whole. Raises std::runtime_error
// naming the file and the reason (a full disk, no right to write) when the write, the
// close or the rename fails.
void WriteFileReplacing(const std::string& path, const std::string& bytes);

// The mkstemp pattern of a temporary file beside path, in its folder and hidden there
// (".vk-" + the file's name + "-XXXXXX"), for writes that end in a rename onto path.
std::string TempPatternBeside(const std::string& path);

// The rights for a file written onto path under a temporary name (which mkstemp makes
// private): those of the file it replaces, or for a new file the user's usual ones
// (0666 less the umask).
unsigned ReplacingFileMode(const std::string& path) noexcept;
