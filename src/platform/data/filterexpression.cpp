/*
 * Compiles filter text into a tree of nodes and evaluates that tree against one row at a time. A
 * recursive-descent parser looks one token ahead, resolves field names to column indexes and
 * converts literals to the type of the field they meet, so none of this is repeated per row. The
 * finished tree is shared as const, and evaluation walks it without changing it. Results are
 * three-valued: a null Variant stands for unknown and travels up through NOT, AND and OR until
 * matches() turns it into a rejected row.
 */
#include "platform/data/filterexpression.h"

#include <vector>

#include "platform/data/messagetext.h"
#include "platform/format/textformat.h"

namespace quenda {

namespace {

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
enum class Kind { Field, Literal, Upper, Lower, Compare, IsNull, And, Or, Not };

}  // namespace

// The kind decides which links are set: Upper, Lower, IsNull and Not use left alone, Compare uses
// left and right, And and Or use terms, Field and Literal have no children.
struct FilterExpression::Node {
    Kind kind = Kind::Literal;
    Op op = Op::Eq;
    bool negated = false;  // IS NOT NULL
    bool partial = false;  // literal text ending in "*": compare the beginning
    int column = -1;
    std::optional<FieldType> type;  // the field type of a field (or a literal read as one)
    Variant literal = Variant::null();
    std::unique_ptr<Node> left, right;
    // The terms of an AND or OR, in order: a long chain stays one flat node, so that neither
    // evaluating nor freeing it recurses once per term.
    std::vector<std::unique_ptr<Node>> terms;
    // Tells whether a node can stand as a condition by itself. A Boolean field can, so "Activo AND
    // Precio > 5" is accepted; a bare NULL, number or text cannot.
    bool isBoolean() const {
        return kind == Kind::Compare || kind == Kind::IsNull || kind == Kind::And ||
               kind == Kind::Or || kind == Kind::Not ||
               (kind == Kind::Field && type == FieldType::Boolean) ||
               (kind == Kind::Literal && literal.type() == VarType::Boolean);
    }
};

namespace {

using Node = FilterExpression::Node;

enum class Tok { End, Name, QuotedName, Text, Number, Oper, LParen, RParen, Comma };

struct Token {
    Tok kind = Tok::End;
    QString text;
    qsizetype position = 0;
};

// Each grammar level is a method that calls the next tighter one: condition (OR), conjunction
// (AND), negation (NOT), comparison, operand. So "a OR b AND c" groups as a OR (b AND c). When a
// method returns, token_ is the first token it did not use. Text and resolver are held by
// reference and must outlive the parser.
class Parser {
public:
    Parser(const QString& text, const FilterExpression::Resolver& resolve, FilterOptions options)
        : text_(text), resolve_(resolve), options_(options) {
        advance();
    }

    std::unique_ptr<Node> parse() {
        auto root = condition();
        // condition() stops at the first token it cannot use, so leftovers are an error: in "a = 1
        // = 2" the second "=" is caught here.
        if (token_.kind != Tok::End)
            fail(QStringLiteral("símbolo inesperado \"%1\"").arg(excerptForMessage(token_.text)));
        return root;
    }

private:
    // Positions are kept from zero and shown from one. Without an explicit position the current
    // token is blamed, so callers that have already read past the fault must pass one.
    [[noreturn]] void fail(const QString& reason, qsizetype position = -1) const {
        throw Exception(QStringLiteral("El filtro \"%1\" no es válido: %2 (posición %3).")
                            .arg(excerptForMessage(text_), reason)
                            .arg((position < 0 ? token_.position : position) + 1));
    }

