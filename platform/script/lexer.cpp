/*
 * Splits script text into tokens in one forward pass over a single cursor. Each round skips blanks
 * and comments, notes the position, and lets the first character decide which routine reads the
 * token; that routine starts on the token's first character and leaves the cursor just past its
 * last. The list ends with an end-of-text token, while malformed input throws ECompileError, so a
 * caller gets a complete list or none. The symbol and keyword tables serve both directions:
 * recognising spellings here and naming token kinds for messages.
 */
#include "platform/script/lexer.h"

#include <QHash>

#include <cmath>

namespace vx::script {

namespace {

struct Spelling {
    Tok kind;
    const char* text;
};

// Order does not matter for matching, since Symbol goes by length, but it tries only lengths two
// and one: a longer spelling listed here would never be recognised.
constexpr Spelling kSymbols[] = {
#define X(name, text) {Tok::name, text},
    VX_SCRIPT_SYMBOLS(X)
#undef X
};

constexpr Spelling kKeywords[] = {
#define X(name, text) {Tok::name, text},
    VX_SCRIPT_KEYWORDS(X)
#undef X
};

// Built on the first call and shared afterwards. Run looks words up in lower case, so a keyword
// has to be listed in lower case to be found.
const QHash<QString, Tok>& KeywordTable() {
    static const QHash<QString, Tok> table = [] {
        QHash<QString, Tok> t;
        for (const Spelling& s : kKeywords) {
            t.insert(QString::fromLatin1(s.text), s.kind);
        }
        return t;
    }();
    return table;
}

// Letters are Unicode letters, judged one UTF-16 unit at a time, so a letter stored as a surrogate
// pair does not start an identifier.
bool IsIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
// ASCII digits only, unlike isLetterOrNumber, so subtracting '0' from an accepted character gives
// 0 to 9.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
int HexValue(QChar c) {
    char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

class Lexer {
public:
    explicit Lexer(const QString& text) : s_(text) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        for (;;) {
            SkipBlankAndComments();
            Token t;
            // Taken after the blanks and before the token is read, so errors reported at t.pos
            // point to the token's first character.
            t.pos = Pos();
            if (i_ >= s_.size()) {
                t.kind = Tok::EndOfText;
                out.push_back(std::move(t));
                return out;
            }
            QChar c = s_[i_];
            if (IsIdentStart(c)) {
                qsizetype start = i_;
                while (i_ < s_.size() && IsIdentPart(s_[i_]))
                    Advance();
                t.text = s_.mid(start, i_ - start);
                // Keywords match in any case: "Begin" is looked up as "begin", while text keeps
                // the spelling of the source.
                t.lower = t.text.toLower();
                auto it = KeywordTable().find(t.lower);
                t.kind = it != KeywordTable().end() ? it.value() : Tok::Identifier;
            } else if (IsDigit(c) || c == QLatin1Char('$')) {
                Number(t);
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
                String(t);
            } else {
                Symbol(t);
            }
            out.push_back(std::move(t));
        }
    }

private:
    // Columns count UTF-16 units from 1, a tab being one: with lineStart_ at 10 and i_ at 12 the
    // column is 3.
    SourcePos Pos() const { return SourcePos{line_, static_cast<int>(i_ - lineStart_) + 1}; }

    // Needs i_ inside the text. The cursor moves only through here, which keeps the line count
    // right across comments that span lines. Only '\n' ends a line, so "\r\n" counts once.
    void Advance() {
        if (s_[i_] == QLatin1Char('\n')) {
            ++line_;
            lineStart_ = i_ + 1;
        }
        ++i_;
    }

    [[noreturn]] void Fail(const QString& message, SourcePos pos) { throw ECompileError(message, pos); }

    // Loops because blanks and comments can follow each other in any order. Comments do not nest:
    // the first closing mark ends one. A lone '(' or '/' is left for Symbol.
    void SkipBlankAndComments() {
        while (i_ < s_.size()) {
            QChar c = s_[i_];
            if (c.isSpace()) {
                Advance();
            } else if (c == QLatin1Char('{')) {
                SourcePos at = Pos();
                while (i_ < s_.size() && s_[i_] != QLatin1Char('}'))
                    Advance();
                if (i_ >= s_.size()) Fail(QStringLiteral("Unterminated comment"), at);
                Advance();
            } else if (c == QLatin1Char('(') && i_ + 1 < s_.size() && s_[i_ + 1] == QLatin1Char('*')) {
                SourcePos at = Pos();
                Advance();
                // Both opening characters are passed before the search, so the star of "(*)"
                // cannot also serve as the start of the closing mark.
                Advance();
                while (i_ + 1 < s_.size() && !(s_[i_] == QLatin1Char('*') && s_[i_ + 1] == QLatin1Char(')')))
                    Advance();
                if (i_ + 1 >= s_.size()) Fail(QStringLiteral("Unterminated comment"), at);
                Advance();
                Advance();
            } else if (c == QLatin1Char('/') && i_ + 1 < s_.size() && s_[i_ + 1] == QLatin1Char('/')) {
                while (i_ < s_.size() && s_[i_] != QLatin1Char('\n'))
                    Advance();
            } else {
                return;
            }
        }
    }

    void Number(Token& t) {
        if (s_[i_] == QLatin1Char('$')) {
            Advance();
            qsizetype start = i_;
            uint64_t v = 0;
            while (i_ < s_.size() && HexValue(s_[i_]) >= 0) {
                // A set bit among the top four would be shifted out by one more digit. Sixteen
                // significant digits fit, and leading zeros cost nothing.
                if (v >> 60) Fail(QStringLiteral("Integer constant too large"), t.pos);
                v = v * 16 + static_cast<uint64_t>(HexValue(s_[i_]));
                Advance();
            }
            if (i_ == start) Fail(QStringLiteral("Hexadecimal digits expected"), t.pos);
            t.kind = Tok::IntegerLit;
            // The bit pattern is kept, so $FFFFFFFFFFFFFFFF becomes -1.
            t.intValue = static_cast<int64_t>(v);
            return;
        }
        qsizetype start = i_;
        while (i_ < s_.size() && IsDigit(s_[i_]))
            Advance();
        bool isFloat = false;
        // "1..5" is a range, not a real.
        if (i_ + 1 < s_.size() && s_[i_] == QLatin1Char('.') && IsDigit(s_[i_ + 1])) {
            isFloat = true;
            Advance();
            while (i_ < s_.size() && IsDigit(s_[i_]))
                Advance();
        }
        if (i_ < s_.size() && (s_[i_] == QLatin1Char('e') || s_[i_] == QLatin1Char('E'))) {
            // Looks ahead without moving the cursor, as an 'e' belongs to the number only if a
            // digit follows, with or without a sign. In "1e+5" j ends on the 5; in "1e" the cursor
            // stays on the 'e', which the check below rejects.
            qsizetype j = i_ + 1;
            if (j < s_.size() && (s_[j] == QLatin1Char('+') || s_[j] == QLatin1Char('-'))) ++j;
            if (j < s_.size() && IsDigit(s_[j])) {
                isFloat = true;
                while (i_ < j)
                    Advance();
                while (i_ < s_.size() && IsDigit(s_[i_]))
                    Advance();
            }
        }
        // Keeps "12abc" from being split into a number and an identifier.
        if (i_ < s_.size() && IsIdentStart(s_[i_])) Fail(QStringLiteral("Invalid number"), t.pos);
        QString text = s_.mid(start, i_ - start);
        if (isFloat) {
            bool ok = false;
            t.kind = Tok::FloatLit;
            t.floatValue = text.toDouble(&ok);  // C locale: always a point
            if (!ok) Fail(QStringLiteral("Invalid number"), t.pos);
        } else {
            bool ok = false;
            // 9223372036854775807 is the largest value that stays an integer; one more makes a
            // real.
            t.intValue = text.toLongLong(&ok);
            if (ok) {
                t.kind = Tok::IntegerLit;
            } else {
                // Too large for 64 bits: Pascal takes it as a real constant.
                t.kind = Tok::FloatLit;
                t.floatValue = text.toDouble(&ok);
            }
        }
    }

    // Quoted pieces and character codes that touch form one token: 'ab'#13'c' gives four
    // characters. A blank between them ends the token.
    void String(Token& t) {
        t.kind = Tok::StringLit;
        QString value;
        while (i_ < s_.size()) {
            QChar c = s_[i_];
            if (c == QLatin1Char('\'')) {
                SourcePos at = Pos();
                Advance();
                for (;;) {
                    if (i_ >= s_.size() || s_[i_] == QLatin1Char('\n')) Fail(QStringLiteral("Unterminated string"), at);
                    if (s_[i_] == QLatin1Char('\'')) {
                        // A doubled quote stands for one quote, so 'It''s' gives It's, and ''
                        // alone is an empty string.
                        if (i_ + 1 < s_.size() && s_[i_ + 1] == QLatin1Char('\'')) {
                            value += QLatin1Char('\'');
                            Advance();
                            Advance();
                            continue;
                        }
                        Advance();
                        break;
                    }
                    value += s_[i_];
                    Advance();
                }
            } else if (c == QLatin1Char('#')) {
                SourcePos at = Pos();
                Advance();
                uint32_t code = 0;
                qsizetype start = i_;
                if (i_ < s_.size() && s_[i_] == QLatin1Char('$')) {
                    Advance();
                    start = i_;
                    // Stopping once the code passes 0x10FFFF keeps it from overflowing 32 bits on
                    // a long run of digits; the range check below then rejects it.
                    while (i_ < s_.size() && HexValue(s_[i_]) >= 0 && code <= 0x10FFFF) {
                        code = code * 16 + static_cast<uint32_t>(HexValue(s_[i_]));
                        Advance();
                    }
                } else {
                    while (i_ < s_.size() && IsDigit(s_[i_]) && code <= 0x10FFFF) {
                        code = code * 10 + static_cast<uint32_t>(s_[i_].unicode() - '0');
                        Advance();
                    }
                }
                // One code makes one UTF-16 unit. A character above 0xFFFF has to be written as
                // its two surrogates, such as #$D83D#$DE00.
                if (i_ == start || code > 0xFFFF) Fail(QStringLiteral("Invalid character code"), at);
                value += QChar(static_cast<char16_t>(code));
            } else {
                break;
            }
        }
        t.text = value;
    }

    void Symbol(Token& t) {
        // Longest match first: two-character symbols before one-character ones.
        for (int len = 2; len >= 1; --len) {
            // On the last character of the text only one-character symbols can match.
            if (i_ + len > s_.size()) continue;
            for (const Spelling& sym : kSymbols) {
                if (static_cast<int>(std::char_traits<char>::length(sym.text)) != len) continue;
                bool match = true;
                for (int k = 0; k < len; ++k) {
                    if (s_[i_ + k] != QLatin1Char(sym.text[k])) {
                        match = false;
                        break;
                    }
                }
                if (match) {
                    t.kind = sym.kind;
                    for (int k = 0; k < len; ++k)
                        Advance();
                    return;
                }
            }
        }
        // Failed matches leave the cursor alone, so s_[i_] is still the character that fits no
        // symbol.
        Fail(QStringLiteral("Unexpected character '%1'").arg(s_[i_]), t.pos);
    }

    // Not a copy: the text has to outlive the Lexer.
    const QString& s_;
    qsizetype i_ = 0;
    int line_ = 1;
    qsizetype lineStart_ = 0;
};

}  // namespace

// These first kinds have no fixed spelling and get a description; symbols and keywords are quoted
// as listed, and a kind in neither table gives "?".
QString TokenName(Tok kind) {
    switch (kind) {
    case Tok::EndOfText: return QStringLiteral("end of text");
    case Tok::Identifier: return QStringLiteral("identifier");
    case Tok::IntegerLit: return QStringLiteral("integer constant");
    case Tok::FloatLit: return QStringLiteral("real constant");
    case Tok::StringLit: return QStringLiteral("string constant");
    default: break;
    }
    for (const Spelling& s : kSymbols) {
        if (s.kind == kind) return QStringLiteral("'%1'").arg(QString::fromLatin1(s.text));
    }
    for (const Spelling& s : kKeywords) {
        if (s.kind == kind) return QStringLiteral("'%1'").arg(QString::fromLatin1(s.text));
    }
    return QStringLiteral("?");
}

std::vector<Token> Tokenize(const QString& text) { return Lexer(text).Run(); }

}  // namespace vx::script
