#include "database/exprparser.h"

#include "common/asciicase.h"

// GCC 12 reports a false -Wrestrict inside std::string at -O3 (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "database/sqlitecore.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vkdb {

namespace {

// Bytes from 0x80 up count as letters, so names in UTF-8 or another 8-bit encoding are tokenized
// without being decoded.
bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

[[noreturn]] void Fail(const std::string& context, const std::string& what) {
  throw EDatabaseError(context + ": " + what);
}

// Positions in messages count from 1.
std::string Near(const Token& t) {
  if (t.kind == Token::End) return "at the end";
  return "at '" + t.text + "' (position " + std::to_string(t.pos) + ")";
}

}  // namespace

// Splits the text into tokens, each with its 1-based start position. The list always ends with an
// End token positioned just past the text, so the parser can look one token ahead anywhere.
std::vector<Token> Tokenize(const std::string& s, const std::string& context) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    Token t;
    t.pos = i + 1;
    if (IdentStart(c)) {
      size_t j = i;
      while (j < s.size() && IdentChar(static_cast<unsigned char>(s[j]))) ++j;
      t.kind = Token::Ident;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Numbers may start with a dot (.5) or end with one (5.), and an exponent is taken only when
      // digits follow it.
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      // A number that runs into a letter, digit or underscore is refused: "12abc" fails, and so
      // does "1e", since its e was not taken as an exponent.
      if (j < s.size() && IdentChar(static_cast<unsigned char>(s[j])))
        Fail(context, "invalid number at position " + std::to_string(t.pos));
      t.kind = Token::Number;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (c == '\'' || c == '"' || c == '[') {
      // Single quotes make a string, while double quotes and brackets make a quoted name. A
      // doubled closing quote stands for one, so 'it''s' gives it's; brackets have no escape, and
      // the first ] closes.
      const char close = c == '[' ? ']' : static_cast<char>(c);
      size_t j = i + 1;
      std::string v;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == close) {
          if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
            v += close;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        v += s[j++];
      }
      if (!closed)
        Fail(context,
             "unterminated " + std::string(c == '\'' ? "string" : "name") + " at position " + std::to_string(t.pos));
      t.kind = c == '\'' ? Token::String : Token::QIdent;
      t.text = v;
      i = j;
    } else {
      t.kind = Token::Op;
      auto two = s.substr(i, 2);
      // != is stored as <>, so later code has a single spelling for inequality.
      if (two == "<>" || two == "<=" || two == ">=" || two == "!=") {
        t.text = two == "!=" ? "<>" : two;
        i += 2;
      } else if (c == '=' || c == '<' || c == '>' || c == '-') {
        // A lone minus becomes an operator token. Value accepts it only directly before a number,
        // and Comparison never accepts it as an operator.
        t.text = std::string(1, static_cast<char>(c));
        ++i;
      } else if (c == '(') {
        t.kind = Token::LParen;
        t.text = "(";
        ++i;
      } else if (c == ')') {
        t.kind = Token::RParen;
        t.text = ")";
        ++i;
      } else if (c == ',') {
        t.kind = Token::Comma;
        t.text = ",";
        ++i;
      } else if (c == '*') {
        t.kind = Token::Star;
        t.text = "*";
        ++i;
      } else if (c == ';') {
        t.kind = Token::Semicolon;
        t.text = ";";
        ++i;
      } else {
        // Any other character, + included, is an error.
        std::string what = "unexpected character '";
        what += static_cast<char>(c);
        what += "' at position ";
        what += std::to_string(t.pos);
        Fail(context, what);
      }
    }
    out.push_back(std::move(t));
  }
  Token end;
  end.pos = s.size() + 1;
  out.push_back(end);
  return out;
}

bool IsKeyword(const Token& t, const char* word) { return t.kind == Token::Ident && AsciiIEquals(t.text, word); }

