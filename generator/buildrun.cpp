#include "generator/buildrun.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "common/scopeexit.h"
#include "generator/layoutsets.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace {

// One run at a time in the program: a second one would replace the page of the first
// and write into the same shop.
bool runActive = false;

// Holds the run-active flag for exactly as long as the run is on the stack.
struct RunGuard {
  RunGuard() {
    if (runActive) throw EBuildError(lang.Text(kTextRunActive));
    runActive = true;
  }
  ~RunGuard() { runActive = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

const char* const kTemplateExtensions[] = {".HTM",  ".HTML", ".JS",    ".TXT", ".PHP", ".CGI",  ".ASP",
                                           ".CSS",  ".XML",  ".XSL",   ".DTD", ".PL",  ".PHP2", ".PHP3",
                                           ".PHP4", ".CFM",  ".XHTML", ".DIZ", ".NFO"};

struct ItemTemplate {
  const char* name;
  const char* index;
  bool pagePerArticle;  // "items.htm": one page per article, named by its Id
};
const ItemTemplate kItemTemplates[] = {
    {"items.htm", "indexName", true},
    {"itemsna.htm", "indexName", false},
    {"itemsno.htm", "indexno", false},
    {"itemspr.htm", "indexPrice_one", false},
};

const ItemTemplate* itemTemplate(const std::string& f) {
  for (const ItemTemplate& t : kItemTemplates)
    if (f == t.name) return &t;
  return nullptr;
}

int depthOf(const std::string& path) { return static_cast<int>(std::count(path.begin(), path.end(), '/')); }

// Folder lists by depth, then by path without regard to case.
void sortByDepth(std::vector<std::string>& list, bool deepestFirst) {
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    const int da = depthOf(a), db = depthOf(b);
    if (da != db) return da < db;
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) < 0;
  });
  if (deepestFirst) std::reverse(list.begin(), list.end());
}

// What the run does with a file of the layout copy. The customer gets only what the
// pages use: the chooser's preview picture and the legal texts' sources (their text is
// in the pages already) stay out, and the attribute picture list is run for the
// pictures it writes, its own page kept back. PHP the pages include stays and answers
// nothing when called on its own, so no server shows anything private, whatever it
// makes of ".htaccess".
enum class TLayoutFileUse { Shop, PicturesOnly, NotInShop };

TLayoutFileUse layoutFileUse(const std::string& f) {
  if (f == kAttributePicturesTemplate) return TLayoutFileUse::PicturesOnly;
  if (f == kReturnPolicyFile || f == kWithdrawalPolicyFile) return TLayoutFileUse::NotInShop;
  if (f.find('/') == std::string::npos && IsLayoutPreviewName(f)) return TLayoutFileUse::NotInShop;
  return TLayoutFileUse::Shop;
}

bool isFolderEntry(const TSearchRec& r) { return r.Attr == faDirectory; }
bool isDots(const TSearchRec& r) { return r.Name == "." || r.Name == ".."; }

std::string folderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

bool BuildRunActive() { return runActive; }

bool IsTemplateFile(const std::string& relativeName) {
  const auto slash = relativeName.rfind('/');
  const std::string name = slash == std::string::npos ? relativeName : relativeName.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = AsciiUpper(name.substr(dot));
  for (const char* t : kTemplateExtensions)
    if (ext == t) return true;
  return false;
}

bool IsBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

TBuildRun::TBuildRun(const std::string& projectDir, const std::string& programDir) {
  // A new page would replace the page of the run that is still going.
  if (BuildRunActive()) throw EBuildError(lang.Text(kTextRunActive));
  if (projectDir.empty() || projectDir.front() != '/') throw EBuildError(lang.Text(kTextNoProjectOpen));
  state_.ProjectDir = projectDir;
  state_.ProgramDir = programDir;
  state_.UploadAfterBuild = false;
  state_.BurnAfterBuild = false;
  state_.BuildCancelled = false;
  progress_ = 0;
  ftw.Filter = "*.*";
  ftw.Recursive = true;
  ftw.OnProcessFile = [this](const std::string& p, const TSearchRec& r) { return ftwProcessFile(p, r); };
  vkquery.SetDatabaseName(state_.DataFolder());
  bindCalcFields();
  wireEngine();
  for (TTable* t : Tables()) t->Close();
  for (TTable* t : Tables()) t->SetDatabaseName(state_.DataFolder());
  TReadSession session;
  for (TTable* t : Tables()) t->Open();
}

