#include "app/core/decimal_rounding.h"
#include "app/core/iban.h"
#include "app/documents/receipts/bank_files.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <cmath>

namespace vx {

namespace {

// Characters XML 1.0 cannot carry at all (control characters other than tab, LF and CR) are dropped.
QString WithoutControls(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            out += c;
        }
    }
    return out;
}

// Values that are not passed through RemoveSpanishChars (keys, BICs, mandates) are escaped all the
// same: an invoice number or a stored mandate with "&" must not break the file.
QString Xml(const QString& s) {
    QString out = WithoutControls(s);
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

// Escaped text cut to n characters; a cut that would fall inside an entity or a surrogate pair ends
// before it instead.
QString CutEscaped(const QString& escaped, int n) {
    QString out = vxSEPALen(escaped, n);
    const int amp = out.lastIndexOf(QLatin1Char('&'));
    if (amp >= 0 && out.indexOf(QLatin1Char(';'), amp) < 0) {
        out.truncate(amp);
    }
    if (!out.isEmpty() && out.back().isHighSurrogate()) {
        out.chop(1);
    }
    return out;
}

bool SoundIBAN(const QString& iban) { return vxSEPAIBANSound(iban); }

// The Latin characters a SEPA bank takes in names and remittance texts: letters a to z in both
// cases, digits, blank and / - ? : ( ) . , ' +. The XML specials (escaped later) and what
// RemoveSpanishChars turns into those ("*", "ª", "º") are kept for it; any other letter becomes its
// base letter when that is one of these ("ü" u, "Ø" O); anything else, a blank.
bool SEPALatin(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QStringView(u" /-?:().,'+&<>\"*\u00AA\u00BA").contains(QChar(static_cast<char16_t>(c)));
}

QString SEPALatinText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const char32_t c : s.toUcs4()) {
        if (c < 0x10000 && SEPALatin(c)) {
            out += QChar(static_cast<char16_t>(c));
            continue;
        }
        static const QHash<char32_t, QString> kLetters{
            {U'ß', "ss"}, {U'æ', "ae"}, {U'Æ', "AE"}, {U'œ', "oe"}, {U'Œ', "OE"}, {U'ø', "o"},
            {U'Ø', "O"},  {U'ł', "l"},  {U'Ł', "L"},  {U'đ', "d"},  {U'Đ', "D"},  {U'ı', "i"},
            {U'þ', "th"}, {U'Þ', "TH"}, {U'ð', "d"},  {U'Ð', "D"},
        };
        if (const auto it = kLetters.constFind(c); it != kLetters.constEnd()) {
            out += *it;
            continue;
        }
        const QString base = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
        const char16_t first = base.isEmpty() ? 0 : base.front().unicode();
        const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
        out += letter ? QChar(first) : QLatin1Char(' ');
    }
    return out;
}

// A BIC as the message's schema defines it (its BICIdentifier pattern, the whole text); an empty one
// is written as "not provided" and passes.
bool SoundBIC(const QString& bic) {
    static const QRegularExpression kBIC(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{6,6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3,3}){0,1}")));
    return bic.trimmed().isEmpty() || kBIC.match(bic).hasMatch();
}

QString SpanishText(const QString& s, int n) {
    return CutEscaped(RemoveSpanishChars(SEPALatinText(WithoutControls(s))), n);
}

// Only the letters a to z are upper-cased; accented letters stay for RemoveSpanishChars.
QString UpperAZ(const QString& s) {
    QString out = s;
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - 'a' + 'A');
        }
    }
    return out;
}

QString IsoDate(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(); }

// The local date and time counted as seconds since 1970 as if it were UTC (no time-zone shift).
qint64 LocalSeconds(const QDateTime& now) { return QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch(); }

// The seconds count followed by the run's key: a bank refuses a message or block identifier it
// has had before, and two files made in the same second differ in their keys.
QString RunIdentifier(qint64 seconds, const QString& key) {
    return vxSEPALen(QString::number(seconds) + QLatin1Char('-') + key, 35);
}

QString RunKey(const TSEPAInput& in) {
    if (!in.sRunKey.isEmpty()) {
        return in.sRunKey;
    }
    const quint64 bits = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
    return QStringLiteral("%1").arg(bits, 12, 16, QLatin1Char('0')).toUpper();
}

// A financial institution: its BIC, or the "not provided" identification when there is none (an empty
// BIC element is not a BIC).
QString Agent(const QString& indent, const QString& bic) {
    if (bic.trimmed().isEmpty()) {
        return indent + QStringLiteral("<FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId>\n");
    }
    return indent + QStringLiteral("<FinInstnId><BIC>%1</BIC></FinInstnId>\n").arg(Xml(bic));
}

