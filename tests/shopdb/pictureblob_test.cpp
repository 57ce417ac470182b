#include "database/pictureblob.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// A 1x1 GIF: Qt reads GIF but does not write it.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
    "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

std::string Encode(const char* format, int w = 7, int h = 5) {
  if (std::string(format) == "GIF") return kGif;
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format)) << format;
  return bytes.toStdString();
}

std::string Named(const std::string& cls, const std::string& rest) {
  return std::string(1, static_cast<char>(cls.size())) + cls + rest;
}

std::string BitmapHeader(std::uint32_t len, std::uint16_t w1 = 1, std::uint16_t w2 = 256) {
  std::string h;
  for (std::uint32_t v : {std::uint32_t{w1}, std::uint32_t{w2}})
    for (int i = 0; i < 2; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
  return h;
}

}  // namespace

TEST(PictureBlob, RoundTripOfTheShopsThreeKinds) {
  for (const char* format : {"BMP", "JPEG", "GIF"}) {
    const std::string file = Encode(format);
    const std::string field = PictureBlobFromFileData(file);
    const TPictureBlob pic = ReadPictureBlob(field);
    EXPECT_EQ(pic.data, file) << format;
    const QImage img = PictureBlobImage(field);
    ASSERT_FALSE(img.isNull()) << format;
    EXPECT_EQ(img.width(), file == kGif ? 1 : 7);
    EXPECT_EQ(img.height(), file == kGif ? 1 : 5);
  }
}

TEST(PictureBlob, BitmapIsWrittenWithItsHeader) {
  const std::string bmp = Encode("BMP");
  EXPECT_EQ(WritePictureBlob({"TBitmap", bmp}), Named("TBitmap", BitmapHeader(bmp.size()) + bmp));
  EXPECT_EQ(WritePictureBlob({"TJPEGImage", "xyz"}), Named("TJPEGImage", "xyz"));
  EXPECT_EQ(WritePictureBlob({}), "");
  EXPECT_THROW(WritePictureBlob({std::string(64, 'T'), "x"}), std::invalid_argument);
}

// The header is skipped only when both words and the length fit exactly; otherwise
// the data starts where the header would begin.
TEST(PictureBlob, BitmapHeaderRule) {
  const std::string bmp = Encode("BMP");
  const auto n = static_cast<std::uint32_t>(bmp.size());
  struct Case {
    std::string rest;
    std::string data;
  };
  const Case cases[] = {
      {BitmapHeader(n) + bmp, bmp},                                        // proper header
      {bmp, bmp},                                                          // no header at all
      {BitmapHeader(n + 1) + bmp, BitmapHeader(n + 1) + bmp},              // wrong length
      {BitmapHeader(n, 2) + bmp, BitmapHeader(n, 2) + bmp},                // wrong first word
      {BitmapHeader(n, 1, 255) + bmp, BitmapHeader(n, 1, 255) + bmp},      // wrong second word
      {BitmapHeader(0xFFFFFFF8u) + bmp, BitmapHeader(0xFFFFFFF8u) + bmp},  // length would wrap
      {BitmapHeader(0), ""},                                               // header only: empty
  };
  for (const Case& c : cases) {
    const TPictureBlob pic = ReadPictureBlob(Named("TBitmap", c.rest));
    EXPECT_EQ(pic.data, c.data);
    EXPECT_EQ(pic.IsEmpty(), c.data.empty());
  }
  EXPECT_FALSE(PictureBlobImage(Named("TBitmap", bmp)).isNull());
}

TEST(PictureBlob, ClassNameIgnoresCaseAndMustBeRegistered) {
  const std::string jpg = Encode("JPEG");
  const TPictureBlob pic = ReadPictureBlob(Named("tjpegimage", jpg));
  EXPECT_EQ(pic.className, "TJPEGImage");
  EXPECT_FALSE(PictureBlobImage(Named("TJPEGIMAGE", jpg)).isNull());
  EXPECT_TRUE(ReadPictureBlob(Named("TPngImage", jpg)).IsEmpty());
  EXPECT_TRUE(ReadPictureBlob(Named("", jpg)).IsEmpty());
}

TEST(PictureBlob, BadFieldsGiveAnEmptyPicture) {
  const std::string gif = Encode("GIF");
  const std::string cases[] = {
      "",
      std::string(1, '\x40') + std::string(80, 'T') + gif,  // first byte 64: no picture
      std::string(1, '\xFF') + gif,
      std::string(1, '\x09') + "TGIF",  // name cut short
      Named("TGIFImage", ""),           // no data
  };
  for (const std::string& c : cases) {
    EXPECT_TRUE(ReadPictureBlob(c).IsEmpty());
    EXPECT_TRUE(PictureBlobData(c).empty());
    EXPECT_TRUE(PictureBlobImage(c).isNull());
  }
  // Data the class cannot decode, and a metafile, which is not decoded.
  EXPECT_TRUE(PictureBlobImage(Named("TGIFImage", "GIF89a garbage")).isNull());
  EXPECT_TRUE(PictureBlobImage(Named("TMetafile", "\x01\x00\x00\x00")).isNull());
}

TEST(PictureBlob, EveryTruncationIsSafe) {
  for (const char* format : {"BMP", "JPEG", "GIF"}) {
    const std::string field = PictureBlobFromFileData(Encode(format, 16, 16));
    for (std::size_t len = 0; len < field.size(); ++len) {
      const std::string cut = field.substr(0, len);
      const TPictureBlob pic = ReadPictureBlob(cut);
      if (!pic.IsEmpty()) {
        EXPECT_LE(pic.data.size(), cut.size());
      }
      // The view without a copy reads the same bytes, inside the field.
      std::string className;
      const std::string_view view = PictureBlobData(cut, &className);
      EXPECT_EQ(std::string(view), pic.data);
      EXPECT_EQ(className, pic.className);
      if (!view.empty()) EXPECT_EQ(view.data() + view.size(), cut.data() + cut.size());
      (void)PictureBlobImage(cut);
    }
  }
}

TEST(PictureBlob, KindOfAFileByItsFirstBytes) {
  EXPECT_EQ(PictureClassOfData(Encode("BMP")), "TBitmap");
  EXPECT_EQ(PictureClassOfData(Encode("JPEG")), "TJPEGImage");
  EXPECT_EQ(PictureClassOfData(Encode("GIF")), "TGIFImage");
  EXPECT_EQ(PictureClassOfData(Encode("PNG")), "");
  EXPECT_EQ(PictureBlobFromFileData(Encode("PNG")), "");
}

// A photo whose pixels pass Qt's decoding limit (36 megapixels) is still shown and
// accepted when it is decoded into a box; a small one is not enlarged by the box.
TEST(PictureBlob, PicturesLargerThanTheBoxAreDecodedScaledDown) {
  const std::string photo = PictureBlobFromFileData(Encode("JPEG", 6000, 6000));
  const QImage shown = PictureBlobImage(photo, kViewedPictureBox);
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.size(), QSize(4096, 4096));
  const QImage wide = PictureBlobImage(PictureBlobFromFileData(Encode("JPEG", 400, 100)), QSize(80, 36));
  EXPECT_EQ(wide.size(), QSize(80, 20));
  const QImage small = PictureBlobImage(PictureBlobFromFileData(Encode("BMP")), kViewedPictureBox);
  EXPECT_EQ(small.size(), QSize(7, 5));
}
