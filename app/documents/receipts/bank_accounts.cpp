#include "app/core/iban.h"
#include "app/documents/receipts/bank_files.h"

#include <QHash>

namespace vx {

namespace {

// IBAN lengths of the countries of the SEPA schemes (the ISO 13616 registry). A debit against an
// account of any other country cannot be collected through SEPA.
int SEPALength(const QString& country) {
    static const QHash<QString, int> kLengths{
        {"AD", 24}, {"AT", 20}, {"BE", 16}, {"BG", 22}, {"CH", 21}, {"CY", 28}, {"CZ", 24}, {"DE", 22},
        {"DK", 18}, {"EE", 20}, {"ES", 24}, {"FI", 18}, {"FR", 27}, {"GB", 22}, {"GI", 23}, {"GR", 27},
        {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IS", 26}, {"IT", 27}, {"LI", 21}, {"LT", 20}, {"LU", 20},
        {"LV", 21}, {"MC", 27}, {"MT", 31}, {"NL", 18}, {"NO", 15}, {"PL", 28}, {"PT", 25}, {"RO", 24},
        {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"VA", 22},
    };
    return kLengths.value(country, 0);
}

// One control digit of a Spanish account: weights 1 2 4 8 5 10 9 7 3 6 over ten digits, 11 minus
// the sum modulo 11, with 10 written 1 and 11 written 0.
int ControlDigit(const QString& tenDigits) {
    static const int kWeights[10] = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
        sum += (tenDigits.at(i).unicode() - '0') * kWeights[i];
    }
    const int d = 11 - sum % 11;
    return d == 10 ? 1 : (d == 11 ? 0 : d);
}

bool AllDigits(const QString& s) {
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool vxSpanishAccountSound(const QString& account) {
    if (account.size() != 20 || !AllDigits(account)) {
        return false;
    }
    // The first digit checks bank and office (written with two leading zeros), the second the number.
    return ControlDigit(QStringLiteral("00") + account.left(8)) == account.at(8).unicode() - '0' &&
           ControlDigit(account.mid(10, 10)) == account.at(9).unicode() - '0';
}

bool vxSEPAIBANSound(const QString& iban) {
    if (!vxValidateIBAN(iban) || iban.size() != SEPALength(iban.left(2))) {
        return false;
    }
    return !iban.startsWith(QLatin1String("ES")) || vxSpanishAccountSound(iban.mid(4));
}

QString vxSEPAAccountIBAN(const QString& account, const QString& country) {
    const QString a = RemoveEspecialChars(account);
    // An IBAN of another country (shorter than the 23 characters the builder takes as an IBAN) is one
    // already: building one from it would put a second country code in front.
    if (vxValidateIBAN(a)) {
        return a;
    }
    return vxSEPAIBAN(account, country);
}

}  // namespace vx