namespace {

// These words cannot be bare field names. Written as a quoted name they become QIdent tokens and
// are accepted.
bool IsReserved(const Token& t) {
  static const char* words[] = {"AND",  "OR",    "NOT",  "IS",    "NULL", "IN",
                                "TRUE", "FALSE", "FROM", "WHERE", "SET",  "SELECT"};
  for (const char* w : words)
    if (IsKeyword(t, w)) return true;
  return false;
}

// pos refers to the caller's index, so parsing leaves it just past the condition. depth counts the
// open recursion through NOT and parentheses.
struct Parser {
  const std::vector<Token>& toks;
  size_t& pos;
  const std::string& ctx;
  int depth = 0;

  const Token& Peek() const { return toks[pos]; }
  // Never moves past the final End token, so taking at the end keeps returning End.
  const Token& Take() { return toks[pos < toks.size() - 1 ? pos++ : pos]; }

  // Terms joined by OR go into one flat node: a=1 OR b=2 OR c=3 gives an Or with three kids, and a
  // single term comes back unwrapped. And follows the same pattern beneath it, so AND binds
  // tighter than OR.
  std::unique_ptr<ExprNode> Or() {
    auto first = And();
    if (!IsKeyword(Peek(), "OR")) return first;
    auto n = std::make_unique<ExprNode>();
    n->kind = ExprNode::Or;
    n->kids.push_back(std::move(first));
    while (IsKeyword(Peek(), "OR")) {
      Take();
      n->kids.push_back(And());
    }
    return n;
  }

  std::unique_ptr<ExprNode> And() {
    auto first = Unary();
    if (!IsKeyword(Peek(), "AND")) return first;
    auto n = std::make_unique<ExprNode>();
    n->kind = ExprNode::And;
    n->kids.push_back(std::move(first));
    while (IsKeyword(Peek(), "AND")) {
      Take();
      n->kids.push_back(Unary());
    }
    return n;
  }

  std::unique_ptr<ExprNode> Unary() {
    // NOT and parentheses recurse through here, and the limit keeps a deeply nested filter from
    // exhausting the stack.
    if (++depth > 200) Fail(ctx, "expression nested too deeply");
    std::unique_ptr<ExprNode> r;
    if (IsKeyword(Peek(), "NOT")) {
      Take();
      r = std::make_unique<ExprNode>();
      r->kind = ExprNode::Not;
      r->kids.push_back(Unary());
    } else if (Peek().kind == Token::LParen) {
      Take();
      r = Or();
      if (Peek().kind != Token::RParen) Fail(ctx, "')' expected " + Near(Peek()));
      Take();
    } else {
      r = Comparison();
    }
    --depth;
    return r;
  }

  // A minus is a sign only directly before a number: -5 gives Int -5 with text "-5", while a minus
  // before a name fails.
  Operand Value() {
    const Token& t = Take();
    Operand o;
    o.text = t.text;
    if (t.kind == Token::Op && t.text == "-" && Peek().kind == Token::Number) {
      Operand n = Number(Take());
      if (n.kind == Operand::Int)
        n.i = -n.i;
      else
        n.d = -n.d;
      n.text = "-" + n.text;
      return n;
    }
    switch (t.kind) {
      case Token::Number: return Number(t);
      case Token::String: o.kind = Operand::Str; return o;
      case Token::QIdent: o.kind = Operand::Field; return o;
      case Token::Ident:
        if (IsKeyword(t, "NULL")) {
          o.kind = Operand::Null;
          return o;
        }
        if (IsKeyword(t, "TRUE")) {
          o.kind = Operand::Bool;
          o.b = true;
          return o;
        }
        if (IsKeyword(t, "FALSE")) {
          o.kind = Operand::Bool;
          o.b = false;
          return o;
        }
        // Reserved words fall through to the error; any other bare word is a field name.
        if (IsReserved(t)) break;
        o.kind = Operand::Field;
        return o;
      default: break;
    }
    Fail(ctx, "value or field name expected " + Near(t));
  }

