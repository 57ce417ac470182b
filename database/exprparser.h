// The condition language of filters and of the local SQL's WHERE clauses:
//   parent = -1 OR parent = 5 OR group1 = 5      startpage = True      Name = 'x'
//   NOT (a < 3 AND b >= 2)      Group1 IS NULL      Id IN (1, 2, 3)      Info = NULL
// Field names are matched without regard to case. Parsed into a tree and evaluated
// here (filters) or turned into SQL with bound values (queries); never pasted as text.
#pragma once

#include "database/dataset.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vkdb {

struct Token {
  enum Kind { End, Ident, QIdent, Number, String, Op, LParen, RParen, Comma, Star, Semicolon } kind = End;
  std::string text;
  size_t pos = 0;  // 1-based character position in the source
};

// Raises EDatabaseError(context + ...) on a character that starts no token.
std::vector<Token> Tokenize(const std::string& text, const std::string& context);
bool IsKeyword(const Token& t, const char* word);

struct Operand {
  enum Kind { Field, Int, Float, Str, Bool, Null } kind = Null;
  std::string text;  // field name or literal text
  std::int64_t i = 0;
  double d = 0;
  bool b = false;
  // bound field
  int col = -1;
  TFieldKind fieldKind = TFieldKind::String;
};

struct ExprNode {
  enum Kind { Or, And, Not, Cmp, IsNull, In, Const } kind = Const;
  std::vector<std::unique_ptr<ExprNode>> kids;
  std::string op;       // "=", "<>", "<", ">", "<=", ">=" for Cmp
  Operand a, b;         // Cmp; a for IsNull and In
  bool negate = false;  // IS NOT NULL, NOT IN
  bool constValue = false;
  std::vector<Operand> list;  // In
};

// Parses a condition starting at toks[pos]; stops at End, ';' or a token the grammar
// does not continue with (the caller checks what follows).
std::unique_ptr<ExprNode> ParseCondition(const std::vector<Token>& toks, size_t& pos, const std::string& context);
// A whole filter text; raises on anything left over.
std::unique_ptr<ExprNode> ParseFilter(const std::string& text, const std::string& context);

// Resolves a field name to a column (raises when unknown).
struct FieldRef {
  int col;
  TFieldKind kind;
  std::string name;  // as the file names it
};
using FieldResolver = std::function<FieldRef(const std::string& name)>;

// Binds field names and converts literals to the kind of the field they are compared
// with; raises EDatabaseError on unknown fields and literals of the wrong kind.
void BindExpr(ExprNode& n, const FieldResolver& resolve, const std::string& table, const std::string& context);

// Evaluates a bound tree on a statement row (columns as bound).
bool EvalRow(const ExprNode& n, sqlite3_stmt* st);

// Every bound column the tree reads.
void CollectColumns(const ExprNode& n, std::vector<int>& cols);

// SQL text of a bound tree: fields by sqlName(col), literals as bound parameters.
std::string ExprToSql(const ExprNode& n, const std::function<std::string(const Operand&)>& sqlName,
                      std::vector<TValue>& params);

}  // namespace vkdb
