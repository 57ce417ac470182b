// vk_shopassets: writes what the program folder ships beside the program.
//   vk_shopassets preview <file.jpg>    the layout chooser's preview of "Standard"
//   vk_shopassets demo <data-folder>/   fills the default project's tables with the demo shop,
//                                       unless somebody has already worked with the project
//   vk_shopassets stdb <stdb-folder>/   the standard database: content texts, attribute pictures
//                                       and the demo backup "demo.zip"
//   vk_shopassets newzip <new.zip> <project-folder>/ <layout-folder>/
//                                       the new-project archive: the project's tables as data/
//                                       (empty but for the standard contents and attribute
//                                       pictures), the layout as template/, a backup/ folder
//   vk_shopassets document <source.txt> <target.pdf>
//                                       a shipped document ("widerruf.pdf") from its text
#include "tools/shopassets/demodata.h"
#include "tools/shopassets/document.h"
#include "tools/shopassets/pictures.h"
#include "tools/shopassets/zipwriter.h"

#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool SaveJpeg(const QImage& img, const char* path) {
  QImageWriter w(QString::fromLocal8Bit(path), "jpeg");
  w.setQuality(85);
  w.setProgressiveScanWrite(true);
  if (!w.write(img)) {
    std::fprintf(stderr, "vk_shopassets: cannot write %s: %s\n", path, qPrintable(w.errorString()));
    return false;
  }
  return true;
}

std::string Folder(const char* arg) {
  std::string s = arg;
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Image plugins (JPEG) are found through the application object; no window is used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    if (argc == 4 && std::strcmp(argv[1], "document") == 0) {
      WriteTextDocumentPdf(argv[2], argv[3]);
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "preview") == 0) return SaveJpeg(DrawLayoutPreview(), argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "demo") == 0) {
      if (ProjectIsFresh(Folder(argv[2]))) WriteDemoShop(Folder(argv[2]));
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "stdb") == 0) {
      WriteStandardDatabase(Folder(argv[2]));
      WriteDemoBackup(Folder(argv[2]) + "demo.zip");
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "newzip") == 0) {
      const std::string project = Folder(argv[3]);
      WriteStandardTables(project + "data/");
      std::filesystem::create_directories(project + "backup");
      std::ofstream(project + "backup/liesmich.txt")
          << "In diesem Ordner legt das Programm die automatischen Sicherungen des Projekts ab.\r\n";
      auto entries = FolderEntries(project + "data/", "data/");
      for (auto& e : FolderEntries(Folder(argv[4]), "template/")) entries.push_back(e);
      for (auto& e : FolderEntries(project + "backup/", "backup/")) entries.push_back(e);
      WriteZip(argv[2], entries);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vk_shopassets %s: %s\n", argv[1], e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: vk_shopassets preview <file.jpg> | demo <data-folder> | stdb <stdb-folder>"
               " | newzip <new.zip> <project-folder> <layout-folder>\n");
  return 2;
}