    // Only an unquoted name can be a keyword, so [AND] remains a field name.
    bool isKeyword(const char* word) const {
        return token_.kind == Tok::Name && token_.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    void advance() {
        qsizetype i = pos_;
        const qsizetype n = text_.size();
        while (i < n && text_[i].isSpace())
            ++i;
        token_ = Token{Tok::End, QString(), i};
        if (i >= n) {
            pos_ = i;
            return;
        }
        const QChar c = text_[i];
        if (c == u'\'') {
            QString value;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n)
                    fail(QStringLiteral("falta la comilla de cierre del texto"), i);
                if (text_[j] == u'\'') {
                    // A doubled quote stands for one and does not end the text: 'D''Or' gives
                    // D'Or.
                    if (j + 1 < n && text_[j + 1] == u'\'') {
                        value += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                value += text_[j++];
            }
            token_ = Token{Tok::Text, value, i};
            pos_ = j + 1;
        } else if (c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? u']' : u'"';
            // The closing mark has no escape, so a name holding "]" has to be written in double
            // quotes, and one holding a double quote in brackets.
            const qsizetype j = text_.indexOf(close, i + 1);
            if (j < 0)
                fail(QStringLiteral("falta el cierre del nombre de campo"), i);
            token_ = Token{Tok::QuotedName, text_.mid(i + 1, j - i - 1), i};
            pos_ = j + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && text_[i + 1].isDigit())) {
            qsizetype j = i;
            while (j < n && (text_[j].isDigit() || text_[j] == u'.'))
                ++j;
            // The exponent is taken only if a digit follows: "2e-3" is one number, while "2e"
            // gives the number 2 and then the name "e".
            if (j < n && (text_[j] == u'e' || text_[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (text_[k] == u'+' || text_[k] == u'-'))
                    ++k;
                if (k < n && text_[k].isDigit()) {
                    j = k;
                    while (j < n && text_[j].isDigit())
                        ++j;
                }
            }
            token_ = Token{Tok::Number, text_.mid(i, j - i), i};
            pos_ = j;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i;
            while (j < n && (text_[j].isLetterOrNumber() || text_[j] == u'_'))
                ++j;
            token_ = Token{Tok::Name, text_.mid(i, j - i), i};
            pos_ = j;
        } else if (c == u'(' || c == u')' || c == u',') {
            token_ = Token{c == u'(' ? Tok::LParen : c == u')' ? Tok::RParen : Tok::Comma, QString(c), i};
            pos_ = i + 1;
        } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!' || c == u'-') {
            qsizetype j = i + 1;
            // The two-character operators are <=, >=, <> and !=. "=" and "-" never take a second
            // character, so "a=-5" reads as a, "=", "-" and 5.
            if (c != u'=' && c != u'-' && j < n && (text_[j] == u'=' || (c == u'<' && text_[j] == u'>')))
                ++j;
            token_ = Token{Tok::Oper, text_.mid(i, j - i), i};
            if (token_.text == QLatin1String("!"))
                fail(QStringLiteral("símbolo inesperado \"!\""), i);
            pos_ = j;
        } else {
            fail(QStringLiteral("símbolo inesperado \"%1\"").arg(c), i);
        }
    }

    std::unique_ptr<Node> binary(Kind kind, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->left = std::move(a);
        node->right = std::move(b);
        return node;
    }

    std::unique_ptr<Node> requireBoolean(std::unique_ptr<Node> node, qsizetype position) {
        if (!node->isBoolean())
            fail(QStringLiteral("se esperaba una comparación"), position);
        return node;
    }

    // Nesting (parentheses, NOT, UPPER and LOWER) is bounded, far above what a written filter
    // needs, so that the recursive descent cannot exhaust the stack of the thread that compiles.
    static constexpr int kMaxNesting = 100;

    static QString nestingTooDeep() {
        return QStringLiteral("anida más de %1 niveles de paréntesis, NOT, UPPER o LOWER")
            .arg(kMaxNesting);
    }

    class NestingGuard {
    public:
        explicit NestingGuard(Parser& parser) : parser_(parser) {
            // The 100th level is accepted and the 101st throws. A throw here skips the destructor
            // and leaves the count raised, which no longer matters because the exception ends the
            // parse.
            if (++parser_.nesting_ > kMaxNesting)
                parser_.fail(nestingTooDeep());
        }
        ~NestingGuard() { --parser_.nesting_; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        Parser& parser_;
    };

