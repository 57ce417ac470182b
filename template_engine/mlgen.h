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

class TBaseElMLGen;

// An error in a tag; its message ends with " Line: %d, Char: %d." for the
// engine's parse position in the template.
class MlGenException : public TemplateError {
public:
  MlGenException(TBaseElMLGen* Engine, const std::string& Message);
  TBaseElMLGen* Engine() const { return fEngine; }

private:
  TBaseElMLGen* fEngine;
};

// Event types; Sender is the engine, reference parameters are var parameters.
using TNotifyEvent = std::function<void(TBaseElMLGen* Sender)>;
using TMlPageEvent = std::function<void(TBaseElMLGen* Sender, int PageNumb)>;
using TMlIfFoundEvent = std::function<void(TBaseElMLGen* Sender, const std::string& IfName,
                                           TStringParameters& TagParameters, bool& ResultValue)>;
using TMlLoopIterateEvent = std::function<void(TBaseElMLGen* Sender, int LoopNumb, const std::string& LoopName,
                                               TStringParameters& TagParameters, bool& LoopDone)>;
using TMlMacroFoundEvent =
    std::function<void(TBaseElMLGen* Sender, const std::string& MacroName, TStringParameters& TagParameters,
                       std::string& MacroResult, bool& UseTranslationTable)>;
using TMlWriteStringEvent = std::function<void(TBaseElMLGen* Sender, std::string_view Value)>;
using TMlTagFoundEvent = std::function<void(TBaseElMLGen* Sender, const std::string& Tag, bool TagClosed,
                                            TStringParameters& TagParameters)>;
using TMlIsTagEvent = std::function<void(TBaseElMLGen* Sender, const std::string& TagName, bool& IsTag)>;

class TBaseElMLGen : public TPersistent {
public:
  TBaseElMLGen();
  ~TBaseElMLGen() override;
  TBaseElMLGen(const TBaseElMLGen&) = delete;
  TBaseElMLGen& operator=(const TBaseElMLGen&) = delete;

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

  const std::string& TagPrefix() const { return fTagPrefix; }
  void SetTagPrefix(const std::string& Value);

  void Execute();
  void NewPage();
  int LoopCounter(int Index) const;
  int LoopPageCounter(int Index) const;
  int IndexOfLoop(std::string_view Name) const;
  // Number of open loops.
  int LoopCount() const { return static_cast<int>(fLoopDepth); }
  int PageNumber() const { return fPageNumber; }
  bool Running() const { return fRunning; }
  // Elementary steps taken so far by naming tags and looking up loops (characters
  // examined, entries compared). Grows in proportion to the template's size, never
  // with its square; tests bound it by that size.
  std::uint64_t WorkCount() const { return fWork; }

  // Engines are never copied.
  void Assign(const TPersistent& Source) override;
  const char* ClassName() const override { return "TBaseElMLGen"; }

  // The template text while a run or pre-scan is under way, else empty; and
  // the parse position in it (1-based). MlGenException reads both.
  std::string_view TemplateText() const { return fText; }
  size_t ParsePosition() const { return fParsePos; }

protected:
  virtual void DoAfterExecute() = 0;
  virtual void DoBeforeExecute() = 0;
  virtual void DoIfFound(const std::string& IfName, TStringParameters& TagParameters, bool& ResultValue) = 0;
  virtual void DoIsTag(const std::string& TagName, bool& IsTag);
  virtual void DoLoopIteration(int LoopNumb, const std::string& LoopName, TStringParameters& TagParameters,
                               bool& LoopDone) = 0;
  virtual void DoMacroFound(const std::string& MacroName, TStringParameters& TagParameters,
                            std::string& MacroResult, bool& UseTranslationTable) = 0;
  virtual void DoPageBegin(int PageNumb) = 0;
  virtual void DoPageEnd(int PageNumb) = 0;
  virtual void DoProcessMessages() {}
  virtual void DoTagFound(const std::string& Tag, bool TagClosed, TStringParameters& TagParameters);
  virtual void DoWriteString(std::string_view Value) = 0;
  // True when a custom tag can be accepted at all (handler or names present);
  // lets the run skip DoIsTag for plain markup.
  virtual bool MayHaveCustomTags() const { return CustomTagNames.Count() > 0; }