  // Tries an integer first, then floating point: "3" gives Int and "3.0" gives Float. The text is
  // kept for messages.
  Operand Number(const Token& t) {
    Operand o;
    o.text = t.text;
    if (ParseInt(t.text, o.i)) {
      o.kind = Operand::Int;
      return o;
    }
    if (!ParseFloat(t.text, o.d)) Fail(ctx, "invalid number '" + t.text + "'");
    o.kind = Operand::Float;
    return o;
  }

  // Parses one of value IS [NOT] NULL, value [NOT] IN (values), or value op value; either side may
  // be a literal or a field.
  std::unique_ptr<ExprNode> Comparison() {
    auto n = std::make_unique<ExprNode>();
    n->a = Value();
    const Token& t = Peek();
    if (IsKeyword(t, "IS")) {
      Take();
      n->kind = ExprNode::IsNull;
      if (IsKeyword(Peek(), "NOT")) {
        Take();
        n->negate = true;
      }
      if (!IsKeyword(Peek(), "NULL")) Fail(ctx, "NULL expected " + Near(Peek()));
      Take();
      return n;
    }
    // NOT at this point can only start NOT IN, because a leading NOT was already taken by Unary.
    if (IsKeyword(t, "NOT") || IsKeyword(t, "IN")) {
      if (IsKeyword(t, "NOT")) {
        Take();
        n->negate = true;
      }
      if (!IsKeyword(Peek(), "IN")) Fail(ctx, "IN expected " + Near(Peek()));
      Take();
      if (Peek().kind != Token::LParen) Fail(ctx, "'(' expected " + Near(Peek()));
      Take();
      n->kind = ExprNode::In;
      for (;;) {
        n->list.push_back(Value());
        if (Peek().kind == Token::Comma) {
          Take();
          continue;
        }
        if (Peek().kind != Token::RParen) Fail(ctx, "')' expected " + Near(Peek()));
        Take();
        break;
      }
      return n;
    }
    // A minus at this point would be a sign, not an operator.
    if (t.kind != Token::Op || t.text == "-") Fail(ctx, "comparison operator expected " + Near(t));
    n->kind = ExprNode::Cmp;
    n->op = Take().text;
    // Turns filter text into an expression tree and evaluates that tree against rows. Tokenize
    // splits the text. The recursive-descent Parser builds ExprNode trees, with OR binding
    // loosest, then AND, then NOT and parentheses, then single comparisons. BindExpr resolves
    // field names through a caller's resolver and converts literals to the kind of the field they
    // are compared with. EvalRow then tests the current row of an SQLite statement, reading fields
    // at the column numbers the resolver supplied, so binding must come before EvalRow and
    // CollectColumns. ExprToSql writes a tree as SQL with its literals as numbered parameters, and
    // every error is thrown as EDatabaseError prefixed with the caller's context.
    n->b = Value();
    // "x = NULL" and "x <> NULL" test for an empty field.
    if (n->b.kind == Operand::Null || n->a.kind == Operand::Null) {
      if (n->op != "=" && n->op != "<>") Fail(ctx, "NULL can only be compared with = or <>");
      // NULL is moved to b so that a holds the tested operand: NULL <> x becomes x IS NOT NULL.
      // With NULL on both sides, a stays NULL, so the test always holds for = and never for <>.
      if (n->a.kind == Operand::Null) std::swap(n->a, n->b);
      n->kind = ExprNode::IsNull;
      n->negate = n->op == "<>";
    }
    return n;
  }
};

}  // namespace

// Does not require the text to end here; the caller checks what follows at pos.
std::unique_ptr<ExprNode> ParseCondition(const std::vector<Token>& toks, size_t& pos, const std::string& context) {
  Parser p{toks, pos, context};
  return p.Or();
}