    // term { KEYWORD term }, as one flat node when there is more than one term.
    template <typename Term>
    std::unique_ptr<Node> chain(Kind kind, const char* keyword, Term term) {
        const qsizetype start = token_.position;
        auto first = requireBoolean((this->*term)(), start);
        // A single term is returned as it is; "a = 1 AND b = 2 AND c = 3" gives one And node with
        // three terms.
        if (!isKeyword(keyword))
            return first;
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->terms.push_back(std::move(first));
        while (isKeyword(keyword)) {
            advance();
            const qsizetype at = token_.position;
            node->terms.push_back(requireBoolean((this->*term)(), at));
        }
        return node;
    }

    std::unique_ptr<Node> condition() { return chain(Kind::Or, "OR", &Parser::conjunction); }

    std::unique_ptr<Node> conjunction() { return chain(Kind::And, "AND", &Parser::negation); }

    // NOT covers the whole comparison after it: "NOT a = 1" means NOT (a = 1), and "NOT a IS NULL"
    // means NOT (a IS NULL).
    std::unique_ptr<Node> negation() {
        if (!isKeyword("NOT"))
            return comparison();
        // NOT NOT … is read in a loop; each NOT still counts as a level of nesting.
        int count = 0;
        qsizetype at = token_.position;
        while (isKeyword("NOT")) {
            advance();
            at = token_.position;
            // Counted on top of the levels already open: inside 98 parentheses two NOTs pass and a
            // third throws.
            if (nesting_ + ++count > kMaxNesting)
                fail(nestingTooDeep(), at);
        }
        // Held while the operand is read, so that parentheses inside it add to the NOTs in front
        // of them.
        nesting_ += count;
        auto node = requireBoolean(comparison(), at);
        nesting_ -= count;
        while (count-- > 0)
            node = binary(Kind::Not, std::move(node), nullptr);
        return node;
    }

    static std::optional<Op> opOf(const QString& text) {
        if (text == QLatin1String("="))
            return Op::Eq;
        if (text == QLatin1String("<>") || text == QLatin1String("!="))
            return Op::Ne;
        if (text == QLatin1String("<"))
            return Op::Lt;
        if (text == QLatin1String("<="))
            return Op::Le;
        if (text == QLatin1String(">"))
            return Op::Gt;
        if (text == QLatin1String(">="))
            return Op::Ge;
        return std::nullopt;
    }

    std::unique_ptr<Node> isNull(std::unique_ptr<Node> operand, bool negated) {
        auto node = binary(Kind::IsNull, std::move(operand), nullptr);
        node->negated = negated;
        return node;
    }

    // A literal compared with a field is read once as the field's type.
    void typeLiteral(Node& literal, const Node& other, qsizetype position) {
        if (literal.kind != Kind::Literal || !other.type || literal.literal.isUnset())
            return;
        FieldDef def;
        def.type = *other.type;
        if (isTextType(def.type)) {
            // Text fields compare as text, so in Codigo = 12 the number becomes "12". UPPER and
            // LOWER calls count as text here too.
            literal.literal = Variant(literal.literal.toString());
        } else {
            try {
                if (literal.literal.isString() &&
                    (def.type == FieldType::Date || def.type == FieldType::DateTime ||
                     def.type == FieldType::Time))
                    literal.literal = Variant::fromDate(strToDateTime(literal.literal.toString()));
                literal.literal = toFieldValue(literal.literal, def);
            } catch (const Exception&) {
                // A failed conversion is reported with the filter text and the literal's position,
                // so a bad value surfaces when the filter is compiled and not on some row.
                fail(QStringLiteral("el valor %1 no es válido para un campo de tipo %2")
                         .arg(excerptForMessage(literal.literal.describe()), fieldTypeName(def.type)),
                     position);
            }
        }
        literal.type = def.type;
    }

