// Picture files of the shop: the kind of a stored picture, its size in a box and the
// JPEG encoding of bitmaps (the files are written by files/fileops' WriteNewFile).
#include "generator/vocabulary.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "database/pictureblob.h"

#include <csetjmp>
#include <cstdio>

#include <cmath>
#include <cstdlib>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace {

[[noreturn]] void ZeroBox(const std::string& setting) {
  throw EVocabularyError(lang.Text(kTextZeroPictureBox, {setting}));
}

// libjpeg reports fatal errors through error_exit, which must not return; it jumps
// back to the encoder's set-up point.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->back, 1);
}

// The encoder writes into a buffer of ours, grown in blocks; no memory of the
// library's own outlives an error.
struct JpegBuffer {
  jpeg_destination_mgr mgr;
  unsigned char* data = nullptr;
  size_t capacity = 0;
};

constexpr size_t kJpegBlock = 64 * 1024;

void JpegInitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegBuffer*>(cinfo->dest);
  d->mgr.next_output_byte = d->data;
  d->mgr.free_in_buffer = d->capacity;
}

boolean JpegEmptyBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegBuffer*>(cinfo->dest);
  const size_t used = d->capacity;  // the whole buffer is full when this is called
  auto* grown = static_cast<unsigned char*>(std::realloc(d->data, d->capacity + kJpegBlock));
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  d->data = grown;
  d->capacity += kJpegBlock;
  d->mgr.next_output_byte = d->data + used;
  d->mgr.free_in_buffer = d->capacity - used;
  return TRUE;
}

void JpegTermDestination(j_compress_ptr) {}

}  // namespace

TPictureKind PictureKindOfClass(std::string_view className) {
  const std::string u = AsciiUpper(std::string(className));
  if (u.find("JPEG") != std::string::npos) return TPictureKind::Jpeg;
  if (u.find("GIF") != std::string::npos) return TPictureKind::Gif;
  if (u.find("BITMAP") != std::string::npos) return TPictureKind::Bitmap;
  return TPictureKind::None;
}

const char* PictureExtension(TPictureKind kind) {
  switch (kind) {
    case TPictureKind::Jpeg:
    case TPictureKind::Bitmap: return ".jpg";
    case TPictureKind::Gif: return ".gif";
    case TPictureKind::None: break;
  }
  return "";
}

TPictureSize FitToBox(long long width, long long height, long long boxWidth, long long boxHeight,
                      const std::string& widthSetting, const std::string& heightSetting) {
  long double fw = 1, fh = 1;
  if (width > boxWidth) {
    if (boxWidth == 0) ZeroBox(widthSetting);
    fw = static_cast<long double>(width) / static_cast<long double>(boxWidth);
  }
  if (height > boxHeight) {
    if (boxHeight == 0) ZeroBox(heightSetting);
    fh = static_cast<long double>(height) / static_cast<long double>(boxHeight);
  }
  const long double f = fh > fw ? fh : fw;
  // nearbyint in the default rounding mode: a half goes to the even neighbour.
  return {static_cast<long long>(std::nearbyintl(static_cast<long double>(width) / f)),
          static_cast<long long>(std::nearbyintl(static_cast<long double>(height) / f))};
}

std::string EncodeJpeg(const QImage& image, int quality, bool progressive) {
  if (image.isNull()) throw std::runtime_error("JPEG: no picture to encode");
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) throw std::runtime_error("JPEG: the picture cannot be converted to 24 bits per pixel");

  jpeg_compress_struct cinfo;
  JpegError err;
  JpegBuffer dest;
  dest.data = static_cast<unsigned char*>(std::malloc(kJpegBlock));
  if (!dest.data) throw std::bad_alloc();
  dest.capacity = kJpegBlock;
  dest.mgr.init_destination = JpegInitDestination;
  dest.mgr.empty_output_buffer = JpegEmptyBuffer;
  dest.mgr.term_destination = JpegTermDestination;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  if (setjmp(err.back)) {
    jpeg_destroy_compress(&cinfo);
    std::free(dest.data);
    throw std::runtime_error(std::string("JPEG: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  cinfo.dest = &dest.mgr;
  cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const size_t size = dest.capacity - dest.mgr.free_in_buffer;
  std::string out(reinterpret_cast<const char*>(dest.data), size);
  std::free(dest.data);
  return out;
}

namespace {

void JpegQuiet(j_common_ptr) {}

}  // namespace

bool JpegHeaderSize(std::string_view data, long long& width, long long& height) {
  if (data.empty()) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegQuiet;  // a damaged picture is no message on the console
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  const bool read = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
  width = cinfo.image_width;
  height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return read;
}

TLoadedPicture LoadFieldPicture(std::string_view fieldBytes) {
  TLoadedPicture p;
  TPictureBlob blob = ReadPictureBlob(fieldBytes);
  if (blob.IsEmpty()) return p;
  p.kind = PictureKindOfClass(blob.className);
  if (p.kind == TPictureKind::None) return p;
  p.image = PictureBlobImage(fieldBytes);
  // A bitmap becomes a JPEG, whose sides cannot exceed 65500 pixels: a larger one
  // cannot be written and counts as a picture that does not decode.
  if (p.kind == TPictureKind::Bitmap && (p.image.width() > JPEG_MAX_DIMENSION || p.image.height() > JPEG_MAX_DIMENSION))
    p.image = QImage();
  p.className = std::move(blob.className);
  p.data = std::move(blob.data);
  return p;
}

std::string PictureFileBytes(const TLoadedPicture& picture) {
  if (picture.kind == TPictureKind::Bitmap) return EncodeJpeg(picture.image, 75, true);
  return picture.data;
}

bool PictureCountsAsData(std::string_view fieldBytes) {
  const TLoadedPicture p = LoadFieldPicture(fieldBytes);
  if (p.kind == TPictureKind::None) return !ReadPictureBlob(fieldBytes).IsEmpty();
  return !p.image.isNull();
}
