/*
 * Paints the shipped sample pictures with QPainter and encodes them as bytes. The layout preview
 * draws a mock shop page from fractions of its size. Article pictures get a gradient background, a
 * shadow, a brush and a pen, then hand a TMotifFrame to DrawMotif, whose helpers draw on top of
 * that painter state. Attribute pictures and the logo are separate drawings. The encoders produce
 * JPEG and BMP through Qt, and GIF through a hand-built LZW stream that is never compressed.
 */
#include "tools/shopassets/pictures.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

const QColor kGrund(0xf6, 0xf4, 0xef);
const QColor kAkzent(0x1f, 0x6f, 0x5c);
const QColor kLinie(0xde, 0xda, 0xd2);

// Fills a rounded rectangle with no outline; the pen is cleared on every call, so any later
// outlined drawing must set its own pen.
void Round(QPainter& p, const QRectF& r, const QColor& c, qreal radius) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(r, radius, radius);
}

// Where a motif stands and how large it is (k), the picture's smaller side (s, for
// line widths), and the motif's colour with its darker and lighter shade.
struct TMotifFrame {
  QPointF c;
  qreal k;
  qreal s;
  QColor colour, dark, light;
};

void DrawCup(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  // The body is drawn with the brush in colour and the pen in dark that DrawArticlePicture sets,
  // so it inherits that outline. The handle is drawn as an outline only, then a light band without
  // outline crosses the body.
  p.drawRoundedRect(QRectF(c.x() - k * 0.6, c.y() - k * 0.7, k * 1.2, k * 1.6), k * 0.15, k * 0.15);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(dark, k * 0.16));
  p.drawEllipse(QPointF(c.x() + k * 0.75, c.y()), k * 0.3, k * 0.4);
  p.setPen(Qt::NoPen);
  p.setBrush(light);
  p.drawRect(QRectF(c.x() - k * 0.6, c.y() - k * 0.2, k * 1.2, k * 0.25));
}

void DrawShirt(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  QPainterPath path;
  path.moveTo(c.x() - k * 0.35, c.y() - k * 0.9);
  path.lineTo(c.x() - k * 1.0, c.y() - k * 0.55);
  path.lineTo(c.x() - k * 0.75, c.y() - k * 0.15);
  path.lineTo(c.x() - k * 0.55, c.y() - k * 0.3);
  path.lineTo(c.x() - k * 0.55, c.y() + k * 0.95);
  path.lineTo(c.x() + k * 0.55, c.y() + k * 0.95);
  path.lineTo(c.x() + k * 0.55, c.y() - k * 0.3);
  path.lineTo(c.x() + k * 0.75, c.y() - k * 0.15);
  path.lineTo(c.x() + k * 1.0, c.y() - k * 0.55);
  path.lineTo(c.x() + k * 0.35, c.y() - k * 0.9);
  path.quadTo(c.x(), c.y() - k * 0.55, c.x() - k * 0.35, c.y() - k * 0.9);
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(light);
  p.drawEllipse(QPointF(c.x(), c.y() + k * 0.2), k * 0.22, k * 0.22);
}

void DrawBall(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  // The gradient centre sits up and to the left of the ball, and its 1.2k radius ends before the
  // far edge of the 0.9k ball, so the fill runs from light at the upper left to fully dark at the
  // lower right.
  QRadialGradient g(QPointF(c.x() - k * 0.3, c.y() - k * 0.3), k * 1.2);
  g.setColorAt(0, light);
  g.setColorAt(1, dark);
  p.setBrush(g);
  p.drawEllipse(c, k * 0.9, k * 0.9);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 170), s * 0.015));
  // Qt arc angles are in sixteenths of a degree, so a span of 180*16 draws the upper half of the
  // flattened ellipse as a translucent white seam.
  p.drawArc(QRectF(c.x() - k * 0.9, c.y() - k * 0.4, k * 1.8, k * 0.8), 0, 180 * 16);
}

