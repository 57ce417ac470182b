/*
 * Packs and unpacks the bytes of a graphic field and decodes them into a QImage. PictureBlobData
 * is the one reader. It checks the class-name length, accepts only registered names and strips the
 * eight-byte bitmap header when its stored length matches. ReadPictureBlob copies its result and
 * PictureBlobImage decodes it. WritePictureBlob builds the same layout in reverse, and
 * PictureBlobFromFileData picks the class from the file's first bytes.
 */
#include "database/pictureblob.h"

#include "common/asciicase.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxClassName = 63;
constexpr std::size_t kBitmapHeader = 8;

// The picture format list: the component pack's classes plus GIF, which the program
// registers at start.
constexpr std::array<const char*, 5> kRegistered = {"TBitmap", "TIcon", "TMetafile", "TJPEGImage", "TGIFImage"};

// Matching ignores case, but the spelling returned is the list's own: "tbitmap" reads back as
// "TBitmap". An unknown name gives "".
std::string RegisteredClass(std::string_view name) {
  for (const char* c : kRegistered) {
    const std::string_view reg(c);
    if (AsciiIEquals(reg, name)) return c;
  }
  return {};
}

// Little-endian read of 1 to 4 bytes starting at pos; callers check the size first.
std::uint32_t Le(std::string_view b, std::size_t pos, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[pos + i]);
  return v;
}

void PutLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string_view PictureBlobData(std::string_view bytes, std::string* className) {
  if (bytes.empty()) return {};
  const std::size_t n = static_cast<unsigned char>(bytes[0]);
  // A length byte over 63, or one longer than the bytes that follow it, means no picture.
  if (n > kMaxClassName || 1 + n > bytes.size()) return {};
  std::string name = RegisteredClass(bytes.substr(1, n));
  if (name.empty()) return {};
  std::string_view rest = bytes.substr(1 + n);
  // The header is stripped only when both words match and its length equals exactly what follows:
  // 108 bytes with length 100 leave 100, while length 99 keeps all 108 as data. The 64-bit sum
  // cannot wrap.
  if (name == "TBitmap" && rest.size() >= kBitmapHeader && Le(rest, 0, 2) == 1 && Le(rest, 2, 2) == 0x0100 &&
      std::uint64_t{Le(rest, 4, 4)} + kBitmapHeader == rest.size())
    rest.remove_prefix(kBitmapHeader);
  // className is set only when there is data, so an empty result leaves it untouched.
  if (!rest.empty() && className) *className = std::move(name);
  return rest;
}

TPictureBlob ReadPictureBlob(std::string_view bytes) {
  TPictureBlob pic;
  const std::string_view data = PictureBlobData(bytes, &pic.className);
  if (data.empty()) return {};
  pic.data.assign(data);
  return pic;
}

std::string WritePictureBlob(const TPictureBlob& picture) {
  if (picture.IsEmpty()) return {};
  if (picture.className.size() > kMaxClassName)
    throw std::invalid_argument("Picture class name too long: " + picture.className);
  // The bitmap header stores a 32-bit length, so larger data cannot be written.
  if (picture.data.size() > 0xFFFFFFFFu) throw std::invalid_argument("Picture too large");
  std::string out;
  out.reserve(1 + picture.className.size() + kBitmapHeader + picture.data.size());
  out.push_back(static_cast<char>(picture.className.size()));
  out += picture.className;
  // Compared through RegisteredClass, as the reader does, so "tbitmap" also gets the header while
  // its name is written as given.
  if (RegisteredClass(picture.className) == "TBitmap") {
    PutLe(out, 1, 2);
    PutLe(out, 0x0100, 2);
    PutLe(out, static_cast<std::uint32_t>(picture.data.size()), 4);
  }
  out += picture.data;
  return out;
}

std::string PictureClassOfData(std::string_view d) {
  if (d.size() >= 2 && d.substr(0, 2) == "BM") return "TBitmap";
  if (d.size() >= 3 && d.substr(0, 3) == "\xFF\xD8\xFF") return "TJPEGImage";
  if (d.size() >= 4 && d.substr(0, 4) == "GIF8") return "TGIFImage";
  if (d.size() >= 4 && d.substr(0, 4) == std::string_view("\0\0\1\0", 4)) return "TIcon";
  return {};
}

std::string PictureBlobFromFileData(const std::string& fileData) {
  // An unrecognised file gets an empty class name and so an empty result.
  return WritePictureBlob({PictureClassOfData(fileData), fileData});
}

QImage PictureBlobImage(std::string_view bytes, QSize fitInto) {
  const TPictureBlob pic = ReadPictureBlob(bytes);
  if (pic.IsEmpty()) return {};
  const char* format = nullptr;
  // TMetafile is registered but has no decoder format here, so it gives a null image.
  if (pic.className == "TBitmap")
    format = "BMP";
  else if (pic.className == "TJPEGImage")
    format = "JPEG";
  else if (pic.className == "TGIFImage")
    format = "GIF";
  else if (pic.className == "TIcon")
    format = "ICO";
  else
    return {};
  // fromRawData avoids a copy; pic outlives the buffer and reader that use it.
  QByteArray data = QByteArray::fromRawData(pic.data.data(), static_cast<qsizetype>(pic.data.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  if (fitInto.isValid()) {
    const QSize full = reader.size();
    // Only shrinks: 8000x6000 into the 4096 box decodes at 4096x3072, while a picture inside the
    // box decodes at full size. expandedTo keeps a very thin picture from scaling to zero pixels.
    if (full.isValid() && (full.width() > fitInto.width() || full.height() > fitInto.height()))
      reader.setScaledSize(full.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage img;
  if (!reader.read(&img)) return {};
  return img;
}
