// Writes the default project of the program folder: "projekt.vk2" and the folder
// "projekt/data/" with the eighteen shop tables, an options record of sensible
// defaults and an empty ftp record.
//
//   vk_mkprojectdb <program-folder>/ [<stamp-file>]
//
// The tables are written into a temporary folder first and swapped in whole, so an
// interrupted run leaves the previous project as it was. With a stamp file, the
// project is rewritten only when its tables are missing or their definitions or the
// default records changed since the stamp was written; otherwise the project, which
// the user may have worked with, stays as it is.
#include "common/textfile.h"
#include "database/dataset.h"
#include "database/shoptables.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void WriteOptions(const std::string& dataDir) {
  TTable t("options");
  t.SetDatabaseName(dataDir);
  t.SetTableName("options.DB");
  t.Open();
  t.Append();
  t.FieldByName("Tax").SetAsFloat(19);
  t.FieldByName("Shownet").SetAsBoolean(false);
  t.FieldByName("Stdcur").SetAsString("EUR");
  t.FieldByName("Maxitems").SetAsInteger(10);
  t.FieldByName("Maxthumbwidth").SetAsInteger(120);
  t.FieldByName("Maxthumbheight").SetAsInteger(120);
  t.FieldByName("Maximgwidth").SetAsInteger(400);
  t.FieldByName("Maximgheight").SetAsInteger(400);
  t.FieldByName("Showthumb").SetAsBoolean(true);
  t.FieldByName("Thumbtopic").SetAsBoolean(false);
  t.FieldByName("Pictothumb").SetAsBoolean(true);
  t.FieldByName("Startname").SetAsString("index.htm");
  t.FieldByName("Dispatch").SetAsBoolean(false);
  t.FieldByName("Dispatchprice_one").SetAsFloat(0);
  t.FieldByName("Dispatchtax").SetAsFloat(19);
  t.FieldByName("Howtosend").SetAsInteger(0);
  t.FieldByName("Linktarget").SetAsInteger(0);
  t.FieldByName("Backup").SetAsBoolean(true);
  t.Post();
  t.Close();
}

void WriteFtp(const std::string& dataDir) {
  TTable t("ftp");
  t.SetDatabaseName(dataDir);
  t.SetTableName("ftp.db");
  t.Open();
  t.Append();
  t.FieldByName("Port").SetAsInteger(21);
  t.FieldByName("Passiv").SetAsBoolean(true);
  t.FieldByName("Directory").SetAsString("/");
  t.Post();
  t.Close();
}

// Raise when the records the steps write change, so existing projects are rewritten.
constexpr int kContentVersion = 1;

// Steps that fill a freshly created data folder, in order. Further content (demo
// data) is added here as one more step (and kContentVersion raised).
const std::vector<std::function<void(const std::string& dataDir)>>& Steps() {
  static const std::vector<std::function<void(const std::string&)>> steps = {WriteOptions, WriteFtp};
  return steps;
}

// Through a temporary file and a rename; the write's close is checked too.
void WriteProjectFile(const fs::path& file) {
  WriteFileReplacing(file.string(), fs::absolute(file).lexically_normal().string() + "\r\n");
}

// Changes whenever a table definition or the written content changes.
std::string Fingerprint() {
  std::string text = "content " + std::to_string(kContentVersion) + "\n";
  for (const TTableDef& t : ShopTableDefs()) {
    text += t.fileName + "\n";
    for (const TFieldDef& f : t.fields) text += " " + f.name + " " + SqlTypeOf(f) + "\n";
    for (const TIndexDef& i : t.indexes) {
      text += " index " + IndexSqlName(i) + (i.unique ? " unique" : "") + (i.caseInsensitive ? " nocase" : "");
      for (const std::string& k : i.fields) text += " " + k;
      text += "\n";
    }
  }
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool Complete(const fs::path& dataDir) {
  for (const TTableDef& t : ShopTableDefs())
    if (FindFileNoCase(dataDir.string() + "/", TableStem(t.fileName) + ".db").empty()) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: vk_mkprojectdb <program-folder>/ [<stamp-file>]\n";
    return 2;
  }
  try {
    const fs::path programDir = fs::absolute(argv[1]).lexically_normal();
    const fs::path projectDir = programDir / "projekt";
    const fs::path dataDir = projectDir / "data";
    const fs::path fresh = projectDir / ".data-new";
    const fs::path old = projectDir / ".data-old";
    const fs::path projectFile = programDir / "projekt.vk2";
    const std::string fingerprint = Fingerprint();
    if (argc == 3 && ReadFirstLine(argv[2]) == fingerprint && Complete(dataDir) && fs::exists(projectFile)) {
      // Up to date: only tell the build so (the files' times), never their content.
      const auto now = fs::file_time_type::clock::now();
      fs::last_write_time(projectFile, now);
      fs::last_write_time(dataDir / "options.db", now);
      std::ofstream(argv[2]) << fingerprint << "\n";
      return 0;
    }
    fs::create_directories(projectDir);
    fs::remove_all(fresh);
    fs::remove_all(old);
    fs::create_directories(fresh);

    const std::string freshDir = fresh.string() + "/";
    CreateShopTableFiles(freshDir);
    for (const auto& step : Steps()) step(freshDir);

    if (fs::exists(dataDir)) fs::rename(dataDir, old);
    fs::rename(fresh, dataDir);
    fs::remove_all(old);
    WriteProjectFile(projectFile);
    if (argc == 3) std::ofstream(argv[2]) << fingerprint << "\n";
  } catch (const std::exception& e) {
    std::cerr << "vk_mkprojectdb: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