    std::unique_ptr<Node> comparison() {
        const qsizetype leftAt = token_.position;
        auto left = operand();
        if (isKeyword("IS")) {
            advance();
            bool negated = false;
            if (isKeyword("NOT")) {
                negated = true;
                advance();
            }
            if (!isKeyword("NULL"))
                fail(QStringLiteral("se esperaba NULL"));
            advance();
            return isNull(std::move(left), negated);
        }
        if (token_.kind != Tok::Oper)
            return left;
        const std::optional<Op> op = opOf(token_.text);
        if (!op)
            fail(QStringLiteral("símbolo inesperado \"%1\"").arg(excerptForMessage(token_.text)));
        advance();
        const qsizetype rightAt = token_.position;
        auto right = operand();
        const bool leftNull = left->kind == Kind::Literal && left->literal.isNull();
        const bool rightNull = right->kind == Kind::Literal && right->literal.isNull();
        // A NULL literal on either side turns "=" into IS NULL and "<>" into IS NOT NULL on the
        // other operand. With <, <=, > or >= it stays a comparison, which evaluates to unknown for
        // every row.
        if ((leftNull || rightNull) && (*op == Op::Eq || *op == Op::Ne))
            return isNull(leftNull ? std::move(right) : std::move(left), *op == Op::Ne);
        // Boolean fields and the literals TRUE and FALSE may be compared, as in Activo = TRUE, but
        // a condition on the left may not: "(a = 1) = TRUE" fails here.
        if (left->isBoolean() && left->kind != Kind::Field && left->kind != Kind::Literal)
            fail(QStringLiteral("una comparación no se puede comparar"), leftAt);
        // Run both ways, so that the literal in 5 < Precio is typed just as in Precio > 5; at most
        // one of the calls converts.
        typeLiteral(*right, *left, rightAt);
        typeLiteral(*left, *right, leftAt);
        auto node = binary(Kind::Compare, std::move(left), std::move(right));
        node->op = *op;
        // Runs after typing, so only a literal that is still text can become a prefix. Only the
        // right side is looked at: in 'An*' = Nombre the star is an ordinary character. One star
        // is removed, so Nombre = 'An*' stores "An" and matches "Ana".
        if (!(options_ & FilterOption::NoPartialCompare) && (*op == Op::Eq || *op == Op::Ne) &&
            node->right->kind == Kind::Literal && node->right->literal.isString()) {
            QString text = node->right->literal.toString();
            if (text.endsWith(u'*')) {
                text.chop(1);
                node->right->literal = Variant(text);
                node->partial = true;
            }
        }
        return node;
    }

    std::unique_ptr<Node> operand() {
        // A copy, because advance() replaces token_ while t is still needed, for example by
        // field(t).
        const Token t = token_;
        auto node = std::make_unique<Node>();
        switch (t.kind) {
        case Tok::End: fail(QStringLiteral("falta un valor al final"));
        case Tok::Text:
            node->literal = Variant(t.text);
            advance();
            return node;
        case Tok::Number: return number(t.text, false);
        case Tok::Oper:
            if (t.text == QLatin1String("-")) {
                advance();
                if (token_.kind != Tok::Number)
                    fail(QStringLiteral("se esperaba un número"));
                return number(token_.text, true);
            }
            fail(QStringLiteral("se esperaba un valor"));
        case Tok::LParen: {
            const NestingGuard guard(*this);
            advance();
            // The content must be a whole condition, not just a value: "(Precio) > 5" is refused
            // unless Precio is a Boolean field.
            auto inner = condition();
            if (token_.kind != Tok::RParen)
                fail(QStringLiteral("falta el paréntesis de cierre"));
            advance();
            return inner;
        }
        case Tok::QuotedName: advance(); return field(t);
        case Tok::Name: {
            const QString upper = t.text.toUpper();
            if (upper == QLatin1String("NULL") || upper == QLatin1String("TRUE") ||
                upper == QLatin1String("FALSE")) {
                node->literal = upper == QLatin1String("NULL") ? Variant::null()
                                                               : Variant(upper == QLatin1String("TRUE"));
                advance();
                return node;
            }
            if (upper == QLatin1String("UPPER") || upper == QLatin1String("LOWER")) {
                advance();
                // Without a following "(" the word is taken as a field name.
                if (token_.kind == Tok::LParen) {
                    const NestingGuard guard(*this);
                    advance();
                    node->kind = upper == QLatin1String("UPPER") ? Kind::Upper : Kind::Lower;
                    // The argument is a single operand: UPPER(LOWER(a)) works, while UPPER(a =
                    // 'x') stops at the missing ")".
                    node->left = operand();
                    if (token_.kind != Tok::RParen)
                        fail(QStringLiteral("falta el paréntesis de cierre"));
                    advance();
                    // Fixed-width text stays fixed: its trailing blanks still do not count.
                    node->type = node->left->type == FieldType::FixedChar ? FieldType::FixedChar
                                                                          : FieldType::String;
                    return node;
                }
                return field(t);
            }
            // A field with one of these names has to be written in brackets or double quotes.
            if (upper == QLatin1String("AND") || upper == QLatin1String("OR") ||
                upper == QLatin1String("NOT") || upper == QLatin1String("IS"))
                fail(QStringLiteral("se esperaba un valor"));
            advance();
            return field(t);
        }
        default: fail(QStringLiteral("símbolo inesperado \"%1\"").arg(excerptForMessage(t.text)));
        }
    }

