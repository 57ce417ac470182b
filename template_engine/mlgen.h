// The template engine: a template (TStringList) with tags among its text is run
// page by page; every value, loop step and condition comes from the host
// through events, and the output leaves through OnWriteString.
//
// The template is read once per change of Template: the joined text, the
// places of every '<' and, on first use, each tag's name and parameters are
// kept and reused for every page and every loop jump. Output pieces are slices
// of that text (string_view); only macro results allocate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "template_engine/parameters.h"
#include "template_engine/string_list.h"

class TElMLGen;

// An error in a tag; its message ends with " Line: %d, Char: %d." for the
// engine's parse position in the template.
class MlGenException : public TemplateError {
 public:
  MlGenException(TElMLGen* engine, const std::string& message);
  TElMLGen* Engine() const { return engine_; }

 private:
  TElMLGen* engine_;
};

// Event types; Sender is the engine, reference parameters are var parameters.
using TNotifyEvent = std::function<void(TElMLGen* Sender)>;
using TMlPageEvent = std::function<void(TElMLGen* Sender, int PageNumb)>;
using TMlIfFoundEvent = std::function<void(TElMLGen* Sender, const std::string& IfName,
                                           TStringParameters& TagParameters, bool& ResultValue)>;
using TMlLoopIterateEvent = std::function<void(TElMLGen* Sender, int LoopNumb, const std::string& LoopName,
                                               TStringParameters& TagParameters, bool& LoopDone)>;
using TMlMacroFoundEvent =
    std::function<void(TElMLGen* Sender, const std::string& MacroName, TStringParameters& TagParameters,
                       std::string& MacroResult, bool& UseTranslationTable)>;
using TMlWriteStringEvent = std::function<void(TElMLGen* Sender, std::string_view Value)>;
using TMlTagFoundEvent =
    std::function<void(TElMLGen* Sender, const std::string& Tag, bool TagClosed, TStringParameters& TagParameters)>;
using TMlIsTagEvent = std::function<void(TElMLGen* Sender, const std::string& TagName, bool& IsTag)>;

// Without handlers a template runs with every condition true, every loop body
// once, every macro empty and no output.
class TElMLGen : public TPersistent {
 public:
  TElMLGen();
  ~TElMLGen() override;
  TElMLGen(const TElMLGen&) = delete;
  TElMLGen& operator=(const TElMLGen&) = delete;

  TNotifyEvent OnAfterExecute;
  TNotifyEvent OnBeforeExecute;
  TMlIfFoundEvent OnIfFound;
  // Asked for every other name met in running text; IsTag comes preset from
  // CustomTagNames.
  TMlIsTagEvent OnIsTag;
  TMlLoopIterateEvent OnLoopIteration;
  TMlMacroFoundEvent OnMacroFound;
  TMlPageEvent OnPageBegin;
  TMlPageEvent OnPageEnd;
  TNotifyEvent OnProcessMessages;
  TMlTagFoundEvent OnTagFound;
  TMlWriteStringEvent OnWriteString;

  // Results of the last pre-scan.
  TStringList CodeLines;
  TStringParameters DeclaredParams;
  TTranslationTables TranslationTables;
  // Names of the custom tags, matched without regard to case.
  TStringList CustomTagNames;
  // Parameters of the tag being handled; valid during an event only.
  TStringParameters TagParams;
  // The template; every change runs the pre-scan. Refused while running.
  TStringList Template;

  // Off: every '<' that starts no tag ends a piece of OnWriteString, as the
  // template rules have it. On: such text goes out with the next piece; the
  // bytes are the same, there are just fewer and longer pieces (for hosts that
  // only concatenate them).
  bool MergeTextPieces = false;

  void SetTemplate(const TStringList& lines) { Template.Assign(lines); }
  void SetCustomTagNames(const TStringList& names) { CustomTagNames.Assign(names); }
  const std::string& TagPrefix() const { return tagPrefix_; }
  void SetTagPrefix(const std::string& value);

