// Writing a folder to CD with two outside tools found on the search path: `mkisofs`
// makes an ISO 9660 image of the folder, `cdrecord` lists the recorders, checks a
// drive, writes the image and blanks rewritable discs. Logic only: the CD page plugs
// its log and progress bar in through TDiscToolOutput.
//
// Tools are started from an argument list (never through a shell), in a process
// group of their own, with a UTF-8 locale so that umlauts in file names reach the
// image's Joliet and Rock Ridge names. Their standard output and error are read as
// one stream while the event loop keeps running.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Exit codes of TDiscTools::RunCommand besides the tool's own.
constexpr int DiscToolNotStarted = -1;
constexpr int DiscToolAborted = -123;
constexpr int DiscToolTimedOut = -124;  // no output and no end within IdleLimitMs

// Splits a tool's output into lines at CR, LF or CR LF. A line ended by a bare CR is
// a progress line that the next one overwrites. A line ends at its CR at once (a
// tool that pauses after a progress line shows it meanwhile); an LF right after that
// CR, also in the next read, ends nothing more. A line longer than MaxLineBytes is
// cut there and goes on as the next line, so a tool that never ends a line cannot
// fill the memory.
class TToolLineSplitter {
 public:
  static constexpr std::size_t MaxLineBytes = 4096;
  struct TLine {
    std::string text;
    bool overwrites = false;  // the line before it ended with a bare CR: this one takes its place
  };
  // Feeds bytes; returns the lines completed by them.
  std::vector<TLine> Feed(const char* data, std::size_t size);
  // End of the stream: the rest, when there is any, as a last line.
  std::vector<TLine> Finish();

 private:
  std::string pending_;
  bool afterCr_ = false;     // the last byte was a CR: an LF now belongs to it
  bool lastBareCr_ = false;  // the last line ended with a CR that no LF followed (yet)
  bool justCut_ = false;     // the last line was cut at MaxLineBytes
};

// Where the lines of a shown run go: the CD page's log. replaceLast: the line takes
// the place of the last line added (a progress update).
struct TDiscToolOutput {
  std::function<void(const std::string& line, bool replaceLast)> AddLine;
  std::function<void(int position, int maximum)> Progress;
};

// Which progress lines a run parses.
enum class TDiscToolMode { None, MkIso, Burning };

// Progress of one line: position and maximum, or false when the line is none.
bool ParseMkisofsProgress(const std::string& line, int& position);
bool ParseCdrecordProgress(const std::string& line, int& position, int& maximum);

// The bus scan's device lines (trimmed) out of cdrecord -scanbus output.
std::vector<std::string> DeviceLines(const std::vector<std::string>& scanOutput);
// The device address of a device line as cdrecord takes it ("0,1,0"); empty without a tab.
std::string DeviceAddress(const std::string& deviceLine);
// The display string of a usable device line: "0:1:0 PLEXTOR CD-R PX-W1210A 1.10 Removable CD-ROM".
std::string RecorderDisplay(const std::string& deviceLine);
// The device address for the tools of a display string ("0:1:0 ..." gives "0,1,0").
std::string SelectedDeviceOf(const std::string& display);

// The argument lists of the three writing runs.
std::vector<std::string> ImageArguments(const std::string& volumeName, const std::string& imagePath,
                                        const std::string& sourceFolder);
// speedText: "16" or "Max" (99).
std::vector<std::string> BurnArguments(const std::string& device, const std::string& imagePath, bool simulate,
                                       const std::string& speedText);
std::vector<std::string> BlankArguments(const std::string& device);

// The file that a signal ending the program (logout, kill) removes together with the
// running tool: the disc image being written. Empty: none.
void SetDiscToolScratchFile(const std::string& path);

// The log file of the recorder scan, in the user's state folder.
std::string DiscToolLogPath();

class TDiscTools {
 public:
  // Display strings of the usable recorders found by the last successful scan.
  std::vector<std::string> RecorderList;
  // Longest time a tool may go without output before it is ended (a tool that
  // hangs must not hold the page forever). Burning prints progress all the time;
  // fixating and blanking stay silent for a minute or two.
  int IdleLimitMs = 15 * 60 * 1000;
  // Called between reads while a tool runs (the event loop by default).
  std::function<void()> ProcessMessages;
  // Where the scan log goes; empty: DiscToolLogPath().
  std::string LogPath;

  TDiscTools();

  // Runs program with args; each line it shows goes to out.AddLine, progress lines
  // (by mode) to out.Progress. Returns the exit code, DiscToolNotStarted,
  // DiscToolAborted or DiscToolTimedOut.
  int RunCommand(const std::string& program, const std::vector<std::string>& args, const TDiscToolOutput& out,
                 TDiscToolMode mode = TDiscToolMode::None);
  // Runs into a list of lines (progress lines are kept as the last state of each; of a
  // tool that prints without end, only the last 10000 to 20000 lines are kept).
  int RunCommand(const std::string& program, const std::vector<std::string>& args, std::vector<std::string>& lines,
                 TDiscToolMode mode = TDiscToolMode::None, const TDiscToolOutput* progressTo = nullptr);

  // Looks for both tools on the search path; writes log lines and shows a message
  // for the first one missing.
  bool CheckDiscTools();
  // Creates the scan log anew, checks the tools, scans the bus, checks each drive and
  // fills RecorderList. True when at least one recorder is usable; an abort ends the
  // scan with false. A log that cannot be written raises std::runtime_error.
  bool ScanRecorders();
  // mkisofs into imagePath; its output is kept from the log, its exit code is added
  // as a line. On a non-zero code the tool's last lines follow. Returns the code.
  int CreateIsoImage(const std::string& sourceFolder, const TDiscToolOutput& out, const std::string& volumeName,
                     const std::string& imagePath);
  int BurnIsoImage(const std::string& device, const TDiscToolOutput& out, const std::string& imagePath, bool simulate,
                   const std::string& speedText);
  // Refuses (message, result DiscToolNotStarted) when no recorder is chosen.
  int BlankDisc(const std::string& device, const TDiscToolOutput& out);
  // Ends the running tool and its children after the current read.
  void AbortDiscTool() { abort_ = true; }
  bool Running() const { return running_; }

 private:
  void Log(const std::string& line);
  bool abort_ = false;
  bool running_ = false;
  std::ofstream log_;
  std::string logFile_;
};
