// The benchmark shop: 10,000 articles in 200 groups with a simple layout (an item
// page per article, a list paged per group, a few pictures). Other sizes, two JPEG
// pictures per article, or the shipped layout "Standard" on request.
// Shared by the benchmarks that compare a generation run against another tool.
#pragma once

#include "common/globals.h"
#include "database/dataset.h"
#include "database/shoptables.h"
#include "database/sqliteconn.h"
#include "database/pictureblob.h"
#include "generator/buildrun.h"
#include "generator/vocabulary.h"

#include <QColor>
#include <QImage>

#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

// Passed to posix_spawnp in runProgram, so that each child gets the parent's environment.
extern char** environ;

namespace benchshop {

namespace fs = std::filesystem;

// The default shape of a shop: the groups, the articles, and kMaxItems, which goes into the
// options row as Maxitems.
constexpr int kGroups = 200;
constexpr int kArticles = 10000;
constexpr int kMaxItems = 20;

// Creates the parent folders first, so that a path such as "template/pages/main.htm" can be
// written into a fresh tree; binary mode keeps the text byte for byte.
inline void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Turns any failed statement into an exception carrying SQLite's message, or a generic text when
// SQLite gives none; the message is freed before the throw.
inline void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(m);
  }
}

// Rows go in through SQLite directly, in one transaction: 10,000 posts one by one
// would measure the set-up, not the run.
inline void fillTable(const std::string& file, const std::string& table, int rows,
                      const std::function<std::string(int)>& values, const std::string& columns) {
  // Opened read-write with no create flag, so the table file must already exist, as
  // CreateTableFile or CreateShopTableFiles makes it.
  vkdb::SqliteConn db(file, SQLITE_OPEN_READWRITE);
  if (!db.Ok()) throw std::runtime_error(file + ": " + db.Error());
  exec(db.get(), "BEGIN");
  for (int i = 1; i <= rows; ++i)
    exec(db.get(), "INSERT INTO " + table + " (" + columns + ") VALUES (" + values(i) + ")");
  exec(db.get(), "COMMIT");
}

// Two small JPEG pictures of their own per article (thumbnail and picture).
inline std::string articlePicture(int article, int which) {
  // which = 0 gives the 120x90 thumbnail and 1 the 320x240 picture; the colour depends on both,
  // e.g. article 3, which 1 gives (111, 123, 128).
  QImage img(which ? 320 : 120, which ? 240 : 90, QImage::Format_RGB32);
  img.fill(QColor((article * 37) % 256, (article * 11 + which * 90) % 256, 128));
  return WritePictureBlob({"TJPEGImage", EncodeJpeg(img, 80, false)});
}

// A picture of about `bytes` bytes as JPEG: fine noise over a colour, which JPEG
// cannot squeeze the way it squeezes a plain area (a photo's share of detail).
inline std::string noisyPicture(int article, int which, int bytes) {
  // A seed of its own for each (article, which) pair, so every picture differs; next() is a linear
  // congruential step that returns its top 8 bits (0 to 255).
  std::uint32_t seed = static_cast<std::uint32_t>(article * 2 + which + 1) * 2654435761u;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  int side = 64;
  std::string jpeg;
  // Up to 12 attempts to land within 3% of `bytes`; if none does, the last encoding is kept as it
  // is.
  for (int attempt = 0; attempt < 12; ++attempt) {
    QImage img(side, side * 3 / 4, QImage::Format_RGB32);
    const std::uint32_t base = static_cast<std::uint32_t>(article * 37 + which * 90);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        img.setPixel(x, y,
                     qRgb(static_cast<int>((base + next() / 4) % 256), static_cast<int>((base * 3 + next() / 4) % 256),
                          static_cast<int>(128 + next() / 8)));
    jpeg = EncodeJpeg(img, 75, false);
    // For bytes = 10000 the size is accepted only strictly between 9700 and 10300.
    if (static_cast<int>(jpeg.size()) > bytes * 97 / 100 && static_cast<int>(jpeg.size()) < bytes * 103 / 100) break;
    // The size grows about with the pixel area, so the side is scaled by the square root of the
    // ratio: 40000 wanted and 10000 got turns 64 into 128. It never goes below 8.
    side =
        std::max(8, static_cast<int>(side * std::sqrt(static_cast<double>(bytes) / static_cast<double>(jpeg.size()))));
  }
  return WritePictureBlob({"TJPEGImage", jpeg});
}

// pictureBytes = 0 chooses the small plain pictures; otherwise noisy ones of about that size. The
// rows with Id 1 to rows must already exist, since this only updates them.
inline void fillPictures(const std::string& file, int rows, int pictureBytes = 0) {
  vkdb::SqliteConn db(file, SQLITE_OPEN_READWRITE);
  if (!db.Ok()) throw std::runtime_error(file + ": " + db.Error());
  exec(db.get(), "BEGIN");
  sqlite3_stmt* st = nullptr;
  // Prepared once and reset after each row; SQLITE_TRANSIENT makes SQLite copy the blobs, because
  // a and b end with each pass of the loop.
  sqlite3_prepare_v2(db.get(), "UPDATE items SET Thumb = ?1, Image = ?2 WHERE Id = ?3", -1, &st, nullptr);
  for (int i = 1; i <= rows; ++i) {
    const std::string a = pictureBytes ? noisyPicture(i, 0, pictureBytes) : articlePicture(i, 0);
    const std::string b = pictureBytes ? noisyPicture(i, 1, pictureBytes) : articlePicture(i, 1);
    sqlite3_bind_blob(st, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, i);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db.get(), "COMMIT");
}