  void Execute();
  void NewPage();
  int LoopCounter(int index) const;
  int LoopPageCounter(int index) const;
  int IndexOfLoop(std::string_view name) const;
  // Number of open loops.
  int LoopCount() const { return static_cast<int>(loopDepth_); }
  int PageNumber() const { return pageNumber_; }
  bool Running() const { return running_; }
  // Elementary steps taken so far by naming tags and looking up loops (characters
  // examined, entries compared). Grows in proportion to the template's size, never
  // with its square; tests bound it by that size.
  std::uint64_t WorkCount() const { return work_; }

  // Engines are never copied.
  void Assign(const TPersistent& source) override;
  const char* ClassName() const override { return "TElMLGen"; }

  // The template text while a run or pre-scan is under way, else empty; and
  // the parse position in it (1-based). MlGenException reads both.
  std::string_view TemplateText() const { return text_; }
  size_t ParsePosition() const { return parsePos_; }

 private:
  enum TagKind : uint8_t {
    tkOther,
    tkComment,
    tkEndComment,
    tkMacro,
    tkRepeat,
    tkEndRepeat,
    tkIf,
    tkElse,
    tkEndIf,
    tkParams,
    tkEndParams,
    tkCode,
    tkEndCode,
    tkParam,
    tkEndParam,
    tkTranslation,
    tkEndTranslation,
    tkReplace,
    tkEndReplace
  };
  // One '<' of the template, read on first use and kept until the template or
  // the prefix changes.
  // The name stays in the template text: a run of '<' without a blank or '>'
  // would otherwise keep the rest of the run once for every '<'.
  struct Token {
    uint32_t lt = 0;          // position of the '<'
    uint32_t paramStart = 0;  // where the parameters are read from
    uint32_t end = 0;         // position after the tag, or of the error
    uint32_t nameStart = 0;   // the name in the text, after the prefix, without a removed '/'
    uint32_t nameLen = 0;
    uint32_t paramsAt = 0;  // 1 + index into tokenParams_ once parsed, else 0
    bool named = false;
    bool prefixOk = false;
    bool parsed = false;
    bool error = false;
    bool closed = false;
    bool spoiled = false;  // a blank follows the name's delimiter: the name gets one
    bool holdsLt = false;  // the name runs over a further '<'
    TagKind kind = tkOther;
  };
  // A stack of strings whose storage is kept when entries are popped.
  struct NameStack {
    std::vector<std::string> items;
    size_t size = 0;
    void Push(const std::string& s);
    void Resize(size_t n) { size = n; }
    const std::string& operator[](size_t i) const { return items[i]; }
  };
  struct LoopEntry {
    std::string name;
    int counter = 0;
    int pageCounter = 0;
    size_t start = 0;
  };
  // What passes over text: a comment, a code or parameter section, a loop that runs
  // no time, a false condition; and plain markup in running text when pieces are
  // merged and no custom tag can come.
  enum SkipKind { skComment, skCode, skParams, skLoop, skCondition, skPlain, skCount };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // ---- the template and its tokens ----
  void TemplateChanging();
  void TemplateChanged();
  void PrepareTemplate();
  // The pre-scan, one tag at a time, by the section it stands in.
  struct PreScanState;
  void PreScanTag(PreScanState& st, Token& t);
  void PreScanInComment(PreScanState& st, Token& t);
  void PreScanOpenComment(PreScanState& st, Token& t);
  void PreScanInTranslation(PreScanState& st, Token& t);
  void PreScanInParam(PreScanState& st, Token& t);
  void PreScanInParams(PreScanState& st, Token& t);
  void PreScanInCode(PreScanState& st, Token& t);
  void Tokenize();
  void EnsureTokens();
  size_t NextTag(size_t from);
  // Skipped text from token i on: the index of the next token that matters there
  // (tokens_.size() when none); textStart as the tokens passed over would leave it.
  size_t SkipTo(size_t i, SkipKind kind, size_t& textStart);
  Token& TokenAt(size_t index);
  void NameToken(Token& t);
  std::string TokenName(const Token& t) const;
  TStringParameters& ParamsOf(const Token& t) { return tokenParams_[t.paramsAt - 1]; }
  // TagParams filled with the tag's parameters for an event, which may change them:
  // the copy keeps the parsed tag as it was. Tags that reach no event make no copy.
  TStringParameters& EventParams(const Token& t) {
    TagParams = ParamsOf(t);
    return TagParams;
  }
  void ParseParams(Token& t);
  TStringParameters& ResetParams(Token& t);
  void ReadTag(Token& t);
  const std::string& RequireParam(const Token& t, const char* param, const char* message);
  const std::string& ParamOrEmpty(const Token& t, const char* param);
  [[noreturn]] void Fail(const std::string& message);

