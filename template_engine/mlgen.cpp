#include "template_engine/mlgen.h"

#include "common/scopeexit.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string WithName(const char* Before, const std::string& Name, const char* After) {
  std::string s(Before);
  s += Name;
  s += After;
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// MlGenException

static std::string ComposeMlGenMessage(TBaseElMLGen* Engine, const std::string& Message) {
  std::string m = Message.empty() ? std::string("Error.") : Message;
  if (m.back() != '.') m += '.';
  int line = 1, column = 1;
  if (Engine) GetLineAndColumn(Engine->TemplateText(), Engine->ParsePosition(), line, column);
  return m + FormatMessage(" Line: %d, Char: %d.", line, column);
}

MlGenException::MlGenException(TBaseElMLGen* Engine, const std::string& Message)
    : TemplateError(ComposeMlGenMessage(Engine, Message)), fEngine(Engine) {}

// ---------------------------------------------------------------------------
// Construction, properties, host operations

TBaseElMLGen::TBaseElMLGen() {
  Template.OnChanging = [this] { TemplateChanging(); };
  Template.OnChange = [this] { TemplateChanged(); };
}

TBaseElMLGen::~TBaseElMLGen() {
  Template.OnChanging = nullptr;
  Template.OnChange = nullptr;
}

void TBaseElMLGen::Assign(const TPersistent&) {
  throw TemplateError("TBaseElMLGen.Assign: Can not assign unknown object.");
}

void TBaseElMLGen::SetTagPrefix(const std::string& Value) {
  if (Value == fTagPrefix) return;
  for (size_t i = 0; i < Value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(Value[i]);
    if (c <= 32 || c == '"' || c == '\'' || c == '/' || c == '<' || c == '>')
      throw TemplateError(FormatMessage("Invalid char %d (", static_cast<int>(i + 1)) + static_cast<char>(c) +
                          ") in tag prefix string");
  }
  fTagPrefix = Value;
  fTokensValid = false;
}

void TBaseElMLGen::CheckLoopIndex(int Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= fLoopDepth) throw TemplateError("Index out of range.");
}

int TBaseElMLGen::LoopCounter(int Index) const {
  CheckLoopIndex(Index);
  return fLoops[static_cast<size_t>(Index)].Counter;
}

int TBaseElMLGen::LoopPageCounter(int Index) const {
  CheckLoopIndex(Index);
  return fLoops[static_cast<size_t>(Index)].PageCounter;
}

int TBaseElMLGen::IndexOfLoop(std::string_view Name) const {
  const auto it = fLoopIndex.find(Name);
  return it == fLoopIndex.end() ? -1 : static_cast<int>(it->second);
}

void TBaseElMLGen::PushLoopName(size_t Depth) {
  ++fWork;
  fLoopIndex.emplace(fLoops[Depth].Name, Depth);
  fLoopDepth = Depth + 1;
}

void TBaseElMLGen::TruncateLoops(size_t Depth) {
  // Each name leaves once for each time it came in.
  for (size_t i = Depth; i < fLoopDepth; ++i) {
    ++fWork;
    fLoopIndex.erase(fLoops[i].Name);
  }
  fLoopDepth = std::min(fLoopDepth, Depth);
}

void TBaseElMLGen::NewPage() {
  if (fNewPageRequest || fResume) throw TemplateError("Repeated request for new page is not allowed.");
  fNewPageRequest = true;
  if (fSaved.size() < fLoopDepth) fSaved.resize(fLoopDepth);
  fSavedNames.clear();
  for (size_t i = 0; i < fLoopDepth; ++i) {
    fSaved[i] = fLoops[i];  // keeps the names' storage
    fSavedNames.insert(fLoops[i].Name);
  }
  fSavedDepth = fLoopDepth;
}

void TBaseElMLGen::DoIsTag(const std::string& TagName, bool& IsTag) {
  IsTag = CustomTagNames.IndexOf(TagName) >= 0;
}

void TBaseElMLGen::DoTagFound(const std::string&, bool, TStringParameters&) {}

void TBaseElMLGen::NameStack::Push(const std::string& S) {
  if (Size < Items.size()) Items[Size].assign(S);
  else Items.push_back(S);
  ++Size;
}

void TBaseElMLGen::NameStack::CopyFrom(const NameStack& O) {
  if (Items.size() < O.Size) Items.resize(O.Size);
  for (size_t i = 0; i < O.Size; ++i) Items[i].assign(O.Items[i]);
  Size = O.Size;
}

// ---------------------------------------------------------------------------
// Template changes and tokens

void TBaseElMLGen::TemplateChanging() {
  // Refused before the lines change, so the template stays as it was.
  if (fRunning) throw TemplateError("Can't change template during execution.");
}

