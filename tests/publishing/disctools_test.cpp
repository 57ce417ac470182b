// The disc-tool runner against fake tools on the search path, and the image step
// against the real mkisofs.
#include "publishing/disctools.h"

#include "tests/support/fakeuiport.h"

#include <QCoreApplication>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "../layout/demoshop.h"
#include "faketools.h"
#include "upload_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Collects what the runner hands to its two callbacks, so a test can compare the shown lines and
// progress steps after the run. Out() captures this, so a Shown must outlive every use of the
// output it returns.
struct Shown {
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> progress;
  TDiscToolOutput Out() {
    TDiscToolOutput out;
    out.AddLine = [this](const std::string& l, bool replaceLast) {
      // A line that overwrites takes the place of the last kept one. With nothing kept yet it is
      // appended instead, so the first line of a run is never dropped.
      if (replaceLast && !lines.empty())
        lines.back() = l;
      else
        lines.push_back(l);
    };
    // Each progress call is kept as a (position, maximum) pair in call order, repeats included.
    out.Progress = [this](int p, int m) { progress.emplace_back(p, m); };
    return out;
  }
};

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, and std::stoi
// then throws on it in the tests below.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------- line splitting

struct SplitCase {
  // Printed with a failing case, so the failing input can be found among the others.
  const char* name;
  // Each chunk goes to its own Feed call, so a line end split across two reads is tested as well.
  std::vector<std::string> chunks;
  std::vector<std::pair<std::string, bool>> lines;  // text, takes the place of the line before
};