    std::unique_ptr<Node> number(const QString& text, bool negative) {
        auto node = std::make_unique<Node>();
        bool ok = false;
        // Whole numbers stay 64-bit integers. A decimal point, an exponent or a value above
        // 9223372036854775807 makes toLongLong fail, and the text is read as a double; "1.2.3"
        // fails both ways.
        const qlonglong whole = text.toLongLong(&ok);
        if (ok) {
            node->literal = Variant(std::int64_t(negative ? -whole : whole));
        } else {
            const double d = text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("número mal escrito \"%1\"").arg(excerptForMessage(text)));
            node->literal = Variant(negative ? -d : d);
        }
        // Must come last: for a negative number, text refers to token_.text, which advance()
        // overwrites.
        advance();
        return node;
    }

    std::unique_ptr<Node> field(const Token& t) {
        // Names are resolved once, here, and rows are then read by index alone. The resolver must
        // give an index that exists in the rows later passed to matches().
        const std::optional<FilterExpression::Column> column = resolve_(t.text);
        if (!column)
            throw Exception(QStringLiteral("El filtro \"%1\" nombra el campo \"%2\", que no existe.")
                                .arg(excerptForMessage(text_), excerptForMessage(t.text)));
        auto node = std::make_unique<Node>();
        node->kind = Kind::Field;
        node->column = column->column;
        node->type = column->type;
        return node;
    }