void TBaseElMLGen::TemplateChanged() {
  if (fRunning) throw TemplateError("Can't change template during execution.");
  Tokenize();
  PrepareTemplate();
}

void TBaseElMLGen::Tokenize() {
  fJoined = Template.Text();
  if (fJoined.size() >= std::numeric_limits<uint32_t>::max() - 4) {
    fJoined.clear();
    throw TemplateError("Template too large.");
  }
  fLts.clear();
  const char* base = fJoined.data();
  const char* end = base + fJoined.size();
  for (const char* p = base; p < end;) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!lt) break;
    fLts.push_back(static_cast<uint32_t>(lt - base + 1));
    p = lt + 1;
  }
  fTokensValid = false;
  fTokenVersion = Template.ChangeCount();
  fCursor = 0;
  fScanFrom = fScanEnd = 0;
}

void TBaseElMLGen::EnsureTokens() {
  if (fTokensValid) return;
  fTokens.clear();
  fTokenParams.clear();
  fTokens.resize(fLts.size());
  for (size_t i = 0; i < fLts.size(); ++i) fTokens[i].Lt = fLts[i];
  for (auto& stops : fSkipStop) stops.clear();
  fPrevPrefixed.clear();
  fTokenPrefix = fTagPrefix;
  fTokensValid = true;
  fCursor = 0;
}

size_t TBaseElMLGen::NextTag(size_t From) {
  const size_t n = fLts.size();
  size_t i = std::min(fCursor, n);
  if (i < n && fLts[i] >= From && (i == 0 || fLts[i - 1] < From)) return i;
  if (i > 0 && fLts[i - 1] >= From) {
    i = static_cast<size_t>(std::lower_bound(fLts.begin(), fLts.end(), From) - fLts.begin());
  } else {
    while (i < n && fLts[i] < From) ++i;
  }
  fCursor = i;
  return i;
}

size_t TBaseElMLGen::SkipTo(size_t i, SkipKind kind, size_t& textStart) {
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  const size_t n = fTokens.size();
  if (fPrevPrefixed.empty()) {
    // Named front to back, the order the name scan expects.
    fPrevPrefixed.assign(n + 1, kNone);
    for (size_t k = 0; k < n; ++k) fPrevPrefixed[k + 1] = TokenAt(k).PrefixOk ? static_cast<uint32_t>(k) : fPrevPrefixed[k];
  }
  std::vector<uint32_t>& stops = fSkipStop[kind];
  if (stops.empty()) {
    // What HandleOther recognises there: in a comment only its end; elsewhere a
    // comment, and the end of the section, of the loop, or the else and end of the
    // condition.
    auto stopsAt = [kind](TagKind k) {
      switch (kind) {
        case skComment: return k == tkEndComment;
        case skCode: return k == tkComment || k == tkEndCode;
        case skParams: return k == tkComment || k == tkEndParams;
        case skLoop: return k == tkComment || k == tkEndRepeat;
        case skPlain: return k != tkOther;
        default: return k == tkComment || k == tkElse || k == tkEndIf;
      }
    };
    stops.assign(n + 1, static_cast<uint32_t>(n));
    for (size_t k = n; k-- > 0;)
      stops[k] = fTokens[k].PrefixOk && stopsAt(fTokens[k].Kind) ? static_cast<uint32_t>(k) : stops[k + 1];
  }
  const size_t j = stops[i];
  // Each token with the prefix that is passed over moves the text start after its '<';
  // plain markup whose text goes out with the next piece moves nothing.
  const uint32_t last = fPrevPrefixed[j];
  if (kind != skPlain && last != kNone && last >= i) textStart = fLts[last] + 1;
  return j;
}

TBaseElMLGen::Token& TBaseElMLGen::TokenAt(size_t Index) {
  Token& t = fTokens[Index];
  if (!t.Named) NameToken(t);
  return t;
}