// Worked cases: in "cr then text in next read", "a\r" yields ("a", false) at once, and "b\n"
// yields ("b", true) because text after a bare CR replaces the line before. In "cr cr lf", the
// second CR ends an empty line that overwrites "a", and the LF only completes that CR, so "b" is a
// new line. A CR at the very end adds no empty line at Finish.
TEST(ToolLineSplitter, SplitsAtCrLfAndCrLfAcrossChunks) {
  const std::vector<SplitCase> cases = {
      {"lf", {"a\nb\n"}, {{"a", false}, {"b", false}}},
      {"crlf", {"a\r\nb\r\n"}, {{"a", false}, {"b", false}}},
      {"bare cr", {"1%\r2%\rdone\n"}, {{"1%", false}, {"2%", true}, {"done", true}}},
      {"crlf split over reads", {"a\r", "\nb\n"}, {{"a", false}, {"b", false}}},
      {"cr then text in next read", {"a\r", "b\n"}, {{"a", false}, {"b", true}}},
      {"no end", {"tail"}, {{"tail", false}}},
      {"cr at the very end", {"x\r"}, {{"x", false}}},
      {"empty lines kept", {"\n\n"}, {{"", false}, {"", false}}},
      {"cr cr lf", {"a\r\r\nb\n"}, {{"a", false}, {"", true}, {"b", false}}},
  };
  for (const auto& c : cases) {
    TToolLineSplitter s;
    std::vector<std::pair<std::string, bool>> got;
    // The same splitter sees every chunk, so its state has to carry over from one Feed call to the
    // next. Finish then hands over any tail that has no line end.
    for (const auto& chunk : c.chunks)
      for (auto& l : s.Feed(chunk.data(), chunk.size())) got.emplace_back(l.text, l.overwrites);
    for (auto& l : s.Finish()) got.emplace_back(l.text, l.overwrites);
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

// The page shows a progress line as soon as its CR arrives, not when the following byte shows
// whether a LF comes after it.
TEST(ToolLineSplitter, ALineEndsAtItsCrWithoutWaitingForTheNextByte) {
  // A tool that pauses after a progress line: the line is there before the pause.
  struct Case {
    std::string chunk;
    std::vector<std::string> now;  // the lines this chunk completes
  };
  // A "\n" that follows a CR already reported yields no line of its own, because it only completes
  // the CR LF pair.
  const std::vector<Case> steps = {
      {"Track 01:   12 of  345 MB written\r", {"Track 01:   12 of  345 MB written"}},
      {"\n", {}},  // the LF of a CR LF ends nothing more
      {"Fixating...\r", {"Fixating..."}},
      {"\n", {}},
  };
  TToolLineSplitter s;
  for (const auto& step : steps) {
    std::vector<std::string> got;
    for (auto& l : s.Feed(step.chunk.data(), step.chunk.size())) got.push_back(l.text);
    EXPECT_EQ(got, step.now) << step.chunk;
  }
  // After a CR LF nothing is left pending, so Finish must not produce an empty line.
  EXPECT_TRUE(s.Finish().empty());
}

// An endless line is cut into pieces of at most MaxLineBytes, none marked as overwriting, and the
// pieces joined give back the input exactly.
TEST(ToolLineSplitter, ALineWithoutEndIsCutAtTheLimit) {
  const std::size_t limit = TToolLineSplitter::MaxLineBytes;
  struct Case {
    std::size_t length;
    const char* end;
    std::size_t lines;
  };
  // Worked counts: limit+1 bytes then "\n" give two pieces, limit bytes and 1 byte. Exactly limit
  // bytes with "\n" or "\r\n" give one line, so an end that falls right at the cut adds no empty
  // line. 2*limit bytes with no end give two pieces, the second one from Finish.
  const std::vector<Case> cases = {
      {100000, "\n", (100000 + limit - 1) / limit},
      {limit, "\n", 1},
      {limit, "\r\n", 1},
      {limit + 1, "\n", 2},
      {2 * limit, "", 2},
  };
  for (const auto& c : cases) {
    TToolLineSplitter s;
    std::string big;
    // The letters cycle from a to z, so a lost, doubled or reordered piece changes the joined
    // text.
    for (std::size_t i = 0; i < c.length; ++i) big += static_cast<char>('a' + i % 26);
    const std::string all = big + c.end;
    std::vector<TToolLineSplitter::TLine> got;
    // Reads of 255 bytes put the cuts and the line ends at arbitrary places inside a chunk.
    for (std::size_t i = 0; i < all.size(); i += 255) {
      auto part = s.Feed(all.data() + i, std::min<std::size_t>(255, all.size() - i));
      got.insert(got.end(), part.begin(), part.end());
    }
    auto rest = s.Finish();
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), c.lines) << c.length << c.end;
    std::string joined;
    for (const auto& l : got) {
      EXPECT_LE(l.text.size(), limit);
      EXPECT_FALSE(l.overwrites);
      joined += l.text;
    }
    EXPECT_EQ(joined, big);  // nothing lost, only cut
  }
}

// ---------------------------------------------------------------- parsing

TEST(DiscToolParsing, ProgressLines) {
  // mk selects the mkisofs parser, which gives a percentage only (the maximum is 100). Otherwise
  // the cdrecord parser is used, which gives written and total MB.
  struct Case {
    std::string line;
    bool mk;
    int pos, max;
  };
  // Only the integer part counts: " 45.67%" gives 45 and "1,5 MB" gives a maximum of 1. A line cut
  // at its start ("rack 01") still parses.
  const std::vector<Case> cases = {
      {" 45.67% done, estimate finish Mon Dec 14 20:00:00 2026", true, 45, 100},
      {"  9.80% done, estimate finish", true, 9, 100},
      {"100% done, estimate finish", true, 100, 100},
      {"Track 01:   12 of  345 MB written (fifo 100%) [buf  98%]   4.0x.", false, 12, 345},
      {"rack 01:   13 of  345 MB written (fifo 100%) [buf  98%]   4.0x.", false, 13, 345},
      {"Track 01:    0 of 1,5 MB written (fifo 100%)", false, 0, 1},
  };
  for (const auto& c : cases) {
    int pos = -1, max = -1;
    if (c.mk) {
      ASSERT_TRUE(ParseMkisofsProgress(c.line, pos)) << c.line;
    } else {
      ASSERT_TRUE(ParseCdrecordProgress(c.line, pos, max)) << c.line;
      EXPECT_EQ(max, c.max) << c.line;
    }
    EXPECT_EQ(pos, c.pos) << c.line;
  }
  // Lines that hold no number where one is expected are refused by both parsers.
  int p = 0, m = 0;
  for (const char* none : {"Total translation table size: 0", "Track 01: xx of yy MB written (fifo 100%)",
                           "Starting to write CD/DVD at speed 8 in dummy TAO mode"}) {
    EXPECT_FALSE(ParseMkisofsProgress(none, p)) << none;
    EXPECT_FALSE(ParseCdrecordProgress(none, p, m)) << none;
  }
}