    const QString& text_;
    const FilterExpression::Resolver& resolve_;
    FilterOptions options_;
    qsizetype pos_ = 0;
    int nesting_ = 0;
    Token token_;
};

// Three-valued results: a null Variant is "unknown".
const Variant& unknown() {
    static const Variant value = Variant::null();
    return value;
}

QStringView rightTrimmed(QStringView s) {
    while (!s.isEmpty() && s.back() == u' ')
        s.chop(1);
    return s;
}

Variant evaluate(const Node& node, const PacketRow& row, bool caseInsensitive);

bool holds(Op op, int order) {
    switch (op) {
    case Op::Eq: return order == 0;
    case Op::Ne: return order != 0;
    case Op::Lt: return order < 0;
    case Op::Le: return order <= 0;
    case Op::Gt: return order > 0;
    case Op::Ge: return order >= 0;
    }
    return false;
}

Variant compare(const Node& node, const PacketRow& row, bool caseInsensitive) {
    const Variant a = evaluate(*node.left, row, caseInsensitive);
    const Variant b = evaluate(*node.right, row, caseInsensitive);
    // A null on either side makes even <> unknown, so Ciudad <> 'Lima' alone does not keep rows
    // whose Ciudad is null.
    if (a.isUnset() || b.isUnset())
        return unknown();
    if (a.isString() && b.isString()) {
        QStringView x = a.stringRef();
        QStringView y = b.stringRef();
        // One fixed-width side is enough to trim both, so "AB  " equals "AB". Leading blanks still
        // count.
        if (node.left->type == FieldType::FixedChar || node.right->type == FieldType::FixedChar) {
            x = rightTrimmed(x);
            y = rightTrimmed(y);
        }
        const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (node.partial) {
            const bool starts = x.startsWith(y, cs);
            return Variant(node.op == Op::Eq ? starts : !starts);
        }
        const int order = x.compare(y, cs);
        return Variant(holds(node.op, order < 0 ? -1 : order > 0 ? 1 : 0));
    }
    const std::partial_ordering order = a <=> b;
    // Values that have no order give false for all six operators, <> included. This is not
    // unknown, so a NOT around it gives true.
    if (order == std::partial_ordering::unordered)
        return Variant(false);
    return Variant(holds(node.op, order < 0 ? -1 : order > 0 ? 1 : 0));
}

// Recursion follows the tree's depth, which the parser's nesting limit and the flat AND and OR
// nodes keep small however many terms a filter has.
Variant evaluate(const Node& node, const PacketRow& row, bool caseInsensitive) {
    switch (node.kind) {
    case Kind::Field: return row[std::size_t(node.column)];
    case Kind::Literal: return node.literal;
    case Kind::Upper:
    case Kind::Lower: {
        const Variant v = evaluate(*node.left, row, caseInsensitive);
        if (v.isUnset())
            return unknown();
        return Variant(node.kind == Kind::Upper ? v.toString().toUpper() : v.toString().toLower());
    }
    case Kind::Compare: return compare(node, row, caseInsensitive);
    case Kind::IsNull:
        // Never unknown: for a null value IS NULL gives true != false, which is true, and IS NOT
        // NULL gives true != true, which is false.
        return Variant(evaluate(*node.left, row, caseInsensitive).isUnset() != node.negated);
    case Kind::Not: {
        const Variant v = evaluate(*node.left, row, caseInsensitive);
        // Unknown stays unknown, so a row with a null a is kept neither by "a = 1" nor by "NOT a =
        // 1".
        return v.isUnset() ? unknown() : Variant(!v.toBool());
    }
    case Kind::And:
    case Kind::Or: {
        // Three-valued: a deciding term (false for AND, true for OR) wins, even after an unknown.
        const bool isAnd = node.kind == Kind::And;
        bool anyUnknown = false;
        for (const auto& term : node.terms) {
            const Variant v = evaluate(*term, row, caseInsensitive);
            if (v.isUnset())
                anyUnknown = true;
            else if (v.toBool() != isAnd)
                return v;
        }
        // Reached when no term decided the result: true AND unknown is unknown, false OR false is
        // false.
        return anyUnknown ? unknown() : Variant(isAnd);
    }
    }
    return unknown();
}

}  // namespace

FilterExpression FilterExpression::compile(const QString& text, const Resolver& resolve,
                                           FilterOptions options) {
    FilterExpression expression;
    // Blank text leaves root_ null, which matches() reads as keeping every row.
    if (text.trimmed().isEmpty())
        return expression;
    Parser parser(text, resolve, options);
    // shared_ptr records how to delete a Node here, where the type is complete, so the header
    // needs only its declaration. Copies of the expression share the one tree.
    expression.root_ = std::shared_ptr<const Node>(parser.parse().release());
    expression.caseInsensitive_ = options.testFlag(FilterOption::CaseInsensitive);
    return expression;
}

bool FilterExpression::matches(const PacketRow& row) const {
    if (!root_)
        return true;
    const Variant v = evaluate(*root_, row, caseInsensitive_);
    // Unknown becomes a rejected row only here, at the root; turning it into false any deeper
    // would let a NOT above it keep the row.
    return !v.isUnset() && v.toBool();
}

}  // namespace quenda