std::unique_ptr<ExprNode> ParseFilter(const std::string& text, const std::string& context) {
  auto toks = Tokenize(text, context);
  size_t pos = 0;
  auto n = ParseCondition(toks, pos, context);
  // Anything left after one full condition is an error: a = 1 b fails at b.
  if (toks[pos].kind != Token::End) Fail(context, "unexpected " + Near(toks[pos]));
  return n;
}

namespace {

// The resolver may reject a name by throwing. Otherwise the operand takes its column number, its
// kind and the resolver's spelling of the name.
void BindField(Operand& o, const FieldResolver& resolve) {
  if (o.kind != Operand::Field) return;
  FieldRef r = resolve(o.text);
  o.col = r.col;
  o.fieldKind = r.kind;
  o.text = r.name;
}

// Turns a literal into the kind of the field it is compared with.
void Coerce(Operand& lit, TFieldKind k, const std::string& field, const std::string& table, const std::string& ctx) {
  auto bad = [&]() {
    Fail(ctx, "'" + lit.text + "' is not a valid value for field '" + field + "' in table '" + table + "'");
  };
  // Fields and NULL are left as they are, and blob fields accept no literal at all.
  if (lit.kind == Operand::Field || lit.kind == Operand::Null) return;
  if (IsBinaryKind(k)) Fail(ctx, "field '" + field + "' can only be tested for NULL");
  // For a numeric field, TRUE and FALSE become 1 and 0. A string becomes an integer if it parses
  // as one, else a float, else an error: '12' gives Int 12 and 'abc' fails. A Boolean field also
  // accepts the strings true and false in any case.
  if (ComparedAsNumber(k)) {
    switch (lit.kind) {
      case Operand::Bool:
        lit.kind = Operand::Int;
        lit.i = lit.b ? 1 : 0;
        break;
      case Operand::Str: {
        std::int64_t i;
        double d;
        if (k == TFieldKind::Boolean && (AsciiIEquals(lit.text, "true") || AsciiIEquals(lit.text, "false"))) {
          lit.kind = Operand::Int;
          lit.i = AsciiIEquals(lit.text, "true") ? 1 : 0;
        } else if (ParseInt(lit.text, i)) {
          lit.kind = Operand::Int;
          lit.i = i;
        } else if (ParseFloat(lit.text, d)) {
          lit.kind = Operand::Float;
          lit.d = d;
        } else
          bad();
        break;
      }
      default: break;
    }
  } else if (IsTextKind(k)) {
    // For a text field, every literal becomes a string of its source text, so 007 compares as
    // "007" and TRUE as "True". Fields of other kinds keep the literal as parsed.
    if (lit.kind == Operand::Bool) lit.text = lit.b ? "True" : "False";
    lit.kind = Operand::Str;
  }
}

// Binds children first, then this node's operands. In a comparison, each side that is a field
// converts the other side; two literals are left alone, and two fields are refused if either is a
// blob.
void BindNode(ExprNode& n, const FieldResolver& resolve, const std::string& table, const std::string& ctx) {
  for (auto& k : n.kids) BindNode(*k, resolve, table, ctx);
  BindField(n.a, resolve);
  BindField(n.b, resolve);
  for (Operand& o : n.list) BindField(o, resolve);
  if (n.kind == ExprNode::Cmp) {
    if (n.a.kind == Operand::Field) Coerce(n.b, n.a.fieldKind, n.a.text, table, ctx);
    if (n.b.kind == Operand::Field) Coerce(n.a, n.b.fieldKind, n.b.text, table, ctx);
    if (n.a.kind == Operand::Field && n.b.kind == Operand::Field) {
      if (IsBinaryKind(n.a.fieldKind) || IsBinaryKind(n.b.fieldKind))
        Fail(ctx, "blob fields can only be tested for NULL");
    }
  } else if (n.kind == ExprNode::In) {
    if (n.a.kind == Operand::Field)
      for (Operand& o : n.list) Coerce(o, n.a.fieldKind, n.a.text, table, ctx);
  }
}

// A value as compared at run time. s views either the row's column text or the operand's text, so
// it stays valid only while both are unchanged, which holds within one EvalRow call.
struct V {
  enum T { Null, Int, Real, Text } t = Null;
  std::int64_t i = 0;
  double d = 0;
  std::string_view s;
};

// A field's value takes its type from the stored value, not from the field's declared kind. The
// one exception is a Boolean field holding the text true or false, which reads as 1 or 0.
V FromOperand(const Operand& o, sqlite3_stmt* st) {
  V v;
  switch (o.kind) {
    case Operand::Field:
      switch (sqlite3_column_type(st, o.col)) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER:
          v.t = V::Int;
          v.i = sqlite3_column_int64(st, o.col);
          break;
        case SQLITE_FLOAT:
          v.t = V::Real;
          v.d = sqlite3_column_double(st, o.col);
          break;
        default: {
          // Text and any other storage type are read as text. The text is fetched before its byte
          // count so the count is that of the text form.
          const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, o.col));
          v.t = V::Text;
          v.s = std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, o.col)));
          if (o.fieldKind == TFieldKind::Boolean) {
            if (AsciiIEquals(v.s, "true")) {
              v.t = V::Int;
              v.i = 1;
            } else if (AsciiIEquals(v.s, "false")) {
              v.t = V::Int;
              v.i = 0;
            }
          }
        }
      }
      break;
    case Operand::Int:
      v.t = V::Int;
      v.i = o.i;
      break;
    case Operand::Float:
      v.t = V::Real;
      v.d = o.d;
      break;
    case Operand::Bool:
      v.t = V::Int;
      v.i = o.b ? 1 : 0;
      break;
    case Operand::Str:
      v.t = V::Text;
      v.s = o.text;
      break;
    case Operand::Null: break;
  }
  return v;
}