// The address is the text before the tab. The display form uses colons in the address, drops the
// index and the quotes, and collapses runs of blanks. SelectedDeviceOf turns a display form back
// into an address and gives "" for "nodevice". DeviceLines drops the bus header and the "*" empty
// slots and strips the leading tab.
TEST(DiscToolParsing, RecorderDisplayAndDevice) {
  const std::string line = "0,1,0\t  1) 'PLEXTOR ' 'CD-R   PX-W1210A' '1.10' Removable CD-ROM";
  EXPECT_EQ(DeviceAddress(line), "0,1,0");
  EXPECT_EQ(RecorderDisplay(line), "0:1:0 PLEXTOR CD-R PX-W1210A 1.10 Removable CD-ROM");
  EXPECT_EQ(SelectedDeviceOf("0:1:0 PLEXTOR CD-R PX-W1210A 1.10 Removable CD-ROM"), "0,1,0");
  EXPECT_EQ(SelectedDeviceOf("nodevice"), "");
  EXPECT_EQ(DeviceAddress("no tab here ) 'x'"), "");
  EXPECT_THAT(
      DeviceLines({"scsibus0:", "\t0,0,0\t  0) 'A' 'B' 'C' Disk", "\t0,2,0\t  2) *", "\t1,0,0\t100) 'D' 'E' 'F' CD"}),
      ElementsAre("0,0,0\t  0) 'A' 'B' 'C' Disk", "1,0,0\t100) 'D' 'E' 'F' CD"));
}