void DrawLamp(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  QPainterPath shade;
  shade.moveTo(c.x() - k * 0.35, c.y() - k * 0.9);
  shade.lineTo(c.x() + k * 0.35, c.y() - k * 0.9);
  shade.lineTo(c.x() + k * 0.75, c.y() - k * 0.1);
  shade.lineTo(c.x() - k * 0.75, c.y() - k * 0.1);
  shade.closeSubpath();
  p.drawPath(shade);
  p.setBrush(dark);
  p.drawRect(QRectF(c.x() - k * 0.06, c.y() - k * 0.1, k * 0.12, k * 0.85));
  p.drawRoundedRect(QRectF(c.x() - k * 0.45, c.y() + k * 0.75, k * 0.9, k * 0.18), k * 0.05, k * 0.05);
}

void DrawBook(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  p.drawRoundedRect(QRectF(c.x() - k * 0.65, c.y() - k * 0.9, k * 1.3, k * 1.8), k * 0.06, k * 0.06);
  p.setPen(Qt::NoPen);
  p.setBrush(dark);
  p.drawRect(QRectF(c.x() - k * 0.65, c.y() - k * 0.9, k * 0.18, k * 1.8));
  p.setBrush(light);
  p.drawRect(QRectF(c.x() - k * 0.3, c.y() - k * 0.5, k * 0.75, k * 0.14));
  p.drawRect(QRectF(c.x() - k * 0.3, c.y() - k * 0.25, k * 0.55, k * 0.1));
}

void DrawPlant(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  // The pot uses fixed clay colours whatever the motif colour is; only the leaves take the motif
  // colour.
  p.setBrush(QColor(0xb0, 0x6a, 0x3b));
  p.setPen(QPen(QColor(0x80, 0x4a, 0x28), s * 0.01));
  QPainterPath pot;
  pot.moveTo(c.x() - k * 0.5, c.y() + k * 0.2);
  pot.lineTo(c.x() + k * 0.5, c.y() + k * 0.2);
  pot.lineTo(c.x() + k * 0.38, c.y() + k * 0.95);
  pot.lineTo(c.x() - k * 0.38, c.y() + k * 0.95);
  pot.closeSubpath();
  p.drawPath(pot);
  p.setBrush(colour);
  p.setPen(QPen(dark, s * 0.01));
  for (int i = 0; i < 5; ++i) {
    // Each leaf is drawn in a frame rotated about the pot rim at c.y() + 0.2k. Save and restore
    // undo each transform, so the angles -60, -30, 0, 30 and 60 degrees do not add up.
    p.save();
    p.translate(c.x(), c.y() + k * 0.2);
    p.rotate(-60 + i * 30);
    p.drawEllipse(QPointF(0, -k * 0.55), k * 0.16, k * 0.5);
    p.restore();
  }
}

void DrawBox(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  QPolygonF front({QPointF(c.x() - k * 0.8, c.y() - k * 0.3), QPointF(c.x() + k * 0.3, c.y() - k * 0.3),
                   QPointF(c.x() + k * 0.3, c.y() + k * 0.85), QPointF(c.x() - k * 0.8, c.y() + k * 0.85)});
  QPolygonF top({QPointF(c.x() - k * 0.8, c.y() - k * 0.3), QPointF(c.x() - k * 0.3, c.y() - k * 0.8),
                 QPointF(c.x() + k * 0.8, c.y() - k * 0.8), QPointF(c.x() + k * 0.3, c.y() - k * 0.3)});
  QPolygonF side({QPointF(c.x() + k * 0.3, c.y() - k * 0.3), QPointF(c.x() + k * 0.8, c.y() - k * 0.8),
                  QPointF(c.x() + k * 0.8, c.y() + k * 0.35), QPointF(c.x() + k * 0.3, c.y() + k * 0.85)});
  // The front in the motif colour, the top in the light shade and the side in the dark shade give
  // the box its depth; all three faces share the front's upper right corner.
  p.drawPolygon(front);
  p.setBrush(light);
  p.drawPolygon(top);
  p.setBrush(dark);
  p.drawPolygon(side);
}

