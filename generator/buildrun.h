// The generation run without windows: from the project's layout copy and its tables
// to the finished shop folder in the state's OutputDir. The generation page (generator/ui) shows
// its log and progress and offers the cancel button; the test driver and the tests
// run it alone.
#pragma once

#include "database/dataset.h"
#include "database/tableset.h"
#include "generator/buildstate.h"
#include "files/fileops.h"
#include "generator/pagewriter.h"
#include "generator/vocabulary.h"
#include "files/ftw.h"
#include "template_engine/mlgen.h"

#include <QImage>

#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

// An error that ends a run before it writes anything (bad settings, bad target).
class EBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the run asks of its surroundings once it has returned: the page that shows the
// run must not be replaced while the run is still on the stack.
enum class TAfterRun { None, StartPage, CdPage };

class TBuildRun {
 public:
  // Resets the after-build flags and BuildCancelled, opens the table copies on
  // projectDir + "data/". Refused while another run is active (EBuildError).
  TBuildRun(const std::string& projectDir, const std::string& programDir);
  ~TBuildRun();
  TBuildRun(const TBuildRun&) = delete;
  TBuildRun& operator=(const TBuildRun&) = delete;

  // --- hooks to the page and the main window (each may stay empty) ---
  std::function<void()> ProcessMessages;              // let pending window messages run
  std::function<void(const std::string&)> OnLogLine;  // a line added to the log list
  std::function<void()> OnLogClear;
  std::function<void(int position, int maximum)> OnProgress;
  std::function<void(const std::string&)> ShowInformation;  // message box, OK only
  std::function<void(const std::string&)> OpenDocument;     // show a file or folder to the user
  std::function<void()> OnUpload;                           // the upload hand-over (runs inside the run)

  // The whole run (the form's Button1); returns when it has ended, was cancelled
  // or failed. Errors propagate to the caller (the page's error box, the test driver).
  void RunWholeBuild();
  // The cancel button: the run stops at its next check.
  void CancelBuild() { state_.BuildCancelled = true; }
  // The run's state: the menus set the target and the hand-over before the run, the
  // vocabulary reads the page being written.
  TBuildState& State() { return state_; }
  const TBuildState& State() const { return state_; }
  // Set when the run returns: the page change the run asked for (start page, CD page).
  TAfterRun AfterRun() const { return afterRun_; }

  // The preparation steps, in the order the run calls them (once the form's buttons
  // Button3 to Button8).
  void ClearOutputFolder();     // "clearall": empty OutputDir (when asked), list its folders
  void RemoveEmptiedFolders();  // "orderdir": deepest first, remove them (when asked)
  void ListLayoutFolders();     // "CreateDirs": output twins of the layout's folders
  void CreateOutputFolders();   // "orderdirscreate": shallowest first, create them
  void ListLayoutFiles();       // "getallfiles": the work list
  void CreateGroupFolders();    // "creategroupdirs": a folder per named group with articles
  bool ftwProcessFile(const std::string& Path, const TSearchRec& Info);

  // Every table copy active and on its first record (details follow their masters).
  void OpenAllTables();

  // Engine page events.
  void mlreportPageBegin(int PageNumb);
  void mlreportWriteString(std::string_view Value);
  void mlreportPageEnd(int PageNumb);

  // Template vocabulary (values; loops and conditions), each in its own source file.
  void mlreportMacroFound(const std::string& MacroName, TStringParameters& TagParameters, std::string& MacroResult,
                          bool& UseTranslationTable);
  void mlreportLoopIteration(int LoopNumb, const std::string& LoopName, TStringParameters& TagParameters,
                             bool& LoopDone);
  void mlreportIfFound(const std::string& IfName, TStringParameters& TagParameters, bool& ResultValue);
  // Calculated fields of the table copies (the group flags and the second prices).
  void groupsCalcFields(TTable& Sender);
  void itemsCalcFields(TTable& Sender);
  void variantslistCalcFields(TTable& Sender);
  void shippingCalcFields(TTable& Sender);
  void dispatchamCalcFields(TTable& Sender);
  void dispatchweCalcFields(TTable& Sender);
  void dispatchprCalcFields(TTable& Sender);
  void optionsCalcFields(TTable& Sender);

  // --- components ---
 private:
  // The table copies, made from the schema in the run's order. Declared first: the
  // named copies below refer into it.
  TTableSet copies_ = ShopBuildCopyTables();

