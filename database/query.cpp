// The local SQL: a handful of statement forms, parsed here, checked against the table
// files and run with bound values. Anything else is refused.
#include "database/dataset.h"

#include "common/asciicase.h"
#include "common/scopeexit.h"
#include "database/exprparser.h"
#include "database/sqliteconn.h"
#include "database/sqlitecore.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace vkdb;

namespace {

// Which members are filled depends on kind: func and aggCol for Aggregate, cols for Columns and
// sets for Update. table is filled for every kind, and where only when a WHERE clause was given.
struct ParsedSql {
  enum Kind { Aggregate, Count, Columns, Update, Delete } kind = Columns;
  std::string func;  // MAX / MIN
  std::string aggCol, alias, table;
  std::vector<std::string> cols;
  std::vector<std::pair<std::string, Operand>> sets;
  std::unique_ptr<ExprNode> where;
};

// Every refusal carries the reason and the full statement text.
[[noreturn]] void Refuse(const std::string& sql, const std::string& why) {
  throw EDatabaseError("SQL statement refused (" + why + "): " + sql);
}

// Reads the token list by recursive descent, one statement per parser. sql is held by reference,
// so the parser must not outlive the string it was made from.
struct SqlParser {
  const std::string& sql;
  std::vector<Token> toks;
  size_t pos = 0;
  std::string ctx;

  explicit SqlParser(const std::string& s) : sql(s), ctx("SQL '" + s + "'") { toks = Tokenize(s, ctx); }

  const Token& Peek() const { return toks[pos]; }
  // Never moves past the last token, so reading on at the end keeps returning that token.
  const Token& Take() { return toks[pos < toks.size() - 1 ? pos++ : pos]; }
  void Expect(const char* word) {
    if (!IsKeyword(Peek(), word))
      Refuse(sql, std::string(word) + " expected at position " + std::to_string(Peek().pos));
    Take();
  }
  void ExpectKind(Token::Kind k, const char* what) {
    if (Peek().kind != k) Refuse(sql, std::string(what) + " expected at position " + std::to_string(Peek().pos));
    Take();
  }
  // An unquoted reserved word is refused, so "SELECT FROM t" fails on the column name. A quoted
  // identifier is taken as written, even a reserved word.
  std::string Name(const char* what) {
    const Token& t = Peek();
    static const char* reserved[] = {"SELECT", "FROM", "WHERE", "SET",    "AND",   "OR",
                                     "NOT",    "NULL", "AS",    "UPDATE", "DELETE"};
    if (t.kind == Token::Ident) {
      for (const char* r : reserved)
        if (IsKeyword(t, r)) Refuse(sql, std::string(what) + " expected at position " + std::to_string(t.pos));
      return Take().text;
    }
    if (t.kind == Token::QIdent) return Take().text;
    Refuse(sql, std::string(what) + " expected at position " + std::to_string(t.pos));
  }
  // The value of a SET item is NULL or an integer with an optional leading minus: "-5" gives i =
  // -5 and text "-5". Floats and strings are refused.
  Operand IntOrNull() {
    Operand o;
    const Token& t = Take();
    if (IsKeyword(t, "NULL")) {
      o.kind = Operand::Null;
      return o;
    }
    bool neg = false;
    const Token* n = &t;
    if (t.kind == Token::Op && t.text == "-") {
      neg = true;
      n = &Take();
    }
    if (n->kind != Token::Number || !ParseInt(n->text, o.i)) Refuse(sql, "only NULL or integer values can be assigned");
    if (neg) o.i = -o.i;
    o.kind = Operand::Int;
    o.text = (neg ? "-" : "") + n->text;
    return o;
  }
  // Without WHERE nothing is taken, and End then refuses any token that is left.
  void Where(ParsedSql& p, bool required) {
    if (!IsKeyword(Peek(), "WHERE")) {
      if (required) Refuse(sql, "WHERE expected");
      return;
    }
    Take();
    p.where = ParseCondition(toks, pos, ctx);
  }
  // One trailing semicolon is allowed; any other leftover token is refused with its position.
  void End() {
    if (Peek().kind == Token::Semicolon) Take();
    if (Peek().kind != Token::End) Refuse(sql, "unexpected text at position " + std::to_string(Peek().pos));
  }