void TBaseElMLGen::NameToken(Token& T) {
  static constexpr std::pair<std::string_view, TagKind> kNames[] = {
      {"comment", tkComment},         {"/comment", tkEndComment},         {"macro", tkMacro},
      {"repeat", tkRepeat},           {"/repeat", tkEndRepeat},           {"if", tkIf},
      {"else", tkElse},               {"/if", tkEndIf},                   {"params", tkParams},
      {"/params", tkEndParams},       {"code", tkCode},                   {"/code", tkEndCode},
      {"param", tkParam},             {"/param", tkEndParam},             {"translation", tkTranslation},
      {"/translation", tkEndTranslation}, {"replace", tkReplace},         {"/replace", tkEndReplace},
  };
  const std::string_view text = fJoined;
  const size_t L = text.size();
  auto isDelim = [](char c) { return c == ' ' || c == '>'; };
  // The name: blanks and '>' right after '<' are passed over, then it runs up to
  // the next blank or '>' (1-based positions, end exclusive).
  size_t start = T.Lt + 1;
  while (start <= L && isDelim(text[start - 1])) {
    ++start;
    ++fWork;
  }
  size_t end = start, after = L + 1;
  if (start <= L) {
    if (!(fScanFrom <= start && start < fScanEnd)) {
      size_t j = start;
      while (j <= L && !isDelim(text[j - 1])) {
        ++j;
        ++fWork;
      }
      fScanFrom = start;
      fScanEnd = j;
    }
    end = fScanEnd;
    after = end > L ? L + 1 : end + 1;
  } else {
    start = end = L + 1;
  }
  std::string_view name = start <= L ? text.substr(start - 1, end - start) : std::string_view();
  // A blank right after the delimiter spoils the name: "<if  name=x>" is text.
  const bool spoiled = !name.empty() && after <= L && text[after - 1] == ' ';
  T.Named = true;
  T.PrefixOk = true;
  const std::string& prefix = fTokenPrefix;
  if (!prefix.empty()) {
    if (name.substr(0, prefix.size()) != prefix) {
      T.PrefixOk = false;
      return;
    }
    name.remove_prefix(prefix.size());
    start += prefix.size();
  }
  if (!spoiled && !name.empty() && name.back() == '/') name.remove_suffix(1);
  T.Kind = tkOther;
  if (!spoiled)
    for (const auto& [n, k] : kNames)
      if (name == n) {
        T.Kind = k;
        break;
      }
  T.NameStart = static_cast<uint32_t>(start);
  T.NameLen = static_cast<uint32_t>(name.size());
  T.Spoiled = spoiled;
  // The next '<' cannot stand among the passed-over blanks, so one comparison tells.
  const size_t index = static_cast<size_t>(&T - fTokens.data());
  const size_t nextLt = index + 1 < fLts.size() ? fLts[index + 1] : L + 1;
  T.HoldsLt = nextLt < start + name.size();
  T.ParamStart = static_cast<uint32_t>(T.Lt + 1 + prefix.size() + name.size() + (spoiled ? 1 : 0));
}

std::string TBaseElMLGen::TokenName(const Token& T) const {
  std::string name(std::string_view(fJoined).substr(T.NameStart - 1, T.NameLen));
  if (T.Spoiled) name += ' ';
  return name;
}

// Reads the parameters of a tag from T.ParamStart. On success End is the
// position after the tag; on error End is the position of the fault.
void TBaseElMLGen::ParseParams(Token& T) {
  const std::string_view s = fJoined;
  const size_t L = s.size();
  auto at = [&](size_t i) -> int { return i >= 1 && i <= L ? static_cast<unsigned char>(s[i - 1]) : -1; };
  if (T.ParamsAt == 0) {
    fTokenParams.emplace_back();
    T.ParamsAt = static_cast<uint32_t>(fTokenParams.size());
  }
  TStringParameters& params = ParamsOf(T);
  params.Clear();
  T.Closed = false;
  T.Error = false;
  T.Parsed = true;
  size_t p = T.ParamStart;
  auto fail = [&](size_t where) {
    T.Error = true;
    T.End = static_cast<uint32_t>(std::min<size_t>(where, std::numeric_limits<uint32_t>::max()));
  };
  if (p > L) return fail(p);
  std::string name, value;
  for (;;) {
    while (at(p) == ' ') ++p;
    if (p > L) return fail(p);
    name.clear();
    bool ended = false;
    for (;;) {
      int c = at(p);
      if (c < 0 || c == '"' || c == '<') return fail(p);
      if (c == ' ' || c == '\t' || c == '=' || c == '\r' || c == '\n') break;
      if (c == '/') {
        if (at(p + 1) != '>') return fail(p);
        T.Closed = true;
        ended = true;
        p += 2;
        break;
      }
      if (c == '>') {
        ended = true;
        ++p;
        break;
      }
      name += static_cast<char>(c);
      ++p;
    }
    if (!ended && name.empty()) return fail(p);
    if (ended) {
      if (!name.empty()) params.Append(name, "");
      T.End = static_cast<uint32_t>(p);
      return;
    }
    if (at(p) != '=') {
      params.Append(name, "");
      continue;
    }
    ++p;
    value.clear();
    if (at(p) == '"') {
      ++p;
      for (;;) {
        int c = at(p);
        if (c < 0) return fail(p);
        if (c == '"') {
          ++p;
          break;
        }
        if (c == '\r' || c == '\n') {
          // One blank for the break; the character after it is dropped.
          int next = at(p + 1);
          bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
          value += ' ';
          p += (pair ? 2 : 1) + 1;
          continue;
        }
        value += static_cast<char>(c);
        ++p;
      }
    } else {
      for (;;) {
        int c = at(p);
        if (c < 0 || c == '"') return fail(p);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
          ++p;
          break;
        }
        if (c == '>') {
          ++p;
          ended = true;
          break;
        }
        if (c == '/') {
          if (at(p + 1) != '>') return fail(p);
          // "/>" and the character after it go with the tag.
          T.Closed = true;
          ended = true;
          p += 3;
          break;
        }
        value += static_cast<char>(c);
        ++p;
      }
    }
    params.Append(name, DecodeParamValue(value));
    if (ended) {
      T.End = static_cast<uint32_t>(p);
      return;
    }
  }
}