struct Mandate {
    QString sId;
    QString sDate;
};

Mandate MandateOf(const TSEPAInput& in, const TReceiptRow& r) {
    Mandate m{r.ID_CLIENTES + in.dtNow.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")),
              vxSEPALen(IsoDate(r.Fecha_1), 19)};
    if (in.sSeqTp != QLatin1String("OOFF")) {
        if (!r.SEPAMndId.isEmpty()) {
            m.sId = r.SEPAMndId;
        }
        if (r.SEPAMndDate.isValid()) {
            m.sDate = IsoDate(r.SEPAMndDate);
        }
    }
    return m;
}

struct Creditor {
    QString sNm, sId, sIBAN, sBIC;
};

Creditor CreditorOf(const TSEPAInput& in) {
    return {SpanishText(in.sPresentador, 70),
            vxSEPALen(vxSEPABIC(in.sPresentadorNIF, in.sPaisCodigo, in.sPresentadorSufijo), 35),
            vxSEPALen(vxSEPAAccountIBAN(in.sCCC, in.sPaisCodigo), 35), in.sBIC};
}

QString GroupHeader(const TSEPAInput& in, const Creditor& c, const QString& key, int count, double sum) {
    const QString msgId = RunIdentifier(LocalSeconds(in.dtNow), key);
    const QString created =
        vxSEPALen(QDateTime(in.dFecha, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'.000Z'")), 19);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.001.02\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:schemaLocation=\"urn:iso:std:iso:20022:tech:xsd:pain.008.001.02 pain.008.001.02.xsd\">\n"
               "<CstmrDrctDbtInitn>\n"
               "  <GrpHdr>\n"
               "    <MsgId>%1</MsgId>\n"
               "    <CreDtTm>%2</CreDtTm>\n"
               "    <NbOfTxs>%3</NbOfTxs>\n"
               "    <CtrlSum>%4</CtrlSum>\n"
               "    <InitgPty>\n"
               "      <Nm>%5</Nm>\n"
               "      <Id>\n"
               "        <OrgId>\n"
               "          <Othr><Id>%6</Id></Othr>\n"
               "        </OrgId>\n"
               "      </Id>\n"
               "    </InitgPty>\n"
               "  </GrpHdr>\n"
               "\n")
        .arg(Xml(msgId), Xml(created), QString::number(count), vxSEPALen(vxSEPAAmount(sum), 35), c.sNm, Xml(c.sId));
}

QString PaymentInformation(const TSEPAInput& in, const Creditor& c, const QString& key, int firstPosition,
                           const QDate& due, int count, double sum) {
    const QString id = RunIdentifier(LocalSeconds(in.dtNow) + firstPosition, key);
    return QStringLiteral(
               "  <PmtInf>\n"
               "    <PmtInfId>%1</PmtInfId>\n"
               "    <PmtMtd>DD</PmtMtd>\n"
               "    <NbOfTxs>%2</NbOfTxs>\n"
               "    <CtrlSum>%3</CtrlSum>\n"
               "    <PmtTpInf>\n"
               "      <SvcLvl><Cd>SEPA</Cd></SvcLvl>\n"
               "      <LclInstrm><Cd>%4</Cd></LclInstrm>\n"
               "      <SeqTp>%5</SeqTp>\n"
               "    </PmtTpInf>\n"
               "    <ReqdColltnDt>%6</ReqdColltnDt>\n"
               "    <Cdtr><Nm>%7</Nm></Cdtr>\n"
               "    <CdtrAcct><Id><IBAN>%8</IBAN></Id></CdtrAcct>\n"
               "    <CdtrAgt>\n"
               "%9"
               "    </CdtrAgt>\n"
               "    <ChrgBr>SLEV</ChrgBr>\n")
               .arg(Xml(id), QString::number(count), vxSEPALen(vxSEPAAmount(sum), 35), Xml(in.sSchema), Xml(in.sSeqTp),
                    vxSEPALen(IsoDate(due), 19), c.sNm, Xml(c.sIBAN), Agent(QStringLiteral("      "), c.sBIC)) +
           QStringLiteral(
               "    <CdtrSchmeId>\n"
               "      <Id><PrvtId><Othr>\n"
               "        <Id>%1</Id> \n"
               "        <SchmeNm><Prtry>SEPA</Prtry></SchmeNm>\n"
               "      </Othr></PrvtId></Id>\n"
               "    </CdtrSchmeId>\n")
               .arg(Xml(c.sId));
}

// The concept as unstructured remittance text; an empty one writes no remittance element (an empty
// Ustrd is not allowed, the element itself is optional).
QString Remittance(const QString& concepto) {
    const QString text = SpanishText(UpperAZ(concepto), 140);
    return text.isEmpty() ? QString() : QStringLiteral("      <RmtInf><Ustrd>%1</Ustrd></RmtInf>\n").arg(text);
}

QString Transaction(const TSEPAInput& in, const TReceiptRow& r, const QString& endToEndId) {
    const Mandate m = MandateOf(in, r);
    return QStringLiteral(
               "    <DrctDbtTxInf>\n"
               "      <PmtId><EndToEndId>%1</EndToEndId></PmtId>\n"
               "      <InstdAmt Ccy=\"EUR\">%2</InstdAmt>\n"
               "      <DrctDbtTx>\n"
               "        <MndtRltdInf>\n"
               "          <MndtId>%3</MndtId>\n"
               "          <DtOfSgntr>%4</DtOfSgntr>\n"
               "        </MndtRltdInf>\n"
               "      </DrctDbtTx>\n"
               "      <DbtrAgt>\n"
               "%5"
               "      </DbtrAgt>\n"
               "      <Dbtr><Nm>%6</Nm></Dbtr>\n"
               "      <DbtrAcct><Id><IBAN>%7</IBAN></Id></DbtrAcct>\n"
               "%8"
               "    </DrctDbtTxInf>\n")
        .arg(endToEndId, vxSEPALen(vxSEPAAmount(r.Importe), 11), Xml(m.sId), Xml(m.sDate),
             Agent(QStringLiteral("        "), vxSEPALen(r.BIC, 11)), SpanishText(r.Nombre, 70),
             Xml(vxSEPALen(vxSEPAAccountIBAN(r.NumeroCuenta, r.PaisCodigo), 34)), Remittance(r.Concepto));
}

// The invoice key identifies the transaction from end to end; an invoice with several receipts in
// the file gives its later ones the key and "-2", "-3"..., cut so that they stay unique in 35.
QString UniqueEndToEndId(const QString& numero, QSet<QString>& used) {
    const QString key = CutEscaped(Xml(numero), 35);
    QString id = key;
    for (int n = 2; used.contains(id); ++n) {
        const QString suffix = QStringLiteral("-%1").arg(n);
        id = CutEscaped(key, 35 - static_cast<int>(suffix.size())) + suffix;
    }
    used.insert(id);
    return id;
}

}  // namespace

