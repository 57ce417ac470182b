// The content of a graphic field: the picture's class name, for bitmaps a small
// header, then the picture file itself (BMP, JPEG, GIF, ...).
//
//   byte N, N bytes class name (N <= 63; a larger N means "no picture")
//   bitmaps only: u16 1, u16 256, u32 length of the data that follows (little-endian)
//   the picture file data
//
// Every length is checked: a truncated or foreign field reads as an empty picture.
#pragma once

#include <QImage>
#include <QSize>

#include <string>
#include <string_view>

struct TPictureBlob {
  // The registered class name as the program spells it ("TBitmap", "TJPEGImage",
  // "TGIFImage", "TIcon", "TMetafile"); empty: no picture.
  std::string className;
  std::string data;  // the picture file bytes
  bool IsEmpty() const { return className.empty() || data.empty(); }
};

// Splits a graphic field's bytes. A class name that is not registered (compared
// without regard to case), a bad length or no data give an empty picture.
TPictureBlob ReadPictureBlob(std::string_view bytes);

// The picture file data inside a graphic field's bytes, as ReadPictureBlob reads it,
// without a copy; empty for an empty picture.
std::string_view PictureBlobData(std::string_view bytes, std::string* className = nullptr);

// The bytes of a graphic field for a picture; "" for an empty picture. The class name
// is written as given (at most 63 characters, else std::invalid_argument).
std::string WritePictureBlob(const TPictureBlob& picture);

// The class a picture file belongs to, judged by its first bytes: "TBitmap" for "BM",
// "TJPEGImage" for FF D8 FF, "TGIFImage" for "GIF8", "TIcon" for 00 00 01 00; "" otherwise.
std::string PictureClassOfData(std::string_view fileData);

// A picture file's bytes as a graphic field holds them ("" when the kind is unknown).
std::string PictureBlobFromFileData(const std::string& fileData);

// Decodes a graphic field into an image; a null QImage when the field holds no
// picture or data the class cannot decode (metafiles are not decoded). With a box,
// a picture larger than it is decoded scaled down to fit it: a camera photo is shown
// without decoding all its pixels, also when that would pass Qt's decoding limit.
QImage PictureBlobImage(std::string_view bytes, QSize fitInto = QSize());

// A box for pictures that are only looked at (on screen, or to see that they decode).
inline constexpr QSize kViewedPictureBox{4096, 4096};