void DrawStar(QPainter& p, const TMotifFrame& f) {
  const auto& [c, k, s, colour, dark, light] = f;
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    // Ten points alternate between the outer radius k and the inner radius 0.42k, 36 degrees
    // apart, starting straight up at -pi/2, which gives a five-pointed star.
    const qreal r = (i % 2 == 0) ? k : k * 0.42;
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    if (i == 0)
      star.moveTo(pt);
    else
      star.lineTo(pt);
  }
  star.closeSubpath();
  p.drawPath(star);
}

void DrawMotif(TMotif motif, QPainter& p, const TMotifFrame& f) {
  switch (motif) {
    case TMotif::Cup: return DrawCup(p, f);
    case TMotif::Shirt: return DrawShirt(p, f);
    case TMotif::Ball: return DrawBall(p, f);
    case TMotif::Lamp: return DrawLamp(p, f);
    case TMotif::Book: return DrawBook(p, f);
    case TMotif::Plant: return DrawPlant(p, f);
    case TMotif::Box: return DrawBox(p, f);
    case TMotif::Star: return DrawStar(p, f);
  }
}

}  // namespace

// Coordinates are fractions of width and height, so any size gives the same page: a header band, a
// navigation column, a 3 by 2 grid of cards and a footer.
QImage DrawLayoutPreview(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(kGrund);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = width, h = height;
  // header with brand and basket
  p.fillRect(QRectF(0, 0, w, h * 0.12), kAkzent);
  Round(p, QRectF(w * 0.04, h * 0.03, w * 0.07, h * 0.06), Qt::white, 3);
  Round(p, QRectF(w * 0.13, h * 0.045, w * 0.28, h * 0.03), QColor(255, 255, 255, 200), 2);
  Round(p, QRectF(w * 0.82, h * 0.03, w * 0.14, h * 0.06), QColor(255, 255, 255, 60), h * 0.03);
  // navigation over the group tree
  const QRectF nav(w * 0.03, h * 0.16, w * 0.24, h * 0.68);
  Round(p, nav, Qt::white, 6);
  // The page has nine navigation rows. Rows 0, 3 and 6 are flush left and the others are indented,
  // and row 2 is shown in the accent colour. The last row ends 0.035h + 8*0.068h + 0.032h = 0.611h
  // below the column top, inside its 0.68h height.
  for (int i = 0; i < 9; ++i) {
    const qreal indent = (i % 3 == 0) ? 0 : w * 0.025;
    const QColor c = i == 2 ? kAkzent : kLinie;
    Round(p,
          QRectF(nav.left() + w * 0.02 + indent, nav.top() + h * 0.035 + i * h * 0.068, nav.width() * 0.72 - indent,
                 h * 0.032),
          c, 2);
  }
  // article cards
  const QColor colours[] = {QColor(0xd9, 0x6c, 0x4a), QColor(0x3f, 0x7c, 0xc4), QColor(0xe3, 0xb5, 0x3c),
                            QColor(0x6a, 0xa8, 0x4f), QColor(0x9b, 0x59, 0xb6), QColor(0x2c, 0x9c, 0x9c)};
  // The third card in a row ends at 0.30w + 2*(0.215w + 0.018w) + 0.215w = 0.981w. The second row
  // ends at 0.16h + 0.355h + 0.33h = 0.845h, above the footer, which starts at 0.89h.
  const qreal left = w * 0.30, top = h * 0.16, cw = w * 0.215, ch = h * 0.33, gap = w * 0.018;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      const QRectF card(left + c * (cw + gap), top + r * (ch + h * 0.025), cw, ch);
      Round(p, card, Qt::white, 6);
      // Each card's picture block takes colour r*3+c, so the six cards use the six colours once
      // each.
      Round(p, QRectF(card.left() + cw * 0.2, card.top() + ch * 0.08, cw * 0.6, ch * 0.45), colours[r * 3 + c], 5);
      Round(p, QRectF(card.left() + cw * 0.1, card.top() + ch * 0.62, cw * 0.7, ch * 0.07), kLinie, 2);
      Round(p, QRectF(card.left() + cw * 0.1, card.top() + ch * 0.80, cw * 0.32, ch * 0.1), kAkzent, 2);
      Round(p, QRectF(card.left() + cw * 0.55, card.top() + ch * 0.80, cw * 0.35, ch * 0.1), QColor(0x15, 0x51, 0x3f),
            3);
    }
  }
  // footer
  p.fillRect(QRectF(0, h * 0.89, w, h * 0.11), QColor(0x2b, 0x2f, 0x33));
  for (int i = 0; i < 5; ++i)
    Round(p, QRectF(w * 0.04 + i * w * 0.13, h * 0.935, w * 0.1, h * 0.025), QColor(0xd6, 0xd3, 0xcc), 2);
  return img;
}