QString vxSEPALen(const QString& s, int nCount) { return s.left(nCount); }

QString vxSEPAAmount(double value) {
    const double r = vxRound(value, 2);
    return QString::number(r == 0 ? 0.0 : r, 'f', 2);  // no "-0.00"
}

QByteArray vxSEPAFile(const TSEPAInput& in, const std::vector<TReceiptRow>& given) {
    const Creditor c = CreditorOf(in);
    const QString key = RunKey(in);
    // Each due date is one block even when the rows do not come in date order.
    std::vector<TReceiptRow> receipts = given;
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const TReceiptRow& a, const TReceiptRow& b) { return a.Fecha_1 < b.Fecha_1; });
    double total = 0;
    QString body;
    QSet<QString> endToEndIds;
    // Groups are written whole once their count and sum are known, so no value typed by the user can
    // be mistaken for a placeholder.
    for (size_t first = 0; first < receipts.size();) {
        size_t end = first;
        double sum = 0;
        QString transactions;
        while (end < receipts.size() && receipts[end].Fecha_1 == receipts[first].Fecha_1) {
            // The sums are those of the amounts as written, so the bank's own addition of the
            // transactions gives the control sums to the cent.
            sum += vxRound(receipts[end].Importe, 2);
            transactions += Transaction(in, receipts[end], UniqueEndToEndId(receipts[end].Numero, endToEndIds));
            ++end;
        }
        total += sum;
        body += PaymentInformation(in, c, key, static_cast<int>(first) + 1, receipts[first].Fecha_1,
                                   static_cast<int>(end - first), sum) +
                transactions + QStringLiteral("</PmtInf>\n");
        first = end;
    }
    const QString text = GroupHeader(in, c, key, static_cast<int>(receipts.size()), total) + body +
                         QStringLiteral("\n</CstmrDrctDbtInitn>\n</Document>\n");
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QStringList vxSEPAReceiptProblems(const TSEPAInput& in, const TReceiptRow& r) {
    QStringList out;
    const QString who = QStringLiteral("Recibo de %1 (%2, %3)").arg(r.Numero, r.Nombre, IsoDate(r.Fecha_1));
    if (CutEscaped(Xml(r.Numero), 35).isEmpty()) {
        out << who + QStringLiteral(": falta el número de la factura.");
    }
    if (!(vxRound(r.Importe, 2) >= 0.01)) {
        out << who + QStringLiteral(": el importe debe ser positivo.");
    } else if (vxRound(r.Importe, 2) >= 100000000.0) {
        out << who + QStringLiteral(": el importe es demasiado grande.");
    }
    if (SpanishText(r.Nombre, 70).trimmed().isEmpty()) {
        out << who + QStringLiteral(": falta el nombre del deudor.");
    }
    if (!r.Fecha_1.isValid()) {
        out << who + QStringLiteral(": falta la fecha de vencimiento.");
    } else if (in.dFecha.isValid() && r.Fecha_1 < in.dFecha) {
        // A bank collects on the requested date or later, never before the message was made.
        out << who + QStringLiteral(": la fecha de vencimiento es anterior a la fecha de presentación.");
    }
    try {
        if (!SoundIBAN(vxSEPALen(vxSEPAAccountIBAN(r.NumeroCuenta, r.PaisCodigo), 34))) {
            out << who + QStringLiteral(": la cuenta «%1» no es un IBAN válido.").arg(r.NumeroCuenta);
        }
    } catch (const std::exception&) {
        out << who + QStringLiteral(": la cuenta «%1» contiene caracteres no válidos.").arg(r.NumeroCuenta);
    }
    if (!SoundBIC(r.BIC)) {
        out << who + QStringLiteral(": el BIC «%1» no es válido.").arg(r.BIC);
    }
    // A mandate reference keeps to the Latin letters and digits and / - ? : ( ) . , ' + and blank,
    // which a bank compares with the mandate it holds.
    static const QRegularExpression kMandate(QStringLiteral("^[A-Za-z0-9/\\-?:().,'+ ]*$"));
    const QString mandate = MandateOf(in, r).sId;
    if (mandate.size() > 35) {
        out << who + QStringLiteral(": la referencia del mandato tiene más de 35 caracteres.");
    } else if (!kMandate.match(mandate).hasMatch()) {
        out << who + QStringLiteral(": la referencia del mandato «%1» contiene caracteres que un banco no admite.")
                         .arg(mandate);
    }
    return out;
}

