#include "common/ui/icons.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <memory>
#include <stdexcept>

static void InitIconsResource() { Q_INIT_RESOURCE(icons); }

namespace {

QString PathOf(const QString& name) { return QStringLiteral(":/icons/") + name + QStringLiteral(".svg"); }

// Draws the SVG at the size asked for; disabled buttons get it faded. The renderer
// works without Qt's SVG icon plug-in, which a machine may lack.
class SvgEngine : public QIconEngine {
 public:
  explicit SvgEngine(std::shared_ptr<QSvgRenderer> r) : r_(std::move(r)) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    p->save();
    if (mode == QIcon::Disabled) p->setOpacity(p->opacity() * 0.35);
    r_->render(p, QRectF(rect));
    p->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm(size * scale);
    pm.fill(Qt::transparent);
    {
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
    }
    pm.setDevicePixelRatio(scale);
    return pm;
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new SvgEngine(r_); }
  QString key() const override { return QStringLiteral("vk-svg"); }

 private:
  std::shared_ptr<QSvgRenderer> r_;
};

}  // namespace

QIcon ToolIcon(const QString& name) {
  // A page builds its buttons each time it opens: each drawing is read and parsed once.
  // Kept to the end of the process (no renderer outlives the application object's
  // teardown by a static destructor).
  static auto& parsed = *new std::map<QString, std::shared_ptr<QSvgRenderer>>;
  auto it = parsed.find(name);
  if (it == parsed.end()) {
    InitIconsResource();
    QFile f(PathOf(name));
    if (!f.open(QIODevice::ReadOnly)) throw std::invalid_argument("Unknown icon: " + name.toStdString());
    auto r = std::make_shared<QSvgRenderer>(f.readAll());
    if (!r->isValid()) throw std::invalid_argument("Broken icon: " + name.toStdString());
    it = parsed.emplace(name, std::move(r)).first;
  }
  return QIcon(new SvgEngine(it->second));
}

QStringList ToolIconNames() {
  InitIconsResource();
  QStringList names;
  for (const QString& file :
       QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
    names << file.chopped(4);
  return names;
}