TBuildRun::~TBuildRun() {
  PageFile.Discard();
  // Details first, so no link points at a closed master.
  for (auto it = Tables().rbegin(); it != Tables().rend(); ++it) (*it)->Close();
}

TTable* TBuildRun::FindTable(const std::string& name) const {
  for (TTable* t : Tables())
    if (AsciiIEquals(t->Name(), name)) return t;
  return nullptr;
}

void TBuildRun::OpenAllTables() {
  forgetFields();
  for (TTable* t : Tables()) {
    if (!t->Active()) t->Open();
    t->First();
  }
}

void TBuildRun::wireEngine() {
  // A page is the pieces one after another: a '<' that starts no tag need not end one.
  mlreport.MergeTextPieces = true;
  mlreport.OnPageBegin = [this](TElMLGen*, int n) { mlreportPageBegin(n); };
  mlreport.OnWriteString = [this](TElMLGen*, std::string_view v) { mlreportWriteString(v); };
  mlreport.OnPageEnd = [this](TElMLGen*, int n) { mlreportPageEnd(n); };
  mlreport.OnMacroFound = [this](TElMLGen*, const std::string& name, TStringParameters& params, std::string& result,
                                 bool& translate) { mlreportMacroFound(name, params, result, translate); };
  mlreport.OnLoopIteration = [this](TElMLGen*, int k, const std::string& name, TStringParameters& params, bool& done) {
    mlreportLoopIteration(k, name, params, done);
  };
  mlreport.OnIfFound = [this](TElMLGen*, const std::string& name, TStringParameters& params, bool& result) {
    mlreportIfFound(name, params, result);
  };
}

void TBuildRun::execute(const std::string& f) {
  // An item template runs once per group: it is read and prepared once for all of them.
  if (f != loadedTemplate_ || mlreport.Template.ChangeCount() != loadedVersion_) {
    loadedTemplate_.clear();
    mlreport.Template.LoadFromFile(state_.TemplateFolder() + f);
    loadedTemplate_ = f;
    loadedVersion_ = mlreport.Template.ChangeCount();
  }
  processMessages();
  mlreport.Execute();
}

void TBuildRun::processMessages() {
  if (ProcessMessages) ProcessMessages();
}

void TBuildRun::setProgress(int position) {
  progress_ = position;
  if (OnProgress) OnProgress(progress_, std::max(state_.ProgressTotal, 0));
}

void TBuildRun::addLog(const std::string& line) {
  Log.push_back(line);
  if (OnLogLine) OnLogLine(line);
}

std::map<std::int64_t, int> TBuildRun::articleCounts() const {
  // One read of the article table instead of a filtered pass per group: a group's
  // count is the number of articles whose Parent, Group1 or Group2 is the group.
  TQuery q;
  q.SetDatabaseName(state_.DataFolder());
  q.SetSQL("SELECT parent, group1, group2 FROM items");
  q.Open();
  std::map<std::int64_t, int> counts;
  for (; !q.Eof(); q.Next()) {
    std::int64_t seen[3];
    int n = 0;
    for (const char* col : {"parent", "group1", "group2"}) {
      const TValue v = q.FieldValue(col);
      std::int64_t id;
      if (const auto* i = std::get_if<std::int64_t>(&v))
        id = *i;
      else if (const auto* d = std::get_if<double>(&v); d && *d == std::floor(*d))
        id = static_cast<std::int64_t>(*d);  // only what "parent = Id" would match
      else
        continue;
      if (std::find(seen, seen + n, id) == seen + n) seen[n++] = id;
    }
    for (int i = 0; i < n; ++i) ++counts[seen[i]];
  }
  q.Close();
  return counts;
}

std::string TBuildRun::filterForGroup(std::int64_t id) const {
  const std::string s = std::to_string(id);
  return "parent=" + s + " OR group1=" + s + " OR group2=" + s;
}

// ---------------------------------------------------------------- preparation

bool TBuildRun::ftwProcessFile(const std::string& Path, const TSearchRec& Info) {
  if (state_.BuildWalkMode == "DeleteFiles") {
    if (!isDots(Info) && !isFolderEntry(Info) && state_.ClearOutputDir)
      gen::DeleteFileKeepReadOnly(Path + "/" + Info.Name);
    return true;
  }
  if (state_.BuildWalkMode == "DeleteDir") {
    if (!isDots(Info) && isFolderEntry(Info)) ListBox1.push_back(Path + "/" + Info.Name);
    return true;
  }
  if (state_.BuildWalkMode == "CreateDir") {
    if (!isDots(Info) && isFolderEntry(Info)) {
      const std::string top = state_.ProjectDir + "template";
      const std::string part = Path.size() > top.size() ? Path.substr(top.size()) : std::string();
      ListBox1.push_back(state_.OutputDir.substr(0, state_.OutputDir.size() - 1) + part + "/" + Info.Name);
    }
    return true;
  }
  if (state_.BuildWalkMode == "GetAllFiles") {
    if (!isDots(Info) && !isFolderEntry(Info)) {
      const std::string full = Path + "/" + Info.Name;
      ListBox1.push_back(full.substr(state_.TemplateFolder().size()));
    }
    return true;
  }
  return false;
}

