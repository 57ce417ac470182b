// The text forms of the template vocabulary and the picture files of the shop: how a
// field's value becomes page text, and how a stored picture becomes a file with its
// size attributes. The event handlers of the generation run stand on these.
#pragma once

#include <QImage>

#include <stdexcept>
#include <string>
#include <string_view>

class TStringParameters;

// An error of a macro that ends the generation run (bad tag parameter, bad setting).
class EVocabularyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Apostrophes become one acute accent "´", quotation marks two; nothing else changes.
std::string QuoteMapped(std::string_view text);

// Every line of a memo (ended by CR LF, a lone CR or a lone LF) followed by "<br>"
// and CR LF; the last line too. "" stays "".
std::string MemoLines(std::string_view text);

// Every line followed by CR LF (the last one too), lines ended as in MemoLines.
std::string TextLines(std::string_view text);

// The display format "0.00": two decimals, "." as separator, no thousands separator,
// a half rounded away from zero on the value as stored (0.125 gives "0.13"; 0.595 is
// stored a little below and gives "0.59").
std::string FormatFloat00(double value);

// The stored value itself as a number of a script (JavaScript, PHP): the shortest
// decimal text that reads back as the same double ("0.002", "5.9", "1e-07"), for the
// numbers a shop's scripts compute with. Infinity is written "1e999", which both
// languages read as infinite, and NaN "(0*1e999)".
std::string FormatFloatExact(double value);
// The tag asks a float for its stored value (format="exact") instead of the display
// format.
bool AsksExactFloat(const TStringParameters& params);

// A decimal integer as a tag parameter gives it: optional sign, digits, no blanks.
bool ParseTagInteger(std::string_view text, long long& value);

// Kind of a stored picture by its class name: "JPEG", "GIF", "BITMAP" within the
// upper-cased name. Icons and metafiles are of no kind: they give no file.
enum class TPictureKind { None, Jpeg, Gif, Bitmap };
TPictureKind PictureKindOfClass(std::string_view className);
// File extension of a kind (".jpg" for JPEG and bitmaps, ".gif"; "" for none).
const char* PictureExtension(TPictureKind kind);

// Size attributes of a picture in a box: a picture larger than the box is scaled down
// by the larger of the two factors (side / box side, in extended precision), the
// results rounded to the nearest integer, a half to the even one; a picture that fits
// keeps its size. A box side of 0 that a picture side exceeds cannot give a factor:
// EVocabularyError naming the setting (widthSetting / heightSetting).
struct TPictureSize {
  long long width = 0;
  long long height = 0;
};
TPictureSize FitToBox(long long width, long long height, long long boxWidth, long long boxHeight,
                      const std::string& widthSetting, const std::string& heightSetting);

// A colour JPEG (24 bits per pixel) of the image, quality 0..100, progressive when
// asked. Raises std::runtime_error when the image is null or the encoder fails.
std::string EncodeJpeg(const QImage& image, int quality, bool progressive);

// The width and height a JPEG's header gives, read without decoding the picture; false
// for data whose header libjpeg refuses.
bool JpegHeaderSize(std::string_view data, long long& width, long long& height);

// A stored picture read for output. A field without a picture, of no kind, or with
// data that does not decode is not usable: no file, no result.
struct TLoadedPicture {
  TPictureKind kind = TPictureKind::None;
  std::string className;
  std::string data;  // the stored picture file
  QImage image;      // decoded; null when the data does not decode
  bool Usable() const { return kind != TPictureKind::None && !image.isNull(); }
};
TLoadedPicture LoadFieldPicture(std::string_view fieldBytes);

// The bytes of the picture file for a loaded picture: JPEG and GIF as stored, a
// bitmap encoded as JPEG (quality 75, progressive).
std::string PictureFileBytes(const TLoadedPicture& picture);

// --- names of the generation run ---

class TBuildRun;
class TTable;
class TField;

// A data name: a table copy of the run (field nullptr) or one of its fields, found as
// copy name + field name without regard to case ("itemsname" finds items.Name).
struct TDataName {
  TTable* table = nullptr;
  TField* field = nullptr;
};
TDataName FindDataName(const TBuildRun& run, std::string_view name);

// Stands t on the first record under filter with one read. Asked again for the filter
// it already has while it still stands on that first record, it reads nothing: the
// run's copies do not change under it.
void FilterToFirst(TTable& t, const std::string& filter);

// How a data name answers: its field kind as templates see it. Short fields, plain
// blobs and unknown names have no kind of their own (Other).
enum class TDataKind { None, Table, String, Memo, Integer, Float, Boolean, Graphic, Other };
TDataKind DataKindOf(const TDataName& name);

// The picture of a graphic field counts as data: it holds a picture that decodes, or
// one of a class that gives no file (icons, metafiles). An empty field or data that
// does not decode does not.
bool PictureCountsAsData(std::string_view fieldBytes);
