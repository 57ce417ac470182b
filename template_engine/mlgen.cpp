#include "template_engine/mlgen.h"

#include "common/scopeexit.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string WithName(const char* before, const std::string& name, const char* after) {
  std::string s(before);
  s += name;
  s += after;
  return s;
}

std::string ComposeMlGenMessage(TElMLGen* engine, const std::string& message) {
  std::string m = message.empty() ? std::string("Error.") : message;
  if (m.back() != '.') m += '.';
  int line = 1, column = 1;
  if (engine) GetLineAndColumn(engine->TemplateText(), engine->ParsePosition(), line, column);
  return m + FormatMessage(" Line: %d, Char: %d.", line, column);
}

// ---- reading a tag's parameters ----
// Positions are 1-based, as the parse position is; each step leaves p where it stopped.

// The character at position i, or -1 outside the text.
int CharAt(std::string_view s, size_t i) { return i >= 1 && i <= s.size() ? static_cast<unsigned char>(s[i - 1]) : -1; }

// How a step of a tag's parameters ended: at a fault (p is its position), with more
// of the tag to read, or with the tag's end read (p is after it).
enum class ParamStep { Failed, More, TagEnd };

// A parameter's name, up to a blank, '=' or line break (More), or up to the tag's
// end ("/>" sets closed).
ParamStep ReadParamName(std::string_view s, size_t& p, std::string& name, bool& closed) {
  name.clear();
  for (;;) {
    int c = CharAt(s, p);
    if (c < 0 || c == '"' || c == '<') return ParamStep::Failed;
    if (c == ' ' || c == '\t' || c == '=' || c == '\r' || c == '\n') return ParamStep::More;
    if (c == '/') {
      if (CharAt(s, p + 1) != '>') return ParamStep::Failed;
      closed = true;
      p += 2;
      return ParamStep::TagEnd;
    }
    if (c == '>') {
      ++p;
      return ParamStep::TagEnd;
    }
    name += static_cast<char>(c);
    ++p;
  }
}

// A value in quotes, p after the opening one; ends after the closing one (More).
ParamStep ReadQuotedValue(std::string_view s, size_t& p, std::string& value) {
  value.clear();
  for (;;) {
    int c = CharAt(s, p);
    if (c < 0) return ParamStep::Failed;
    if (c == '"') {
      ++p;
      return ParamStep::More;
    }
    if (c == '\r' || c == '\n') {
      // One blank for the break; the character after it is dropped.
      int next = CharAt(s, p + 1);
      bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
      value += ' ';
      p += (pair ? 2 : 1) + 1;
      continue;
    }
    value += static_cast<char>(c);
    ++p;
  }
}

// A value without quotes, up to a blank or line break (passed over, More) or the
// tag's end ("/>" sets closed).
ParamStep ReadBareValue(std::string_view s, size_t& p, std::string& value, bool& closed) {
  value.clear();
  for (;;) {
    int c = CharAt(s, p);
    if (c < 0 || c == '"') return ParamStep::Failed;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
      return ParamStep::More;
    }
    if (c == '>') {
      ++p;
      return ParamStep::TagEnd;
    }
    if (c == '/') {
      if (CharAt(s, p + 1) != '>') return ParamStep::Failed;
      // "/>" and the character after it go with the tag.
      closed = true;
      p += 3;
      return ParamStep::TagEnd;
    }
    value += static_cast<char>(c);
    ++p;
  }
}

}  // namespace

// ---- MlGenException ----

MlGenException::MlGenException(TElMLGen* engine, const std::string& message)
    : TemplateError(ComposeMlGenMessage(engine, message)), engine_(engine) {}

// ---- construction, properties, host operations ----

TElMLGen::TElMLGen() {
  Template.OnChanging = [this] { TemplateChanging(); };
  Template.OnChange = [this] { TemplateChanged(); };
}

TElMLGen::~TElMLGen() {
  Template.OnChanging = nullptr;
  Template.OnChange = nullptr;
}

void TElMLGen::Assign(const TPersistent&) {
  // Hosts know this message under the engine's former base class name.
  throw TemplateError("TBaseElMLGen.Assign: Can not assign unknown object.");
}

void TElMLGen::SetTagPrefix(const std::string& value) {
  if (value == tagPrefix_) return;
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c <= 32 || c == '"' || c == '\'' || c == '/' || c == '<' || c == '>')
      throw TemplateError(FormatMessage("Invalid char %d (", static_cast<int>(i + 1)) + static_cast<char>(c) +
                          ") in tag prefix string");
  }
  tagPrefix_ = value;
  tokensValid_ = false;
}