QImage DrawArticlePicture(TMotif motif, QColor colour, int width, int height, int variant) {
  QImage img(width, height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, 0, height);
  bg.setColorAt(0, QColor(0xfb, 0xfa, 0xf7));
  bg.setColorAt(1, QColor(0xec, 0xe8, 0xe0));
  p.fillRect(img.rect(), bg);
  // s, the smaller side, scales the motif and the line widths, so a wide picture keeps an
  // unstretched motif.
  const qreal s = std::min(width, height);
  // variant % 3 - 1 shifts the motif sideways by -0.08s, 0 or +0.08s, and variant % 2 lowers it by
  // 0.04s. For s = 400, variant 0 sits 32 pixels left of the middle, while variant 1 is centred
  // and 16 pixels lower. Variant 0 also gets k = 144 instead of 120.
  const QPointF c(width / 2.0 + (variant % 3 - 1) * s * 0.08, height / 2.0 + (variant % 2) * s * 0.04);
  const qreal k = s * (variant == 0 ? 0.36 : 0.30);
  // floor shadow
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 30));
  p.drawEllipse(QPointF(c.x(), c.y() + k * 1.05), k * 0.9, k * 0.16);
  const QColor dark = colour.darker(135);
  const QColor light = colour.lighter(130);
  // Every motif helper starts from this brush and pen; helpers that need other colours, such as
  // the plant, set their own.
  p.setBrush(colour);
  p.setPen(QPen(dark, s * 0.012));
  DrawMotif(motif, p, {c, k, s, colour, dark, light});
  return img;
}

// The disc depends only on colour and size. number % 4 selects the white symbol on top, and a
// negative number gives a negative remainder, which falls to the default case.
QImage DrawAttributePicture(int number, QColor colour, int size) {
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(QPen(colour.darker(130), s * 0.06));
  p.setBrush(colour);
  p.drawEllipse(QPointF(s / 2, s / 2), s * 0.42, s * 0.42);
  p.setPen(QPen(Qt::white, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (number % 4) {
    case 0:  // tick
      p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.45, s * 0.66), QPointF(s * 0.7, s * 0.36)}));
      break;
    case 1:  // leaf
      p.drawEllipse(QPointF(s / 2, s / 2), s * 0.12, s * 0.22);
      break;
    case 2:  // plus
      p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.7));
      p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
      break;
    default:  // heart-ish double ring
      p.drawEllipse(QPointF(s / 2, s / 2), s * 0.18, s * 0.18);
      break;
  }
  return img;
}

