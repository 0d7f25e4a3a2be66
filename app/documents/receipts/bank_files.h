// The two bank files of the receipts window: the SEPA direct-debit initiation message
// (pain.008.001.02) and the Norma 58 remittance of receivables. Plain functions over the values they
// need, so the window only gathers rows and the files can be built and checked without a window.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace vx {

// What the files take of one receipt row (instalment, its invoice and the invoice's customer).
struct TReceiptRow {
    QString Numero;          // the invoice key
    QString ID_CLIENTES;     // the invoice's customer key
    QString Nombre;          // the invoice's customer name
    QString NumeroCuenta;    // the invoice's account
    QString BIC;             // the invoice's BIC
    QString Nombre_1;        // the customer's name in CLIENTES
    QString NumeroCuenta_1;  // the customer's account in CLIENTES
    QString PaisCodigo;      // ID_PAISES of the customer's country
    QString SEPAMndId;       // stored mandate reference, may be empty
    QDate SEPAMndDate;       // stored mandate date, null when empty
    QDate Fecha_1;           // the instalment's due date
    QString Concepto;        // the instalment's concept
    double Importe = 0;      // the instalment's amount
};

struct TSEPAInput {
    QString sPresentador;
    QString sPresentadorNIF;
    QString sPresentadorSufijo;
    QString sCCC;         // the creditor's account
    QDate dFecha;         // presentation date
    QString sSeqTp;       // FNAL, FRST, OOFF or RCUR
    QString sSchema;      // CORE, COR1 or B2B
    QString sPaisCodigo;  // ID_PAISES of the company's country
    QString sBIC;         // the creditor's BIC
    QDateTime dtNow;      // local date and time of the run (message and payment identifiers, mandates)
    // Follows the seconds of the message and block identifiers, so that files of one second differ;
    // empty: twelve hexadecimal digits drawn at random for each file.
    QString sRunKey;
};

struct TNorma58Input {
    QString sPresentador;
    QString sPresentadorNIF;
    QString sPresentadorSufijo;
    QString sOrdenante;
    QString sOrdenanteNIF;
    QString sOrdenanteSufijo;
    QString sCCC;           // the creditor's account, national or IBAN
    QDate dFecha;           // presentation (and charge) date
    QString sCodigoPostal;  // the company's postal code
};

// The first nCount characters of s (all of it when shorter).
QString vxSEPALen(const QString& s, int nCount);

// An amount with two decimals after ".", rounded half away from zero, no grouping.
QString vxSEPAAmount(double value);

// A Spanish national account of 20 digits whose two control digits are right.
bool vxSpanishAccountSound(const QString& account);

// An IBAN a SEPA collection can reach: the mod-97 check, the length of a SEPA country's IBAN, and
// for Spain the control digits of the account it holds.
bool vxSEPAIBANSound(const QString& iban);

// The IBAN of an account: an IBAN as it is (of any length), else vxSEPAIBAN's from the country.
QString vxSEPAAccountIBAN(const QString& account, const QString& country);

// The marked receipts a file can carry, and one Spanish line per reason for each one it leaves out
// ("Recibo de 16A00001 (Ana López, 2016-05-02): el importe debe ser positivo.").
struct TBankFileReceipts {
    std::vector<TReceiptRow> Written;
    QStringList LeftOut;
};

// The message as UTF-8 with byte-order mark, LF line ends. Receipts in the list's order (due date,
// then invoice key); each due date forms one payment-information block. Identifiers that raise
// vx::rtl::EConvertError (characters an account or tax number cannot hold) let it through.
QByteArray vxSEPAFile(const TSEPAInput& in, const std::vector<TReceiptRow>& receipts);

// Why a bank would reject this receipt in the message: empty when it can go in.
QStringList vxSEPAReceiptProblems(const TSEPAInput& in, const TReceiptRow& r);
TBankFileReceipts vxSEPAReceipts(const TSEPAInput& in, const std::vector<TReceiptRow>& receipts);

// What keeps the whole message from being written (no receipt, the creditor, the scheme), one
// Spanish line each; empty when the file can be written with these receipts.
QStringList vxSEPAProblems(const TSEPAInput& in, const std::vector<TReceiptRow>& receipts);

// The remittance in ISO-8859-1 with no byte-order mark: records of exactly 162 bytes, each ending
// with CR LF. Control characters in a field become blanks; a character outside ISO-8859-1 becomes
// its letter without accent, or "?" when it has none there.
QByteArray vxNorma58File(const TNorma58Input& in, const std::vector<TReceiptRow>& receipts);

// Why this receipt cannot go into the remittance (an amount that is not positive or does not fit,
// no account, a due date the six-digit date cannot hold): empty when it can.
QStringList vxNorma58ReceiptProblems(const TReceiptRow& r);
TBankFileReceipts vxNorma58Receipts(const std::vector<TReceiptRow>& receipts);

// What keeps the whole remittance from being written (no receipt, a total that does not fit, a
// presentation date the file cannot hold), one line each.
QStringList vxNorma58Problems(const TNorma58Input& in, const std::vector<TReceiptRow>& receipts);

}  // namespace vx
