// A project in a temporary folder with every shop table as a real file, the data
// module opened on it, and readers that look at what landed in the files.
#pragma once

#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/settings.h"
#include "database/datamodul.h"
#include "database/shoptables.h"
#include "dbcontrols/ui/dbgrid.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class PageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    ProjectDir = tmp.path().toStdString() + "/";
    QDir().mkpath(tmp.filePath("data"));
    CreateShopTableFiles(ProjectDataDir());
    auto opt = Open("options");
    opt->Append();
    opt->FieldByName("Tax").SetAsFloat(19);
    opt->FieldByName("Shownet").SetAsBoolean(false);
    opt->FieldByName("Maxitems").SetAsInteger(10);
    opt->Post();
    ProxyPort.clear();
    IClearId.clear();
    ShowReturnPolicy = true;
    ShowWithdrawalPolicy = false;
    dm.OpenAll(ProjectDir);
  }
  void TearDown() override { dm.CloseAll(); }

  std::unique_ptr<TTable> Open(const std::string& file) {
    auto t = std::make_unique<TTable>();
    t->SetDatabaseName(ProjectDataDir());
    t->SetTableName(file);
    t->Open();
    return t;
  }
  // The stored value of a field of the first record, as text ("" for none).
  std::string Stored(const std::string& file, const std::string& field) {
    auto t = Open(file);
    return t->IsEmpty() ? std::string() : t->FieldByName(field).AsString();
  }
  // Every stored row of a table in its file order: the fields' texts joined by "|",
  // rows by " ; ".
  std::string Rows(const std::string& file, const std::vector<std::string>& fields) {
    auto t = Open(file);
    std::string s;
    for (t->First(); !t->Eof(); t->Next()) {
      if (!s.empty()) s += " ; ";
      for (size_t i = 0; i < fields.size(); ++i) s += (i ? "|" : "") + t->FieldByName(fields[i]).AsString();
    }
    return s;
  }
  // Types text into an edit or memo as a user does (the control starts the edit).
  static void Type(QWidget* w, const QString& text) {
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->selectAll();
      if (!e->text().isEmpty()) QTest::keyClick(w, Qt::Key_Delete);
    }
    QTest::keyClicks(w, text);
  }
  // Writes a cell of the grid's current row as the cell editor does.
  static void SetCell(QTableView* g, int col, const QString& text) {
    const int row = static_cast<TDBGridModel*>(g->model())->CurrentRow();
    ASSERT_TRUE(g->model()->setData(g->model()->index(row, col), text, Qt::EditRole));
  }
  // The error boxes shown so far, their texts joined.
  std::string Errors() {
    std::string s;
    for (const TUiCall& c : ui.Boxes(TMsgDlgType::Error)) s += c.text + "\n";
    return s;
  }

  QTemporaryDir tmp;
  TFakeUiPort ui;
  TDataModul dm;
};