// Simulation adds -dummy and -nofix, "Max" becomes -speed=99, and a speed that is not a number
// throws std::invalid_argument.
TEST(DiscToolParsing, ArgumentLists) {
  struct Case {
    bool simulate;
    std::string speed;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {true, "Max", {"-vvvv", "-dummy", "-nofix", "-speed=99", "-eject", "-dev=0,1,0", "/p/img.raw"}},
      {false, "Max", {"-vvvv", "-speed=99", "-eject", "-dev=0,1,0", "/p/img.raw"}},
      {true, "16", {"-vvvv", "-dummy", "-nofix", "-speed=16", "-eject", "-dev=0,1,0", "/p/img.raw"}},
      {false, "1", {"-vvvv", "-speed=1", "-eject", "-dev=0,1,0", "/p/img.raw"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BurnArguments("0,1,0", "/p/img.raw", c.simulate, c.speed), c.args) << c.speed << c.simulate;
  EXPECT_THROW(BurnArguments("0,1,0", "/p/img.raw", false, "x"), std::invalid_argument);
  EXPECT_THAT(ImageArguments("Mein Shop", "/p/img.raw", "/p/burn/"),
              ElementsAre("-l", "-R", "-J", "-V", "Mein Shop", "-o", "/p/img.raw", "/p/burn/"));
  EXPECT_THAT(BlankArguments("0,1,0"), ElementsAre("-v", "-force", "-eject", "-dev=0,1,0", "blank=fast"));
}

// ---------------------------------------------------------------- running tools

// A process that has ended (a zombie of init at most for a moment); waits a while.
bool GoneSoon(pid_t pid) {
  // Polls up to 250 times every 20 ms, about 5 s in all. The process counts as gone when kill(pid,
  // 0) fails or its /proc stat shows state Z after the ") " that closes the command name.
  for (int i = 0; i < 250; ++i) {
    if (::kill(pid, 0) != 0 || ReadAll("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Each test gets a fresh Qt-backed runner, a recording UI port for message boxes, and fake tools
// placed first on the search path.
class DiscRunner : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }
  TFakeUiPort ui;
  FakeTools fake;
  TDiscTools tools;
};

// In Burning mode only some lines reach the page: "Last chance..." and "hidden line" are dropped,
// and the Track lines become progress instead of text. The CR LF after the banner still gives a
// single line.
TEST_F(DiscRunner, ShownLinesMarkersAndProgressOfABurn) {
  fake.Tool("cdrecord",
            "printf 'Cdrecord-Clone 1.1.11\\r\\n'\n"
            "printf 'Last chance to quit, starting dummy write in 0 seconds.\\n'\n"
            "printf 'hidden line\\n'\n"
            "printf 'Waiting for reader process to fill input buffer ... input buffer ready.\\n'\n"
            "printf 'Track 01:    1 of  345 MB written (fifo 100%%) [buf  98%%]   4.0x.\\r'\n"
            "printf 'Track 01:   12 of  345 MB written (fifo 100%%) [buf  98%%]   4.0x.\\r'\n"
            "printf 'Fixating...\\n'\n"
            "exit 0");
  Shown s;
  EXPECT_EQ(tools.RunCommand("cdrecord", {"-x"}, s.Out(), TDiscToolMode::Burning), 0);
  EXPECT_THAT(s.lines,
              ElementsAre("Cdrecord-Clone 1.1.11",
                          "Waiting for reader process to fill input buffer ... input buffer ready.", "Fixating..."));
  EXPECT_THAT(s.progress, ElementsAre(std::pair{1, 345}, std::pair{12, 345}));
}

// In MkIso mode the percentages become 10/100 and 55/100 progress steps, and only the closing line
// is shown.
TEST_F(DiscRunner, ProgressLinesUpdateInPlace) {
  fake.Tool("mkisofs",
            "printf ' 10.00%% done, estimate finish\\r'\n"
            "printf ' 55.20%% done, estimate finish\\r'\n"
            "printf 'Total extents written\\n'\n");
  Shown s;
  EXPECT_EQ(tools.RunCommand("mkisofs", {}, s.Out(), TDiscToolMode::MkIso), 0);
  EXPECT_THAT(s.lines, ElementsAre("Total extents written"));
  EXPECT_THAT(s.progress, ElementsAre(std::pair{10, 100}, std::pair{55, 100}));
}

// The tool's exit code is returned as it is, and standard error shows among the lines. Only a tool
// that cannot be started shows a message box, exactly one; the earlier runs show none.
TEST_F(DiscRunner, SilentToolExitCodesAndMissingTool) {
  fake.Tool("cdrecord", "exit 0");
  fake.Tool("mkisofs", "echo broken >&2; exit 3");
  Shown s;
  EXPECT_EQ(tools.RunCommand("cdrecord", {}, s.Out()), 0);
  EXPECT_TRUE(s.lines.empty());
  EXPECT_EQ(tools.RunCommand("mkisofs", {}, s.Out()), 3);
  EXPECT_THAT(s.lines, ElementsAre("broken"));  // standard error is merged
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_EQ(tools.RunCommand("no-such-disc-tool", {}, s.Out()), DiscToolNotStarted);
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_THAT(ui.Boxes(TMsgDlgType::Error)[0].text, HasSubstr("Error executing command"));
}

// Quotes, $, spaces and $(...) reach the tool byte for byte as separate arguments, which would not
// happen if a shell had parsed the command line.
TEST_F(DiscRunner, ArgumentsStayWholeWithoutAShell) {
  fake.Tool("mkisofs", "exit 0");
  const std::vector<std::string> args = {"-V", "Mein \"Shop\"; $HOME", "/tmp/a b/$(x)/'q'/"};
  Shown s;
  EXPECT_EQ(tools.RunCommand("mkisofs", args, s.Out()), 0);
  EXPECT_THAT(fake.Calls("mkisofs"), ElementsAre(ElementsAreArray(args)));
}

// The abort is called from inside the line callback as soon as the script reports "started". The
// test then also needs the background sleep gone, not just the script.
TEST_F(DiscRunner, AbortEndsTheToolAndItsChildren) {
  const fs::path pidFile = fake.Dir() / "child.pid";
  fake.Tool("mkisofs", "sleep 300 &\necho $! > '" + pidFile.string() + "'\necho started\nwait\n");
  Shown s;
  auto out = s.Out();
  auto add = out.AddLine;
  // add is a copy of the original callback, so calling it here does not call this wrapper again.
  out.AddLine = [&](const std::string& l, bool r) {
    add(l, r);
    if (l == "started") tools.AbortDiscTool();
  };
  EXPECT_EQ(tools.RunCommand("mkisofs", {}, out), DiscToolAborted);
  // The script writes the pid file before it echoes "started", so the file exists by the time the
  // run returns.
  const pid_t child = std::stoi(ReadAll(pidFile));
  EXPECT_TRUE(GoneSoon(child));  // the grandchild too
}

// With a 300 ms idle limit, a tool that prints nothing is ended with DiscToolTimedOut, and
// Running() is false again afterwards.
TEST_F(DiscRunner, SilentHangingToolIsEndedAfterTheIdleLimit) {
  fake.Tool("cdrecord", "sleep 300");
  tools.IdleLimitMs = 300;
  Shown s;
  EXPECT_EQ(tools.RunCommand("cdrecord", {}, s.Out()), DiscToolTimedOut);
  EXPECT_FALSE(tools.Running());
}

TEST_F(DiscRunner, AToolThatNeverEndsALineIsReadInPiecesOfTheLimit) {
  // 3 MB without a line end: the memory stays bounded by the line limit.
  fake.Tool("mkisofs", "head -c 3000000 /dev/zero | tr '\\0' x\nexit 0");
  std::size_t longest = 0, total = 0, lines = 0;
  TDiscToolOutput out;
  out.AddLine = [&](const std::string& l, bool) {
    longest = std::max(longest, l.size());
    total += l.size();
    ++lines;
  };
  // All 3,000,000 bytes must arrive in pieces no longer than the line limit, so there are at least
  // 3,000,000 / MaxLineBytes calls.
  EXPECT_EQ(tools.RunCommand("mkisofs", {}, out), 0);
  EXPECT_LE(longest, TToolLineSplitter::MaxLineBytes);
  EXPECT_EQ(total, 3000000u);
  EXPECT_GE(lines, 3000000u / TToolLineSplitter::MaxLineBytes);
}

// The overload that takes a vector keeps at most 20000 lines, and they are the last ones.
TEST_F(DiscRunner, AListKeepsTheLastLinesOfAToolThatPrintsWithoutEnd) {
  fake.Tool("mkisofs", "seq 50000\nexit 0");
  std::vector<std::string> lines;
  EXPECT_EQ(tools.RunCommand("mkisofs", {}, lines), 0);
  EXPECT_LE(lines.size(), 20000u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "50000");
  // Worked check: if the list starts at 30001 and holds 20000 lines, then 30001 + 20000 - 1 =
  // 50000, so the lines run without a gap up to the final one.
  EXPECT_EQ(std::stoi(lines.front()) + static_cast<int>(lines.size()) - 1, 50000);  // the last ones, in order
}

// whileRunning is true only if the first progress call happens before the script touches "ended".
// The script waits up to 400 × 0.05 s = 20 s for "shown" before it ends by itself.
TEST_F(DiscRunner, AProgressLineIsShownWhileTheToolPausesAfterIt) {
  // The tool waits after its progress line until the page has shown it (or gives up
  // after a while and ends, which fails the test).
  const fs::path shown = fake.Dir() / "shown", ended = fake.Dir() / "ended";
  fake.Tool("cdrecord",
            "printf 'Track 01:    7 of  345 MB written (fifo 100%%) [buf  98%%]   4.0x.\\r'\n"
            "for i in $(seq 400); do [ -e '" +
                shown.string() +
                "' ] && break; sleep 0.05; done\n"
                "touch '" +
                ended.string() + "'\nprintf '\\nFixating...\\n'\nexit 0");
  bool whileRunning = false;
  std::vector<std::pair<int, int>> progress;
  TDiscToolOutput out;
  out.AddLine = [](const std::string&, bool) {};
  out.Progress = [&](int p, int m) {
    progress.emplace_back(p, m);
    // Only the first progress step checks the timing and lets the script go on.
    if (progress.size() == 1) {
      whileRunning = !fs::exists(ended);
      std::ofstream(shown) << "x";
    }
  };
  EXPECT_EQ(tools.RunCommand("cdrecord", {}, out, TDiscToolMode::Burning), 0);
  EXPECT_THAT(progress, ElementsAre(std::pair{7, 345}));
  EXPECT_TRUE(whileRunning);
}

// The program that runs a tool ends by a signal: the tool, its children and the
// image end with it.
TEST_F(DiscRunner, ToolsEndWithTheProgramThatRunsThem) {
  // The script records its own pid and its background child's pid, so both can be checked after
  // the program that runs them has died.
  const fs::path toolPid = fake.Dir() / "tool.pid", childPid = fake.Dir() / "child.pid";
  fake.Tool("mkisofs", "echo $$ > '" + toolPid.string() + "'\nsleep 300 &\necho $! > '" + childPid.string() +
                           "'\necho started\nwait\n");
  // SIGKILL cannot be handled, so it is the one case where the image is expected to stay behind.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    fs::remove(toolPid);
    fs::remove(childPid);
    const fs::path image = fake.Dir() / "cdimage-abcdef.raw";
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(DISCTOOL_CHILD_PATH),
                  {QStringLiteral("mkisofs"), QString::fromStdString(image.string())});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray said;
    while (!said.contains("started") && program.waitForReadyRead(30000)) said += program.readAll();
    ASSERT_TRUE(said.contains("started")) << sig;
    ASSERT_TRUE(fs::exists(image)) << sig;
    ::kill(static_cast<pid_t>(program.processId()), sig);
    ASSERT_TRUE(program.waitForFinished(30000)) << sig;
    // A process that dies by a signal counts as CrashExit for QProcess.
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << sig;
    const pid_t tool = std::stoi(ReadAll(toolPid)), child = std::stoi(ReadAll(childPid));
    EXPECT_TRUE(GoneSoon(tool)) << sig;
    EXPECT_TRUE(GoneSoon(child)) << sig;
    // Kills a child that is still alive, so that a failed case does not leave a 300 s sleep
    // running.
    if (!GoneSoon(child)) ::kill(child, SIGKILL);
    // Killed outright, the program runs no handler: its image is removed when the CD
    // page opens next.
    EXPECT_EQ(fs::exists(image), sig == SIGKILL) << sig;
  }
}

// ---------------------------------------------------------------- recorder scan

constexpr const char* ScanBus =
    "printf 'scsibus0:\\n'\n"
    "printf '\\t0,0,0\\t  0) '\"'\"'VBOX    '\"'\"' '\"'\"'HARDDISK        '\"'\"' '\"'\"'1.0 '\"'\"' Disk\\n'\n"
    "printf '\\t0,1,0\\t  1) '\"'\"'PLEXTOR '\"'\"' '\"'\"'CD-R   PX-W1210A'\"'\"' '\"'\"'1.10'\"'\"' Removable "
    "CD-ROM\\n'\n"
    "printf '\\t0,2,0\\t  2) *\\n'\n"
    "printf '\\t1,0,0\\t100) '\"'\"'HL-DT-ST'\"'\"' '\"'\"'DVDRAM GH22NS50'\"'\"' '\"'\"'TN02'\"'\"' Removable "
    "CD-ROM\\n'\n";

// Points the scan log into the fake folder. Its "state" subfolder is not created here.
class DiscScan : public DiscRunner {
 protected:
  void SetUp() override {
    DiscRunner::SetUp();
    tools.LogPath = (fake.Dir() / "state" / "vkburn.txt").string();
  }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(tools.LogPath);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

// The fake cdrecord exits 0 only for -checkdrive on 0,1,0; its third argument is the -dev= one. So
// 0,0,0 and 1,0,0 are checked but not listed. "templist: 5" counts the five lines -scanbus prints,
// and "Laufwerke: 3" counts what is left after the header and the "*" slot are dropped.
TEST_F(DiscScan, ListsTheRecordersThatPassTheirDriveCheck) {
  fake.Tool("mkisofs", "exit 0");
  fake.Tool("cdrecord", std::string("if [ \"$1\" = -scanbus ]; then\n") + ScanBus +
                            "exit 0; fi\n"
                            "case \"$3\" in -dev=0,1,0) exit 0;; *) exit 255;; esac\n");
  ASSERT_TRUE(tools.ScanRecorders());
  EXPECT_THAT(tools.RecorderList, ElementsAre("0:1:0 PLEXTOR CD-R PX-W1210A 1.10 Removable CD-ROM"));
  EXPECT_THAT(
      fake.Calls("cdrecord"),
      ElementsAre(ElementsAre("-scanbus"), ElementsAre("-v", "-checkdrive", "-dev=0,0,0"),
                  ElementsAre("-v", "-checkdrive", "-dev=0,1,0"), ElementsAre("-v", "-checkdrive", "-dev=1,0,0")));
  const auto log = LogLines();
  ASSERT_GE(log.size(), 12u);
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 7),
              ElementsAre("Initialisierung ...", "Suche cdrecord", "Erstelle Timer", "Timer erstellt",
                          "Erstelle Stringlisten", "Stringlisten erstellt", "cdrecord -scanbus wird ausgeführt"));
  EXPECT_THAT(log, testing::Contains("Anzahl templist: 5"));
  EXPECT_THAT(log, testing::Contains("Anzahl Laufwerke: 3"));
  EXPECT_THAT(log, testing::Contains("cdrecord -v -checkdrive -dev=0,0,0"));
  EXPECT_THAT(log, testing::Contains(HasSubstr("D: 0,1,0")));
  EXPECT_THAT(log, testing::Not(testing::Contains(HasSubstr("D: 1,0,0"))));
  EXPECT_TRUE(ui.calls.empty());
}

// A bus with only an empty slot finds no drive. The scan reports false and leaves RecorderList as
// it was.
TEST_F(DiscScan, NoUsableRecorderKeepsTheOldListWithoutAMessage) {
  fake.Tool("mkisofs", "exit 0");
  fake.Tool("cdrecord", "if [ \"$1\" = -scanbus ]; then printf 'scsibus0:\\n\\t0,2,0\\t  2) *\\n'; fi\nexit 0");
  tools.RecorderList = {"old"};
  EXPECT_FALSE(tools.ScanRecorders());
  EXPECT_THAT(tools.RecorderList, ElementsAre("old"));
  EXPECT_TRUE(ui.calls.empty());
}

// FakeTools(true) hides the system's tools, so the tool left out is really missing. cdrecord is
// never called in either case, which means both tools are checked for before -scanbus runs.
TEST(DiscScanTools, MissingToolsGiveTheirLogLineAndTwoMessages) {
  EnsureApp();
  struct Case {
    bool cdrecord, mkisofs;
    std::string logLine, message;
  };
  for (const Case& c : {Case{false, true, "cdrecord nicht gefunden ...", "cdrecord not found !"},
                        Case{true, false, "mkisofs nicht gefunden", "mkisofs not found !"}}) {
    TFakeUiPort ui;
    FakeTools fake(true);
    if (c.cdrecord) fake.Tool("cdrecord", "exit 0");
    if (c.mkisofs) fake.Tool("mkisofs", "exit 0");
    TDiscTools tools;
    tools.LogPath = (fake.Dir() / "vkburn.txt").string();
    EXPECT_FALSE(tools.ScanRecorders());
    std::vector<std::string> log;
    std::ifstream in(tools.LogPath);
    for (std::string l; std::getline(in, l);) log.push_back(l);
    EXPECT_THAT(log, ElementsAre("Initialisierung ...", "Suche cdrecord", c.logLine, "Initialisierung fehgeschlagen"));
    const auto boxes = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[1].text, "Error #002");
    EXPECT_TRUE(fake.Calls("cdrecord").empty());
  }
}