// -2: not comparable (a NULL or mixed kinds that do not convert).
int Compare(const V& a, const V& b) {
  if (a.t == V::Null || b.t == V::Null) return -2;
  // Two texts compare byte by byte, so case matters, and two integers compare exactly. Any other
  // pair compares as doubles, with text parsed as a number: Int 2 against "2.0" is equal, while
  // Int 1 against "abc" gives -2.
  if (a.t == V::Text && b.t == V::Text) {
    const int c = a.s.compare(b.s);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.t == V::Int && b.t == V::Int) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  auto num = [](const V& v, double& out) {
    if (v.t == V::Int) {
      out = static_cast<double>(v.i);
      return true;
    }
    if (v.t == V::Real) {
      out = v.d;
      return true;
    }
    return ParseFloat(v.s, out);
  };
  double x, y;
  if (!num(a, x) || !num(b, y)) return -2;
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

void BindExpr(ExprNode& n, const FieldResolver& resolve, const std::string& table, const std::string& context) {
  BindNode(n, resolve, table, context);
}

// Evaluates a bound tree against the statement's current row. OR and AND stop at the first term
// that decides the result.
bool EvalRow(const ExprNode& n, sqlite3_stmt* st) {
  switch (n.kind) {
    case ExprNode::Or:
      for (const auto& k : n.kids)
        if (EvalRow(*k, st)) return true;
      return false;
    case ExprNode::And:
      for (const auto& k : n.kids)
        if (!EvalRow(*k, st)) return false;
      return true;
    case ExprNode::Not: return !EvalRow(*n.kids[0], st);
    case ExprNode::Const: return n.constValue;
    case ExprNode::IsNull: {
      bool isNull;
      if (n.a.kind == Operand::Field)
        isNull = sqlite3_column_type(st, n.a.col) == SQLITE_NULL;
      else
        isNull = n.a.kind == Operand::Null;
      return isNull != n.negate;
    }
    case ExprNode::In: {
      const V a = FromOperand(n.a, st);
      bool found = false;
      for (const Operand& o : n.list)
        if (Compare(a, FromOperand(o, st)) == 0) {
          found = true;
          break;
        }
      // A NULL tested value fails both IN and NOT IN. In NOT IN, an item that cannot be compared
      // simply does not match.
      if (a.t == V::Null) return false;
      return found != n.negate;
    }
    case ExprNode::Cmp: {
      const int c = Compare(FromOperand(n.a, st), FromOperand(n.b, st));
      // A comparison that cannot be made is false for every operator, <> included: an empty field
      // <> 5 is false.
      if (c == -2) return false;
      const std::string& op = n.op;
      if (op == "=") return c == 0;
      if (op == "<>") return c != 0;
      if (op == "<") return c < 0;
      if (op == ">") return c > 0;
      if (op == "<=") return c <= 0;
      return c >= 0;
    }
  }
  return false;
}

// Appends every field column the tree reads, children first; a column used twice appears twice.
void CollectColumns(const ExprNode& n, std::vector<int>& cols) {
  for (const auto& k : n.kids) CollectColumns(*k, cols);
  if (n.a.kind == Operand::Field) cols.push_back(n.a.col);
  if (n.b.kind == Operand::Field) cols.push_back(n.b.col);
  for (const Operand& o : n.list)
    if (o.kind == Operand::Field) cols.push_back(o.col);
}

namespace {
// Fields go through sqlName and NULL is written inline. Every other literal is appended to params
// and referenced by its 1-based place there, so numbering continues after any values already in
// params.
std::string OperandSql(const Operand& o, const std::function<std::string(const Operand&)>& sqlName,
                       std::vector<TValue>& params) {
  switch (o.kind) {
    case Operand::Field: return sqlName(o);
    case Operand::Int: params.emplace_back(o.i); break;
    case Operand::Float: params.emplace_back(o.d); break;
    case Operand::Bool: params.emplace_back(static_cast<std::int64_t>(o.b ? 1 : 0)); break;
    case Operand::Str: params.emplace_back(o.text); break;
    case Operand::Null: return "NULL";
  }
  std::string ref = "?";
  ref += std::to_string(params.size());
  return ref;
}
}  // namespace

// Every node is parenthesized, and parameters are numbered in order of appearance: a = 5 AND b IS
// NULL gives ((A = ?1) AND (B IS NULL)), where A and B are what sqlName returns.
std::string ExprToSql(const ExprNode& n, const std::function<std::string(const Operand&)>& sqlName,
                      std::vector<TValue>& params) {
  switch (n.kind) {
    case ExprNode::Or:
    case ExprNode::And: {
      std::string s = "(";
      for (size_t i = 0; i < n.kids.size(); ++i) {
        if (i) s += n.kind == ExprNode::Or ? " OR " : " AND ";
        s += ExprToSql(*n.kids[i], sqlName, params);
      }
      return s + ")";
    }
    case ExprNode::Not: return "(NOT " + ExprToSql(*n.kids[0], sqlName, params) + ")";
    case ExprNode::Const: return n.constValue ? "1" : "0";
    case ExprNode::IsNull: {
      std::string s = "(";
      s += OperandSql(n.a, sqlName, params);
      s += n.negate ? " IS NOT NULL)" : " IS NULL)";
      return s;
    }
    case ExprNode::In: {
      std::string s = "(";
      s += OperandSql(n.a, sqlName, params);
      s += n.negate ? " NOT IN (" : " IN (";
      for (size_t i = 0; i < n.list.size(); ++i) {
        if (i) s += ", ";
        s += OperandSql(n.list[i], sqlName, params);
      }
      return s + "))";
    }
    case ExprNode::Cmp: {
      std::string a = OperandSql(n.a, sqlName, params);
      std::string b = OperandSql(n.b, sqlName, params);
      return "(" + a + " " + n.op + " " + b + ")";
    }
  }
  return "0";
}

}  // namespace vkdb
