/*
 * Unit tests for the helpers the page generator uses: quote mapping, memo line endings, two number
 * formats, tag integers, picture kinds, box fitting, loading stored picture fields, and writing
 * files whose names must not exist yet. Pictures go through LoadFieldPicture, which reads a stored
 * field into a TLoadedPicture. PictureFileBytes then gives the bytes to write: bitmaps are
 * re-encoded as progressive JPEG, while JPEG and GIF data stay unchanged. The fixture tests use a
 * folder named by the process id, which is wiped before and after each test. One fixture test
 * forks a child to show that a write cut off by the file size limit leaves nothing behind.
 */
#include "generator/vocabulary.h"

#include "files/fileops.h"

#include "pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <random>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The two-byte UTF-8 form of the accent that the expected strings below are built from.
const std::string A = "\xC2\xB4";  // "´"

TEST(QuoteMapping, ApostropheOneAccentQuotationMarkTwoNothingElse) {
  // Each apostrophe becomes one accent and each double quote two, while &, < and > pass untouched,
  // so the mapping does no HTML escaping.
  EXPECT_EQ(QuoteMapped("It's \"gut\" & <b>"), "It" + A + "s " + A + A + "gut" + A + A + " & <b>");
  EXPECT_EQ(QuoteMapped("'\"\""), A + A + A + A + A);
  // Multi-byte characters, including the accent itself, are left as they are.
  EXPECT_EQ(QuoteMapped("Grüße ´"), "Grüße ´");
  EXPECT_EQ(QuoteMapped(""), "");
}