QImage DrawLogo(QColor colour, int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(width, height);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84), s * 0.18, s * 0.18);
  p.setBrush(Qt::white);
  QPainterPath leaf;
  leaf.moveTo(s * 0.28, s * 0.72);
  leaf.cubicTo(s * 0.25, s * 0.35, s * 0.55, s * 0.22, s * 0.74, s * 0.26);
  leaf.cubicTo(s * 0.78, s * 0.5, s * 0.6, s * 0.75, s * 0.28, s * 0.72);
  p.drawPath(leaf);
  if (width > height) {
    p.setBrush(colour.darker(120));
    // The square mark takes the smaller side. In a wide logo, each bar starts at 1.1s and is 25%
    // shorter than the one before it: for 300 by 100 the widths are 175, 131.25 and 87.5, and the
    // first bar ends at 285.
    for (int i = 0; i < 3; ++i)
      p.drawRoundedRect(QRectF(s * 1.1, s * (0.25 + i * 0.2), (width - s * 1.25) * (1.0 - i * 0.25), s * 0.1), 2, 2);
  }
  return img;
}

namespace {

QByteArray Encode(const QImage& img, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  // Encodes into an in-memory buffer; a failing encoder throws std::runtime_error naming the
  // format.
  if (!img.save(&buf, format, quality)) throw std::runtime_error(std::string("cannot encode ") + format);
  return bytes;
}

void PutLe16(QByteArray& out, int v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
}

}  // namespace

QByteArray EncodeJpeg(const QImage& img) { return Encode(img, "JPG", 85); }

QByteArray EncodeBmp(const QImage& img) { return Encode(img.convertToFormat(QImage::Format_RGB888), "BMP", -1); }

QByteArray EncodeGif(const QImage& source) {
  // Reducing to an 8-bit palette gives at most 256 colours, so each pixel byte is a direct index
  // into the global colour table written below.
  const QImage img = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  QByteArray out("GIF89a");
  PutLe16(out, img.width());
  PutLe16(out, img.height());
  out.append(static_cast<char>(0xF7));  // global table of 256 colours
  out.append('\0');
  out.append('\0');
  const QList<QRgb> table = img.colorTable();
  // The table is always written with 256 entries, and slots beyond the image's own palette are
  // padded with black.
  for (int i = 0; i < 256; ++i) {
    const QRgb c = i < table.size() ? table[i] : 0;
    out.append(static_cast<char>(qRed(c)));
    out.append(static_cast<char>(qGreen(c)));
    out.append(static_cast<char>(qBlue(c)));
  }
  out.append(static_cast<char>(0x2C));
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, img.width());
  PutLe16(out, img.height());
  out.append('\0');
  out.append(static_cast<char>(8));  // LZW minimum code size
  // Every pixel is sent as its own 9-bit literal; a clear code every 254
  // literals keeps the decoder's table below the 10-bit boundary.
  const int kClear = 256, kEnd = 257;
  QByteArray data;
  quint32 acc = 0;
  int bits = 0;
  // Packs each 9-bit code into acc at the lowest free bit and moves whole bytes out, least
  // significant first, as GIF's LZW stream requires; at most 7 bits stay pending.
  auto put = [&](int code) {
    acc |= static_cast<quint32>(code) << bits;
    bits += 9;
    while (bits >= 8) {
      data.append(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  int run = 0;
  put(kClear);
  for (int y = 0; y < img.height(); ++y) {
    const uchar* line = img.constScanLine(y);
    for (int x = 0; x < img.width(); ++x) {
      // After a clear code, the first literal adds no table entry and each later one adds one. So
      // 254 literals add 253 entries, and the next free code reaches 258 + 253 = 511, still within
      // 9 bits.
      if (run == 254) {
        put(kClear);
        run = 0;
      }
      put(line[x]);
      ++run;
    }
  }
  put(kEnd);
  if (bits > 0) data.append(static_cast<char>(acc & 0xFF));
  // The code stream is cut into sub-blocks of at most 255 bytes, each preceded by its length: 600
  // bytes become blocks of 255, 255 and 90.
  for (int i = 0; i < data.size(); i += 255) {
    const int n = std::min<int>(255, data.size() - i);
    out.append(static_cast<char>(n));
    out.append(data.constData() + i, n);
  }
  out.append('\0');
  out.append(static_cast<char>(0x3B));
  return out;
}
