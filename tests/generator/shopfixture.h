// A throw-away program folder and project for generation runs: every shop table as
// an empty file, rows added through the dataset layer, layout files written as text.
#pragma once

#include "common/globals.h"
#include "database/dataset.h"
#include "database/shoptables.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace shopfixture {

namespace fs = std::filesystem;

using Row = std::initializer_list<std::pair<const char*, TValue>>;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A program folder and a project "shop.vk2" with its folder under a fresh temp folder;
// sets ProgramDir and ProjectDir.
class TempShop {
 public:
  explicit TempShop(std::string tag) {
    // A parameterised test's name ("Name/0") would put the folder in one left behind.
    std::replace(tag.begin(), tag.end(), '/', '_');
    root = (fs::temp_directory_path() / ("vkgen_" + tag + "_" + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(root);
    programDir = root + "prog/";
    projectFile = root + "shop.vk2";
    projectDir = root + "shop/";
    fs::create_directories(programDir);
    fs::create_directories(projectDir + "data");
    fs::create_directories(projectDir + "template");
    WriteFile(projectFile, "");
    ProgramDir = programDir;
    ProjectDir = projectDir;
    for (const TTableDef& def : ShopTableDefs())
      CreateTableFile(projectDir + "data/" + TableStem(def.fileName) + ".db", def);
  }
  ~TempShop() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }

  // Appends rows to a table of the project, one post each.
  void Add(const std::string& table, std::initializer_list<Row> rows) {
    TTable t;
    t.SetDatabaseName(projectDir + "data/");
    t.SetTableName(table);
    t.Open();
    for (const Row& row : rows) {
      t.Append();
      for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
      t.Post();
    }
    t.Close();
  }
  // Changes the one options record (created on first use).
  void Options(Row values) {
    TTable t;
    t.SetDatabaseName(projectDir + "data/");
    t.SetTableName("options");
    t.Open();
    t.Edit();
    for (const auto& [field, value] : values) t.FieldByName(field).SetValue(value);
    t.Post();
    t.Close();
  }
  void Layout(const std::string& rel, const std::string& text) { WriteFile(projectDir + "template/" + rel, text); }

  std::string root, programDir, projectFile, projectDir;
};

}  // namespace shopfixture