// CR LF, a lone LF and a lone CR each end one line. A final line ending adds no empty line, two
// endings in a row give an empty line with its own <br>, and quotes are not mapped here.
TEST(MemoLines, EveryLineGetsBrAndCrLfWhateverEndedIt) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"eins", "eins<br>\r\n"},
      {"eins\r\nzwei", "eins<br>\r\nzwei<br>\r\n"},
      {"eins\nzwei", "eins<br>\r\nzwei<br>\r\n"},
      {"eins\rzwei", "eins<br>\r\nzwei<br>\r\n"},
      {"eins\r\nzwei\r\n", "eins<br>\r\nzwei<br>\r\n"},
      {"eins\n\nzwei", "eins<br>\r\n<br>\r\nzwei<br>\r\n"},
      {"\"a\" 'b'", "\"a\" 'b'<br>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoLines(c.in), c.out) << c.in;
  // TextLines splits lines the same way but adds no <br>; empty input stays empty in both.
  EXPECT_EQ(TextLines("a\nb\rc\r\n"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(TextLines(""), "");
}

// Rounding works on the exact binary value. 0.125 and -0.125 are exact halves and round away from
// zero to 0.13 and -0.13, while 2.675 and 1.005 are stored just below their halves and round down.
TEST(FloatFormat, TwoDecimalsHalfAwayFromZeroOnTheStoredValue) {
  const struct {
    double v;
    const char* out;
  } cases[] = {
      {1234.5, "1234.50"},
      {0, "0.00"},
      {119, "119.00"},
      {0.125, "0.13"},
      {-0.125, "-0.13"},
      {0.375, "0.38"},
      {2.5, "2.50"},
      {0.595, "0.59"},  // stored 0.59499999...
      {2.675, "2.67"},
      {1.005, "1.00"},
      {0.005, "0.01"},  // stored 0.00500000000000000010...
      {-0.001, "0.00"},
      {0.994999, "0.99"},
      {0.995, "0.99"},
      {19.99, "19.99"},
      {1234567.891, "1234567.89"},
      {-3, "-3.00"},
      {0.01, "0.01"},
      {8e16, "80000000000000000.00"},
      {-1e17, "-100000000000000000.00"},  // both sides of whole cents in 64 bits
  };
  // A negative value that rounds to zero prints as 0.00 without a minus sign. 8e16 is 8e18 cents,
  // which fits a signed 64-bit integer, while -1e17 is -1e19 cents, which does not; both still
  // print every digit.
  for (const auto& c : cases) EXPECT_EQ(FormatFloat00(c.v), c.out) << c.v;
}

// The numbers a shop's scripts compute with: the stored double, not its display
// form, in a text JavaScript and PHP both read back as that double.
TEST(FloatExact, TheStoredValueAsAScriptNumber) {
  const struct {
    double v;
    const char* out;
  } cases[] = {
      {0.002, "0.002"},  // "0.00" in the display format
      {5.298, "5.298"},
      {0.55, "0.55"},
      {0.125, "0.125"},
      {0.595, "0.595"},  // stored a little below, read back the same
      {19.99, "19.99"},
      {0, "0"},
      {-0.5, "-0.5"},
      {119, "119"},
      {1234567.891, "1234567.891"},
      {1e-7, "1e-07"},
      {8e16, "8e+16"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "1e999"},
      {-std::numeric_limits<double>::infinity(), "-1e999"},
      {std::numeric_limits<double>::quiet_NaN(), "(0*1e999)"},
  };
  // Each finite case must read back through strtod as the very same double, and the cases expect
  // the shortest such text, as 0.1 + 0.2 shows. Infinity is written as 1e999, which overflows to
  // infinity when a script parses it, and NaN as zero times that.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloatExact(c.v), c.out) << c.v;
    if (std::isfinite(c.v)) EXPECT_EQ(std::strtod(FormatFloatExact(c.v).c_str(), nullptr), c.v) << c.v;
  }
}

// Only an optional sign followed by digits is accepted: no spaces, exponent, hex prefix, trailing
// text or bare sign.
TEST(TagInteger, SignAndDigitsOnly) {
  long long v = 0;
  EXPECT_TRUE(ParseTagInteger("7", v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(ParseTagInteger("-12", v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(ParseTagInteger("+3", v));
  EXPECT_EQ(v, 3);
  // The last bad case fits in long long yet is rejected, so the accepted range is narrower than
  // the output type.
  for (const char* bad : {"", "-", "x", "7 OR 1=1", " 7", "7 ", "1e3", "0x10", "99999999999"})
    EXPECT_FALSE(ParseTagInteger(bad, v)) << bad;
}

// The class name is compared without regard to case; TIcon and TMetafile give None.
TEST(PictureKind, ByClassNameInUpperCase) {
  EXPECT_EQ(PictureKindOfClass("TJPEGImage"), TPictureKind::Jpeg);
  EXPECT_EQ(PictureKindOfClass("tjpegimage"), TPictureKind::Jpeg);
  EXPECT_EQ(PictureKindOfClass("TGIFImage"), TPictureKind::Gif);
  EXPECT_EQ(PictureKindOfClass("TBitmap"), TPictureKind::Bitmap);
  EXPECT_EQ(PictureKindOfClass("TIcon"), TPictureKind::None);
  EXPECT_EQ(PictureKindOfClass("TMetafile"), TPictureKind::None);
  // A bitmap gets .jpg because PictureFileBytes re-encodes it as JPEG, as JpegEncoding below
  // checks.
  EXPECT_STREQ(PictureExtension(TPictureKind::Bitmap), ".jpg");
  EXPECT_STREQ(PictureExtension(TPictureKind::Jpeg), ".jpg");
  EXPECT_STREQ(PictureExtension(TPictureKind::Gif), ".gif");
}

// The factor is the larger of width / box width and height / box height, and only a picture larger
// than its box shrinks. 640 x 480 in 100 x 100: factor 6.4, and 480 / 6.4 = 75. 200 x 5: factor 2,
// and 2.5 rounds to the even 2, while 200 x 7 gives 3.5 and rounds to 4. 300 x 100 in 100 x 50:
// factors 3 and 2, so the height is 33.3, giving 33.
TEST(FitToBox, ScalesDownByTheLargerFactorRoundingHalvesToEven) {
  const struct {
    long long w, h, bw, bh, ow, oh;
  } cases[] = {
      {640, 480, 100, 100, 100, 75}, {640, 480, 300, 300, 300, 225}, {200, 5, 100, 100, 100, 2},
      {100, 80, 100, 100, 100, 80},  {480, 640, 100, 100, 75, 100},  {200, 7, 100, 100, 100, 4},
      {50, 50, 100, 100, 50, 50},    {300, 100, 100, 50, 100, 33},   {101, 3, 100, 100, 100, 3},
      {150, 40, 100, 0, 0, 0},  // box height 0 raises, below
  };
  for (const auto& c : cases) {
    // The zero-height row stays in the table only for reference; the next test checks that it
    // throws.
    if (c.bh == 0) continue;
    const TPictureSize s = FitToBox(c.w, c.h, c.bw, c.bh, "W", "H");
    EXPECT_EQ(s.width, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.oh) << c.w << "x" << c.h;
  }
}

TEST(FitToBox, AZeroSideThatMustScaleNamesTheSetting) {
  try {
    // The picture is taller than a zero box height, so the error quotes the height setting's name
    // as passed in.
    FitToBox(150, 40, 100, 0, "Maximale Breite Thumbnail", "Maximale Höhe Thumbnail");
    FAIL() << "no error";
  } catch (const EVocabularyError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Maximale Höhe Thumbnail\" ist 0"), std::string::npos) << e.what();
  }
  // A zero box width with a picture wider than zero throws the same way.
  EXPECT_THROW(FitToBox(150, 40, 0, 100, "Breite", "Höhe"), EVocabularyError);
  // A picture side that is not larger than a zero box needs no factor.
  EXPECT_EQ(FitToBox(0, 40, 0, 100, "Breite", "Höhe").height, 40);
}

// The markers of a JPEG file in order, up to the start of the first scan.
std::vector<int> Markers(const std::string& jpeg) {
  // The walk starts at offset 2, after the start-of-image marker. Each segment is FF, a marker
  // byte and a big-endian length that counts its own two bytes, so the next segment begins 2 +
  // length further on.
  std::vector<int> m;
  size_t i = 2;
  // The walk stops when fewer than four bytes remain or the next byte is not FF.
  while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
    const int marker = static_cast<unsigned char>(jpeg[i + 1]);
    m.push_back(marker);
    // Start of scan ends the walk, since entropy-coded data follows.
    if (marker == 0xDA) break;
    i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
  }
  return m;
}

TEST(JpegEncoding, ProgressiveQuality75ColourOfTheSameSize) {
  // Both a bottom-up and a top-down bitmap must come out as a colour progressive JPEG of the same
  // 40 x 30 size with the rows in order.
  for (bool topDown : {false, true}) {
    const std::string field = pictures::Field("TBitmap", pictures::Bmp(40, 30, topDown));
    const TLoadedPicture p = LoadFieldPicture(field);
    ASSERT_TRUE(p.Usable());
    ASSERT_EQ(p.kind, TPictureKind::Bitmap);
    const std::string jpeg = PictureFileBytes(p);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    const std::vector<int> m = Markers(jpeg);
    // In the JPEG standard, C2 starts a progressive frame and C0 a baseline one.
    EXPECT_NE(std::find(m.begin(), m.end(), 0xC2), m.end()) << "progressive frame";
    EXPECT_EQ(std::find(m.begin(), m.end(), 0xC0), m.end()) << "no baseline frame";
    // The first luminance quantiser of quality 75 is 16 * 50 / 100.
    const size_t dqt = jpeg.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    // After FF DB come two length bytes and the precision/table byte, so offset 5 is the first
    // value of the first table.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[dqt + 5]), 8);

    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(jpeg), "JPEG"));
    EXPECT_EQ(back.width(), 40);
    EXPECT_EQ(back.height(), 30);
    EXPECT_FALSE(back.isGrayscale());
    // The rows keep their order: green at the top, red left and blue right below.
    const QColor top = back.pixelColor(20, 2), left = back.pixelColor(5, 20), right = back.pixelColor(35, 20);
    EXPECT_GT(top.green(), 180) << topDown;
    EXPECT_GT(left.red(), 180) << topDown;
    EXPECT_LT(left.blue(), 80) << topDown;
    EXPECT_GT(right.blue(), 180) << topDown;
    EXPECT_LT(right.red(), 80) << topDown;
  }
}