void TBaseElMLGen::ReadTag(Token& T) {
  fParsePos = T.ParamStart;
  if (!T.Parsed) ParseParams(T);
  fParsePos = T.End;
  if (T.Error) Fail("Can not analyze tag");
}

const std::string& TBaseElMLGen::RequireParam(const Token& T, const char* Param, const char* Message) {
  const std::string* v = ParamsOf(T).Find(Param);
  if (!v || v->empty()) Fail(Message);
  return *v;
}

const std::string& TBaseElMLGen::ParamOrEmpty(const Token& T, const char* Param) {
  static const std::string empty;
  const std::string* v = ParamsOf(T).Find(Param);
  return v ? *v : empty;
}

void TBaseElMLGen::Fail(const std::string& Message) { throw MlGenException(this, Message); }

// ---------------------------------------------------------------------------
// Pre-scan: parameter section, translation tables, code sections

void TBaseElMLGen::PrepareTemplate() {
  ScopeExit guard{[this] {
    fRunning = false;
    fText = {};
  }};
  fRunning = true;
  DeclaredParams.Clear();
  TranslationTables.Clear();
  CodeLines.Clear();
  EnsureTokens();
  fText = fJoined;
  const size_t L = fText.size();
  fParsePos = 1;
  size_t contentStart = 1;
  bool inComment = false, inParams = false, inCode = false;
  bool paramOpen = false, replaceOpen = false;
  std::string commentName, paramName, replaceString, code;
  TTranslationTable* table = nullptr;
  // Content runs from contentStart up to (not including) position To.
  auto content = [&](size_t To) { return fText.substr(contentStart - 1, To - contentStart); };

  while (fParsePos <= L) {
    size_t i = NextTag(fParsePos);
    if (i == fLts.size()) break;
    Token& t = TokenAt(i);
    const size_t lt = t.Lt;
    fParsePos = lt;
    if (!t.PrefixOk) {
      fParsePos = lt + 1;
      continue;
    }
    const TagKind k = t.Kind;
    if (inComment) {
      if (k == tkEndComment) {
        ReadTag(t);
        if (t.Closed) Fail("Error in '/comment' tag declaration.");
        if (ParamOrEmpty(t, "name") == commentName) inComment = false;
        SkipToLineEnd();
      } else {
        fParsePos = lt + 1;
      }
    } else if (k == tkComment) {
      ReadTag(t);
      const std::string& name = RequireParam(t, "name", "Name of 'comment' tag must be specified.");
      if (!t.Closed) {
        inComment = true;
        commentName = name;
      }
    } else if (inParams && table) {
      if (replaceOpen) {
        if (k == tkEndReplace) {
          ReadTag(t);
          if (t.Closed) Fail("Error in '/replace' tag declaration.");
          table->Pairs.AddValue(replaceString, content(lt));
          replaceOpen = false;
          SkipToLineEnd();
        } else {
          table->Pairs.AddValue(replaceString, content(lt + 1));
          fParsePos = lt + 1;
        }
      } else if (k == tkEndTranslation) {
        ReadTag(t);
        if (t.Closed) Fail("Error in '/translation' tag declaration.");
        const std::string& name = RequireParam(t, "name", "Name of '/translation' tag must be specified.");
        if (name != table->Name)
          Fail(WithName("Trying to close not previously opened translation table \"", name, "\". ") +
               WithName("Ожидается закрытие \"", table->Name, "\"."));
        table = nullptr;
      } else if (k == tkReplace) {
        ReadTag(t);
        const std::string& str = RequireParam(t, "string", "String in 'replace' tag must be specified.");
        table->Pairs.AddValue(str, ParamOrEmpty(t, "with"));
        if (!t.Closed) {
          replaceOpen = true;
          replaceString = str;
        }
        SkipToLineEnd();
      } else if (k == tkTranslation) {
        fParsePos = t.ParamStart;
        Fail("Embedded translation tables are not allowed.");
      } else {
        fParsePos = lt + 1;
      }
    } else if (inParams && paramOpen) {
      if (k == tkEndParam) {
        ReadTag(t);
        if (t.Closed) Fail("Error in '/param' tag declaration.");
        DeclaredParams.AddValue(paramName, content(lt));
        paramOpen = false;
        SkipToLineEnd();
      } else {
        DeclaredParams.AddValue(paramName, content(lt + 1));
        fParsePos = lt + 1;
      }
    } else if (inParams) {
      if (k == tkEndParams) {
        ReadTag(t);
        if (t.Closed) Fail("Error in '/params' tag declaration.");
        inParams = false;
      } else if (k == tkTranslation) {
        ReadTag(t);
        const std::string& name = RequireParam(t, "name", "Name of 'translation' tag must be specified.");
        TTranslationTable& added = TranslationTables.Add(name);
        if (ParamsOf(t).IndexOfName("default") >= 0) TranslationTables.SetDefaultIndex(TranslationTables.Count() - 1);
        if (!t.Closed) table = &added;
      } else if (k == tkParam) {
        ReadTag(t);
        const std::string& name = RequireParam(t, "name", "Name of 'param' tag must be specified.");
        DeclaredParams.AddValue(name, ParamOrEmpty(t, "value"));
        if (!t.Closed) {
          paramOpen = true;
          paramName = name;
        }
        SkipToLineEnd();
      } else {
        fParsePos = lt + 1;
      }
    } else if (inCode) {
      if (k == tkEndCode) {
        ReadTag(t);
        if (t.Closed) Fail("Error in '/code' tag declaration");
        code.append(content(lt));
        inCode = false;
        SkipToLineEnd();
      } else {
        code.append(content(lt + 1));
        fParsePos = lt + 1;
      }
    } else if (k == tkParams) {
      ReadTag(t);
      if (!t.Closed) inParams = true;
    } else if (k == tkCode) {
      ReadTag(t);
      if (!t.Closed) inCode = true;
      SkipToLineEnd();
    } else {
      fParsePos = lt + 1;
    }
    contentStart = fParsePos;
  }
  if (inParams || table || paramOpen || replaceOpen) throw TemplateError("Error in template params declaration.");
  CodeLines.SetText(code);
}

