// Layout sets: the folders below the program's "templates" folder, their preview
// pictures, and the take-over of a set into a project's "template" folder.
#pragma once

#include "common/langids.h"

#include <stdexcept>
#include <string>
#include <vector>

// A take-over that did not happen; the message (German) names what failed.
class ELayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Files of a layout copy that the program itself reads (paths relative to the layout).
// The legal texts: edited on the legal-text page, put into the pages by "widertext" and
// "ruecktext".
inline constexpr const char* kWithdrawalPolicyFile = "pages/wi.php";
inline constexpr const char* kReturnPolicyFile = "pages/ru.php";
// The template that writes the attribute pictures into the shop.
inline constexpr const char* kAttributePicturesTemplate = "pages/attributs.txt";
// The page a layout gives its folders so that no web server lists them: the run puts
// a copy of it into every folder it makes for a group and into its picture folder.
inline constexpr const char* kGroupFolderPage = "groups/index.html";

// The files of a layout copy that the program's windows write: the owner's own texts,
// which a take-over carries into the new copy. caption: the text id the owner knows
// the file by.
struct TOwnerLayoutFile {
  const char* path;
  int caption;
};
inline constexpr TOwnerLayoutFile kOwnerLayoutFiles[] = {
    {kReturnPolicyFile, kTextReturnPolicyName},
    {kWithdrawalPolicyFile, kTextWithdrawalPolicyName},
};

// One of the names the chooser takes as a set's preview picture (without regard to case).
bool IsLayoutPreviewName(const std::string& name);

// The set's preview picture: "preview.gif", "preview.jpg", "preview.jpeg" or
// "preview.bmp" directly in setDir, the first of these that is a regular file (names
// compared without regard to case); "" when there is none.
std::string LayoutPreviewFile(const std::string& setDir);

// What a take-over that put the set in place did not do as asked.
struct TLayoutTakeOver {
  // Entries of the set that were not copied (links and special files), by their path
  // below the set's folder.
  std::vector<std::string> leftOut;
  // The folder that held the old layout when it could not be removed completely; why
  // in removalError.
  std::string notRemoved, removalError;
  // The owner's texts (kOwnerLayoutFiles) that the old copy held and the new one took.
  std::vector<std::string> carried;
};

// Makes the project's layout copy projectDir + "template/" a copy of setDir with all its
// files and subfolders. The set is copied into a new folder beside "template" first and
// the two are swapped only when the copy is complete, so on any failure the project
// keeps its old layout and ELayoutError is raised. A blank or relative projectDir is
// refused: it must never turn "template" into a path outside the project. A project
// folder kept behind a link is the folder the link leads to. The old layout is removed
// as far as it can be.
// The owner's texts of the old copy (kOwnerLayoutFiles) go into the new one before the
// swap, unless a file is a layout's own sample, the same as that file of one of the
// sets beside setDir: those come from the new set. A text that cannot be carried
// fails the take-over.
TLayoutTakeOver TakeOverLayoutSet(const std::string& setDir, const std::string& projectDir);

// The German lines that tell the user what a take-over left out or left behind ("" when
// nothing), each line ending in CR LF.
std::string DescribeTakeOver(const TLayoutTakeOver& result);
// The German line that names the owner's texts the new layout took ("" when none),
// ending in CR LF.
std::string DescribeCarried(const TLayoutTakeOver& result);

// Removes the folders that a take-over interrupted by a crash left in projectDir
// (".template-neu-*", ".template-alt-*"); when the crash came between the two renames
// of the swap and "template" is missing, the old layout is put back first. Does
// nothing for a blank or relative projectDir; failures are ignored.
void RemoveStaleLayoutCopies(const std::string& projectDir);