// JPEG and GIF fields are written byte for byte as stored, and their size is read from the data.
TEST(FieldPicture, JpegAndGifKeepTheirBytesAndSize) {
  const std::string jpeg = pictures::Jpeg(64, 48);
  const TLoadedPicture j = LoadFieldPicture(pictures::Field("TJPEGImage", jpeg));
  ASSERT_TRUE(j.Usable());
  EXPECT_EQ(j.image.width(), 64);
  EXPECT_EQ(j.image.height(), 48);
  EXPECT_EQ(PictureFileBytes(j), jpeg);

  const std::string gif = pictures::Gif(150, 40);
  const TLoadedPicture g = LoadFieldPicture(pictures::Field("TGIFImage", gif));
  ASSERT_TRUE(g.Usable());
  EXPECT_EQ(g.kind, TPictureKind::Gif);
  EXPECT_EQ(g.image.width(), 150);
  EXPECT_EQ(g.image.height(), 40);
  EXPECT_EQ(PictureFileBytes(g), gif);
}

// Every input must give an unusable picture without crashing or throwing. The first byte is the
// length of the class name that follows: 0x40 is 64, beyond the allowed 63, and 0x0A asks for ten
// characters where only seven follow.
TEST(FieldPicture, BadStoredDataIsNoPictureAndNeverACrash) {
  EXPECT_FALSE(LoadFieldPicture("").Usable());
  EXPECT_FALSE(LoadFieldPicture(std::string("\x40", 1) + std::string(80, 'x')).Usable());  // N > 63
  EXPECT_FALSE(LoadFieldPicture(std::string("\x0A", 1) + "TJPEGIm").Usable());             // cut name
  EXPECT_FALSE(LoadFieldPicture(pictures::Field("TJPEGImage", "not a jpeg at all")).Usable());
  EXPECT_FALSE(LoadFieldPicture(pictures::Field("TBitmap", "BM")).Usable());
  EXPECT_FALSE(LoadFieldPicture(pictures::Field("TIcon", std::string("\0\0\1\0", 4))).Usable());
  // A bitmap header that claims a huge picture.
  std::string bmp = pictures::Bmp(4, 4, false);
  // Bytes 18 to 21 are overwritten with 7F FF FF FF in little-endian order, which makes the header
  // claim an enormous picture.
  bmp[18] = '\xFF', bmp[19] = '\xFF', bmp[20] = '\xFF', bmp[21] = '\x7F';
  EXPECT_FALSE(LoadFieldPicture(pictures::Field("TBitmap", bmp)).Usable());

  // Cut and damaged copies of good pictures: whatever they give, they give it safely.
  std::mt19937 rng(4711);
  for (const std::string& good :
       {pictures::Field("TBitmap", pictures::Bmp(9, 7, false)), pictures::Field("TJPEGImage", pictures::Jpeg(16, 16)),
        pictures::Field("TGIFImage", pictures::Gif(5, 5))}) {
    // Every third prefix of each field is loaded, and whatever still loads as usable is also
    // encoded, so both steps meet cut data.
    for (size_t cut = 0; cut < good.size(); cut += 3) {
      const TLoadedPicture p = LoadFieldPicture(good.substr(0, cut));
      if (p.Usable()) PictureFileBytes(p);
    }
    for (int i = 0; i < 200; ++i) {
      std::string bad = good;
      // Four random bytes of each copy are overwritten.
      for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
      const TLoadedPicture p = LoadFieldPicture(bad);
      if (p.Usable()) PictureFileBytes(p);
    }
  }
}

