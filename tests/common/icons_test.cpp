#include "common/ui/icons.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Pixels that are not fully transparent: a drawn symbol, not an empty box.
int Drawn(const QPixmap& pm) {
  const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
  return n;
}

// An application for the test's time (the other tests of this program make their own).
struct App {
  int argc = 1;
  char arg0[2] = "t";
  char* argv[2] = {arg0, nullptr};
  QApplication app{argc, argv};
};

}  // namespace

TEST(ToolIcon, EveryIconOfTheSetDrawsASymbolAtSmallAndLargeSizes) {
  App app;
  const QStringList names = ToolIconNames();
  for (const char* must : {"cut", "copy", "paste", "undo", "first", "prior", "next", "last", "insert", "delete", "edit",
                           "post", "cancel", "refresh", "open", "save", "clear"})
    EXPECT_TRUE(names.contains(QLatin1String(must))) << must;
  for (const QString& name : names) {
    const QIcon icon = ToolIcon(name);
    ASSERT_FALSE(icon.isNull()) << name.toStdString();
    for (int size : {16, 24, 48}) {
      const QPixmap pm = icon.pixmap(size, size);
      EXPECT_EQ(pm.width(), size) << name.toStdString();
      const int drawn = Drawn(pm);
      // Some ink, and not a filled square.
      EXPECT_GT(drawn, size * size / 20) << name.toStdString() << " " << size;
      EXPECT_LT(drawn, size * size) << name.toStdString() << " " << size;
    }
    // A disabled button shows the symbol faded, not gone.
    EXPECT_GT(Drawn(icon.pixmap(16, 16, QIcon::Disabled)), 0) << name.toStdString();
  }
}

TEST(ToolIcon, AnUnknownNameIsAnErrorNotABlankButton) {
  App app;
  EXPECT_THROW(ToolIcon(QStringLiteral("kopieren")), std::invalid_argument);
}