  // ---- the run ----
  void StartPage();
  void ScanPage();
  // False when the '<' starts no tag and its text waits for the next piece.
  bool HandleNormal(Token& t, size_t textStart);
  void HandleOther(Token& t);
  void OpenComment(Token& t);
  void HandleMacro(Token& t);
  void OpenLoop(Token& t);
  void CloseLoop(Token& t);
  void HandleIf(Token& t);
  void HandleElse(Token& t);
  void HandleEndIf(Token& t);
  bool TrimLineBeforeTag(size_t textStart, size_t lt, size_t& pendingEnd) const;
  void SkipToLineEnd();
  void Write(size_t from, size_t to);
  // True when a custom tag can be accepted at all (names or a handler present);
  // lets the run pass plain markup without asking.
  bool CustomTagsPossible() const { return CustomTagNames.Count() > 0 || static_cast<bool>(OnIsTag); }
  void ClearRunState();
  void CheckLoopIndex(int index) const;
  // The loop stack changes only through these, which keep loopIndex_ in step.
  void PushLoopName(size_t depth);
  void TruncateLoops(size_t depth);

  std::string commentName_;
  bool resume_ = false;
  bool running_ = false;
  NameStack conditions_;
  std::string skippedLoop_;
  // The loop stack (entries below loopDepth_) and the saved loops; entries
  // above the depth keep their storage for the next push.
  std::vector<LoopEntry> loops_, saved_;
  size_t loopDepth_ = 0, savedDepth_ = 0;
  // Depth of each open loop by name, and the names of the saved loops: deep nesting
  // costs one look-up per tag, not one per open loop.
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> loopIndex_;
  std::unordered_set<std::string, NameHash, std::equal_to<>> savedNames_;
  bool newPageRequest_ = false;
  int pageNumber_ = 0;
  std::string_view text_;
  size_t parsePos_ = 0;
  std::string tagPrefix_;

  // Run state.
  bool inComment_ = false, inCode_ = false, inParams_ = false, skipping_ = false;
  std::string macroResult_;
  std::string piece_;

  // The tokenised template.
  std::string joined_;
  std::vector<uint32_t> lts_;
  std::vector<Token> tokens_;
  std::vector<TStringParameters> tokenParams_;
  // Skipped text, by SkipKind: from token i on, the first token with the prefix that
  // can end or change the skip; and before token i the last token with the prefix.
  // Built on the first skip after the tokens change.
  std::vector<uint32_t> skipStop_[skCount], prevPrefixed_;
  // The first name delimiter at or after scanFrom_ is at scanEnd_: the '<' of one
  // run share it, so each is named in constant time.
  size_t scanFrom_ = 0, scanEnd_ = 0;
  std::uint64_t work_ = 0;
  std::string tokenPrefix_;
  bool tokensValid_ = false;
  unsigned long tokenVersion_ = ~0ul;
  size_t cursor_ = 0;
};