void TBuildRun::ClearOutputFolder() {
  ListBox1.clear();
  ftw.StartPath = state_.OutputDir;
  state_.BuildWalkMode = "DeleteFiles";
  ftw.Execute();
  ListBox1.clear();
  state_.BuildWalkMode = "DeleteDir";
  ftw.Execute();
}

void TBuildRun::RemoveEmptiedFolders() {
  sortByDepth(ListBox1, true);
  if (state_.ClearOutputDir)
    for (const std::string& dir : ListBox1) gen::RemoveEmptyDir(dir);
}

void TBuildRun::ListLayoutFolders() {
  ListBox1.clear();
  state_.BuildWalkMode = "CreateDir";
  ftw.StartPath = state_.TemplateFolder();
  ftw.Execute();
}

void TBuildRun::CreateOutputFolders() {
  sortByDepth(ListBox1, false);
  for (const std::string& dir : ListBox1)
    if (!dir.empty()) gen::ForceDirectories(dir);
}

void TBuildRun::ListLayoutFiles() {
  ListBox1.clear();
  state_.BuildWalkMode = "GetAllFiles";
  ftw.StartPath = state_.TemplateFolder();
  ftw.Execute();
}

void TBuildRun::CreateGroupFolders() {
  groupFolders_.clear();
  groups.First();
  const int count = groups.RecordCount();
  for (int i = 0; i < count; ++i) {
    TField& id = groups.FieldByName("Id");
    // A group without an Id can hold no article; its filter would not even parse.
    if (!groups.FieldByName("Name").AsString().empty() && !id.IsNull()) {
      const std::string s = std::to_string(id.AsInteger());
      const auto it = counts_.find(id.AsInteger());
      if (it != counts_.end() && it->second > 0) {
        gen::ForceDirectories(state_.OutputDir + "groups/g_" + s);
        gen::ForceDirectories(state_.OutputDir + "groups/g_" + s + "/images");
        groupFolders_.push_back(state_.OutputDir + "groups/g_" + s + "/");
        groupFolders_.push_back(state_.OutputDir + "groups/g_" + s + "/images/");
      }
    }
    groups.Next();
  }
}

// ---------------------------------------------------------------- the run

namespace {

// The checks that must pass before the run touches any file.
int checkedMaxItems(TTable& options) {
  TField* f = options.FindField("Maxitems");
  const std::int64_t n = (f && !options.IsEmpty()) ? f->AsInteger() : 0;
  if (n < 1) throw EBuildError(lang.Text(kTextMaxItemsTooSmall));
  return static_cast<int>(std::min<std::int64_t>(n, 1 << 30));
}

}  // namespace

void CheckOutputFolder(const std::string& dir, const std::string& projectDir, const std::string& programDir) {
  // Only a full path: a relative one would land wherever the program happens to run.
  if (dir.empty() || dir.front() != '/' || dir.back() != '/') throw EBuildError(lang.Text(kTextNoValidTarget, {dir}));
  // The run mirrors the layout into the target: in or around the layout copy or the
  // tables it would write pages and copies over them (a layout's "data/" over the
  // table files), emptied or not; the same for the shipped layout sets and the
  // standard database of the program folder, which every new project copies.
  struct TGuarded {
    std::string folder;
    int refusal;
  };
  std::vector<TGuarded> guarded = {{projectDir + "template/", kTextTargetHoldsProjectFolders},
                                   {projectDir + "data/", kTextTargetHoldsProjectFolders}};
  if (!programDir.empty())
    for (const char* shipped : {"templates/", "stdb/"})
      guarded.push_back({programDir + shipped, kTextTargetHoldsShippedFolders});
  for (const TGuarded& g : guarded) {
    if (gen::PathIsInside(dir, g.folder) || gen::PathIsInside(g.folder, dir))
      throw EBuildError(lang.Text(g.refusal, {dir}));
  }
}