  ParsedSql Parse() {
    ParsedSql p;
    if (IsKeyword(Peek(), "SELECT")) {
      Take();
      // MAX or MIN counts as a function only when '(' follows. Otherwise it falls through to a
      // column list, so a column named MAX can still be selected.
      if ((IsKeyword(Peek(), "MAX") || IsKeyword(Peek(), "MIN")) && toks[pos + 1].kind == Token::LParen) {
        p.kind = ParsedSql::Aggregate;
        p.func = IsKeyword(Peek(), "MAX") ? "MAX" : "MIN";
        Take();
        Take();
        p.aggCol = Name("column name");
        ExpectKind(Token::RParen, "')'");
        // The result column is named after the function unless an AS clause follows.
        p.alias = p.func;
      } else if (IsKeyword(Peek(), "COUNT") && toks[pos + 1].kind == Token::LParen) {
        p.kind = ParsedSql::Count;
        Take();
        Take();
        ExpectKind(Token::Star, "'*'");
        ExpectKind(Token::RParen, "')'");
        p.alias = "COUNT";
      } else {
        p.kind = ParsedSql::Columns;
        p.cols.push_back(Name("column name"));
        while (Peek().kind == Token::Comma) {
          Take();
          p.cols.push_back(Name("column name"));
        }
      }
      // AS is accepted only after MAX, MIN or COUNT. After a column list it reaches Expect("FROM")
      // and is refused there.
      if (p.kind != ParsedSql::Columns && IsKeyword(Peek(), "AS")) {
        Take();
        p.alias = Name("alias");
      }
      Expect("FROM");
      p.table = Name("table name");
      Where(p, false);
    } else if (IsKeyword(Peek(), "UPDATE")) {
      Take();
      p.kind = ParsedSql::Update;
      p.table = Name("table name");
      Expect("SET");
      for (;;) {
        std::string col = Name("column name");
        if (Peek().kind != Token::Op || Peek().text != "=") Refuse(sql, "'=' expected");
        Take();
        p.sets.emplace_back(col, IntOrNull());
        if (Peek().kind != Token::Comma) break;
        Take();
      }
      // UPDATE and DELETE need a WHERE clause, so neither can change every row without a
      // condition.
      Where(p, true);
    } else if (IsKeyword(Peek(), "DELETE")) {
      Take();
      p.kind = ParsedSql::Delete;
      Expect("FROM");
      p.table = Name("table name");
      Where(p, true);
    } else {
      Refuse(sql, "only SELECT, UPDATE and DELETE of the known forms are allowed");
    }
    End();
    // Runs after the whole statement is read, so syntax errors are reported before a non-integer
    // literal.
    if (p.where) CheckIntegers(*p.where);
    return p;
  }