// The log path lies under a regular file, so it cannot be created, and the scan throws
// std::runtime_error.
TEST_F(DiscScan, UnwritableLogIsAnError) {
  fake.Tool("mkisofs", "exit 0");
  fake.Tool("cdrecord", "exit 0");
  std::ofstream(fake.Dir() / "file") << "x";
  tools.LogPath = (fake.Dir() / "file" / "vkburn.txt").string();
  EXPECT_THROW(tools.ScanRecorders(), std::runtime_error);
}

// ---------------------------------------------------------------- a real image

std::vector<std::string> IsoList(const std::string& image, const char* kind) {
  // Lists the image's file names from one name table (-J for Joliet or -R for Rock Ridge), sorted
  // so they compare with a sorted walk of the source tree.
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  p.setProcessEnvironment(env);
  p.start("isoinfo", {kind, "-f", "-i", QString::fromStdString(image)});
  p.waitForFinished(60000);
  std::vector<std::string> files;
  // isoinfo prints Joliet names in Latin-1, Rock Ridge names as they are stored.
  const bool joliet = std::string(kind) == "-J";
  for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
    if (!l.isEmpty()) files.push_back(joliet ? QString::fromLatin1(l).toStdString() : l.toStdString());
  std::sort(files.begin(), files.end());
  return files;
}