void TElMLGen::CheckLoopIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= loopDepth_) throw TemplateError("Index out of range.");
}

int TElMLGen::LoopCounter(int index) const {
  CheckLoopIndex(index);
  return loops_[static_cast<size_t>(index)].counter;
}

int TElMLGen::LoopPageCounter(int index) const {
  CheckLoopIndex(index);
  return loops_[static_cast<size_t>(index)].pageCounter;
}

int TElMLGen::IndexOfLoop(std::string_view name) const {
  const auto it = loopIndex_.find(name);
  return it == loopIndex_.end() ? -1 : static_cast<int>(it->second);
}

void TElMLGen::PushLoopName(size_t depth) {
  ++work_;
  loopIndex_.emplace(loops_[depth].name, depth);
  loopDepth_ = depth + 1;
}

void TElMLGen::TruncateLoops(size_t depth) {
  // Each name leaves once for each time it came in.
  for (size_t i = depth; i < loopDepth_; ++i) {
    ++work_;
    loopIndex_.erase(loops_[i].name);
  }
  loopDepth_ = std::min(loopDepth_, depth);
}

void TElMLGen::NewPage() {
  if (newPageRequest_ || resume_) throw TemplateError("Repeated request for new page is not allowed.");
  newPageRequest_ = true;
  if (saved_.size() < loopDepth_) saved_.resize(loopDepth_);
  savedNames_.clear();
  for (size_t i = 0; i < loopDepth_; ++i) {
    saved_[i] = loops_[i];  // keeps the names' storage
    savedNames_.insert(loops_[i].name);
  }
  savedDepth_ = loopDepth_;
}

void TElMLGen::NameStack::Push(const std::string& s) {
  if (size < items.size())
    items[size].assign(s);
  else
    items.push_back(s);
  ++size;
}

// ---- template changes and tokens ----

void TElMLGen::TemplateChanging() {
  // Refused before the lines change, so the template stays as it was.
  if (running_) throw TemplateError("Can't change template during execution.");
}

void TElMLGen::TemplateChanged() {
  if (running_) throw TemplateError("Can't change template during execution.");
  Tokenize();
  PrepareTemplate();
}

void TElMLGen::Tokenize() {
  joined_ = Template.Text();
  if (joined_.size() >= std::numeric_limits<uint32_t>::max() - 4) {
    joined_.clear();
    throw TemplateError("Template too large.");
  }
  lts_.clear();
  const char* base = joined_.data();
  const char* end = base + joined_.size();
  for (const char* p = base; p < end;) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!lt) break;
    lts_.push_back(static_cast<uint32_t>(lt - base + 1));
    p = lt + 1;
  }
  tokensValid_ = false;
  tokenVersion_ = Template.ChangeCount();
  cursor_ = 0;
  scanFrom_ = scanEnd_ = 0;
}

void TElMLGen::EnsureTokens() {
  if (tokensValid_) return;
  tokens_.clear();
  tokenParams_.clear();
  tokens_.resize(lts_.size());
  for (size_t i = 0; i < lts_.size(); ++i) tokens_[i].lt = lts_[i];
  for (auto& stops : skipStop_) stops.clear();
  prevPrefixed_.clear();
  tokenPrefix_ = tagPrefix_;
  tokensValid_ = true;
  cursor_ = 0;
}

size_t TElMLGen::NextTag(size_t from) {
  const size_t n = lts_.size();
  size_t i = std::min(cursor_, n);
  if (i < n && lts_[i] >= from && (i == 0 || lts_[i - 1] < from)) return i;
  if (i > 0 && lts_[i - 1] >= from) {
    i = static_cast<size_t>(std::lower_bound(lts_.begin(), lts_.end(), from) - lts_.begin());
  } else {
    while (i < n && lts_[i] < from) ++i;
  }
  cursor_ = i;
  return i;
}

size_t TElMLGen::SkipTo(size_t i, SkipKind kind, size_t& textStart) {
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  const size_t n = tokens_.size();
  if (prevPrefixed_.empty()) {
    // Named front to back, the order the name scan expects.
    prevPrefixed_.assign(n + 1, kNone);
    for (size_t k = 0; k < n; ++k)
      prevPrefixed_[k + 1] = TokenAt(k).prefixOk ? static_cast<uint32_t>(k) : prevPrefixed_[k];
  }
  std::vector<uint32_t>& stops = skipStop_[kind];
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
      stops[k] = tokens_[k].prefixOk && stopsAt(tokens_[k].kind) ? static_cast<uint32_t>(k) : stops[k + 1];
  }
  const size_t j = stops[i];
  // Each token with the prefix that is passed over moves the text start after its '<';
  // plain markup whose text goes out with the next piece moves nothing.
  const uint32_t last = prevPrefixed_[j];
  if (kind != skPlain && last != kNone && last >= i) textStart = lts_[last] + 1;
  return j;
}