// ---------------------------------------------------------------------------
// The run

void TBaseElMLGen::ClearRunState() {
  TruncateLoops(0);
  fSavedDepth = 0;
  fConditions.Resize(0);
  fRunning = false;
  fText = {};
}

void TBaseElMLGen::Execute() {
  // A second run started from inside an event would pull the text from under
  // the first one.
  if (fRunning) throw TemplateError("Can't execute template during execution.");
  fRunning = true;
  fParsePos = 0;
  fSavedDepth = 0;
  fInComment = fInCode = fInParams = fSkipping = false;
  fCommentName.clear();
  fPageNumber = 0;
  fSkippedLoop.clear();
  try {
    DoBeforeExecute();
    if (Template.ChangeCount() != fTokenVersion) Tokenize();
    EnsureTokens();
    fText = fJoined;
    do {
      DoProcessMessages();
      StartPage();
      try {
        ScanPage();
        if (fLoopDepth > 0)
          throw TemplateError(FormatMessage("Error in template: %d loops were not closed.", static_cast<int>(fLoopDepth)));
        if (fConditions.Size > 0)
          throw TemplateError(
              FormatMessage("Error in template: %d conditions were not closed.", static_cast<int>(fConditions.Size)));
        if (fInComment || fInParams || fInCode || fSkipping)
          throw TemplateError("Error in template. Not all tags have been closed.");
      } catch (...) {
        DoPageEnd(fPageNumber);
        throw;
      }
      DoPageEnd(fPageNumber);
    } while (fNewPageRequest);
  } catch (...) {
    ClearRunState();
    DoAfterExecute();
    throw;
  }
  ClearRunState();
  DoAfterExecute();
}

void TBaseElMLGen::StartPage() {
  fNewPageRequest = false;
  fResume = fSavedDepth > 0;
  ++fPageNumber;
  TruncateLoops(0);
  fConditions.Resize(0);
  DoPageBegin(fPageNumber);
}

void TBaseElMLGen::Write(size_t From, size_t To) {
  if (To <= From) return;
  const std::string_view piece(fText.data() + From - 1, To - From);
  if (!fWriteStringEvent) DoWriteString(piece);
  else if (*fWriteStringEvent) (*fWriteStringEvent)(this, piece);
}