  void CheckOperand(const Operand& o) {
    if (o.kind == Operand::Field || o.kind == Operand::Int || o.kind == Operand::Null) return;
    Refuse(sql, "only integer values are allowed in conditions ('" + o.text + "')");
  }
  // Walks the whole tree. Only field, integer and NULL operands pass, so "Name = 'x'" or "a > 1.5"
  // is refused here.
  void CheckIntegers(const ExprNode& n) {
    for (const auto& k : n.kids) CheckIntegers(*k);
    if (n.kind == ExprNode::Cmp || n.kind == ExprNode::IsNull || n.kind == ExprNode::In) {
      CheckOperand(n.a);
      if (n.kind == ExprNode::Cmp) CheckOperand(n.b);
      for (const Operand& o : n.list) CheckOperand(o);
    }
  }
};

// A statement checked against its file: SQL text with parameters.
struct Prepared {
  std::shared_ptr<FileConn> conn;
  std::string sqlBody;  // after "FROM"/"UPDATE": uses {T} for the table
  std::string sql;
  std::vector<TValue> params;
  std::vector<std::string> names;  // result columns
  std::vector<TFieldKind> kinds;
};

// Separators and NUL are refused so the name stays a single file name inside folder. "<table>.db"
// is tried before the bare name, both without regard to case.
std::string ResolveTableFile(const std::string& folder, const std::string& table, const std::string& sql) {
  for (char c : table)
    if (c == '/' || c == '\\' || c == '\0') Refuse(sql, "invalid table name '" + table + "'");
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  std::string path = FindFileNoCase(f, table + ".db");
  if (path.empty()) path = FindFileNoCase(f, table);
  if (path.empty()) throw EDatabaseError("Table '" + table + "' not found in '" + f + "'");
  return path;
}

// Builds the SQL of a parsed statement for a table named by `qualified`.
Prepared Build(const ParsedSql& p, const std::shared_ptr<FileConn>& conn, const std::string& qualified,
               const std::string& sql) {
  Prepared out;
  out.conn = conn;
  // The connection's field list is reloaded before any name is checked.
  conn->RefreshSchema(p.table);
  const std::vector<TFieldDef>& fields = conn->fields;
  // Statement names match ignoring ASCII case, and the SQL uses the name as the file spells it.
  auto field = [&](const std::string& name) -> const TFieldDef& {
    for (const TFieldDef& f : fields)
      if (AsciiIEquals(f.name, name)) return f;
    throw EDatabaseError("Field '" + name + "' not found in table '" + p.table + "'");
  };
  std::string where;
  if (p.where) {
    // Fields are resolved by name only: the SQL below names each one with Quote(o.text), not by
    // column number.
    BindExpr(
        *p.where,
        [&](const std::string& name) {
          const TFieldDef& f = field(name);
          return FieldRef{0, f.kind, f.name};
        },
        p.table, "SQL '" + sql + "'");
    where = " WHERE " + ExprToSql(
                            *p.where, [](const Operand& o) { return Quote(o.text); }, out.params);
  }
  switch (p.kind) {
    case ParsedSql::Aggregate: {
      const TFieldDef& f = field(p.aggCol);
      // For example "SELECT MAX(Id) AS M FROM opts" gives one result column named M, of Id's kind.
      out.sql = "SELECT " + p.func + "(" + Quote(f.name) + ") FROM " + qualified + where;
      out.names = {p.alias};
      out.kinds = {f.kind};
      break;
    }
    case ParsedSql::Count:
      out.sql = "SELECT COUNT(*) FROM " + qualified + where;
      out.names = {p.alias};
      out.kinds = {TFieldKind::Integer};
      break;
    case ParsedSql::Columns: {
      std::string cols;
      for (const std::string& c : p.cols) {
        const TFieldDef& f = field(c);
        cols += (cols.empty() ? "" : ", ") + Quote(f.name);
        out.names.push_back(f.name);
        out.kinds.push_back(f.kind);
      }
      out.sql = "SELECT " + cols + " FROM " + qualified + where;
      break;
    }
    // Here the WHERE rendered above is used neither for its text nor for its parameters, since
    // out.params is replaced below.
    case ParsedSql::Update: {
      // SET values come first: renumber the WHERE parameters after them.
      std::vector<TValue> params;
      std::string sets;
      for (const auto& [name, v] : p.sets) {
        const TFieldDef& f = field(name);
        // Text and binary fields take only NULL, because SET values are integers.
        if (IsTextKind(f.kind) || IsBinaryKind(f.kind)) {
          if (v.kind != Operand::Null) Refuse(sql, "field '" + f.name + "' takes no integer value");
        }
        sets += (sets.empty() ? "" : ", ") + Quote(f.name) + " = ";
        if (v.kind == Operand::Null) {
          sets += "NULL";
        } else {
          params.emplace_back(v.i);
          sets += "?" + std::to_string(params.size());
        }
      }
      std::vector<TValue> wparams;
      std::string w;
      if (p.where) {
        // Re-render the condition with parameters numbered after the SET values.
        std::vector<TValue> tmp = params;
        // With "SET a = 5 WHERE b = 7", the list starts as [5] with a = ?1, and the condition
        // appends 7 after it as ?2.
        w = " WHERE " + ExprToSql(
                            *p.where, [](const Operand& o) { return Quote(o.text); }, tmp);
        params = std::move(tmp);
      }
      out.params = std::move(params);
      out.sql = "UPDATE " + qualified + " SET " + sets + w;
      break;
    }
    // DELETE uses the WHERE rendered above, whose parameters start at ?1.
    case ParsedSql::Delete: out.sql = "DELETE FROM " + qualified + where; break;
  }
  return out;
}

}  // namespace

// Open copies every result row here, so no statement stays open while the rows are read. cur is
// the current row, and rowsAffected keeps the count of the last ExecSQL.
struct TQuery::Impl {
  std::vector<std::string> names;
  std::vector<std::vector<TValue>> rows;
  size_t cur = 0;
  bool active = false;
  int rowsAffected = 0;
};

TQuery::TQuery(std::string componentName) : name_(std::move(componentName)), impl_(std::make_unique<Impl>()) {}
TQuery::~TQuery() = default;