TElMLGen::Token& TElMLGen::TokenAt(size_t index) {
  Token& t = tokens_[index];
  if (!t.named) NameToken(t);
  return t;
}

void TElMLGen::NameToken(Token& t) {
  static constexpr std::pair<std::string_view, TagKind> kNames[] = {
      {"comment", tkComment},
      {"/comment", tkEndComment},
      {"macro", tkMacro},
      {"repeat", tkRepeat},
      {"/repeat", tkEndRepeat},
      {"if", tkIf},
      {"else", tkElse},
      {"/if", tkEndIf},
      {"params", tkParams},
      {"/params", tkEndParams},
      {"code", tkCode},
      {"/code", tkEndCode},
      {"param", tkParam},
      {"/param", tkEndParam},
      {"translation", tkTranslation},
      {"/translation", tkEndTranslation},
      {"replace", tkReplace},
      {"/replace", tkEndReplace},
  };
  const std::string_view text = joined_;
  const size_t len = text.size();
  auto isDelim = [](char c) { return c == ' ' || c == '>'; };
  // The name: blanks and '>' right after '<' are passed over, then it runs up to
  // the next blank or '>' (1-based positions, end exclusive).
  size_t start = t.lt + 1;
  while (start <= len && isDelim(text[start - 1])) {
    ++start;
    ++work_;
  }
  size_t end = start, after = len + 1;
  if (start <= len) {
    if (!(scanFrom_ <= start && start < scanEnd_)) {
      size_t j = start;
      while (j <= len && !isDelim(text[j - 1])) {
        ++j;
        ++work_;
      }
      scanFrom_ = start;
      scanEnd_ = j;
    }
    end = scanEnd_;
    after = end > len ? len + 1 : end + 1;
  } else {
    start = end = len + 1;
  }
  std::string_view name = start <= len ? text.substr(start - 1, end - start) : std::string_view();
  // A blank right after the delimiter spoils the name: "<if  name=x>" is text.
  const bool spoiled = !name.empty() && after <= len && text[after - 1] == ' ';
  t.named = true;
  t.prefixOk = true;
  const std::string& prefix = tokenPrefix_;
  if (!prefix.empty()) {
    if (name.substr(0, prefix.size()) != prefix) {
      t.prefixOk = false;
      return;
    }
    name.remove_prefix(prefix.size());
    start += prefix.size();
  }
  if (!spoiled && !name.empty() && name.back() == '/') name.remove_suffix(1);
  t.kind = tkOther;
  if (!spoiled)
    for (const auto& [n, k] : kNames)
      if (name == n) {
        t.kind = k;
        break;
      }
  t.nameStart = static_cast<uint32_t>(start);
  t.nameLen = static_cast<uint32_t>(name.size());
  t.spoiled = spoiled;
  // The next '<' cannot stand among the passed-over blanks, so one comparison tells.
  const size_t index = static_cast<size_t>(&t - tokens_.data());
  const size_t nextLt = index + 1 < lts_.size() ? lts_[index + 1] : len + 1;
  t.holdsLt = nextLt < start + name.size();
  t.paramStart = static_cast<uint32_t>(t.lt + 1 + prefix.size() + name.size() + (spoiled ? 1 : 0));
}

std::string TElMLGen::TokenName(const Token& t) const {
  std::string name(std::string_view(joined_).substr(t.nameStart - 1, t.nameLen));
  if (t.spoiled) name += ' ';
  return name;
}

// Reads the parameters of a tag from t.paramStart. On success end is the
// position after the tag; on error end is the position of the fault.
void TElMLGen::ParseParams(Token& t) {
  const std::string_view s = joined_;
  TStringParameters& params = ResetParams(t);
  size_t p = t.paramStart;
  auto fail = [&](size_t where) {
    t.error = true;
    t.end = static_cast<uint32_t>(std::min<size_t>(where, std::numeric_limits<uint32_t>::max()));
  };
  if (p > s.size()) return fail(p);
  std::string name, value;
  for (;;) {
    while (CharAt(s, p) == ' ') ++p;
    if (p > s.size()) return fail(p);
    ParamStep step = ReadParamName(s, p, name, t.closed);
    if (step == ParamStep::Failed || (step == ParamStep::More && name.empty())) return fail(p);
    if (step == ParamStep::TagEnd) {
      if (!name.empty()) params.Append(name, "");
      t.end = static_cast<uint32_t>(p);
      return;
    }
    if (CharAt(s, p) != '=') {
      params.Append(name, "");
      continue;
    }
    ++p;
    if (CharAt(s, p) == '"') {
      ++p;
      step = ReadQuotedValue(s, p, value);
    } else {
      step = ReadBareValue(s, p, value, t.closed);
    }
    if (step == ParamStep::Failed) return fail(p);
    params.Append(name, DecodeParamValue(value));
    if (step == ParamStep::TagEnd) {
      t.end = static_cast<uint32_t>(p);
      return;
    }
  }
}