inline void TBaseElMLGen::ProcessMessages() {
  if (!fProcessMessagesEvent) DoProcessMessages();
  else if (*fProcessMessagesEvent) (*fProcessMessagesEvent)(this);
}

inline bool TBaseElMLGen::CustomTagsPossible() const {
  if (!fIsTagEvent) return MayHaveCustomTags();
  return CustomTagNames.Count() > 0 || static_cast<bool>(*fIsTagEvent);
}

void TBaseElMLGen::ScanPage() {
  const size_t L = fText.size();
  const size_t n = fLts.size();
  size_t textStart = 1;
  fParsePos = 1;
  fCursor = 0;
  while (fParsePos <= L) {
    ProcessMessages();
    if (!fTokensValid) EnsureTokens();
    size_t i = NextTag(fParsePos);
    if (i < n && (fInComment || fInCode || fInParams || fSkipping || !fSkippedLoop.empty())) {
      // Text passed over (HandleOther's cases, in its order): every tag up to the next
      // one that can end or change that is passed over unread.
      const SkipKind kind = fInComment ? skComment
                            : fInCode ? skCode
                            : fInParams ? skParams
                            : !fSkippedLoop.empty() ? skLoop
                                                    : skCondition;
      i = SkipTo(i, kind, textStart);
      fCursor = i;
    } else if (i < n && MergeTextPieces && !CustomTagsPossible()) {
      i = SkipTo(i, skPlain, textStart);
      fCursor = i;
    }
    if (i == n) {
      if (!fInComment) Write(textStart, L + 1);
      return;
    }
    Token& t = TokenAt(i);
    const size_t lt = t.Lt;
    fParsePos = lt;
    fMacroResult.clear();
    if (!t.PrefixOk) {
      fParsePos = lt + 1;
      continue;
    }
    if (fInComment || fInCode || fInParams || fSkipping || !fSkippedLoop.empty()) {
      HandleOther(t);
    } else if (t.Kind == tkOther && !CustomTagsPossible()) {
      // Plain markup: the '<' goes out with the text before it, or with the
      // next piece when pieces are merged.
      fParsePos = lt + 1;
      fCursor = i + 1;
      if (MergeTextPieces) continue;
      Write(textStart, lt + 1);
    } else if (!HandleNormal(t, textStart)) {
      continue;  // no tag, and the text waits for the next piece
    }
    textStart = fParsePos;
  }
}

bool TBaseElMLGen::HandleNormal(Token& T, size_t TextStart) {
  const size_t lt = T.Lt;
  size_t pendingEnd = lt;
  switch (T.Kind) {
    case tkComment: OpenComment(T); break;
    case tkMacro: HandleMacro(T); break;
    case tkRepeat: OpenLoop(T); break;
    case tkEndRepeat: CloseLoop(T); break;
    case tkIf: HandleIf(T); break;
    case tkElse: HandleElse(T); break;
    case tkEndIf: HandleEndIf(T); break;
    case tkParams:
      ReadTag(T);
      if (!T.Closed) fInParams = true;
      break;
    case tkCode:
      ReadTag(T);
      if (!T.Closed) fInCode = true;
      break;
    default: {
      bool isTag = false;
      // A name that runs over a further '<' is never a custom tag: asking would hand
      // the host the rest of a run of '<' once for every '<' in it.
      std::string name;
      if (CustomTagsPossible() && !T.HoldsLt) {
        name = TokenName(T);
        DoIsTag(name, isTag);
      }
      if (!isTag) {
        // No tag: the '<' goes out with the text before it.
        fParsePos = lt + 1;
        if (MergeTextPieces) return false;
        Write(TextStart, lt + 1);
        return true;
      }
      ReadTag(T);
      DoTagFound(name, T.Closed, EventParams(T));
      break;
    }
  }
  if (fMacroResult.empty()) {
    if (TrimLineBeforeTag(TextStart, lt, pendingEnd)) SkipToLineEnd();
    Write(TextStart, pendingEnd);
  } else {
    fPiece.assign(fText.substr(TextStart - 1, pendingEnd - TextStart));
    fPiece += fMacroResult;
    DoWriteString(fPiece);
  }
  return true;
}