  // Set by TCustomElMLGen, whose event operations are final: the scan then
  // calls these events directly on its hot path instead of through the
  // virtual operations (same behaviour, fewer indirect calls per '<').
  const TNotifyEvent* fProcessMessagesEvent = nullptr;
  const TMlWriteStringEvent* fWriteStringEvent = nullptr;
  const TMlIsTagEvent* fIsTagEvent = nullptr;

private:
  enum TagKind : uint8_t {
    tkOther, tkComment, tkEndComment, tkMacro, tkRepeat, tkEndRepeat, tkIf, tkElse, tkEndIf,
    tkParams, tkEndParams, tkCode, tkEndCode, tkParam, tkEndParam, tkTranslation,
    tkEndTranslation, tkReplace, tkEndReplace
  };
  // One '<' of the template, read on first use and kept until the template or
  // the prefix changes.
  // The name stays in the template text: a run of '<' without a blank or '>'
  // would otherwise keep the rest of the run once for every '<'.
  struct Token {
    uint32_t Lt = 0;          // position of the '<'
    uint32_t ParamStart = 0;  // where the parameters are read from
    uint32_t End = 0;         // position after the tag, or of the error
    uint32_t NameStart = 0;   // the name in the text, after the prefix, without a removed '/'
    uint32_t NameLen = 0;
    uint32_t ParamsAt = 0;    // 1 + index into fTokenParams once parsed, else 0
    bool Named = false;
    bool PrefixOk = false;
    bool Parsed = false;
    bool Error = false;
    bool Closed = false;
    bool Spoiled = false;     // a blank follows the name's delimiter: the name gets one
    bool HoldsLt = false;     // the name runs over a further '<'
    TagKind Kind = tkOther;
  };
  // A stack of strings whose storage is kept when entries are popped.
  struct NameStack {
    std::vector<std::string> Items;
    size_t Size = 0;
    void Push(const std::string& S);
    void Resize(size_t N) { Size = N; }
    void CopyFrom(const NameStack& O);
    const std::string& operator[](size_t I) const { return Items[I]; }
  };

  void TemplateChanging();
  void TemplateChanged();
  void PrepareTemplate();
  void Tokenize();
  void EnsureTokens();
  size_t NextTag(size_t From);
  // What passes over text: a comment, a code or parameter section, a loop that runs
  // no time, a false condition; and plain markup in running text when pieces are
  // merged and no custom tag can come.
  enum SkipKind { skComment, skCode, skParams, skLoop, skCondition, skPlain, skCount };
  // Skipped text from token i on: the index of the next token that matters there
  // (fTokens.size() when none); textStart as the tokens passed over would leave it.
  size_t SkipTo(size_t i, SkipKind kind, size_t& textStart);
  Token& TokenAt(size_t Index);
  void NameToken(Token& T);
  std::string TokenName(const Token& T) const;
  TStringParameters& ParamsOf(const Token& T) { return fTokenParams[T.ParamsAt - 1]; }
  // TagParams filled with the tag's parameters for an event, which may change them:
  // the copy keeps the parsed tag as it was. Tags that reach no event make no copy.
  TStringParameters& EventParams(const Token& T) {
    TagParams = ParamsOf(T);
    return TagParams;
  }
  void ParseParams(Token& T);
  void ReadTag(Token& T);
  const std::string& RequireParam(const Token& T, const char* Param, const char* Message);
  const std::string& ParamOrEmpty(const Token& T, const char* Param);
  [[noreturn]] void Fail(const std::string& Message);

  void StartPage();
  void ScanPage();
  // False when the '<' starts no tag and its text waits for the next piece.
  bool HandleNormal(Token& T, size_t TextStart);
  void HandleOther(Token& T);
  void OpenComment(Token& T);
  void HandleMacro(Token& T);
  void OpenLoop(Token& T);
  void CloseLoop(Token& T);
  void HandleIf(Token& T);
  void HandleElse(Token& T);
  void HandleEndIf(Token& T);
  bool TrimLineBeforeTag(size_t TextStart, size_t Lt, size_t& PendingEnd) const;
  void SkipToLineEnd();
  void Write(size_t From, size_t To);
  void ProcessMessages();
  bool CustomTagsPossible() const;
  void ClearRunState();