 public:
  // The copies the run's own code names; the name is the one templates use. A copy the
  // schema adds without a name here is still opened, closed and offered to templates.
  TTable &groups = copies_["groups"], &items = copies_["items"], &itemsdiscount = copies_["itemsdiscount"],
         &variants = copies_["variants"], &variantslist = copies_["variantslist"], &images = copies_["images"],
         &shipping = copies_["shipping"], &dispatcham = copies_["dispatcham"], &dispatchwe = copies_["dispatchwe"],
         &dispatchpr = copies_["dispatchpr"], &discountam = copies_["discountam"], &discountwe = copies_["discountwe"],
         &discountpr = copies_["discountpr"], &options = copies_["options"], &content = copies_["content"],
         &attributs = copies_["attributs"], &hidden = copies_["hidden"];
  // Every copy in the run's order.
  const std::vector<TTable*>& Tables() const { return copies_.All(); }
  TTable* FindTable(const std::string& name) const;  // ignores case
  TQuery vkquery{"vkquery"};
  TElMLGen mlreport;  // runs every template; its events lead to the handlers above
  TFtw ftw;
  std::vector<std::string> ListBox1;  // working list of the preparation steps
  std::vector<std::string> Log;       // one line per processed file

 private:
  struct Cancelled {};
  void bindCalcFields();  // vocabulary: the handlers of the copies' calculated fields
  bool shownet();         // the copy of `options` asks for gross prices from net ones
  void setPriceTwo(TTable& t, double tax);
  double ownTax(TTable& t);
  void wireEngine();
  void run();
  void computeProgressTotal(int maxItems);
  void runTemplateOnce(const std::string& f);
  void runItemTemplate(const std::string& f, int maxItems);
  void execute(const std::string& f);
  void finish();
  void cancel();
  void checkCancel();
  void processMessages();
  void setProgress(int position);
  void addLog(const std::string& line);
  std::string filterForGroup(std::int64_t id) const;
  std::map<std::int64_t, int> articleCounts() const;

  TBuildState state_;
  std::map<std::int64_t, int> counts_;     // articles per group Id, read once per run
  std::vector<std::string> groupFolders_;  // the folders made for the groups in this run
  void copyGroupFolderPage();
  bool countsValid_ = false;  // counts_ holds this run's counts
 public:
  // A stored picture as the run writes it: decoded once per picture and run.
  struct TPictureInfo {
    int kind = 0;  // TPictureKind
    bool usable = false;
    long long width = 0, height = 0;
    bool countsAsData = false;
    QImage image;           // a bitmap until it is encoded
    std::string fileBytes;  // a bitmap's JPEG, once encoded
  };
  // The picture of a graphic field of a table copy on its current record (cached by
  // copy, field and record; the run writes to no copy).
  TPictureInfo& PictureOf(TField& field);
  // True the first time in this run a picture file of this path is asked for.
  bool HandPictureFileOnce(const std::string& path) { return picturePaths_.insert(path).second; }
  // Has the picture file written behind the run, in turn with the pages; a file that
  // is there already stays as it is.
  void WritePictureFile(const std::string& path, std::string_view bytes) { PageFile.WriteNewFile(path, bytes); }

 private:
  std::map<std::tuple<const void*, int, std::int64_t>, TPictureInfo> pictures_;
  std::unordered_set<std::string> picturePaths_;
  // Names of the vocabulary as found in this run: the macro of a fixed meaning, or
  // else the data name (copy and field). Forgotten whenever the copies open, so no
  // pointer outlives its field.
  struct TNameEntry {
    int fixedMacro = -1;  // index into the fixed macros
    TDataName data;
  };
  std::unordered_map<std::string, TNameEntry> dataNames_;
  // The fields a calculated price reads and writes, per copy; forgotten with the names.
  struct TPriceFields {
    TField* one = nullptr;
    TField* two = nullptr;
    TField* tax = nullptr;  // null in a copy without its own rate
  };
  std::unordered_map<const TTable*, TPriceFields> priceFields_;
  TField* shownetField_ = nullptr;
  const TPriceFields& priceFields(TTable& t);
  void forgetFields();
  const TNameEntry& nameEntry(const std::string& name);
  TDataName dataName(const std::string& name) { return nameEntry(name).data; }
  gen::TPageWriter PageFile;
  std::string loadedTemplate_;  // the template the engine holds, read in this run
  unsigned long loadedVersion_ = 0;
  std::string lastPageFolder_;
  bool keepPagesBack_ = false;  // the template runs for its pictures only
  int progress_ = 0;
  TAfterRun afterRun_ = TAfterRun::None;
};

// Refuses a target folder that is, holds or lies inside the project's layout copy or
// its data folder, or the program folder's layout sets ("templates/") or standard
// database ("stdb/") (EBuildError), whether or not it is to be emptied.
void CheckOutputFolder(const std::string& dir, const std::string& projectDir, const std::string& programDir);
// True while a generation run is executing. Nothing may create another run's page or
// start another run meanwhile: one run at a time writes the shop and its pictures.
bool BuildRunActive();
// Template files are recognised by extension (".HTM", ".PHP", ...), case-insensitively.
bool IsTemplateFile(const std::string& relativeName);
// A start page name usable for the rename: a bare file name, no folder part.
bool IsBareFileName(const std::string& name);
