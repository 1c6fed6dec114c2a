/*
 * Parses a filter text into a flat vector of nodes that refer to each other by index, binds its
 * comparisons to a data set's fields, and tests record buffers against it. The constructor
 * tokenizes the text and parses it by recursive descent: OR binds loosest, then AND, then NOT,
 * then a parenthesised group or a single "field operator literal" comparison. Bind must run before
 * Matches, because it resolves each comparison's field to a record position and converts the
 * literal once into its field type's storage class. Errors in the text, in field names or in
 * literals raise EDatabaseError.
 */
#include "FilterExpression.h"

#include <cctype>

#include "DateUtils.h"
#include "SysUtils.h"

namespace kestra::detail {

// Children are indices into the same node vector. The parser fills field, op, literal and quoted;
// Bind fills index, type and value.
struct FilterExpression::Node {
  enum class Kind { And, Or, Not, Compare };
  explicit Node(Kind k) : kind(k) {}
  Kind kind;
  std::vector<int> children;
  std::string field;
  Op op = Op::Equal;
  std::string literal;
  bool quoted = false;
  // Bound state.
  int index = -1;
  // Lookup fields are bound as ftUnknown, which Bind rejects as not comparable.
  TFieldType type = ftUnknown;
  FieldValue value;
};

namespace {

enum class TokenKind { End, Name, Text, Number, Operator, Open, Close };

struct Token {
  TokenKind kind;
  std::string text;
  size_t position;
};

// Each token records its 0-based start. Messages report positions counted from 1.
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  // Captures i by reference, so the reported position is wherever the scan has reached, such as
  // the end of the text for an unterminated quote.
  const auto fail = [&](const char* what) {
    throw EDatabaseError(Format("Filter: %s at position %d in \"%s\"", std::string(what),
                                static_cast<int>(i + 1), std::string(text)));
  };
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    const size_t start = i;
    // Either quote character opens a text, and a doubled quote inside it stands for one: 'it''s'
    // gives it's.
    if (c == '\'' || c == '"') {
      std::string value;
      ++i;
      for (;;) {
        if (i >= text.size()) fail("unterminated text");
        if (text[i] == static_cast<char>(c)) {
          if (i + 1 < text.size() && text[i + 1] == static_cast<char>(c)) {
            value += static_cast<char>(c);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
      tokens.push_back({TokenKind::Text, std::move(value), start});
    } else if (c == '[') {
      // A bracketed name may hold spaces or any character except ']', which has no escape. [Order
      // Date] gives Order Date.
      const size_t close = text.find(']', i);
      if (close == std::string_view::npos) fail("unterminated field name");
      tokens.push_back({TokenKind::Name, std::string(text.substr(i + 1, close - i - 1)), start});
      i = close + 1;
    } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
      while (i < text.size()) {
        const unsigned char d = static_cast<unsigned char>(text[i]);
        if (!(std::isalnum(d) || d == '_' || d >= 0x80)) break;
        ++i;
      }
      tokens.push_back({TokenKind::Name, std::string(text.substr(start, i - start)), start});
    } else if (std::isdigit(c) ||
               ((c == '-' || c == '+' || c == '.') && i + 1 < text.size() &&
                (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.'))) {
      // The scan is loose, taking letters, digits, '.', ',', '-' and '+'. "-1,5e+3" and a date
      // written with '-' each stay one token; Bind decides whether the literal fits the field.
      ++i;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                                 text[i] == ',' || text[i] == '-' || text[i] == '+'))
        ++i;
      tokens.push_back({TokenKind::Number, std::string(text.substr(start, i - start)), start});
    } else if (c == '(') {
      tokens.push_back({TokenKind::Open, "(", start});
      ++i;
    } else if (c == ')') {
      tokens.push_back({TokenKind::Close, ")", start});
      ++i;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      std::string op(1, static_cast<char>(c));
      ++i;
      // "<>" and the two-character forms ending in '=' are taken whole. A lone '!' is rejected
      // here.
      if (i < text.size() && (text[i] == '=' || (c == '<' && text[i] == '>'))) op += text[i++];
      if (op == "!") fail("unknown operator");
      tokens.push_back({TokenKind::Operator, std::move(op), start});
    } else {
      fail("unexpected character");
    }
  }
  // The End token lets Peek never run past the vector, since no path advances over End.
  tokens.push_back({TokenKind::End, "", text.size()});
  return tokens;
}

class Parser {
 public:
  Parser(std::string_view text, std::vector<FilterExpression::Node>& nodes)
      : FText(text), FTokens(Tokenize(text)), FNodes(nodes) {}