void TBaseElMLGen::HandleOther(Token& T) {
  bool recognised = false;
  if (fInComment) {
    if (T.Kind == tkEndComment) {
      recognised = true;
      ReadTag(T);
      if (T.Closed) Fail("Error in '/comment' tag declaration.");
      if (ParamOrEmpty(T, "name") == fCommentName) {
        fInComment = false;
        fCommentName.clear();
      }
    }
  } else if (T.Kind == tkComment) {
    recognised = true;
    OpenComment(T);
  } else if (fInCode) {
    if (T.Kind == tkEndCode) {
      recognised = true;
      ReadTag(T);
      if (T.Closed) Fail("Error in '/code' tag declaration");
      fInCode = false;
    }
  } else if (fInParams) {
    if (T.Kind == tkEndParams) {
      recognised = true;
      ReadTag(T);
      if (T.Closed) Fail("Error in '/params' tag declaration.");
      fInParams = false;
    }
  } else if (!fSkippedLoop.empty()) {
    if (T.Kind == tkEndRepeat) {
      recognised = true;
      ReadTag(T);
      if (T.Closed) Fail("Error in '/repeat' tag declaration.");
      if (ParamOrEmpty(T, "name") == fSkippedLoop) {
        int b = IndexOfLoop(fSkippedLoop);
        if (b < 0) Fail("Trying to close not opened loop. Internal error.");
        TruncateLoops(static_cast<size_t>(b));
        fSkippedLoop.clear();
      }
    }
  } else if (T.Kind == tkElse) {
    recognised = true;
    HandleElse(T);
  } else if (T.Kind == tkEndIf) {
    recognised = true;
    HandleEndIf(T);
  }
  if (recognised) SkipToLineEnd();
  else fParsePos = T.Lt + 1;
}

void TBaseElMLGen::OpenComment(Token& T) {
  ReadTag(T);
  const std::string& name = RequireParam(T, "name", "Name of 'comment' tag must be specified.");
  if (!T.Closed) {
    fInComment = true;
    fCommentName = name;
  }
}

void TBaseElMLGen::HandleMacro(Token& T) {
  ReadTag(T);
  if (!T.Closed) Fail("Error in macro declaration.");
  const std::string& name = RequireParam(T, "name", "Name of macro must be specified.");
  fMacroResult.clear();
  bool useTable = true;
  DoMacroFound(name, EventParams(T), fMacroResult, useTable);
  int d = TranslationTables.DefaultIndex();
  if (useTable && d >= 0 && d < TranslationTables.Count())
    fMacroResult = TranslateString(TranslationTables.Items(d), fMacroResult);
}

void TBaseElMLGen::OpenLoop(Token& T) {
  ReadTag(T);
  if (T.Closed) Fail("Error in 'repeat' tag declaration.");
  const std::string& name = RequireParam(T, "name", "Name of 'repeat' tag must be specified.");
  if (IndexOfLoop(name) >= 0) Fail(WithName("Duplicate loop name '", name, "'."));
  const size_t k = fLoopDepth;
  if (fLoops.size() <= k) fLoops.resize(k + 1);
  LoopEntry& e = fLoops[k];
  e.Name.assign(name);
  e.Counter = 0;
  e.PageCounter = 0;
  e.Start = fParsePos;
  PushLoopName(k);
  if (fResume) {
    if (fLoops[0].Name == fSaved[0].Name) {
      // Back on the path of the page break: this loop must be the saved one of its depth.
      if (k >= fSavedDepth || fSaved[k].Name != e.Name) Fail("Unable to find point to return.");
      e.Counter = fSaved[k].Counter;
      if (fLoopDepth == fSavedDepth) fResume = false;
    } else {
      ++fWork;
      if (fSavedNames.count(e.Name))
        Fail("Unable to find point to return. Possible reason is duplicated loop name.");
    }
  }
  bool done = false;
  DoLoopIteration(static_cast<int>(k), e.Name, EventParams(T), done);
  if (done) fSkippedLoop.assign(fLoops[k].Name);
}

void TBaseElMLGen::CloseLoop(Token& T) {
  ReadTag(T);
  if (T.Closed) Fail("Error in '/repeat' tag declaration.");
  long b;
  if (const std::string* name = ParamsOf(T).Find("name"))
    b = IndexOfLoop(*name);
  else
    b = static_cast<long>(fLoopDepth) - 1;
  if (b < 0) Fail("'/repeat' tag doesn't have matching 'repeat' tag");
  const size_t bi = static_cast<size_t>(b);
  LoopEntry& e = fLoops[bi];
  ++e.Counter;
  ++e.PageCounter;
  bool done = true;
  DoLoopIteration(static_cast<int>(b), e.Name, EventParams(T), done);
  // A page break ends every loop that was open when it was asked for.
  if (!done && fNewPageRequest && bi < fSavedDepth && fSaved[bi].Name == fLoops[bi].Name &&
      fSaved[bi].Start == fLoops[bi].Start)
    done = true;
  if (done) {
    TruncateLoops(bi);
  } else {
    TruncateLoops(bi + 1);
    fParsePos = fLoops[bi].Start;
  }
}

