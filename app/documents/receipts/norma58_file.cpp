#include "app/core/decimal_rounding.h"
#include "app/core/iban.h"
#include "app/documents/receipts/bank_files.h"

namespace vx {

namespace {

constexpr int kRecordLength = 162;

QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

// What a fixed-width 8-bit record can hold: control characters and line separators (a line feed in
// a name would split the record) become blanks; a character outside ISO-8859-1 becomes its base
// letter when that is in it ("ő" o, "Ş" S), else "?". Works on code points, so a character outside
// the basic plane is one "?".
QString Latin1Text(const QString& s) {
    QString out;
    out.reserve(s.size());
    // Composed first, so a letter followed by a combining accent is the one accented letter.
    for (const char32_t c : s.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            out += QLatin1Char(' ');
        } else if (c <= 0xFF) {
            out += QChar(static_cast<char16_t>(c));
        } else {
            const QString base = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
            const char16_t first = base.isEmpty() ? 0 : base.front().unicode();
            const bool printable = (first >= 0x20 && first < 0x7F) || (first >= 0xA0 && first <= 0xFF);
            out += printable ? QChar(first) : QLatin1Char('?');
        }
    }
    return out;
}

// Text fields: cleaned, cut to the width, blanks on the right.
QString Text(const QString& s, int width) { return Latin1Text(s).left(width).leftJustified(width, QLatin1Char(' ')); }

// Numbers and identifiers: zeros on the left, cut keeping the first characters.
QString Zeros(const QString& s, int width) { return Latin1Text(s).rightJustified(width, QLatin1Char('0'), true); }
QString Zeros(qint64 n, int width) { return Zeros(QString::number(n), width); }

// The six-digit date holds the years 1900 to 2099 only when read back with the usual pivot.
bool DateFits(const QDate& d) { return d.isValid() && d.year() >= 1900 && d.year() <= 2099; }

// A date the file cannot hold is blank (the problem lists name it before anything is written).
QString Date(const QDate& d) { return DateFits(d) ? d.toString(QStringLiteral("ddMMyy")) : QString(); }

QString UpperAZ40(const QString& s) {
    QString out = Latin1Text(s);
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - 'a' + 'A');
        }
    }
    return out.left(40);
}

QString Identifier(const QString& nif, const QString& suffix) { return Zeros(RemoveEspecialChars(nif) + suffix, 12); }

// Amount in cents, rounded half away from zero at two decimals.
QString Cents(double amount) { return vxSEPAAmount(amount).remove(QLatin1Char('.')); }

struct AccountParts {
    QString entity, office, control, number;
};

// A Spanish IBAN gives its 20-digit national account; a national account is used as it is. An
// IBAN of another country has none (the remittance is for Spanish accounts only).
QString NationalAccount(const QString& account) {
    const QString s = RemoveEspecialChars(account);
    if (vxValidateIBAN(s)) {
        return s.startsWith(QLatin1String("ES")) && s.size() == 24 ? s.mid(4, 20) : QString();
    }
    return s;
}

// What the bank checks of an account: 20 digits whose control digits are right.
bool SoundAccount(const QString& account) { return vxSpanishAccountSound(NationalAccount(account)); }

AccountParts PartsOf(const QString& account) {
    const QString s = NationalAccount(account);
    return {s.mid(0, 4), s.mid(4, 4), s.mid(8, 2), s.mid(10, 10)};
}

// The amounts summed as they are written, so the totals equal the sum of the individual records.
double Sum(const std::vector<TReceiptRow>& receipts) {
    double sum = 0;
    for (const TReceiptRow& r : receipts) {
        sum += vxRound(r.Importe, 2);
    }
    return sum;
}

// One record: its 162 characters as single bytes and CR LF. Every field went through Latin1Text, so
// no character is lost here; a record of another length is a fault of this file's layout.
QByteArray Record(const QString& r) {
    Q_ASSERT(r.size() == kRecordLength);
    return r.toLatin1() + "\r\n";
}

QString Who(const TReceiptRow& r) {
    return QStringLiteral("Recibo de %1 (%2, %3)")
        .arg(r.Numero, r.Nombre_1, r.Fecha_1.toString(QStringLiteral("dd/MM/yyyy")));
}

}  // namespace