  // An extra ')' or a second comparison without AND/OR is left unconsumed and raises here.
  int Parse() {
    const int root = ParseOr();
    if (Peek().kind != TokenKind::End) Fail("unexpected text");
    return root;
  }

 private:
  using Node = FilterExpression::Node;
  using Op = FilterExpression::Op;

  const Token& Peek() const { return FTokens[FPos]; }
  bool IsWord(const char* word) const {
    return Peek().kind == TokenKind::Name && SameText(Peek().text, word);
  }
  [[noreturn]] void Fail(const char* what) const {
    throw EDatabaseError(Format("Filter: %s at position %d in \"%s\"", std::string(what),
                                static_cast<int>(Peek().position + 1), std::string(FText)));
  }

  int Add(Node node) {
    FNodes.push_back(std::move(node));
    return static_cast<int>(FNodes.size()) - 1;
  }

  // AND and OR chains are one node with all their operands, so evaluation recurses only as deep as the
  // nesting, which is bounded so that a hostile text cannot exhaust the stack.
  int Chain(Node::Kind kind, const char* word, int (Parser::*operand)()) {
    const int first = (this->*operand)();
    // A single operand is returned unwrapped, so "A = 1" yields just one Compare node.
    if (!IsWord(word)) return first;
    Node node(kind);
    node.children.push_back(first);
    while (IsWord(word)) {
      ++FPos;
      node.children.push_back((this->*operand)());
    }
    return Add(std::move(node));
  }

  int ParseOr() { return Chain(Node::Kind::Or, "OR", &Parser::ParseAnd); }
  int ParseAnd() { return Chain(Node::Kind::And, "AND", &Parser::ParseNot); }

  // Depth counts the parentheses and NOTs currently open; each caller decrements it after its
  // operand, so sibling groups do not add up.
  void Enter() {
    if (++FDepth > 64) Fail("too deeply nested");
  }

  int ParseNot() {
    if (IsWord("NOT")) {
      ++FPos;
      Enter();
      Node node(Node::Kind::Not);
      node.children.push_back(ParseNot());
      --FDepth;
      return Add(std::move(node));
    }
    return ParsePrimary();
  }

  int ParsePrimary() {
    if (Peek().kind == TokenKind::Open) {
      Enter();
      ++FPos;
      const int inner = ParseOr();
      if (Peek().kind != TokenKind::Close) Fail("')' expected");
      ++FPos;
      --FDepth;
      return inner;
    }
    // A field named AND, OR or NOT is rejected even in brackets, because a bracketed name yields
    // the same Name token.
    if (Peek().kind != TokenKind::Name || IsWord("AND") || IsWord("OR") || IsWord("NOT"))
      Fail("field name expected");
    Node node(Node::Kind::Compare);
    node.field = Peek().text;
    ++FPos;
    if (Peek().kind != TokenKind::Operator) Fail("comparison operator expected");
    const std::string& op = Peek().text;
    if (op == "=" || op == "==") {
      node.op = Op::Equal;
    } else if (op == "<>" || op == "!=") {
      node.op = Op::NotEqual;
    } else if (op == "<") {
      node.op = Op::Less;
    } else if (op == "<=") {
      node.op = Op::LessEqual;
    } else if (op == ">") {
      node.op = Op::Greater;
    } else if (op == ">=") {
      node.op = Op::GreaterEqual;
    } else {
      Fail("unknown operator");
    }
    ++FPos;
    // A bare word is not a literal, so a boolean must be written quoted ('True') or as 1 or 0.
    if (Peek().kind != TokenKind::Text && Peek().kind != TokenKind::Number) Fail("literal expected");
    node.literal = Peek().text;
    node.quoted = Peek().kind == TokenKind::Text;
    ++FPos;
    return Add(std::move(node));
  }

