// Template vocabulary: the values of macros. A macro is one of the fixed names
// (compared exactly) or a data name (copy + field, any case), answered by the
// field's kind; graphic fields become picture files.
#include "generator/buildrun.h"
#include "generator/layoutsets.h"
#include "generator/vocabulary.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "common/settings.h"
#include "database/pictureblob.h"

#include <QBuffer>
#include <QImageReader>

#include <sys/stat.h>

namespace {

std::int64_t IntegerOf(TTable& t, const char* field) { return t.FieldByName(field).AsInteger(); }

// Lines of a layout text file, each ended by CR LF.
std::string LayoutText(const std::string& path) {
  TStringList lines;
  try {
    lines.LoadFromFile(path);
  } catch (const std::exception&) {
    throw EVocabularyError(lang.Text(kTextTemplateFileNotOpened, {path}));
  }
  return lines.Text();
}

std::string LinkTarget(TTable& options) {
  switch (IntegerOf(options, "Linktarget")) {
    case 0: return "mainFrame";
    case 1: return "_parent";
    case 2: return "_blank";
    default: return {};
  }
}

std::string OrderForm(TTable& options) {
  switch (IntegerOf(options, "Howtosend")) {
    case 0:
      return "<form action=\"mailto:" + options.FieldByName("Ordermail").AsString() +
             "\" method=\"post\" enctype=\"text/plain\" onsubmit=\"return check();\">";
    case 1: return "<form action=\"order.php\" method=\"post\" onsubmit=\"return check();\">";
    case 2:
      return "<form action=\"" + options.FieldByName("Skript").AsString() +
             "\" method=\"post\" onsubmit=\"return check();\">";
    case 3: return "<form action=\"auftrag.php\" method=\"post\" onsubmit=\"return check();\">";
    default: return {};
  }
}

// "contents": the text of the content record whose Id the tag names. The Id goes into
// the filter only as a number, so a template cannot change what the filter does.
std::string Contents(TTable& content, TStringParameters& params, const std::string& templateName) {
  const std::string& id = params.ValueByName("ID");
  long long n = 0;
  if (!ParseTagInteger(id, n)) throw EVocabularyError(lang.Text(kTextContentsIdNotInteger, {templateName, id}));
  FilterToFirst(content, "ID = " + std::to_string(n));
  if (content.IsEmpty()) return {};
  const std::string text = content.FieldByName("Text").AsString();
  if (params.Count() >= 3 && params.ValueByName("Replace") == "false") return text;
  return QuoteMapped(text);
}

// Puts `attributs` on the current article's attribute; true when it has a picture.
bool OnArticleAttribute(TBuildRun& run) {
  FilterToFirst(run.attributs, "ID = " + run.items.FieldByName("Attribut").AsString());
  return !run.attributs.IsEmpty() && run.PictureOf(run.attributs.FieldByName("Thumb")).countsAsData;
}

std::string AttributPic(TBuildRun& run) {
  if (!OnArticleAttribute(run)) return {};
  const TBuildRun::TPictureInfo& pic = run.PictureOf(run.attributs.FieldByName("Thumb"));
  if (!pic.usable) return {};
  return "att_" + run.items.FieldByName("Attribut").AsString() + PictureExtension(static_cast<TPictureKind>(pic.kind));
}

// Macros of a fixed meaning, which no data name can take over.
constexpr std::string_view kFixedMacros[] = {"ICLEARID",   "widertext", "ruecktext", "counter",     "pageindex",
                                             "linktarget", "orderform", "contents",  "attributpic", "attributtext"};

int FixedMacroIndex(std::string_view name) {
  for (size_t i = 0; i < std::size(kFixedMacros); ++i)
    if (name == kFixedMacros[i]) return static_cast<int>(i);
  return -1;
}

std::string FixedMacro(TBuildRun& run, int index, TStringParameters& params) {
  switch (index) {
    case 0: return IClearId;
    case 1: return LayoutText(run.State().TemplateFolder() + kWithdrawalPolicyFile);
    case 2: return LayoutText(run.State().TemplateFolder() + kReturnPolicyFile);
    case 3: return std::to_string(run.State().CounterValue);
    case 4: return std::to_string(run.State().CurrentPage);
    case 5: return LinkTarget(run.options);
    case 6: return OrderForm(run.options);
    case 7: return Contents(run.content, params, run.State().CurrentTemplate);
    case 8: return AttributPic(run);
    case 9: return OnArticleAttribute(run) ? run.attributs.FieldByName("Text").AsString() : "";
    default: return {};
  }
}

// The two box widths written in lower case add a tag's "Width" or "Height" to the
// stored value; without one they give 0.
std::string WidthRule(const TField& field, TStringParameters& params) {
  long long n = 0;
  if (params.Count() >= 2) {
    const std::string& second = params.Names(1);
    if (second == "Width" || second == "Height") {
      if (!ParseTagInteger(params.ValueByName(second), n)) n = 20;
    }
  }
  if (n > 0) n += field.AsInteger();
  return std::to_string(n);
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A graphic field as a picture file: written once into the folder of its kind, the
// result its name and, for article pictures, the size in its box.
std::string PictureMacro(TBuildRun& run, const TDataName& d, const std::string& macroName, int paramCount) {
  TBuildRun::TPictureInfo& pic = run.PictureOf(*d.field);
  if (!pic.usable) return {};
  const TPictureKind kind = static_cast<TPictureKind>(pic.kind);

  TTable& t = *d.table;
  const std::string& field = d.field->FieldName();
  const auto is = [&](TTable& table, const char* name) { return &t == &table && AsciiIEquals(field, name); };
  std::string folder = run.State().OutputDir + "images/", stem;
  int sized = 0;  // 1: thumbnail box first, 2: image box first
  if (is(run.items, "Thumb")) {
    stem = "tpic_" + t.FieldByName("Id").AsString(), sized = 1;
  } else if (is(run.items, "Image")) {
    stem = "ipic_" + t.FieldByName("Id").AsString(), sized = 2;
  } else if (is(run.images, "Image")) {
    stem = "img_" + t.FieldByName("Id").AsString(), sized = 2;
  } else if (is(run.attributs, "Thumb")) {
    stem = "att_" + t.FieldByName("Id").AsString();
  } else {
    stem = macroName;
  }
  if (sized) folder = run.State().CurrentOutDir + "images/";
  const std::string file = stem + PictureExtension(kind);

  std::string result = file;
  if (sized) {
    const bool thumbBox = (sized == 1) == (paramCount < 2);
    TTable& o = run.options;
    const TPictureSize s =
        thumbBox ? FitToBox(pic.width, pic.height, IntegerOf(o, "Maxthumbwidth"), IntegerOf(o, "Maxthumbheight"),
                            lang.Label(kLabelMaxThumbWidth), lang.Label(kLabelMaxThumbHeight))
                 : FitToBox(pic.width, pic.height, IntegerOf(o, "Maximgwidth"), IntegerOf(o, "Maximgheight"),
                            lang.Label(kLabelMaxPictureWidth), lang.Label(kLabelMaxPictureHeight));
    result += "\" width=\"" + std::to_string(s.width) + "\" height=\"" + std::to_string(s.height) + "\" ";
  }
  // Each file is handed to the page writer once per run; it leaves a file that is there
  // already as it is. Encoding costs: a bitmap is not encoded for a file there already,
  // and once per run however many folders show it.
  std::string path = folder + file;
  if (!run.HandPictureFileOnce(path)) return result;
  if (kind == TPictureKind::Bitmap) {
    if (EntryExists(path)) return result;
    if (pic.fileBytes.empty()) {
      pic.fileBytes = EncodeJpeg(pic.image, 75, true);
      pic.image = QImage();
    }
    run.WritePictureFile(path, pic.fileBytes);
  } else {
    run.WritePictureFile(path, PictureBlobData(d.field->BytesView()));
  }
  return result;
}

}  // namespace

TBuildRun::TPictureInfo& TBuildRun::PictureOf(TField& field) {
  const auto key =
      std::make_tuple(static_cast<const void*>(&field.DataSet()), field.Index(), field.DataSet().GetBookmark());
  if (auto it = pictures_.find(key); it != pictures_.end()) return it->second;
  TPictureInfo info;
  // Read where the record holds it: a picture is not copied to learn its size.
  const std::string_view bytes = field.BytesView();
  if (!bytes.empty()) {
    // JPEG and GIF pictures are written as stored: their size comes from the header,
    // without decoding the picture.
    std::string className;
    const std::string_view data = PictureBlobData(bytes, &className);
    const TPictureKind kind = data.empty() ? TPictureKind::None : PictureKindOfClass(className);
    long long width = 0, height = 0;
    bool sized = false;
    if (kind == TPictureKind::Jpeg) {
      sized = JpegHeaderSize(data, width, height);
    } else if (kind == TPictureKind::Gif) {
      QByteArray raw = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
      QBuffer buffer(&raw);
      buffer.open(QIODevice::ReadOnly);
      const QSize size = QImageReader(&buffer, "gif").size();
      sized = size.isValid();
      width = size.width();
      height = size.height();
    }
    if (sized && width > 0 && height > 0) {
      info.kind = static_cast<int>(kind);
      info.usable = info.countsAsData = true;
      info.width = width;
      info.height = height;
      return pictures_.emplace(key, std::move(info)).first->second;
    }
    TLoadedPicture pic = LoadFieldPicture(bytes);
    info.kind = static_cast<int>(pic.kind);
    info.usable = pic.Usable();
    info.width = pic.image.width();
    info.height = pic.image.height();
    info.countsAsData = pic.kind == TPictureKind::None ? !PictureBlobData(bytes).empty() : !pic.image.isNull();
    if (info.usable && pic.kind == TPictureKind::Bitmap) info.image = std::move(pic.image);
  }
  return pictures_.emplace(key, std::move(info)).first->second;
}

TDataName FindDataName(const TBuildRun& run, std::string_view name) {
  for (TTable* t : run.Tables()) {
    if (!AsciiIStartsWith(name, t->Name())) continue;
    const std::string_view rest = name.substr(t->Name().size());
    if (rest.empty()) return {t, nullptr};
    if (TField* f = t->FindField(std::string(rest))) return {t, f};
  }
  return {};
}

void FilterToFirst(TTable& t, const std::string& filter) {
  if (!t.Active()) {
    t.SetFilter(filter);
    t.SetFiltered(true);
    t.First();  // raises as every read of a closed table does
  } else if (!t.Filtered()) {
    t.SetFilter(filter);
    t.SetFiltered(true);  // goes to the first record
  } else if (t.Filter() != filter) {
    t.SetFilter(filter);  // goes to the first record
  } else if (!t.Bof()) {
    t.First();
  }
}

const TBuildRun::TNameEntry& TBuildRun::nameEntry(const std::string& name) {
  auto it = dataNames_.find(name);
  if (it == dataNames_.end()) {
    TNameEntry e;
    e.fixedMacro = FixedMacroIndex(name);
    e.data = FindDataName(*this, name);  // conditions and loops ask for it by any name
    it = dataNames_.emplace(name, e).first;
  }
  return it->second;
}

TDataKind DataKindOf(const TDataName& d) {
  if (!d.table) return TDataKind::None;
  if (!d.field) return TDataKind::Table;
  switch (d.field->Kind()) {
    case TFieldKind::String: return TDataKind::String;
    case TFieldKind::Memo: return TDataKind::Memo;
    case TFieldKind::Integer: return TDataKind::Integer;
    case TFieldKind::Float: return TDataKind::Float;
    case TFieldKind::Boolean: return TDataKind::Boolean;
    case TFieldKind::Graphic: return TDataKind::Graphic;
    case TFieldKind::Calculated:
      // The group flags are Booleans; every other calculated field is a price.
      return d.table->Name() == "groups" ? TDataKind::Boolean : TDataKind::Float;
    case TFieldKind::Smallint:
    case TFieldKind::Blob: break;
  }
  return TDataKind::Other;
}

void TBuildRun::mlreportMacroFound(const std::string& MacroName, TStringParameters& TagParameters,
                                   std::string& MacroResult, bool& /*UseTranslationTable*/) {
  const TNameEntry& entry = nameEntry(MacroName);
  if (entry.fixedMacro >= 0) {
    MacroResult = FixedMacro(*this, entry.fixedMacro, TagParameters);
    return;
  }
  const TDataName d = entry.data;
  switch (DataKindOf(d)) {
    case TDataKind::String: MacroResult = QuoteMapped(d.field->AsString()); break;
    case TDataKind::Memo: MacroResult = MemoLines(d.field->AsString()); break;
    case TDataKind::Integer:
      if (MacroName == "optionsmaxthumbwidth" || MacroName == "optionsmaximgwidth")
        MacroResult = WidthRule(*d.field, TagParameters);
      else
        MacroResult = std::to_string(d.field->AsInteger());
      break;
    case TDataKind::Float:
      MacroResult =
          AsksExactFloat(TagParameters) ? FormatFloatExact(d.field->AsFloat()) : FormatFloat00(d.field->AsFloat());
      break;
    case TDataKind::Boolean: MacroResult = d.field->AsBoolean() ? "true" : "false"; break;
    case TDataKind::Graphic: MacroResult = PictureMacro(*this, d, MacroName, TagParameters.Count()); break;
    case TDataKind::None:
    case TDataKind::Table:
    case TDataKind::Other: break;
  }
}