// The token's parameter list, emptied, and its parse results cleared.
TStringParameters& TElMLGen::ResetParams(Token& t) {
  if (t.paramsAt == 0) {
    tokenParams_.emplace_back();
    t.paramsAt = static_cast<uint32_t>(tokenParams_.size());
  }
  TStringParameters& params = ParamsOf(t);
  params.Clear();
  t.closed = false;
  t.error = false;
  t.parsed = true;
  return params;
}

void TElMLGen::ReadTag(Token& t) {
  parsePos_ = t.paramStart;
  if (!t.parsed) ParseParams(t);
  parsePos_ = t.end;
  if (t.error) Fail("Can not analyze tag");
}

const std::string& TElMLGen::RequireParam(const Token& t, const char* param, const char* message) {
  const std::string* v = ParamsOf(t).Find(param);
  if (!v || v->empty()) Fail(message);
  return *v;
}

const std::string& TElMLGen::ParamOrEmpty(const Token& t, const char* param) {
  static const std::string empty;
  const std::string* v = ParamsOf(t).Find(param);
  return v ? *v : empty;
}

void TElMLGen::Fail(const std::string& message) { throw MlGenException(this, message); }

// ---- pre-scan: parameter section, translation tables, code sections ----

// Where the pre-scan stands: the open section and what it has gathered.
struct TElMLGen::PreScanState {
  size_t contentStart = 1;
  bool inComment = false, inParams = false, inCode = false;
  bool paramOpen = false, replaceOpen = false;
  std::string commentName, paramName, replaceString, code;
  TTranslationTable* table = nullptr;
  // Content runs from contentStart up to (not including) position to.
  std::string_view Content(std::string_view text, size_t to) const {
    return text.substr(contentStart - 1, to - contentStart);
  }
};

void TElMLGen::PrepareTemplate() {
  ScopeExit guard{[this] {
    running_ = false;
    text_ = {};
  }};
  running_ = true;
  DeclaredParams.Clear();
  TranslationTables.Clear();
  CodeLines.Clear();
  EnsureTokens();
  text_ = joined_;
  const size_t len = text_.size();
  parsePos_ = 1;
  PreScanState st;
  while (parsePos_ <= len) {
    size_t i = NextTag(parsePos_);
    if (i == lts_.size()) break;
    Token& t = TokenAt(i);
    parsePos_ = t.lt;
    if (!t.prefixOk) {
      parsePos_ = t.lt + 1;
      continue;
    }
    PreScanTag(st, t);
    st.contentStart = parsePos_;
  }
  if (st.inParams || st.table || st.paramOpen || st.replaceOpen)
    throw TemplateError("Error in template params declaration.");
  CodeLines.SetText(st.code);
}

void TElMLGen::PreScanTag(PreScanState& st, Token& t) {
  const TagKind k = t.kind;
  if (st.inComment) {
    PreScanInComment(st, t);
  } else if (k == tkComment) {
    PreScanOpenComment(st, t);
  } else if (st.inParams && st.table) {
    PreScanInTranslation(st, t);
  } else if (st.inParams && st.paramOpen) {
    PreScanInParam(st, t);
  } else if (st.inParams) {
    PreScanInParams(st, t);
  } else if (st.inCode) {
    PreScanInCode(st, t);
  } else if (k == tkParams) {
    ReadTag(t);
    if (!t.closed) st.inParams = true;
  } else if (k == tkCode) {
    ReadTag(t);
    if (!t.closed) st.inCode = true;
    SkipToLineEnd();
  } else {
    parsePos_ = t.lt + 1;
  }
}

// Inside a comment only its own end counts.
void TElMLGen::PreScanInComment(PreScanState& st, Token& t) {
  if (t.kind == tkEndComment) {
    ReadTag(t);
    if (t.closed) Fail("Error in '/comment' tag declaration.");
    if (ParamOrEmpty(t, "name") == st.commentName) st.inComment = false;
    SkipToLineEnd();
  } else {
    parsePos_ = t.lt + 1;
  }
}

