#include "app/core/decimal_rounding.h"
#include "app/core/iban.h"
#include "app/documents/receipts/bank_files.h"

namespace vx {

namespace {

constexpr int kRecordLength = 162;

QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

// Text fields: cut to the width, blanks on the right.
QString Text(const QString& s, int width) { return s.left(width).leftJustified(width, QLatin1Char(' ')); }

// Numbers and identifiers: zeros on the left, cut keeping the first characters.
QString Zeros(const QString& s, int width) { return s.rightJustified(width, QLatin1Char('0'), true); }
QString Zeros(qint64 n, int width) { return Zeros(QString::number(n), width); }

QString Date(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("ddMMyy")) : QString(); }

QString UpperAZ40(const QString& s) {
    QString out = s;
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - 'a' + 'A');
        }
    }
    return out.left(40);
}

QString Identifier(const QString& nif, const QString& suffix) {
    return Zeros(RemoveEspecialChars(nif) + suffix, 12);
}

// Amount in cents, rounded half away from zero at two decimals.
QString Cents(double amount) { return vxSEPAAmount(amount).remove(QLatin1Char('.')); }

struct AccountParts {
    QString entity, office, control, number;
};

// A Spanish IBAN gives its 20-digit national account; a national account is used as it is.
AccountParts PartsOf(const QString& account) {
    QString s = RemoveEspecialChars(account);
    if (vxValidateIBAN(s)) {
        s = s.mid(4, 20);
    }
    return {s.mid(0, 4), s.mid(4, 4), s.mid(8, 2), s.mid(10, 10)};
}

QString Record(const QString& r) {
    Q_ASSERT(r.size() == kRecordLength);
    return r + QLatin1Char('\n');
}

}  // namespace

QByteArray vxNorma58File(const TNorma58Input& in, const std::vector<TReceiptRow>& receipts) {
    const QString presenter = Identifier(in.sPresentadorNIF, in.sPresentadorSufijo);
    const QString ordering = Identifier(in.sOrdenanteNIF, in.sOrdenanteSufijo);
    const QString date = Date(in.dFecha).rightJustified(6, QLatin1Char(' '));
    const AccountParts creditor = PartsOf(in.sCCC);

    QString out;
    out += Record(QStringLiteral("5170") + presenter + date + Blanks(6) + Text(in.sPresentador, 40) + Blanks(20) +
                  Text(creditor.entity, 4) + Text(creditor.office, 4) + Blanks(12) + Blanks(40) + Blanks(14));
    out += Record(QStringLiteral("5370") + ordering + date + date + Text(in.sOrdenante, 40) +
                  Text(creditor.entity, 4) + Text(creditor.office, 4) + Text(creditor.control, 2) +
                  Text(creditor.number, 10) + Blanks(8) + QStringLiteral("06") + Blanks(10) + Blanks(40) +
                  Blanks(2) + in.sCodigoPostal.left(2).leftJustified(9, QLatin1Char('0')) + Blanks(3));

    double sum = 0;
    qint64 count = 0;
    for (const TReceiptRow& r : receipts) {
        sum += r.Importe;
        ++count;
        const AccountParts a = PartsOf(r.NumeroCuenta_1);
        out += Record(QStringLiteral("5670") + ordering + Zeros(r.ID_CLIENTES, 12) + Text(UpperAZ40(r.Nombre_1), 40) +
                      Text(a.entity, 4) + Text(a.office, 4) + Text(a.control, 2) + Text(a.number, 10) +
                      Zeros(Cents(r.Importe), 10) + Blanks(6) + Zeros(1, 10) + Text(UpperAZ40(r.Concepto), 40) +
                      Date(r.Fecha_1).rightJustified(6, QLatin1Char(' ')) + Blanks(2));
    }

    const QString cents = Zeros(Cents(sum), 10);
    out += Record(QStringLiteral("5870") + ordering + Blanks(12) + Blanks(40) + Blanks(20) + cents + Blanks(6) +
                  Zeros(count, 10) + Zeros(count + 2, 10) + Blanks(20) + Blanks(18));
    out += Record(QStringLiteral("5970") + presenter + Blanks(12) + Blanks(40) + Zeros(1, 4) + Blanks(16) + cents +
                  Blanks(6) + Zeros(count, 10) + Zeros(count + 4, 10) + Blanks(20) + Blanks(18));
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QStringList vxNorma58Problems(const std::vector<TReceiptRow>& receipts) {
    QStringList out;
    if (receipts.empty()) {
        out << QStringLiteral("No hay ningún recibo marcado.");
    }
    double sum = 0;
    for (const TReceiptRow& r : receipts) {
        const QString who =
            QStringLiteral("Recibo de %1 (%2, %3)").arg(r.Numero, r.Nombre_1, r.Fecha_1.toString(QStringLiteral("dd/MM/yyyy")));
        const double cents = vxRound(r.Importe, 2);
        if (!(cents >= 0.01)) {
            out << who + QStringLiteral(": el importe debe ser positivo.");
        } else if (cents >= 100000000.0) {
            out << who + QStringLiteral(": el importe es demasiado grande.");
        }
        sum += r.Importe;
    }
    if (vxRound(sum, 2) >= 100000000.0) {
        out << QStringLiteral("La suma de los importes es demasiado grande para el archivo.");
    }
    return out;
}

}  // namespace vx