struct ShopShape {
  int articles = kArticles;
  int groups = kGroups;
  bool pictures = false;  // two JPEGs per article, shown on its pages
  std::string layout;     // a layout folder to copy ("" the simple layout)
  int pictureBytes = 0;   // the JPEGs' size (0: small plain pictures)
};

struct Shop {
  std::string root, out, copy;
  // Besides its own paths, sets the globals ProgramDir and ProjectDir, which generate reads, so
  // the shop to be generated must be the one constructed last. The root folder is unique per tag
  // and process id, and it is wiped first.
  explicit Shop(const std::string& tag = "bench", const ShopShape& shape = {}) {
    const int articles = shape.articles, groups = shape.groups;
    root = (fs::temp_directory_path() / ("vkgen_" + tag + "_" + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(root);
    ProgramDir = root + "prog/";
    ProjectDir = root + "shop/";
    out = root + "out/";
    copy = root + "copy";
    fs::create_directories(ProgramDir);
    fs::create_directories(ProjectDir + "data");
    for (const TTableDef& def : ShopTableDefs())
      CreateTableFile(ProjectDir + "data/" + TableStem(def.fileName) + ".db", def);
    const std::string data = ProjectDir + "data/";
    // One options row, written in the order of the column list given after the lambda.
    fillTable(
        data + "options.db", "options", 1,
        [](int) { return std::to_string(kMaxItems) + ", 'index.htm', 150, 150, 400, 400"; },
        "Maxitems, Startname, Maxthumbwidth, Maxthumbheight, Maximgwidth, Maximgheight");
    // Every group is top-level (Parent -1) and its Sindex equals its Id.
    fillTable(
        data + "groups.db", "groups", groups,
        [](int i) { return std::to_string(i) + ", -1, 'Gruppe " + std::to_string(i) + "', " + std::to_string(i); },
        "Id, Parent, Name, Sindex");
    fillTable(
        data + "items.db", "items", articles,
        [groups](int i) {
          // Articles cycle through the groups: with 200 groups, article 201 lands in group 1. The
          // price is i % 97 plus ".5", and every 50th article is on the start page.
          return std::to_string(i) + ", " + std::to_string(1 + (i - 1) % groups) + ", 'Artikel " + std::to_string(i) +
                 "', 'A-" + std::to_string(i) + "', " + std::to_string(i % 97) + ".5, " + (i % 50 == 0 ? "1" : "0");
        },
        "Id, Parent, Name, Itemno, Price_one, Startpage");
    if (shape.pictures) fillPictures(data + "items.db", articles, shape.pictureBytes);
    const std::string t = ProjectDir + "template/";
    // A given layout is copied in place of the simple one, and the simple template files are then
    // not written.
    if (!shape.layout.empty()) {
      fs::copy(shape.layout, t, fs::copy_options::recursive);
      return;
    }
    // The macros sit inside the src attributes, so the generated pages point at the article's two
    // pictures under images/.
    const std::string pics = shape.pictures ? "<img src=\"images/<macro name=\"itemsThumb\"/>\">"
                                              "<img src=\"images/<macro name=\"itemsImage\"/>\">\n"
                                            : "";
    const std::string head = "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body>\n";
    writeFile(t + "index.htm", head + "<h1><macro name=\"optionsCompany\"/></h1>\n</body></html>\n");
    writeFile(t + "pages/main.htm", head +
                                        "<repeat name=\"items\">\n<p><macro name=\"itemsName\"/></p>\n"
                                        "</repeat name=\"items\">\n</body></html>\n");
    writeFile(t + "items.htm", head +
                                   "<repeat name=\"singleitems\">\n<h2><macro name=\"itemsName\"/></h2>\n"
                                   "<p><macro name=\"itemsInfo\"/> <macro name=\"itemsPrice_one\"/></p>\n" +
                                   pics + "</repeat name=\"singleitems\">\n</body></html>\n");
    writeFile(t + "itemsna.htm", head +
                                     "<repeat name=\"multiitems\">\n<tr><td><macro name=\"itemsName\"/></td>"
                                     "<td><macro name=\"itemsPrice_one\"/></td></tr>\n" +
                                     pics + "</repeat name=\"multiitems\">\n</body></html>\n");
    writeFile(t + "style.css", std::string(2000, ' ') + "body{}\n");
    // Twenty 4000-byte files, standing for the few pictures of the simple layout.
    for (int i = 0; i < 20; ++i) writeFile(t + "img/pic" + std::to_string(i) + ".gif", std::string(4000, 'g'));
  }
  ~Shop() { fs::remove_all(root); }
};

inline double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a program from PATH as a child (no shell) and waits; throws if it fails.
inline void runProgram(const char* const* argv) {
  // No file actions are given, so the child shares this process's stdin, stdout and stderr; argv
  // must end with a null pointer.
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    throw std::runtime_error(std::string(argv[0]) + " not started");
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal counts as failed as well as one that exits non-zero.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(std::string(argv[0]) + " failed");
}

// One generation run of the shop into shop.out; returns its seconds.
inline double generate(const Shop& shop) {
  // The old output is removed before the clock starts, so its removal is not part of the measured
  // seconds.
  fs::remove_all(shop.out);
  const auto t0 = std::chrono::steady_clock::now();
  // Built from the ProjectDir and ProgramDir globals; only the output folder comes from `shop`.
  TBuildRun run(ProjectDir, ProgramDir);
  run.State().ClearOutputDir = true;
  run.State().OutputDir = shop.out;
  run.RunWholeBuild();
  return secondsSince(t0);
}

}  // namespace benchshop