void TElMLGen::PreScanOpenComment(PreScanState& st, Token& t) {
  ReadTag(t);
  const std::string& name = RequireParam(t, "name", "Name of 'comment' tag must be specified.");
  if (!t.closed) {
    st.inComment = true;
    st.commentName = name;
  }
}

// Inside a translation table of the parameter section: its replace pairs.
void TElMLGen::PreScanInTranslation(PreScanState& st, Token& t) {
  const size_t lt = t.lt;
  TTranslationTable* table = st.table;
  if (st.replaceOpen) {
    if (t.kind == tkEndReplace) {
      ReadTag(t);
      if (t.closed) Fail("Error in '/replace' tag declaration.");
      table->Pairs.AddValue(st.replaceString, st.Content(text_, lt));
      st.replaceOpen = false;
      SkipToLineEnd();
    } else {
      table->Pairs.AddValue(st.replaceString, st.Content(text_, lt + 1));
      parsePos_ = lt + 1;
    }
  } else if (t.kind == tkEndTranslation) {
    ReadTag(t);
    if (t.closed) Fail("Error in '/translation' tag declaration.");
    const std::string& name = RequireParam(t, "name", "Name of '/translation' tag must be specified.");
    if (name != table->Name)
      Fail(WithName("Trying to close not previously opened translation table \"", name, "\". ") +
           WithName("Ожидается закрытие \"", table->Name, "\"."));
    st.table = nullptr;
  } else if (t.kind == tkReplace) {
    ReadTag(t);
    const std::string& str = RequireParam(t, "string", "String in 'replace' tag must be specified.");
    table->Pairs.AddValue(str, ParamOrEmpty(t, "with"));
    if (!t.closed) {
      st.replaceOpen = true;
      st.replaceString = str;
    }
    SkipToLineEnd();
  } else if (t.kind == tkTranslation) {
    parsePos_ = t.paramStart;
    Fail("Embedded translation tables are not allowed.");
  } else {
    parsePos_ = lt + 1;
  }
}

// Inside an open param tag: its value up to the closing tag.
void TElMLGen::PreScanInParam(PreScanState& st, Token& t) {
  const size_t lt = t.lt;
  if (t.kind == tkEndParam) {
    ReadTag(t);
    if (t.closed) Fail("Error in '/param' tag declaration.");
    DeclaredParams.AddValue(st.paramName, st.Content(text_, lt));
    st.paramOpen = false;
    SkipToLineEnd();
  } else {
    DeclaredParams.AddValue(st.paramName, st.Content(text_, lt + 1));
    parsePos_ = lt + 1;
  }
}

// In the parameter section: its end, translation tables and params.
void TElMLGen::PreScanInParams(PreScanState& st, Token& t) {
  if (t.kind == tkEndParams) {
    ReadTag(t);
    if (t.closed) Fail("Error in '/params' tag declaration.");
    st.inParams = false;
  } else if (t.kind == tkTranslation) {
    ReadTag(t);
    const std::string& name = RequireParam(t, "name", "Name of 'translation' tag must be specified.");
    TTranslationTable& added = TranslationTables.Add(name);
    if (ParamsOf(t).IndexOfName("default") >= 0) TranslationTables.SetDefaultIndex(TranslationTables.Count() - 1);
    if (!t.closed) st.table = &added;
  } else if (t.kind == tkParam) {
    ReadTag(t);
    const std::string& name = RequireParam(t, "name", "Name of 'param' tag must be specified.");
    DeclaredParams.AddValue(name, ParamOrEmpty(t, "value"));
    if (!t.closed) {
      st.paramOpen = true;
      st.paramName = name;
    }
    SkipToLineEnd();
  } else {
    parsePos_ = t.lt + 1;
  }
}

// Inside a code section: its lines up to the closing tag.
void TElMLGen::PreScanInCode(PreScanState& st, Token& t) {
  const size_t lt = t.lt;
  if (t.kind == tkEndCode) {
    ReadTag(t);
    if (t.closed) Fail("Error in '/code' tag declaration");
    st.code.append(st.Content(text_, lt));
    st.inCode = false;
    SkipToLineEnd();
  } else {
    st.code.append(st.Content(text_, lt + 1));
    parsePos_ = lt + 1;
  }
}

// ---- the run ----

void TElMLGen::ClearRunState() {
  TruncateLoops(0);
  savedDepth_ = 0;
  conditions_.Resize(0);
  running_ = false;
  text_ = {};
}