  std::string_view FText;
  std::vector<Token> FTokens;
  std::vector<Node>& FNodes;
  size_t FPos = 0;
  int FDepth = 0;
};

// With ints it also serves text comparison: CompareStr's result is compared against 0.
template <typename T>
bool Compare(const T& a, const T& b, FilterExpression::Op op) {
  using Op = FilterExpression::Op;
  switch (op) {
    case Op::Equal:
      return a == b;
    case Op::NotEqual:
      return a != b;
    case Op::Less:
      return a < b;
    case Op::LessEqual:
      return a <= b;
    case Op::Greater:
      return a > b;
    case Op::GreaterEqual:
      return a >= b;
  }
  return false;
}

}  // namespace

// Empty text raises "field name expected at position 1", since the first token is already End.
FilterExpression::FilterExpression(std::string_view text) {
  Parser parser(text, FNodes);
  FRoot = parser.Parse();
}

FilterExpression::~FilterExpression() = default;

// Rerunning Bind overwrites every comparison's bound state. An unknown field name raises from
// FieldByName.
void FilterExpression::Bind(const TDataSet& dataSet) {
  for (Node& node : FNodes) {
    if (node.kind != Node::Kind::Compare) continue;
    const TField* field = dataSet.FieldByName(node.field);
    // The field's index is its slot in the record buffer that Matches reads.
    node.index = field->GetIndex();
    node.type = field->GetFieldKind() == fkLookup ? ftUnknown : field->GetDataType();
    const auto badLiteral = [&] {
      throw EDatabaseError(
          Format("Filter: '%s' is not a value for field %s", node.literal, field->GetFieldName()));
    };
    switch (node.type) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftMemo:
      case ftFmtMemo:
        // Text and memo literals are kept as written, untrimmed.
        node.value = node.literal;
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
      case ftFloat:
      case ftCurrency:
      case ftBCD: {
        // Integers compare as numbers too, so 3 = '3.0' holds.
        double number = 0;
        // Every numeric type binds to a double, so stored integers are widened in Matches.
        if (!TryStrToFloat(Trim(node.literal), number)) badLiteral();
        node.value = number;
        break;
      }
      case ftBoolean:
        // Case is ignored for True/False, but "1" and "0" must match exactly, with no trimming.
        if (SameText(node.literal, "True") || node.literal == "1") {
          node.value = true;
        } else if (SameText(node.literal, "False") || node.literal == "0") {
          node.value = false;
        } else {
          badLiteral();
        }
        break;
      case ftDate:
      case ftTime:
      case ftDateTime: {
        TDateTime when = 0;
        const std::string text = Trim(node.literal);
        // The date-time value is stored in the node's value and read back as a double in Matches.
        const bool ok = node.type == ftTime   ? TryStrToTime(text, when)
                        : node.type == ftDate ? TryStrToDate(text, when)
                                              : TryStrToDateTime(text, when);
        if (!ok) badLiteral();
        node.value = when;
        break;
      }
      // Blobs, bytes, graphics and lookup fields end here.
      default:
        throw EDatabaseError(Format("Filter: field %s cannot be compared", field->GetFieldName()));
    }
  }
}

bool FilterExpression::Matches(const RecordBuffer& record) const {
  // The lambda takes itself as a parameter to recurse. AND stops at the first false child and OR
  // at the first true one.
  const auto eval = [&](const auto& self, int at) -> bool {
    const Node& node = FNodes[static_cast<size_t>(at)];
    switch (node.kind) {
      case Node::Kind::And:
        for (int child : node.children)
          if (!self(self, child)) return false;
        return true;
      case Node::Kind::Or:
        for (int child : node.children)
          if (self(self, child)) return true;
        return false;
      case Node::Kind::Not:
        return !self(self, node.children.front());
      case Node::Kind::Compare:
        break;
    }
    static const FieldValue kNull;
    // A record shorter than the node's index reads that field as null.
    const FieldValue& v =
        static_cast<size_t>(node.index) < record.size() ? record[static_cast<size_t>(node.index)] : kNull;
    if (const auto* text = std::get_if<std::string>(&node.value)) {
      // An empty text field reads as null: both compare as the empty text.
      const auto* s = std::get_if<std::string>(&v);
      // A null text field compares as the empty text, so Name = '' matches both null and empty
      // values.
      const int c = CompareStr(s ? std::string_view(*s) : std::string_view(), *text);
      return Compare(c, 0, node.op);
    }
    // A null non-text value satisfies only <>: with Age null, Age = 5 and Age < 5 are false and
    // Age <> 5 is true.
    if (std::holds_alternative<std::monostate>(v)) return node.op == Op::NotEqual;
    if (const auto* flag = std::get_if<bool>(&node.value)) {
      const auto* b = std::get_if<bool>(&v);
      // Booleans order false before true, so Flag > 0 matches only true records. A value stored in
      // another class never matches.
      return b && Compare(*b, *flag, node.op);
    }
    const double literal = std::get<double>(node.value);
    // A stored 3 is widened to 3.0, so it equals the literal '3.0'.
    if (const auto* i = std::get_if<int64_t>(&v)) return Compare(static_cast<double>(*i), literal, node.op);
    if (const auto* d = std::get_if<double>(&v)) return Compare(*d, literal, node.op);
    // A value of any other storage class, such as a text in a numeric field, fails every operator.
    return false;
  };
  return FRoot >= 0 && eval(eval, FRoot);
}

}  // namespace kestra::detail