void TBuildRun::RunWholeBuild() {
  RunGuard guard;
  afterRun_ = TAfterRun::None;
  ScopeExit state{[this] {
    countsValid_ = false;
    pictures_.clear();
    picturePaths_.clear();
    loadedTemplate_.clear();
    forgetFields();
    // A run that failed still leaves its pages complete on disk when it returns.
    try {
      PageFile.Discard();
      PageFile.Drain();
    } catch (...) {
    }
  }};
  try {
    // The run only reads the tables: each file is locked once for the whole run.
    TReadSession session;
    run();
  } catch (const Cancelled&) {
    PageFile.Drain();
    cancel();
  }
}

void TBuildRun::checkCancel() {
  if (state_.BuildCancelled) throw Cancelled{};
}

void TBuildRun::cancel() {
  if (ShowInformation) ShowInformation(lang.Message(kMsgCancelledByUser));
  setProgress(0);
  afterRun_ = TAfterRun::StartPage;
}

void TBuildRun::computeProgressTotal(int maxItems) {
  state_.ProgressTotal = groups.RecordCount();
  const int count = state_.ProgressTotal;
  for (int i = 0; i < count; ++i) {
    TField& id = groups.FieldByName("Id");
    if (!id.IsNull()) {
      const auto it = counts_.find(id.AsInteger());
      const int n = it == counts_.end() ? 0 : it->second;
      if (n > 0) state_.ProgressTotal += (n + maxItems - 1) / maxItems;
    }
    groups.Next();
  }
  groups.First();
  items.SetFiltered(false);
  state_.ProgressTotal += items.RecordCount();
}

void TBuildRun::run() {
  CheckOutputFolder(state_.OutputDir, state_.ProjectDir, state_.ProgramDir);
  const int maxItems = checkedMaxItems(options);

  state_.ProgressTotal = 0;
  setProgress(0);
  counts_ = articleCounts();
  countsValid_ = true;
  // The group flags read the counts from now on: the groups read again.
  groups.Refresh();
  computeProgressTotal(maxItems);

  // Copies into a folder that does not exist would be lost, one by one.
  if (!gen::ForceDirectories(state_.OutputDir)) throw EBuildError(lang.Text(kTextTargetNotCreated, {state_.OutputDir}));
  ClearOutputFolder();
  RemoveEmptiedFolders();
  ListLayoutFolders();
  CreateOutputFolders();
  ListLayoutFiles();
  CreateGroupFolders();

  Log.clear();
  if (OnLogClear) OnLogClear();
  state_.ProgressTotal = std::max(0, state_.ProgressTotal + static_cast<int>(ListBox1.size()) - 3);
  setProgress(progress_);

  const std::vector<std::string> files = ListBox1;
  for (const std::string& f : files) {
    checkCancel();
    const TLayoutFileUse use = layoutFileUse(f);
    if (use == TLayoutFileUse::NotInShop) {
      setProgress(progress_ + 1);
      continue;
    }
    const bool isTemplate = IsTemplateFile(f);
    // Only regular files are read as templates; anything else in the layout is skipped.
    if (isTemplate && !gen::IsRegularFile(state_.TemplateFolder() + f)) continue;
    // The log names the files the shop gets: the attribute picture list writes its
    // pictures, not a page of its own.
    if (use != TLayoutFileUse::PicturesOnly) addLog(lang.Label(kLabelCreating) + f);
    if (!isTemplate) {
      processMessages();
      // The pages handed over so far first: a copy and a page of one name end as before.
      PageFile.Drain();
      // A copy that fails would leave an old or a cut file in a shop reported as complete.
      gen::CopyFileChecked(state_.TemplateFolder() + f, state_.OutputDir + f);
      setProgress(progress_ + 1);
      continue;
    }
    items.SetFiltered(false);
    OpenAllTables();
    state_.CurrentOutFile = state_.OutputDir + f;
    state_.CurrentTemplate = f;
    state_.CurrentOutDir = state_.OutputDir;
    if (itemTemplate(f)) {
      runItemTemplate(f, maxItems);
    } else {
      keepPagesBack_ = use == TLayoutFileUse::PicturesOnly;
      ScopeExit pagesAgain{[this] { keepPagesBack_ = false; }};
      runTemplateOnce(f);
    }
  }
  // A cancel pressed during the last template is a cancel too, not a finished shop.
  checkCancel();
  PageFile.Drain();
  if (std::find(files.begin(), files.end(), kGroupFolderPage) != files.end()) copyGroupFolderPage();
  finish();
}