// The size the run writes into the page comes from the JPEG header alone: the size Qt
// gives for the same bytes, for good, cut and damaged pictures.
TEST(FieldPicture, JpegHeaderSizeIsTheSizeQtReads) {
  // Qt's reader reports the size from the header without decoding the pixels; an unreadable header
  // gives an invalid QSize.
  const auto qtSize = [](const std::string& jpeg) {
    QByteArray raw = QByteArray::fromStdString(jpeg);
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpeg").size();
  };
  const std::string progressive =
      PictureFileBytes(LoadFieldPicture(pictures::Field("TBitmap", pictures::Bmp(40, 30, false))));
  std::vector<std::string> jpegs = {pictures::Jpeg(64, 48), pictures::Jpeg(1, 1), pictures::Jpeg(3000, 7), progressive};
  std::mt19937 rng(815);
  // n is fixed at the four originals, so only they are cut and damaged, not the copies appended
  // inside this loop.
  for (size_t n = jpegs.size(), i = 0; i < n; ++i) {
    for (size_t cut = 0; cut < jpegs[i].size(); cut += 7) jpegs.push_back(jpegs[i].substr(0, cut));
    for (int k = 0; k < 100; ++k) {
      std::string bad = jpegs[i];
      // Each damaged copy has one byte changed among its first 200.
      bad[rng() % 200] = static_cast<char>(rng());
      jpegs.push_back(bad);
    }
  }
  for (size_t i = 0; i < jpegs.size(); ++i) {
    long long w = -1, h = -1;
    const bool read = JpegHeaderSize(jpegs[i], w, h);
    const QSize qt = qtSize(jpegs[i]);
    // The four originals must parse and match Qt. A cut or damaged copy only has to agree with Qt
    // when JpegHeaderSize reports a positive size, since that is the size the run would write into
    // the page.
    if (i < 4) {
      ASSERT_TRUE(read) << i;
      EXPECT_EQ(QSize(int(w), int(h)), qt) << i;
    } else if (read && w > 0 && h > 0) {
      EXPECT_EQ(QSize(int(w), int(h)), qt) << i;  // what the run takes, Qt takes too
    }
  }
  long long w = 0, h = 0;
  EXPECT_FALSE(JpegHeaderSize("", w, h));
  EXPECT_FALSE(JpegHeaderSize("not a jpeg at all", w, h));
}