TBankFileReceipts vxSEPAReceipts(const TSEPAInput& in, const std::vector<TReceiptRow>& receipts) {
    TBankFileReceipts out;
    for (const TReceiptRow& r : receipts) {
        const QStringList problems = vxSEPAReceiptProblems(in, r);
        if (problems.isEmpty()) {
            out.Written.push_back(r);
        } else {
            out.LeftOut << problems;
        }
    }
    return out;
}

QStringList vxSEPAProblems(const TSEPAInput& in, const std::vector<TReceiptRow>& receipts) {
    QStringList out;
    if (receipts.empty()) {
        out << QStringLiteral("No hay ningún recibo marcado.");
    }
    if (!QStringList{QStringLiteral("CORE"), QStringLiteral("COR1"), QStringLiteral("B2B")}.contains(in.sSchema)) {
        out << QStringLiteral("El esquema «%1» no es un esquema SEPA.").arg(in.sSchema);
    }
    if (!QStringList{QStringLiteral("FNAL"), QStringLiteral("FRST"), QStringLiteral("OOFF"), QStringLiteral("RCUR")}
             .contains(in.sSeqTp)) {
        out << QStringLiteral("El tipo de adeudo «%1» no es válido.").arg(in.sSeqTp);
    }
    if (!in.dFecha.isValid()) {
        out << QStringLiteral("Falta la fecha de presentación.");
    }
    if (SpanishText(in.sPresentador, 70).trimmed().isEmpty()) {
        out << QStringLiteral("Falta el nombre del presentador.");
    }
    // The creditor identifier is country, check digits, a business code of three letters or digits
    // and the national identifier.
    static const QRegularExpression kCountry(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{2}")));
    static const QRegularExpression kSuffix(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9]{3}")));
    if (!kCountry.match(in.sPaisCodigo).hasMatch()) {
        out << QStringLiteral("Falta el país de la empresa en la configuración.");
    }
    if (RemoveEspecialChars(in.sPresentadorNIF).isEmpty()) {
        out << QStringLiteral("Falta el NIF del presentador.");
    }
    if (!kSuffix.match(in.sPresentadorSufijo).hasMatch()) {
        out << QStringLiteral("El sufijo del presentador «%1» debe tener tres letras o cifras.")
                   .arg(in.sPresentadorSufijo);
    }
    try {
        if (!SoundIBAN(CreditorOf(in).sIBAN)) {
            out << QStringLiteral("El IBAN del acreedor «%1» no es válido.").arg(in.sCCC);
        }
    } catch (const std::exception&) {
        out << QStringLiteral("El IBAN o el NIF del acreedor contiene caracteres no válidos.");
    }
    if (!SoundBIC(in.sBIC)) {
        out << QStringLiteral("El BIC del acreedor «%1» no es válido.").arg(in.sBIC);
    }
    return out;
}

}  // namespace vx
