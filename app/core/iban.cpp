#include "app/core/iban.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/format.h"

namespace vx {

namespace {

// Every upper-case letter A..Z becomes its number 10..35; other characters stay as they are.
QString LettersToNumbers(const QString& s) {
    QString out;
    out.reserve(s.size() * 2);
    for (QChar c : s) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            out.append(QString::number(c.unicode() - u'A' + 10));
        } else {
            out.append(c);
        }
    }
    return out;
}

bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsAsciiUpper(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }

QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The text the check digits are computed over: the code without the country, then country and "00".
QString CheckText(const QString& code, const QString& sPais) {
    QString t = code;
    if (!sPais.isEmpty()) {
        t.remove(sPais);
    }
    return LettersToNumbers(t + sPais + QStringLiteral("00"));
}

// ISO 13616: at most 34 characters; two letters, two check digits and at least one more.
constexpr qsizetype kIbanMinLength = 5;
constexpr qsizetype kIbanMaxLength = 34;

}  // namespace

QString RemoveEspecialChars(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('/') && c != QLatin1Char('*') &&
            c != QLatin1Char(' ')) {
            out.append(c);
        }
    }
    return out;
}

int Mod97(const QString& vIban) {
    int r = 0;
    for (QChar c : vIban) {
        if (!IsAsciiDigit(c)) {
            throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(c));
        }
        r = (r * 10 + (c.unicode() - u'0')) % 97;
    }
    return r;
}

bool vxValidateIBAN(const QString& sIBAN) {
    const QString s = RemoveEspecialChars(sIBAN);
    // Check the shape first: what the user types in an account field must answer "not valid",
    // never raise.
    if (s.size() < kIbanMinLength || s.size() > kIbanMaxLength || !IsAsciiUpper(s[0]) || !IsAsciiUpper(s[1]) ||
        !IsAsciiDigit(s[2]) || !IsAsciiDigit(s[3])) {
        return false;
    }
    for (qsizetype i = 4; i < s.size(); ++i) {
        if (!IsAsciiDigit(s[i]) && !IsAsciiUpper(s[i])) {
            return false;
        }
    }
    const QString moved = s.mid(4) + s.left(4);
    return Mod97(LettersToNumbers(moved)) == 1;
}

QString vxSEPAIBAN(const QString& sCCC, const QString& sPais) {
    const QString a = RemoveEspecialChars(sCCC);
    if (a.size() >= 23) {
        return a;
    }
    const int check = 98 - Mod97(CheckText(a, sPais));
    return sPais + TwoDigits(check) + a;
}

QString vxSEPABIC(const QString& sNIF, const QString& sPais, const QString& sSufijo) {
    const QString n = RemoveEspecialChars(sNIF);
    const QString t = CheckText(n, sPais);
    // Digits only (no sign or "$" prefix that the integer reader would take), read as a 64-bit
    // integer; a longer number form is a conversion error rather than a wrong identifier.
    for (QChar c : t) {
        if (!IsAsciiDigit(c)) {
            throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(t));
        }
    }
    int64_t m = rtl::StrToInt64(t) % 97;
    if (m < 0) {
        m += 97;
    }
    return sPais + TwoDigits(static_cast<int>(98 - m)) + sSufijo + n;
}

QString vxGetSWIFT(DataSet& QueryBancos, const QString& sCCC) {
    const QString a = RemoveEspecialChars(sCCC);
    const QString bank = a.size() < 23 ? a.mid(0, 4) : a.mid(4, 4);
    if (bank.isEmpty()) {
        return QString();
    }
    if (!QueryBancos.Locate(QStringLiteral("ID_BANCOS"), bank)) {
        return QString();
    }
    return QueryBancos.FieldByName(QStringLiteral("BIC"))->AsString();
}

void TimerIBANTimer(DataSet& QueryBancos, DataSet& dataset, const QString& account) {
    const QString bic = vxGetSWIFT(QueryBancos, account);
    if (bic.isEmpty()) {
        return;
    }
    if (Field* entidad = dataset.FindField(QStringLiteral("Entidad"))) {
        entidad->SetAsString(QueryBancos.FieldByName(QStringLiteral("Nombre"))->AsString());
    }
    dataset.FieldByName(QStringLiteral("BIC"))->SetAsString(bic);
}

QString RemoveSpanishChars(const QString& s) {
    static const char* const kReplacements[][2] = {
        {"ñ", "n"},
        {"Ñ", "N"},
        {"ç", "c"},
        {"Ç", "C"},
        {"á", "a"},
        {"é", "e"},
        {"í", "i"},
        {"ó", "o"},
        {"ú", "u"},
        {"Á", "A"},
        {"É", "E"},
        {"Í", "I"},
        {"Ó", "O"},
        {"Ú", "U"},
        {"à", "a"},
        {"è", "e"},
        {"ì", "i"},
        {"ò", "o"},
        {"ù", "u"},
        {"À", "A"},
        {"È", "E"},
        {"Ì", "I"},
        {"Ò", "O"},
        {"Ù", "U"},
        {"*", ""},
        {"ª", "."},
        {"º", "."},
        // "&" first, so the entities written after it are not escaped again.
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\"", "&quot;"},
        {"'", "&apos;"},
    };
    QString out = s;
    for (const auto& r : kReplacements) {
        out.replace(QString::fromUtf8(r[0]), QString::fromUtf8(r[1]));
    }
    return out;
}

}  // namespace vx