QByteArray vxNorma58File(const TNorma58Input& in, const std::vector<TReceiptRow>& receipts) {
    const QString presenter = Identifier(in.sPresentadorNIF, in.sPresentadorSufijo);
    const QString ordering = Identifier(in.sOrdenanteNIF, in.sOrdenanteSufijo);
    const QString date = Date(in.dFecha).rightJustified(6, QLatin1Char(' '));
    const AccountParts creditor = PartsOf(in.sCCC);

    QByteArray out;
    out += Record(QStringLiteral("5170") + presenter + date + Blanks(6) + Text(in.sPresentador, 40) + Blanks(20) +
                  Text(creditor.entity, 4) + Text(creditor.office, 4) + Blanks(12) + Blanks(40) + Blanks(14));
    out += Record(QStringLiteral("5370") + ordering + date + date + Text(in.sOrdenante, 40) + Text(creditor.entity, 4) +
                  Text(creditor.office, 4) + Text(creditor.control, 2) + Text(creditor.number, 10) + Blanks(8) +
                  QStringLiteral("06") + Blanks(10) + Blanks(40) + Blanks(2) +
                  Latin1Text(in.sCodigoPostal).left(2).leftJustified(9, QLatin1Char('0')) + Blanks(3));

    qint64 count = 0;
    for (const TReceiptRow& r : receipts) {
        ++count;
        const AccountParts a = PartsOf(r.NumeroCuenta_1);
        out += Record(QStringLiteral("5670") + ordering + Zeros(r.ID_CLIENTES, 12) + Text(UpperAZ40(r.Nombre_1), 40) +
                      Text(a.entity, 4) + Text(a.office, 4) + Text(a.control, 2) + Text(a.number, 10) +
                      Zeros(Cents(r.Importe), 10) + Blanks(6) + Zeros(1, 10) + Text(UpperAZ40(r.Concepto), 40) +
                      Date(r.Fecha_1).rightJustified(6, QLatin1Char(' ')) + Blanks(2));
    }

    const QString cents = Zeros(Cents(Sum(receipts)), 10);
    out += Record(QStringLiteral("5870") + ordering + Blanks(12) + Blanks(40) + Blanks(20) + cents + Blanks(6) +
                  Zeros(count, 10) + Zeros(count + 2, 10) + Blanks(20) + Blanks(18));
    out += Record(QStringLiteral("5970") + presenter + Blanks(12) + Blanks(40) + Zeros(1, 4) + Blanks(16) + cents +
                  Blanks(6) + Zeros(count, 10) + Zeros(count + 4, 10) + Blanks(20) + Blanks(18));
    return out;
}

QStringList vxNorma58ReceiptProblems(const TReceiptRow& r) {
    QStringList out;
    const QString who = Who(r);
    const double cents = vxRound(r.Importe, 2);
    if (!(cents >= 0.01)) {
        out << who + QStringLiteral(": el importe debe ser positivo.");
    } else if (cents >= 100000000.0) {
        out << who + QStringLiteral(": el importe es demasiado grande.");
    }
    if (RemoveEspecialChars(r.NumeroCuenta_1).isEmpty()) {
        out << who + QStringLiteral(": falta la cuenta del cliente.");
    } else if (!SoundAccount(r.NumeroCuenta_1)) {
        out << who + QStringLiteral(": la cuenta «%1» del cliente no es una cuenta española válida.")
                         .arg(r.NumeroCuenta_1);
    }
    if (!r.Fecha_1.isValid()) {
        out << who + QStringLiteral(": falta la fecha de vencimiento.");
    } else if (!DateFits(r.Fecha_1)) {
        out << who + QStringLiteral(": la fecha de vencimiento debe estar entre 1900 y 2099.");
    }
    return out;
}

TBankFileReceipts vxNorma58Receipts(const std::vector<TReceiptRow>& receipts) {
    TBankFileReceipts out;
    for (const TReceiptRow& r : receipts) {
        const QStringList problems = vxNorma58ReceiptProblems(r);
        if (problems.isEmpty()) {
            out.Written.push_back(r);
        } else {
            out.LeftOut << problems;
        }
    }
    return out;
}

QStringList vxNorma58Problems(const TNorma58Input& in, const std::vector<TReceiptRow>& receipts) {
    QStringList out;
    if (receipts.empty()) {
        out << QStringLiteral("No hay ningún recibo marcado.");
    }
    if (!in.dFecha.isValid()) {
        out << QStringLiteral("Falta la fecha de presentación.");
    } else if (!DateFits(in.dFecha)) {
        out << QStringLiteral("La fecha de presentación debe estar entre 1900 y 2099.");
    }
    if (RemoveEspecialChars(in.sPresentadorNIF).isEmpty()) {
        out << QStringLiteral("Falta el NIF del presentador.");
    }
    if (RemoveEspecialChars(in.sOrdenanteNIF).isEmpty()) {
        out << QStringLiteral("Falta el NIF del ordenante.");
    }
    if (!SoundAccount(in.sCCC)) {
        out << QStringLiteral("La cuenta del acreedor «%1» no es una cuenta española válida.").arg(in.sCCC);
    }
    if (vxRound(Sum(receipts), 2) >= 100000000.0) {
        out << QStringLiteral("La suma de los importes es demasiado grande para el archivo.");
    }
    return out;
}

}  // namespace vx