void TBuildRun::copyGroupFolderPage() {
  // The layout's folders have the page from the layout; the group folders are the run's.
  const std::string page = state_.OutputDir + kGroupFolderPage;
  if (!gen::IsRegularFile(page)) return;
  const std::string leaf = page.substr(page.rfind('/') + 1);
  for (const std::string& folder : groupFolders_) gen::CopyFileChecked(page, folder + leaf);
}

void TBuildRun::runTemplateOnce(const std::string& f) {
  if (f == "pages/main.htm") {
    try {
      items.SetFilter("startpage = Wahr");
      items.SetFiltered(true);
    } catch (const std::exception&) {
      items.SetFilter("startpage = True");
      items.SetFiltered(true);
    }
    items.SetIndexName("indexName");
  } else {
    items.SetFiltered(false);
  }
  items.First();
  if (f == kAttributePicturesTemplate) {
    attributs.SetFiltered(false);
    attributs.First();
  }
  execute(f);
}

void TBuildRun::runItemTemplate(const std::string& f, int maxItems) {
  const ItemTemplate* t = itemTemplate(f);
  // The order is the same for every group: choosing it once saves a re-read per group.
  items.SetIndexName(t->index);
  const int count = groups.RecordCount();
  for (int i = 0; i < count; ++i) {
    TField& id = groups.FieldByName("Id");
    if (!groups.FieldByName("Name").AsString().empty() && !id.IsNull()) {
      const std::string s = std::to_string(id.AsInteger());
      FilterToFirst(items, filterForGroup(id.AsInteger()));
      const int n = items.RecordCount();
      state_.PageCount = (n + maxItems - 1) / maxItems;
      state_.CurrentOutFile = state_.OutputDir + "groups/g_" + s + "/" + f;
      state_.CurrentOutDir = state_.OutputDir + "groups/g_" + s + "/";
      if (n > 0 && !state_.BuildCancelled) execute(f);
    }
    checkCancel();
    groups.Next();
  }
}

void TBuildRun::finish() {
  setProgress(std::max(state_.ProgressTotal, 0));
  const std::string startName = options.FieldByName("Startname").AsString();
  const bool bare = IsBareFileName(startName);
  if (bare && startName != "index.htm")
    gen::RenameNoReplace(state_.OutputDir + "index.htm", state_.OutputDir + startName);
  if (!state_.UploadAfterBuild && !state_.BurnAfterBuild) {
    // Show the generated start page, or the folder when there is none to show.
    const std::string page = bare ? state_.OutputDir + startName : std::string();
    if (OpenDocument) OpenDocument(!page.empty() && gen::IsRegularFile(page) ? page : state_.OutputDir);
    afterRun_ = TAfterRun::StartPage;
    return;
  }
  if (state_.UploadAfterBuild && OnUpload) OnUpload();
  if (state_.BurnAfterBuild) {
    // A program folder without them gives a disc without them; a copy that fails is an error.
    for (const char* name : {"Autorun.inf", "Autorun.exe"})
      if (gen::IsRegularFile(state_.ProgramDir + "Autorun/" + name))
        gen::CopyFileChecked(state_.ProgramDir + "Autorun/" + name, state_.OutputDir + name);
    afterRun_ = TAfterRun::CdPage;
  }
}

// ---------------------------------------------------------------- page output

void TBuildRun::mlreportPageBegin(int PageNumb) {
  if (state_.BuildCancelled || keepPagesBack_) return;
  state_.CurrentPage = PageNumb;
  // Pages of one template go to one folder: create it once, not once per page.
  const std::string folder = folderOf(state_.CurrentOutFile);
  if (folder != lastPageFolder_) {
    gen::ForceDirectories(folder);
    lastPageFolder_ = folder;
  }
  std::string name = state_.CurrentOutFile;
  const std::string stem =
      state_.CurrentOutFile.size() >= 4 ? state_.CurrentOutFile.substr(0, state_.CurrentOutFile.size() - 4) : "";
  if (state_.CurrentTemplate == "items.htm") {
    name = stem + items.FieldByName("Id").AsString() + ".htm";
  } else if (state_.CurrentTemplate == "itemsna.htm" || state_.CurrentTemplate == "itemsno.htm" ||
             state_.CurrentTemplate == "itemspr.htm") {
    name = stem + std::to_string(PageNumb) + ".htm";
  }
  processMessages();
  PageFile.Open(name);
}

void TBuildRun::mlreportWriteString(std::string_view Value) {
  processMessages();
  if (!state_.BuildCancelled && !keepPagesBack_) PageFile.Write(Value);
}

void TBuildRun::mlreportPageEnd(int /*PageNumb*/) {
  setProgress(progress_ + 1);
  PageFile.Close();
}
