// The file and folder choosers of the Qt port list any folder without reading its
// files: a file whose read blocks (/proc/kmsg) once stopped the program for good.
#include "common/ui/qtuiport.h"
#include "tests/support/watchdog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The names of the entries of a folder that someone opened since the watch began
// (the folder itself, opened to list it, does not count).
class TOpenWatch {
 public:
  explicit TOpenWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) < 0)
      throw std::runtime_error("inotify");
  }
  ~TOpenWatch() { ::close(fd_); }
  std::set<std::string> Opened() {
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0) opened_.insert(e->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return opened_;
  }

 private:
  int fd_;
  std::set<std::string> opened_;
};

struct TListing {
  bool loaded = false;
  QStringList names;  // the entries the dialog shows
};

// Runs `choose`, a chooser of the port that starts in `start`. When its dialog
// shows, the dialog is sent to `folder` as a typed path would, and when it has
// listed that folder, every row is asked for its name, type and icon as the view
// asks, and the dialog is cancelled.
TListing ListIn(const QString& folder, const std::function<bool()>& choose) {
  TListing listing;
  const QString wanted = QFileInfo(folder).canonicalFilePath();
  struct THook : QObject {
    std::function<void(QFileDialog*)> onShow;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show)
        if (auto* d = qobject_cast<QFileDialog*>(o)) onShow(d);
      return false;
    }
  } hook;
  hook.onShow = [&](QFileDialog* d) {
    auto* model = d->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, d, [&listing, d, model, wanted](const QString& path) {
      if (QFileInfo(path).canonicalFilePath() != wanted || listing.loaded) return;
      listing.loaded = true;
      const QModelIndex root = model->index(path);
      for (int r = 0; r < model->rowCount(root); ++r) {
        listing.names << model->index(r, 0, root).data().toString();
        model->index(r, 0, root).data(Qt::DecorationRole);
        model->index(r, 2, root).data();  // the type column
      }
      QTimer::singleShot(0, d, &QDialog::reject);
    });
    d->setDirectory(folder);
  };
  qApp->installEventFilter(&hook);
  const bool chosen = choose();
  qApp->removeEventFilter(&hook);
  EXPECT_FALSE(chosen);
  return listing;
}

// Qt keeps the folders a file dialog visited in the user's settings and lists them
// again in the next dialog: the test's own settings start empty.
struct TOwnSettings {
  TOwnSettings() { qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit()); }
  QTemporaryDir folder;
};

class FileDialogs : public ::testing::Test {
 protected:
  FileDialogs() : app_(argc_, argv_) {
    // A folder whose files' types only their contents would tell, a FIFO (a reader
    // of it waits for a writer for ever) and a folder.
    for (const char* name : {"notes", "table.vk2", "a.db", "empty"}) {
      QFile f(dir_.filePath(QString::fromLatin1(name)));
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      if (std::string(name) != "empty") f.write("%PDF-1.4\n");
    }
    EXPECT_EQ(::mkfifo(QFile::encodeName(dir_.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    EXPECT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
    EXPECT_TRUE(QDir(start_.path()).exists());
  }
  std::string Start() const { return start_.path().toStdString(); }

  TOwnSettings settings_;
  int argc_ = 1;
  char arg0_[2] = "t";
  char* argv_[2] = {arg0_, nullptr};
  QApplication app_;
  QTemporaryDir dir_;
  QTemporaryDir start_;
  TQtUiPort port_;
};

}  // namespace

TEST_F(FileDialogs, ListAFolderWithoutOpeningAnyOfItsFiles) {
  struct TCase {
    const char* chooser;
    std::function<bool(TQtUiPort&, const std::string& start)> choose;
    QStringList shown;
  };
  const std::vector<TCase> cases = {
      {"open",
       [](TQtUiPort& p, const std::string& start) {
         std::string f;
         return p.OpenFileDialog({"Öffnen", start, {}, "Alle Dateien (*)", {}}, f);
       },
       {"a.db", "empty", "notes", "sub", "table.vk2"}},
      {"open with a filter that hides them",
       [](TQtUiPort& p, const std::string& start) {
         std::string f;
         return p.OpenFileDialog({"Öffnen", start, {}, "Projekte (*.vk2)", {}}, f);
       },
       {"sub", "table.vk2"}},
      {"save",
       [](TQtUiPort& p, const std::string& start) {
         std::string f;
         return p.SaveFileDialog({"Speichern", start, "neu.db", "Alle Dateien (*)", "db"}, f);
       },
       {"a.db", "empty", "notes", "sub", "table.vk2"}},
      {"folder",
       [](TQtUiPort& p, const std::string& start) {
         std::string f = start;
         return p.ChooseFolder("Ordner", f);
       },
       {"sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chooser);
    TOpenWatch watch(dir_.path());
    TWatchdog dog(std::string("the chooser '") + c.chooser + "' on " + dir_.path().toStdString());
    const TListing listing = ListIn(dir_.path(), [&] { return c.choose(port_, Start()); });
    ASSERT_TRUE(listing.loaded);
    QStringList names = listing.names;
    names.sort();
    EXPECT_EQ(names, c.shown);
    EXPECT_EQ(watch.Opened(), std::set<std::string>{});
  }
}

TEST_F(FileDialogs, ListProcAndComeBack) {
  if (!QFileInfo(QStringLiteral("/proc/self")).isReadable()) GTEST_SKIP() << "no readable /proc";
  TWatchdog dog("the open chooser on /proc");
  const TListing listing = ListIn(QStringLiteral("/proc"), [&] {
    std::string f;
    return port_.OpenFileDialog({"Öffnen", Start(), {}, "Alle Dateien (*)", {}}, f);
  });
  ASSERT_TRUE(listing.loaded);
  EXPECT_TRUE(listing.names.contains(QStringLiteral("self")));
  EXPECT_TRUE(listing.names.contains(QStringLiteral("cpuinfo")));
}
