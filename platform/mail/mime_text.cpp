/*
 * Turns Qt strings into the bytes that mail headers and bodies carry. A typed address goes through
 * ParseMailbox into a Mailbox, and FormatMailbox renders it again, calling EncodeHeaderText for a
 * name outside plain ASCII. Body text passes through CrlfText first and then QuotedPrintable,
 * which recognises only CRLF as a line break. The functions share no state, and the encoders
 * report no errors, so callers reject control characters beforehand with HasHeaderBreak.
 */
#include "platform/mail/mime_text.h"

namespace vx::mail {
namespace {

// True for empty text. A tab counts as not plain, so a subject holding one is sent as an encoded
// word.
bool IsPlainAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return false;
        }
    }
    // "=?" would be read back as the start of an encoded word.
    return !text.contains(QLatin1String("=?"));
}

// Characters a display name may hold without quotes (RFC 5322 atext and blanks).
bool IsAtextPhrase(const QString& text) {
    // The dot is listed because it is not an atext character, so a name such as "Sales Inc." gets
    // quoted.
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    for (QChar c : text) {
        if (specials.contains(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Tab passes because it is legal inside a header line. The Unicode line and paragraph separators
// and U+0085 lie above the 0x20 test and need their own check.
bool HasHeaderBreak(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
            return true;
        }
        if (c.unicode() == 0x7f || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85)) {
            return true;
        }
    }
    return false;
}

QByteArray EncodeHeaderText(const QString& text) {
    if (IsPlainAscii(text)) {
        return text.toLatin1();
    }
    // 45 bytes give 60 base64 characters: "=?UTF-8?B?" + 60 + "?=" is 72, inside the 75 allowed.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    while (start < utf8.size()) {
        // Thirty "é" make 60 bytes: the cut at 45 lands on a continuation byte and moves back to
        // 44, giving words of 44 and 16 bytes. The end > start + 1 bound keeps each pass
        // advancing.
        qsizetype end = std::min<qsizetype>(start + 45, utf8.size());
        // Never split a character: back off to the start of a UTF-8 sequence.
        while (end < utf8.size() && end > start + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            --end;
        }
        // Readers drop the blank between adjacent encoded words, so this fold adds no space to the
        // decoded text.
        if (!out.isEmpty()) {
            out += "\r\n ";
        }
        out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

Mailbox ParseMailbox(const QString& text) {
    const QString t = text.trimmed();
    // The last "<" is taken, so the name itself may contain one. For "Ana <a@b>" open is 4 and the
    // size 9, so the address is mid(5, 3).
    const qsizetype open = t.lastIndexOf(QLatin1Char('<'));
    if (open >= 0 && t.endsWith(QLatin1Char('>'))) {
        QString name = t.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
            name = name.mid(1, name.size() - 2);
        }
        return {name, t.mid(open + 1, t.size() - open - 2).trimmed()};
    }
    return {QString(), t};
}

QByteArray FormatMailbox(const Mailbox& mailbox) {
    const QByteArray address = mailbox.Address.toUtf8();
    if (mailbox.Name.isEmpty()) {
        return address;
    }
    QByteArray name;
    // An encoded word must stand outside quotes, since readers do not decode it within a quoted
    // string.
    if (!IsPlainAscii(mailbox.Name)) {
        name = EncodeHeaderText(mailbox.Name);
    } else if (IsAtextPhrase(mailbox.Name)) {
        name = mailbox.Name.toLatin1();
    } else {
        QByteArray quoted = mailbox.Name.toLatin1();
        // Backslashes are doubled first; otherwise those added before the quotes would be doubled
        // too.
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        name = '"' + quoted + '"';
    }
    return name + " <" + address + '>';
}

// "a.pdf" gives name="a.pdf", while "año.pdf" gives name*=UTF-8''a%C3%B1o.pdf.
QByteArray MimeParameter(const QByteArray& name, const QString& value) {
    bool plain = true;
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            plain = false;
            break;
        }
    }
    if (plain) {
        QByteArray quoted = value.toLatin1();
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        return name + "=\"" + quoted + '"';
    }
    // attribute-char of RFC 2231: everything else is percent-encoded.
    return name + "*=UTF-8''" + value.toUtf8().toPercentEncoding("!#$&+^`|~", "'*%()<>@,;:\\\"/[]?= ");
}

// A lone CR, a lone LF and a CRLF pair each become one CRLF: "a\rb\nc\r\n" gives
// "a\r\nb\r\nc\r\n".
QByteArray CrlfText(const QString& text) {
    QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() + in.size() / 16);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < in.size() && in[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray QuotedPrintable(const QByteArray& crlfText) {
    static const char* hex = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(crlfText.size() * 11 / 10 + 16);
    int lineLength = 0;
    auto put = [&](const QByteArray& token) {
        // Tokens are moved whole, so an "=XX" is never split. The limit is 75 because the soft
        // break's own "=" takes the 76th place.
        if (lineLength + token.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += token;
        lineLength += static_cast<int>(token.size());
    };
    const qsizetype n = crlfText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(crlfText[i]);
        if (c == '\r' && i + 1 < n && crlfText[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            ++i;
            continue;
        }
        // A blank before a line break or at the end of the input is written as =20 or =09, because
        // transports may strip trailing blanks.
        const bool lineEnd = i + 1 == n || (crlfText[i + 1] == '\r' && i + 2 < n && crlfText[i + 2] == '\n');
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnd);
        // A dot at the start of a line stays literal: the SMTP layer doubles it on the wire.
        if (literal) {
            put(QByteArray(1, static_cast<char>(c)));
        } else {
            const char token[3] = {'=', hex[c >> 4], hex[c & 15]};
            put(QByteArray(token, 3));
        }
    }
    return out;
}

}  // namespace vx::mail