// Changing the folder closes the result; a trailing '/' is added so table file names can be
// appended.
void TQuery::SetDatabaseName(const std::string& folder) {
  Close();
  databaseName_ = folder;
  if (!databaseName_.empty() && databaseName_.back() != '/') databaseName_ += '/';
}

void TQuery::SetSQL(const std::string& text) {
  Close();
  sql_ = text;
}

// The whole SELECT runs at once: parse, refuse UPDATE and DELETE, find the file, build the SQL and
// read every row into memory.
void TQuery::Open() {
  Close();
  SqlParser parser(sql_);
  ParsedSql p = parser.Parse();
  if (p.kind == ParsedSql::Update || p.kind == ParsedSql::Delete)
    Refuse(sql_, "Open needs a SELECT; run UPDATE and DELETE with ExecSQL");
  auto conn = AcquireConn(ResolveTableFile(databaseName_, p.table, sql_), p.table);
  Prepared pr = Build(p, conn, Quote(conn->table), sql_);
  const std::string ctx = "SQL '" + sql_ + "'";
  conn->BeginRead();
  Stmt st(conn->db, pr.sql, ctx);
  for (size_t i = 0; i < pr.params.size(); ++i) st.Bind(static_cast<int>(i) + 1, pr.params[i]);
  impl_->names = pr.names;
  impl_->rows.clear();
  while (st.Step(ctx)) {
    std::vector<TValue> row;
    // Each value is read with the kind of its field, so the MAX of an integer field reads as an
    // integer.
    for (size_t c = 0; c < pr.names.size(); ++c) row.push_back(ColumnValue(st.get(), static_cast<int>(c), pr.kinds[c]));
    impl_->rows.push_back(std::move(row));
  }
  impl_->cur = 0;
  impl_->active = true;
}

void TQuery::ExecSQL() {
  Close();
  SqlParser parser(sql_);
  ParsedSql p = parser.Parse();
  if (p.kind != ParsedSql::Update && p.kind != ParsedSql::Delete) Refuse(sql_, "ExecSQL runs UPDATE and DELETE only");
  auto conn = AcquireConn(ResolveTableFile(databaseName_, p.table, sql_), p.table);
  // Checked before any SQL is built or run.
  if (conn->exclusive) throw EDatabaseError("Table '" + p.table + "' is opened exclusively by another user");
  Prepared pr = Build(p, conn, Quote(conn->table), sql_);
  const std::string ctx = "SQL '" + sql_ + "'";
  conn->Write(ctx, [&]() {
    Stmt st(conn->db, pr.sql, ctx);
    for (size_t i = 0; i < pr.params.size(); ++i) st.Bind(static_cast<int>(i) + 1, pr.params[i]);
    st.Step(ctx);
    impl_->rowsAffected = sqlite3_changes(conn->db);
  });
  // Reached only when Write returned without throwing.
  conn->Changed();
}

// rowsAffected is left as it is, so it can still be read after ExecSQL, which itself begins with
// Close.
void TQuery::Close() {
  impl_->active = false;
  impl_->rows.clear();
  impl_->names.clear();
  impl_->cur = 0;
}

bool TQuery::Active() const { return impl_->active; }
// True when closed, when there are no rows, or once Next has passed the last row.
bool TQuery::Eof() const { return !impl_->active || impl_->cur >= impl_->rows.size(); }
void TQuery::Next() {
  if (impl_->active && impl_->cur < impl_->rows.size()) ++impl_->cur;
}
int TQuery::RecordCount() const { return impl_->active ? static_cast<int>(impl_->rows.size()) : 0; }
int TQuery::RowsAffected() const { return impl_->rowsAffected; }

// Names match ignoring ASCII case. At Eof a known name gives an empty value, while an unknown name
// still raises.
TValue TQuery::FieldValue(const std::string& name) const {
  if (!impl_->active) throw EDatabaseError("Query '" + sql_ + "' is not open");
  for (size_t i = 0; i < impl_->names.size(); ++i) {
    if (!AsciiIEquals(impl_->names[i], name)) continue;
    if (impl_->cur >= impl_->rows.size()) return std::monostate{};
    return impl_->rows[impl_->cur][i];
  }
  throw EDatabaseError("Field '" + name + "' not found in query '" + sql_ + "'");
}

