// A project with the shop tables, articles with pictures and memos, and a folder for
// exchange files.
#pragma once

#include "database/pictureblob.h"
#include "database/sqliteconn.h"
#include "editor/tableexchange.h"
#include "editor/tableexport.h"
#include "editor/tableimport.h"
#include "office/officefile.h"
#include "tests/office/officetest.h"
#include "tests/shopdb/shopfixture.h"

#include <QBuffer>
#include <QImage>

#include <sqlite3.h>

#include <filesystem>
#include <map>

inline std::string EncodeImage(const char* format, QColor color = Qt::red) {
  // The literal holds zero bytes, so its length of 43 is given explicitly; built from the pointer
  // alone the string would end at the first zero.
  if (std::string(format) == "GIF")
    return std::string(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
        "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
        43);
  // Every other format is drawn as a 9 by 6 image of one color and saved through QImage into
  // memory, giving the bytes a file of that format would hold.
  QImage img(9, 6, QImage::Format_RGB32);
  img.fill(color);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes.toStdString();
}

// Adds an export folder under the shop project's root and three pictures of different formats,
// kept as bytes so exported side files can be compared with them.
class ExchangeTest : public ShopFolder {
 protected:
  void SetUp() override {
    ShopFolder::SetUp();
    exchangeDir_ = root_ + "/export";
    std::filesystem::create_directories(exchangeDir_);
    // These export and import settings are shared variables, not members of the test, so each test
    // starts them empty.
    ExportFileName.clear();
    ExportTypeName.clear();
    ImportSourceName.clear();
    // Each picture is encoded once per test; FillItems stores them as picture blobs.
    jpeg_ = EncodeImage("JPEG");
    bmp_ = EncodeImage("BMP", Qt::blue);
    gif_ = EncodeImage("GIF");
  }

  // Three articles: pictures of three kinds, memos with line breaks, an empty memo,
  // umlauts, quotes and separators, small weights, a null Boolean.
  void FillItems() {
    Insert("items", {
                        {{"Id", I(12)},
                         {"Name", S("Müsli \"Spezial\"; grob")},
                         {"Parent", I(-1)},
                         {"Price_one", F(1234.5)},
                         {"Tax", F(7)},
                         {"Info", S("Zeile 1\r\nZeile 2\r\n\r\nEnde")},
                         {"Shortinfo", S("kurz")},
                         {"Thumb", TValue{PictureBlobFromFileData(jpeg_)}},
                         {"Image", TValue{PictureBlobFromFileData(bmp_)}},
                         {"Symbol", TValue{true}},
                         {"Itemno", S("A-0012")},
                         {"Weight", F(0.125)},
                         {"Startpage", TValue{false}}},
                        {{"Id", I(13)},
                         {"Name", S("Tee, grün")},
                         {"Parent", I(3)},
                         {"Group1", I(4)},
                         {"Price_one", F(2.5)},
                         {"Tax", F(19)},
                         {"Symbol", TValue{false}},
                         {"Weight", F(1.0)},
                         {"Info", S("")}},
                        {{"Id", I(14)},
                         {"Name", S("Kaffee")},
                         {"Price_one", F(19.99)},
                         {"Thumb", TValue{PictureBlobFromFileData(gif_)}},
                         {"Info", S("eine Zeile")},
                         {"Shortinfo", S("a\r\nb")},
                         {"Attribut", I(2)}},
                    });
  }

  // The items table file itself (a trigger in it) refuses a row named "boom".
  void RefuseBoomInItems() {
    // The file is opened directly rather than through TTable, so the trigger belongs to the SQLite
    // file and fires for any writer of it.
    vkdb::SqliteConn db(FileOf("items"), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db.Ok()) << db.Error();
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.Name = 'boom' "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    db.Close();
  }

  // Every record of a table, field by field as text ("" for null), by Id.
  std::map<std::int64_t, std::map<std::string, std::string>> Snapshot(const std::string& table) {
    TTable t;
    t.SetDatabaseName(Data());
    t.SetTableName(table);
    t.Open();
    std::map<std::int64_t, std::map<std::string, std::string>> out;
    for (t.First(); !t.Eof(); t.Next()) {
      // Rows are keyed by Id, so two rows sharing an Id would merge into one entry.
      auto& rec = out[t.FieldByName("Id").AsInteger()];
      for (int i = 0; i < t.FieldCount(); ++i) {
        TField& f = t.Fields(i);
        // Null and an empty text both give an empty string; blobs give their raw bytes.
        rec[f.FieldName()] = f.IsNull() ? std::string() : f.IsBlob() ? f.AsBytes() : f.AsString();
      }
    }
    t.Close();
    return out;
  }

  // The export page and dialog: stage, write with the cell handler.
  void Export(const std::string& table, TOfficeType type, const std::string& path) {
    ExportFileName = path;
    ExportTypeName = ExportTypeNameOf(type);
    // Stage, Write and Finish run in this order, and the two shared settings are set first as the
    // export page sets them.
    TTableExport exp(Data());
    exp.Stage(table);
    exp.Write(type, path);
    exp.Finish();
  }

  // The import page and wizard with the column matching by name.
  TImportResult Import(const std::string& table, TImportSource source, const std::string& path) {
    ImportSourceName = ImportSourceNameOf(source);
    TImportRequest req;
    req.dataDir = Data();
    req.tableName = table;
    req.sourcePath = path;
    req.source = source;
    // The file is read before matching, because MatchColumns pairs the table's exchange fields
    // with the sheet's columns by name.
    req.sheet = ReadImportFile(path, source);
    req.mapping = MatchColumns(ExchangeFields(Data(), table), req.sheet);
    return ApplyImport(req);
  }

  // A file name joined to the export folder, e.g. Ex("items.csv") gives root_ +
  // "/export/items.csv".
  std::string Ex(const std::string& name) const { return exchangeDir_ + "/" + name; }

  std::string exchangeDir_;
  std::string jpeg_, bmp_, gif_;
};