// A name with umlauts is added to the demo shop, and every path must appear the same under both
// Joliet and Rock Ridge.
TEST(DiscImage, DemoShopImageHoldsEveryFileWithJolietAndRockRidgeNames) {
  EnsureApp();
  const TDemoShop& demo = DemoShop();
  if (!demo.skipReason.isEmpty()) GTEST_SKIP() << demo.skipReason.toStdString();
  ASSERT_TRUE(demo.error.isEmpty()) << demo.error.toStdString();
  TFakeUiPort ui;
  // The pid in the folder name keeps parallel test runs apart.
  const fs::path root = fs::temp_directory_path() / ("vkiso_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path src = root / "burn";
  fs::create_directories(root);
  fs::copy(demo.shopDir.toStdString(), src, fs::copy_options::recursive);
  std::ofstream(src / "Größe für Bücher.htm") << "ä";

  std::vector<std::string> expected;
  for (const auto& e : fs::recursive_directory_iterator(src))
    expected.push_back("/" + fs::relative(e.path(), src).string());
  std::sort(expected.begin(), expected.end());

  TDiscTools tools;
  Shown s;
  const std::string image = (root / "cdimage.raw").string();
  EXPECT_EQ(tools.CreateIsoImage(src.string() + "/", s.Out(), "Shop", image), 0);
  // The only shown line is "0".
  EXPECT_THAT(s.lines, ElementsAre("0"));  // the tool's own output is not shown

  QProcess d;
  d.start("isoinfo", {"-d", "-i", QString::fromStdString(image)});
  d.waitForFinished(60000);
  EXPECT_THAT(d.readAllStandardOutput().toStdString(), HasSubstr("Volume id: Shop\n"));
  EXPECT_EQ(IsoList(image, "-J"), expected);
  EXPECT_EQ(IsoList(image, "-R"), expected);
  fs::remove_all(root);
}

}  // namespace