std::int64_t TQuery::FieldAsInteger(const std::string& name) const {
  TValue v = FieldValue(name);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  // Doubles round to the nearest integer, halves away from zero (2.5 gives 3); booleans give 1 or
  // 0.
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(std::llround(*d));
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::int64_t n;
    if (ParseInt(*s, n)) return n;
    throw EDatabaseError("'" + *s + "' is not a valid integer value for field '" + name + "' in query '" + sql_ + "'");
  }
  // An empty value, as NULL reads, gives 0.
  return 0;
}

// Runs several UPDATE and DELETE statements as one transaction over up to 10 files. All statements
// are parsed first, so a refusal leaves every file untouched. The files share one connection: the
// first is "main" and the others are attached as f1, f2 and so on.
void ExecSQLAtomic(const std::string& folder, const std::vector<std::string>& statements) {
  if (statements.empty()) return;
  std::vector<ParsedSql> parsed;
  for (const std::string& s : statements) {
    SqlParser parser(s);
    parsed.push_back(parser.Parse());
    if (parsed.back().kind != ParsedSql::Update && parsed.back().kind != ParsedSql::Delete)
      Refuse(s, "only UPDATE and DELETE can run in a transaction");
  }
  // The files, each with a schema name on one connection.
  std::vector<std::string> paths;
  std::vector<std::shared_ptr<FileConn>> conns;
  std::vector<int> schemaOf;
  for (size_t i = 0; i < parsed.size(); ++i) {
    auto conn = AcquireConn(ResolveTableFile(folder, parsed[i].table, statements[i]), parsed[i].table);
    if (conn->exclusive) throw EDatabaseError("Table '" + parsed[i].table + "' is opened exclusively by another user");
    // Statements on the same file share one schema index; conns holds one connection per distinct
    // path, in first-seen order.
    auto it = std::find(paths.begin(), paths.end(), conn->path);
    if (it == paths.end()) {
      paths.push_back(conn->path);
      conns.push_back(conn);
      schemaOf.push_back(static_cast<int>(paths.size()) - 1);
    } else {
      schemaOf.push_back(static_cast<int>(it - paths.begin()));
    }
  }
  // Checked before the connection is opened or anything is attached.
  if (paths.size() > 10) throw EDatabaseError("A transaction can span at most 10 table files");
  const std::string ctx = "SQL transaction";
  // A connection of its own rather than a cached one. The busy timeout makes it wait up to
  // kBusyWaitMs for locks instead of failing at once.
  SqliteConn handle(paths[0], SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!handle.Ok()) throw EDatabaseError(ctx + ": cannot open '" + paths[0] + "'");
  sqlite3* db = handle.get();
  sqlite3_busy_timeout(db, kBusyWaitMs);
  // Cursors that are reading these files let go of them first.
  for (auto& c : conns) c->DropReaders();
  // Whether the transaction went through or not, the connection goes and the
  // cursors on these files read them anew.
  ScopeExit done{[&] {
    // The connection is closed first, so cursors reread the files only after it is gone.
    handle.Close();
    for (auto& c : conns) c->Changed();
  }};
  for (size_t k = 1; k < paths.size(); ++k) {
    // The path is bound as a parameter, and the schema name comes from the index, so "f1" is
    // paths[1].
    Stmt at(db, "ATTACH DATABASE ?1 AS " + Quote("f" + std::to_string(k)), ctx);
    at.Bind(1, paths[k]);
    at.Step(ctx);
  }
  std::vector<Prepared> prepared;
  for (size_t i = 0; i < parsed.size(); ++i) {
    const int s = schemaOf[i];
    const std::string schema = s == 0 ? "main" : "f" + std::to_string(s);
    // Each statement names its table with the schema prefix, as in "f1"."opts", and is checked
    // against the fields of that file's connection.
    prepared.push_back(Build(parsed[i], conns[s], Quote(schema) + "." + Quote(conns[s]->table), statements[i]));
  }
  // The write transaction starts before the first statement runs, so all of them commit or roll
  // back together.
  Exec(db, "BEGIN IMMEDIATE", ctx);
  try {
    for (size_t i = 0; i < prepared.size(); ++i) {
      const std::string c = "SQL '" + statements[i] + "'";
      Stmt st(db, prepared[i].sql, c);
      for (size_t k = 0; k < prepared[i].params.size(); ++k) st.Bind(static_cast<int>(k) + 1, prepared[i].params[k]);
      st.Step(c);
    }
    Exec(db, "COMMIT", ctx);
  } catch (...) {
    // Any failure rolls back the changes on every file and rethrows; done then closes the
    // connection and refreshes the cursors.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}