using gen::WriteNewFile;

// Each test works in a folder under the temp directory named by the process id, wiped before and
// after the test.
class WriteNewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash lets paths be built by appending names.
    root = (fs::temp_directory_path() / ("vkvocab_" + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // Reads a whole file in binary mode, so CR LF endings and JPEG bytes compare exactly.
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string root;
};

// A second write to the same name fails and keeps the first content. A dangling symbolic link
// counts as an existing name, and its target is not created. A missing folder throws, with the
// path in the message.
TEST_F(WriteNewFileTest, WritesOnceAndNeverReplacesOrFollowsALink) {
  EXPECT_TRUE(WriteNewFile(root + "a.jpg", "neu"));
  EXPECT_EQ(Read(root + "a.jpg"), "neu");
  EXPECT_FALSE(WriteNewFile(root + "a.jpg", "anders"));
  EXPECT_EQ(Read(root + "a.jpg"), "neu");
  fs::create_symlink(root + "elsewhere.txt", root + "b.jpg");  // dangling
  EXPECT_FALSE(WriteNewFile(root + "b.jpg", "x"));
  EXPECT_FALSE(fs::exists(root + "elsewhere.txt"));
  try {
    WriteNewFile(root + "missing/c.jpg", "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + root + "missing/c.jpg\""), std::string::npos);
  }
}

// A run killed while it writes a picture (here by the file size limit, whose signal
// ends the process) leaves no cut-off file under the picture's name: a later run into
// the same folder keeps the files it finds, and would keep a broken picture for good.
TEST_F(WriteNewFileTest, AProcessKilledHalfwayLeavesNoCutOffPicture) {
  // 256 KiB against the child's 64 KiB file size limit, so the write cannot finish.
  const std::string big(256 * 1024, 'j');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      // Had the write returned or thrown, the child would exit normally and the signal check below
      // would fail.
      WriteNewFile(root + "ipic_1.jpg", big);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Any status other than death by SIGXFSZ means the write was never cut off, and the checks below
  // would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the child was not stopped halfway";
  // symlink_status also catches a link or any other leftover entry under the name, not just a
  // regular file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "ipic_1.jpg")));
  EXPECT_TRUE(fs::is_empty(root));  // nothing else left behind either
  // The next run writes it whole.
  EXPECT_TRUE(WriteNewFile(root + "ipic_1.jpg", big));
  EXPECT_TRUE(Read(root + "ipic_1.jpg") == big);
}

}  // namespace