  struct LoopEntry {
    std::string Name;
    int Counter = 0;
    int PageCounter = 0;
    size_t Start = 0;
  };
  void CheckLoopIndex(int Index) const;
  // The loop stack changes only through these, which keep fLoopIndex in step.
  void PushLoopName(size_t Depth);
  void TruncateLoops(size_t Depth);

  std::string fCommentName;
  bool fResume = false;
  bool fRunning = false;
  NameStack fConditions;
  std::string fSkippedLoop;
  // The loop stack (entries below fLoopDepth) and the saved loops; entries
  // above the depth keep their storage for the next push.
  std::vector<LoopEntry> fLoops, fSaved;
  size_t fLoopDepth = 0, fSavedDepth = 0;
  // Depth of each open loop by name, and the names of the saved loops: deep nesting
  // costs one look-up per tag, not one per open loop.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
  };
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> fLoopIndex;
  std::unordered_set<std::string, NameHash, std::equal_to<>> fSavedNames;
  bool fNewPageRequest = false;
  int fPageNumber = 0;
  std::string_view fText;
  size_t fParsePos = 0;
  std::string fTagPrefix;

  // Run state.
  bool fInComment = false, fInCode = false, fInParams = false, fSkipping = false;
  std::string fMacroResult;
  std::string fPiece;

  // The tokenised template.
  std::string fJoined;
  std::vector<uint32_t> fLts;
  std::vector<Token> fTokens;
  std::vector<TStringParameters> fTokenParams;
  // Skipped text, by SkipKind: from token i on, the first token with the prefix that
  // can end or change the skip; and before token i the last token with the prefix.
  // Built on the first skip after the tokens change.
  std::vector<uint32_t> fSkipStop[skCount], fPrevPrefixed;
  // The first name delimiter at or after fScanFrom is at fScanEnd: the '<' of one
  // run share it, so each is named in constant time.
  size_t fScanFrom = 0, fScanEnd = 0;
  std::uint64_t fWork = 0;
  std::string fTokenPrefix;
  bool fTokensValid = false;
  unsigned long fTokenVersion = ~0ul;
  size_t fCursor = 0;
};

class TCustomElMLGen : public TBaseElMLGen {
public:
  TNotifyEvent OnAfterExecute;
  TNotifyEvent OnBeforeExecute;
  TMlIfFoundEvent OnIfFound;
  TMlIsTagEvent OnIsTag;
  TMlLoopIterateEvent OnLoopIteration;
  TMlMacroFoundEvent OnMacroFound;
  TMlPageEvent OnPageBegin;
  TMlPageEvent OnPageEnd;
  TNotifyEvent OnProcessMessages;
  TMlTagFoundEvent OnTagFound;
  TMlWriteStringEvent OnWriteString;

  TCustomElMLGen() {
    fProcessMessagesEvent = &OnProcessMessages;
    fWriteStringEvent = &OnWriteString;
    fIsTagEvent = &OnIsTag;
  }
  const char* ClassName() const override { return "TCustomElMLGen"; }

protected:
  void DoAfterExecute() override;
  void DoBeforeExecute() override;
  void DoIfFound(const std::string& IfName, TStringParameters& TagParameters, bool& ResultValue) override;
  void DoIsTag(const std::string& TagName, bool& IsTag) final;
  void DoLoopIteration(int LoopNumb, const std::string& LoopName, TStringParameters& TagParameters,
                       bool& LoopDone) override;
  void DoMacroFound(const std::string& MacroName, TStringParameters& TagParameters, std::string& MacroResult,
                    bool& UseTranslationTable) override;
  void DoPageBegin(int PageNumb) override;
  void DoPageEnd(int PageNumb) override;
  void DoProcessMessages() final;
  void DoTagFound(const std::string& Tag, bool TagClosed, TStringParameters& TagParameters) override;
  void DoWriteString(std::string_view Value) final;
  bool MayHaveCustomTags() const final { return OnIsTag || TBaseElMLGen::MayHaveCustomTags(); }
};

// The engine as a host places it: template, prefix and custom tag names are
// set by copying.
class TElMLGen : public TCustomElMLGen {
public:
  void SetTemplate(const TStringList& Value) { Template.Assign(Value); }
  void SetCustomTagNames(const TStringList& Value) { CustomTagNames.Assign(Value); }
  const char* ClassName() const override { return "TElMLGen"; }
};