void TElMLGen::Execute() {
  // A second run started from inside an event would pull the text from under
  // the first one.
  if (running_) throw TemplateError("Can't execute template during execution.");
  running_ = true;
  parsePos_ = 0;
  savedDepth_ = 0;
  inComment_ = inCode_ = inParams_ = skipping_ = false;
  commentName_.clear();
  pageNumber_ = 0;
  skippedLoop_.clear();
  try {
    if (OnBeforeExecute) OnBeforeExecute(this);
    if (Template.ChangeCount() != tokenVersion_) Tokenize();
    EnsureTokens();
    text_ = joined_;
    do {
      if (OnProcessMessages) OnProcessMessages(this);
      StartPage();
      try {
        ScanPage();
        if (loopDepth_ > 0)
          throw TemplateError(
              FormatMessage("Error in template: %d loops were not closed.", static_cast<int>(loopDepth_)));
        if (conditions_.size > 0)
          throw TemplateError(
              FormatMessage("Error in template: %d conditions were not closed.", static_cast<int>(conditions_.size)));
        if (inComment_ || inParams_ || inCode_ || skipping_)
          throw TemplateError("Error in template. Not all tags have been closed.");
      } catch (...) {
        if (OnPageEnd) OnPageEnd(this, pageNumber_);
        throw;
      }
      if (OnPageEnd) OnPageEnd(this, pageNumber_);
    } while (newPageRequest_);
  } catch (...) {
    ClearRunState();
    if (OnAfterExecute) OnAfterExecute(this);
    throw;
  }
  ClearRunState();
  if (OnAfterExecute) OnAfterExecute(this);
}

void TElMLGen::StartPage() {
  newPageRequest_ = false;
  resume_ = savedDepth_ > 0;
  ++pageNumber_;
  TruncateLoops(0);
  conditions_.Resize(0);
  if (OnPageBegin) OnPageBegin(this, pageNumber_);
}

void TElMLGen::Write(size_t from, size_t to) {
  if (to <= from) return;
  const std::string_view piece(text_.data() + from - 1, to - from);
  if (OnWriteString) OnWriteString(this, piece);
}

void TElMLGen::ScanPage() {
  const size_t len = text_.size();
  const size_t n = lts_.size();
  size_t textStart = 1;
  parsePos_ = 1;
  cursor_ = 0;
  while (parsePos_ <= len) {
    if (OnProcessMessages) OnProcessMessages(this);
    if (!tokensValid_) EnsureTokens();
    size_t i = NextTag(parsePos_);
    if (i < n && (inComment_ || inCode_ || inParams_ || skipping_ || !skippedLoop_.empty())) {
      // Text passed over (HandleOther's cases, in its order): every tag up to the next
      // one that can end or change that is passed over unread.
      const SkipKind kind = inComment_              ? skComment
                            : inCode_               ? skCode
                            : inParams_             ? skParams
                            : !skippedLoop_.empty() ? skLoop
                                                    : skCondition;
      i = SkipTo(i, kind, textStart);
      cursor_ = i;
    } else if (i < n && MergeTextPieces && !CustomTagsPossible()) {
      i = SkipTo(i, skPlain, textStart);
      cursor_ = i;
    }
    if (i == n) {
      if (!inComment_) Write(textStart, len + 1);
      return;
    }
    Token& t = TokenAt(i);
    const size_t lt = t.lt;
    parsePos_ = lt;
    macroResult_.clear();
    if (!t.prefixOk) {
      parsePos_ = lt + 1;
      continue;
    }
    if (inComment_ || inCode_ || inParams_ || skipping_ || !skippedLoop_.empty()) {
      HandleOther(t);
    } else if (t.kind == tkOther && !CustomTagsPossible()) {
      // Plain markup: the '<' goes out with the text before it, or with the
      // next piece when pieces are merged.
      parsePos_ = lt + 1;
      cursor_ = i + 1;
      if (MergeTextPieces) continue;
      Write(textStart, lt + 1);
    } else if (!HandleNormal(t, textStart)) {
      continue;  // no tag, and the text waits for the next piece
    }
    textStart = parsePos_;
  }
}

