// vk_shopassets: writes the pictures the program folder ships.
//   vk_shopassets preview <file.jpg>   the layout chooser's preview of "Standard"
#include "tools/shopassets/pictures.h"

#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
  // Image plugins (JPEG) are found through the application object; no window is used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "preview") == 0)
    return SaveJpeg(DrawLayoutPreview(), argv[2]) ? 0 : 1;
  std::fprintf(stderr, "usage: vk_shopassets preview <file.jpg>\n");
  return 2;
}