void TBaseElMLGen::HandleIf(Token& T) {
  ReadTag(T);
  if (T.Closed) Fail("Error in 'if' tag declaration.");
  const std::string& name = RequireParam(T, "name", "Name of 'if' tag must be specified.");
  bool result = true;
  DoIfFound(name, EventParams(T), result);
  fConditions.Push(name);
  if (!result) fSkipping = true;
}

void TBaseElMLGen::HandleElse(Token& T) {
  ReadTag(T);
  if (!T.Closed) Fail("Error in 'else' tag declaration.");
  const std::string& name = RequireParam(T, "name", "Name of 'else' tag must be specified.");
  if (fConditions.Size > 0 && fConditions[fConditions.Size - 1] == name) fSkipping = !fSkipping;
}

void TBaseElMLGen::HandleEndIf(Token& T) {
  ReadTag(T);
  if (T.Closed) Fail("Error in '/if' tag declaration.");
  const std::string& name = RequireParam(T, "name", "Name of '/if' tag must be specified.");
  const bool matches = fConditions.Size > 0 && fConditions[fConditions.Size - 1] == name;
  if (!fSkipping) {
    if (!matches) Fail("Condition was not declared, or closing tag for inner condition is skipped.");
    fConditions.Resize(fConditions.Size - 1);
  } else if (matches) {
    fConditions.Resize(fConditions.Size - 1);
    fSkipping = false;
  }
}

// First half of the line rule: true when only blanks and tabs stand between
// the tag and the previous line break (or the tag opens the text); the pending
// text then loses them.
bool TBaseElMLGen::TrimLineBeforeTag(size_t TextStart, size_t Lt, size_t& PendingEnd) const {
  for (size_t q = Lt - 1;; --q) {
    if (q == 0) return Lt == 1;  // the start of the text is no line break
    char c = fText[q - 1];
    if (IsBlankOrTab(c)) {
      if (q + 1 <= TextStart) return true;
      continue;
    }
    if (IsLineBreak(c)) {
      PendingEnd = std::max(q + 1, TextStart);
      return true;
    }
    return false;
  }
}

// Second half: blanks and tabs after the tag and one line break are passed over.
void TBaseElMLGen::SkipToLineEnd() {
  const size_t L = fText.size();
  size_t q = fParsePos;
  while (q <= L && IsBlankOrTab(fText[q - 1])) ++q;
  if (q > L) {
    fParsePos = L + 1;
    return;
  }
  if (IsLineBreak(fText[q - 1])) {
    long next = SkipLineBreak(fText, q);
    fParsePos = next < 0 ? L + 1 : static_cast<size_t>(next);
  }
}

// ---------------------------------------------------------------------------
// Events

void TCustomElMLGen::DoAfterExecute() {
  if (OnAfterExecute) OnAfterExecute(this);
}
void TCustomElMLGen::DoBeforeExecute() {
  if (OnBeforeExecute) OnBeforeExecute(this);
}
void TCustomElMLGen::DoIfFound(const std::string& IfName, TStringParameters& TagParameters, bool& ResultValue) {
  if (OnIfFound) OnIfFound(this, IfName, TagParameters, ResultValue);
}
void TCustomElMLGen::DoIsTag(const std::string& TagName, bool& IsTag) {
  TBaseElMLGen::DoIsTag(TagName, IsTag);
  if (OnIsTag) OnIsTag(this, TagName, IsTag);
}
void TCustomElMLGen::DoLoopIteration(int LoopNumb, const std::string& LoopName, TStringParameters& TagParameters,
                                     bool& LoopDone) {
  if (OnLoopIteration) OnLoopIteration(this, LoopNumb, LoopName, TagParameters, LoopDone);
}
void TCustomElMLGen::DoMacroFound(const std::string& MacroName, TStringParameters& TagParameters,
                                  std::string& MacroResult, bool& UseTranslationTable) {
  if (OnMacroFound) OnMacroFound(this, MacroName, TagParameters, MacroResult, UseTranslationTable);
}
void TCustomElMLGen::DoPageBegin(int PageNumb) {
  if (OnPageBegin) OnPageBegin(this, PageNumb);
}
void TCustomElMLGen::DoPageEnd(int PageNumb) {
  if (OnPageEnd) OnPageEnd(this, PageNumb);
}
void TCustomElMLGen::DoProcessMessages() {
  if (OnProcessMessages) OnProcessMessages(this);
}
void TCustomElMLGen::DoTagFound(const std::string& Tag, bool TagClosed, TStringParameters& TagParameters) {
  if (OnTagFound) OnTagFound(this, Tag, TagClosed, TagParameters);
}
void TCustomElMLGen::DoWriteString(std::string_view Value) {
  if (OnWriteString) OnWriteString(this, Value);
}