bool TElMLGen::HandleNormal(Token& t, size_t textStart) {
  const size_t lt = t.lt;
  size_t pendingEnd = lt;
  switch (t.kind) {
    case tkComment: OpenComment(t); break;
    case tkMacro: HandleMacro(t); break;
    case tkRepeat: OpenLoop(t); break;
    case tkEndRepeat: CloseLoop(t); break;
    case tkIf: HandleIf(t); break;
    case tkElse: HandleElse(t); break;
    case tkEndIf: HandleEndIf(t); break;
    case tkParams:
      ReadTag(t);
      if (!t.closed) inParams_ = true;
      break;
    case tkCode:
      ReadTag(t);
      if (!t.closed) inCode_ = true;
      break;
    default: {
      bool isTag = false;
      // A name that runs over a further '<' is never a custom tag: asking would hand
      // the host the rest of a run of '<' once for every '<' in it.
      std::string name;
      if (CustomTagsPossible() && !t.holdsLt) {
        name = TokenName(t);
        isTag = CustomTagNames.IndexOf(name) >= 0;
        if (OnIsTag) OnIsTag(this, name, isTag);
      }
      if (!isTag) {
        // No tag: the '<' goes out with the text before it.
        parsePos_ = lt + 1;
        if (MergeTextPieces) return false;
        Write(textStart, lt + 1);
        return true;
      }
      ReadTag(t);
      TStringParameters& params = EventParams(t);
      if (OnTagFound) OnTagFound(this, name, t.closed, params);
      break;
    }
  }
  if (macroResult_.empty()) {
    if (TrimLineBeforeTag(textStart, lt, pendingEnd)) SkipToLineEnd();
    Write(textStart, pendingEnd);
  } else {
    piece_.assign(text_.substr(textStart - 1, pendingEnd - textStart));
    piece_ += macroResult_;
    if (OnWriteString) OnWriteString(this, piece_);
  }
  return true;
}

void TElMLGen::HandleOther(Token& t) {
  bool recognised = false;
  if (inComment_) {
    if (t.kind == tkEndComment) {
      recognised = true;
      ReadTag(t);
      if (t.closed) Fail("Error in '/comment' tag declaration.");
      if (ParamOrEmpty(t, "name") == commentName_) {
        inComment_ = false;
        commentName_.clear();
      }
    }
  } else if (t.kind == tkComment) {
    recognised = true;
    OpenComment(t);
  } else if (inCode_) {
    if (t.kind == tkEndCode) {
      recognised = true;
      ReadTag(t);
      if (t.closed) Fail("Error in '/code' tag declaration");
      inCode_ = false;
    }
  } else if (inParams_) {
    if (t.kind == tkEndParams) {
      recognised = true;
      ReadTag(t);
      if (t.closed) Fail("Error in '/params' tag declaration.");
      inParams_ = false;
    }
  } else if (!skippedLoop_.empty()) {
    if (t.kind == tkEndRepeat) {
      recognised = true;
      ReadTag(t);
      if (t.closed) Fail("Error in '/repeat' tag declaration.");
      if (ParamOrEmpty(t, "name") == skippedLoop_) {
        int b = IndexOfLoop(skippedLoop_);
        if (b < 0) Fail("Trying to close not opened loop. Internal error.");
        TruncateLoops(static_cast<size_t>(b));
        skippedLoop_.clear();
      }
    }
  } else if (t.kind == tkElse) {
    recognised = true;
    HandleElse(t);
  } else if (t.kind == tkEndIf) {
    recognised = true;
    HandleEndIf(t);
  }
  if (recognised)
    SkipToLineEnd();
  else
    parsePos_ = t.lt + 1;
}

void TElMLGen::OpenComment(Token& t) {
  ReadTag(t);
  const std::string& name = RequireParam(t, "name", "Name of 'comment' tag must be specified.");
  if (!t.closed) {
    inComment_ = true;
    commentName_ = name;
  }
}

void TElMLGen::HandleMacro(Token& t) {
  ReadTag(t);
  if (!t.closed) Fail("Error in macro declaration.");
  const std::string& name = RequireParam(t, "name", "Name of macro must be specified.");
  macroResult_.clear();
  bool useTable = true;
  TStringParameters& params = EventParams(t);
  if (OnMacroFound) OnMacroFound(this, name, params, macroResult_, useTable);
  int d = TranslationTables.DefaultIndex();
  if (useTable && d >= 0 && d < TranslationTables.Count())
    macroResult_ = TranslateString(TranslationTables.Items(d), macroResult_);
}

