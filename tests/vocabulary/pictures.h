// Pictures made in the test: BMP files of both row orders, a JPEG, a GIF of a chosen
// size, and the graphic field bytes that hold them.
#pragma once

#include "database/pictureblob.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <string>

namespace pictures {

inline void PutLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 24-bit BMP file: left half red, right half blue, the top quarter green. Bottom-up
// (the usual order, positive height) or top-down (negative height).
inline std::string Bmp(int w, int h, bool topDown) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string s = "BM";
  PutLe(s, 54 + stride * h, 4);
  PutLe(s, 0, 4);
  PutLe(s, 54, 4);
  PutLe(s, 40, 4);
  PutLe(s, static_cast<std::uint32_t>(w), 4);
  PutLe(s, static_cast<std::uint32_t>(topDown ? -h : h), 4);
  PutLe(s, 1, 2);
  PutLe(s, 24, 2);
  PutLe(s, 0, 4);
  PutLe(s, stride * h, 4);
  PutLe(s, 2835, 4);
  PutLe(s, 2835, 4);
  PutLe(s, 0, 4);
  PutLe(s, 0, 4);
  for (int r = 0; r < h; ++r) {
    const int y = topDown ? r : h - 1 - r;  // picture row stored at this place
    std::string row;
    for (int x = 0; x < w; ++x) {
      if (y < h / 4)
        row += std::string("\x00\xFF\x00", 3);  // B G R
      else if (x < w / 2)
        row += std::string("\x00\x00\xFF", 3);
      else
        row += std::string("\xFF\x00\x00", 3);
    }
    row.resize(stride, '\0');
    s += row;
  }
  return s;
}

inline std::string Jpeg(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(200, 120, 40));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPEG", 90);
  return bytes.toStdString();
}

// A GIF whose logical screen is w x h, with one 1x1 frame.
inline std::string Gif(int w, int h) {
  std::string s = "GIF89a";
  PutLe(s, static_cast<std::uint32_t>(w), 2);
  PutLe(s, static_cast<std::uint32_t>(h), 2);
  s += std::string("\x80\x00\x00", 3);              // global colour table of 2
  s += std::string("\xFF\x00\x00\x00\x00\xFF", 6);  // red, blue
  s += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
  s += std::string("\x02\x02\x44\x01\x00", 5);  // LZW data of one pixel
  s += ";";
  return s;
}

inline std::string Field(const std::string& className, const std::string& file) {
  return WritePictureBlob({className, file});
}

}  // namespace pictures