void TElMLGen::OpenLoop(Token& t) {
  ReadTag(t);
  if (t.closed) Fail("Error in 'repeat' tag declaration.");
  const std::string& name = RequireParam(t, "name", "Name of 'repeat' tag must be specified.");
  if (IndexOfLoop(name) >= 0) Fail(WithName("Duplicate loop name '", name, "'."));
  const size_t k = loopDepth_;
  if (loops_.size() <= k) loops_.resize(k + 1);
  LoopEntry& e = loops_[k];
  e.name.assign(name);
  e.counter = 0;
  e.pageCounter = 0;
  e.start = parsePos_;
  PushLoopName(k);
  if (resume_) {
    if (loops_[0].name == saved_[0].name) {
      // Back on the path of the page break: this loop must be the saved one of its depth.
      if (k >= savedDepth_ || saved_[k].name != e.name) Fail("Unable to find point to return.");
      e.counter = saved_[k].counter;
      if (loopDepth_ == savedDepth_) resume_ = false;
    } else {
      ++work_;
      if (savedNames_.count(e.name)) Fail("Unable to find point to return. Possible reason is duplicated loop name.");
    }
  }
  bool done = false;
  TStringParameters& params = EventParams(t);
  if (OnLoopIteration) OnLoopIteration(this, static_cast<int>(k), e.name, params, done);
  if (done) skippedLoop_.assign(loops_[k].name);
}

void TElMLGen::CloseLoop(Token& t) {
  ReadTag(t);
  if (t.closed) Fail("Error in '/repeat' tag declaration.");
  long b;
  if (const std::string* name = ParamsOf(t).Find("name"))
    b = IndexOfLoop(*name);
  else
    b = static_cast<long>(loopDepth_) - 1;
  if (b < 0) Fail("'/repeat' tag doesn't have matching 'repeat' tag");
  const size_t bi = static_cast<size_t>(b);
  LoopEntry& e = loops_[bi];
  ++e.counter;
  ++e.pageCounter;
  bool done = true;
  TStringParameters& params = EventParams(t);
  if (OnLoopIteration) OnLoopIteration(this, static_cast<int>(b), e.name, params, done);
  // A page break ends every loop that was open when it was asked for.
  if (!done && newPageRequest_ && bi < savedDepth_ && saved_[bi].name == loops_[bi].name &&
      saved_[bi].start == loops_[bi].start)
    done = true;
  if (done) {
    TruncateLoops(bi);
  } else {
    TruncateLoops(bi + 1);
    parsePos_ = loops_[bi].start;
  }
}

void TElMLGen::HandleIf(Token& t) {
  ReadTag(t);
  if (t.closed) Fail("Error in 'if' tag declaration.");
  const std::string& name = RequireParam(t, "name", "Name of 'if' tag must be specified.");
  bool result = true;
  TStringParameters& params = EventParams(t);
  if (OnIfFound) OnIfFound(this, name, params, result);
  conditions_.Push(name);
  if (!result) skipping_ = true;
}

void TElMLGen::HandleElse(Token& t) {
  ReadTag(t);
  if (!t.closed) Fail("Error in 'else' tag declaration.");
  const std::string& name = RequireParam(t, "name", "Name of 'else' tag must be specified.");
  if (conditions_.size > 0 && conditions_[conditions_.size - 1] == name) skipping_ = !skipping_;
}

void TElMLGen::HandleEndIf(Token& t) {
  ReadTag(t);
  if (t.closed) Fail("Error in '/if' tag declaration.");
  const std::string& name = RequireParam(t, "name", "Name of '/if' tag must be specified.");
  const bool matches = conditions_.size > 0 && conditions_[conditions_.size - 1] == name;
  if (!skipping_) {
    if (!matches) Fail("Condition was not declared, or closing tag for inner condition is skipped.");
    conditions_.Resize(conditions_.size - 1);
  } else if (matches) {
    conditions_.Resize(conditions_.size - 1);
    skipping_ = false;
  }
}

// First half of the line rule: true when only blanks and tabs stand between
// the tag and the previous line break (or the tag opens the text); the pending
// text then loses them.
bool TElMLGen::TrimLineBeforeTag(size_t textStart, size_t lt, size_t& pendingEnd) const {
  for (size_t q = lt - 1;; --q) {
    if (q == 0) return lt == 1;  // the start of the text is no line break
    char c = text_[q - 1];
    if (IsBlankOrTab(c)) {
      if (q + 1 <= textStart) return true;
      continue;
    }
    if (IsLineBreak(c)) {
      pendingEnd = std::max(q + 1, textStart);
      return true;
    }
    return false;
  }
}

// Second half: blanks and tabs after the tag and one line break are passed over.
void TElMLGen::SkipToLineEnd() {
  const size_t len = text_.size();
  size_t q = parsePos_;
  while (q <= len && IsBlankOrTab(text_[q - 1])) ++q;
  if (q > len) {
    parsePos_ = len + 1;
    return;
  }
  if (IsLineBreak(text_[q - 1])) {
    long next = SkipLineBreak(text_, q);
    parsePos_ = next < 0 ? len + 1 : static_cast<size_t>(next);
  }
}
