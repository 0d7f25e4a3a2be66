#include "bank_files_fixture.h"

#include "app/core/iban.h"

#include <QRegularExpression>

namespace vx::test {
namespace {

using SepaFileTest = BankFilesTest;

const QDate kDay1(2016, 5, 2);
const QDate kDay2(2016, 5, 20);

// Three receipts on two days: one block per day in date order, the header counting all three.
TEST_F(SepaFileTest, GroupsReceiptsByDueDateAndPassesTheSchema) {
    const std::vector<TReceiptRow> receipts{Receipt(QStringLiteral("16A00001"), kDay1, 1234.5),
                                            Receipt(QStringLiteral("16A00002"), kDay1, 10.05),
                                            Receipt(QStringLiteral("16A00003"), kDay2, 0.3)};
    const QByteArray bytes = vxSEPAFile(SepaInput(), receipts);
    const QString f = Write(QStringLiteral("SEPA19.xml"), bytes);

    const PeerRun lint = XmlLint(f);
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml"));
    EXPECT_TRUE(bytes.endsWith("</Document>\n"));
    EXPECT_FALSE(bytes.contains('\r'));

    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:NbOfTxs")), QStringLiteral("3"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:CtrlSum")), QStringLiteral("1244.85"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInf/p:ReqdColltnDt")), QStringLiteral("2016-05-02|2016-05-20"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInf/p:NbOfTxs")), QStringLiteral("2|1"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInf/p:CtrlSum")), QStringLiteral("1244.55|0.30"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:InstdAmt")), QStringLiteral("1234.50|10.05|0.30"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:EndToEndId")), QStringLiteral("16A00001|16A00002|16A00003"));
    // Local 2016-04-11 10:20:30 as seconds since 1970 without a zone: 1460370030; blocks add the
    // position of their first receipt; the run's key follows.
    const QString key = XPath(f, QStringLiteral("substring-after(//p:GrpHdr/p:MsgId, '-')"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{12}$")).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:MsgId")), QStringLiteral("1460370030-") + key);
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInfId")), QStringLiteral("1460370031-%1|1460370033-%1").arg(key));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:CreDtTm")), QStringLiteral("2016-04-08T00:00:00"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:InitgPty/p:Nm")), QStringLiteral("Talleres Munoz S.A."));

    // The identifiers, checked by a library we did not write.
    const QString creditorId = XPath(f, QStringLiteral("//p:InitgPty/p:Id/p:OrgId/p:Othr/p:Id"));
    EXPECT_EQ(creditorId, XPath(f, QStringLiteral("(//p:CdtrSchmeId//p:Othr/p:Id)[1]")));
    EXPECT_TRUE(StdnumValid(QStringLiteral("stdnum.eu.at_02"), creditorId)) << creditorId.toStdString();
    const QString creditorIban = XPath(f, QStringLiteral("(//p:CdtrAcct//p:IBAN)[1]"));
    EXPECT_TRUE(StdnumValid(QStringLiteral("stdnum.iban"), creditorIban)) << creditorIban.toStdString();
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:DbtrAcct//p:IBAN)[1]")), QStringLiteral("ES9121000418450200051332"));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:CdtrAgt//p:BIC)[1]")), QStringLiteral("BSCHESMMXXX"));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:DbtrAgt//p:BIC)[1]")), QStringLiteral("CAIXESBBXXX"));
}

// Two files made in the same second (one presented, then made again with a receipt more) carry
// message and block identifiers a bank has not seen before; a given key is written as it is.
TEST_F(SepaFileTest, FilesOfTheSameSecondHaveTheirOwnIdentifiers) {
    std::vector<TReceiptRow> receipts{Receipt(QStringLiteral("16A00001"), kDay1, 100),
                                      Receipt(QStringLiteral("16A00002"), kDay2, 50)};
    const QString first = Write(QStringLiteral("first.xml"), vxSEPAFile(SepaInput(), receipts));
    receipts.push_back(Receipt(QStringLiteral("16A00003"), kDay2, 25));
    const QString second = Write(QStringLiteral("second.xml"), vxSEPAFile(SepaInput(), receipts));
    for (const QString& f : {first, second}) {
        EXPECT_EQ(XmlLint(f).exitCode, 0);
    }
    const PeerRun bank = SepaOracle(QStringList{first, second});
    EXPECT_EQ(bank.exitCode, 0) << bank.err.toStdString();
    EXPECT_NE(XPath(first, QStringLiteral("//p:MsgId")), XPath(second, QStringLiteral("//p:MsgId")));
    // The intake's check itself refuses the same file presented twice.
    EXPECT_NE(SepaOracle(QStringList{first, first}).exitCode, 0);

    TSEPAInput in = SepaInput();
    in.sRunKey = QStringLiteral("0123456789AB");
    const QString fixed = Write(QStringLiteral("fixed.xml"), vxSEPAFile(in, receipts));
    EXPECT_EQ(XPath(fixed, QStringLiteral("//p:MsgId")), QStringLiteral("1460370030-0123456789AB"));
    EXPECT_EQ(XPath(fixed, QStringLiteral("//p:PmtInfId")),
              QStringLiteral("1460370031-0123456789AB|1460370032-0123456789AB"));
}

// The scheme chosen replaces the local instrument of every block; the file stays valid for each.
TEST_F(SepaFileTest, SchemeNamesTheLocalInstrumentOfEveryBlock) {
    const std::vector<TReceiptRow> receipts{Receipt(QStringLiteral("1"), kDay1, 5),
                                            Receipt(QStringLiteral("2"), kDay2, 6)};
    for (const char* scheme : {"CORE", "COR1", "B2B"}) {
        const QString f = Write(QStringLiteral("s.xml"), vxSEPAFile(SepaInput(QString::fromLatin1(scheme)), receipts));
        EXPECT_EQ(XmlLint(f).exitCode, 0) << scheme;
        EXPECT_EQ(XPath(f, QStringLiteral("//p:LclInstrm/p:Cd")),
                  QStringLiteral("%1|%1").arg(QString::fromLatin1(scheme)));
    }
}

// Stored mandates are used for recurring debits, each of the two fields on its own; a one-off debit
// always gets the generated reference and the due date.
TEST_F(SepaFileTest, MandateReferenceAndDateFollowTheSequenceType) {
    TReceiptRow both = Receipt(QStringLiteral("1"), kDay1, 5);
    both.SEPAMndId = QStringLiteral("MANDATO-7");
    both.SEPAMndDate = QDate(2014, 2, 1);
    TReceiptRow idOnly = Receipt(QStringLiteral("2"), kDay1, 5);
    idOnly.SEPAMndId = QStringLiteral("MANDATO-8");
    const struct {
        const char* seq;
        const char* ids;
        const char* dates;
    } cases[] = {
        {"RCUR", "MANDATO-7|MANDATO-8", "2014-02-01|2016-05-02"},
        {"FRST", "MANDATO-7|MANDATO-8", "2014-02-01|2016-05-02"},
        {"OOFF", "0000122016-04-11T10:20:30|0000122016-04-11T10:20:30", "2016-05-02|2016-05-02"},
    };
    for (const auto& c : cases) {
        const QString f =
            Write(QStringLiteral("m.xml"),
                  vxSEPAFile(SepaInput(QStringLiteral("CORE"), QString::fromLatin1(c.seq)), {both, idOnly}));
        EXPECT_EQ(XmlLint(f).exitCode, 0) << c.seq;
        EXPECT_EQ(XPath(f, QStringLiteral("//p:MndtId")), QString::fromLatin1(c.ids)) << c.seq;
        EXPECT_EQ(XPath(f, QStringLiteral("//p:DtOfSgntr")), QString::fromLatin1(c.dates)) << c.seq;
        EXPECT_EQ(XPath(f, QStringLiteral("//p:SeqTp")), QString::fromLatin1(c.seq));
    }
}

// Texts from the data are escaped, cut without breaking an entity, and never taken for placeholders.
TEST_F(SepaFileTest, TextFromTheDataIsEscapedCutAndNeverReplaced) {
    TReceiptRow escaped = Receipt(QStringLiteral("F&1<2>"), kDay1, 7, QStringLiteral("cuota & recibo año"));
    escaped.SEPAMndId = QStringLiteral("M&'1\"");
    TReceiptRow longName =
        Receipt(QStringLiteral("2"), kDay1, 8, QStringLiteral("_CtrlSumPI_ _NbOfTxs_ _CtrlSum_ _Nm_"));
    longName.Nombre = QStringLiteral("Ñ") + QString(79, QLatin1Char('x'));  // 80 characters
    TReceiptRow entityAtCut = Receipt(QStringLiteral("3"), kDay1, 9);
    entityAtCut.Nombre = QString(68, QLatin1Char('y')) + QStringLiteral("&z");  // "&amp;" would straddle 70
    TReceiptRow control = Receipt(QStringLiteral("4"), kDay1, 1);
    control.Concepto = QStringLiteral("línea\x01 rota");
    const QByteArray bytes = vxSEPAFile(SepaInput(QStringLiteral("CORE"), QStringLiteral("RCUR")),
                                        {escaped, longName, entityAtCut, control});
    const QString f = Write(QStringLiteral("e.xml"), bytes);
    const PeerRun lint = XmlLint(f);
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();

    EXPECT_TRUE(bytes.contains("<Ustrd>CUOTA &amp; RECIBO AnO</Ustrd>"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:EndToEndId")), QStringLiteral("F&1<2>|2|3|4"));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:MndtId)[1]")), QStringLiteral("M&'1\""));
    // The underscores are no SEPA characters; the words stay as words.
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:Ustrd)[2]")), QStringLiteral(" CTRLSUMPI   NBOFTXS   CTRLSUM   NM "));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInf/p:NbOfTxs")), QStringLiteral("4"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInf/p:CtrlSum")), QStringLiteral("25.00"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:CtrlSum")), QStringLiteral("25.00"));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:Dbtr/p:Nm)[2]")), QStringLiteral("N") + QString(69, QLatin1Char('x')));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:Dbtr/p:Nm)[3]")), QString(68, QLatin1Char('y')));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:Ustrd)[4]")), QStringLiteral("LiNEA ROTA"));
}

// A debtor without BIC gets the "not provided" identification instead of an empty BIC element.
TEST_F(SepaFileTest, MissingBicIsWrittenAsNotProvided) {
    TReceiptRow r = Receipt(QStringLiteral("1"), kDay1, 5);
    r.BIC.clear();
    TSEPAInput in = SepaInput();
    in.sBIC.clear();
    const QString f = Write(QStringLiteral("b.xml"), vxSEPAFile(in, {r}));
    EXPECT_EQ(XmlLint(f).exitCode, 0);
    EXPECT_EQ(XPath(f, QStringLiteral("//p:FinInstnId/p:Othr/p:Id")), QStringLiteral("NOTPROVIDED|NOTPROVIDED"));
    EXPECT_EQ(XPath(f, QStringLiteral("count(//p:BIC)")), QStringLiteral("0.0"));
}

// Without receipts the file has the header and the end only; the schema wants at least one block,
// which is why the window refuses to write it.
TEST_F(SepaFileTest, NoReceiptGivesHeaderAndEndOnlyAndIsRefused) {
    const TSEPAInput in = SepaInput();
    const QString f = Write(QStringLiteral("n.xml"), vxSEPAFile(in, {}));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:NbOfTxs")), QStringLiteral("0"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:CtrlSum")), QStringLiteral("0.00"));
    EXPECT_EQ(XPath(f, QStringLiteral("count(//p:PmtInf)")), QStringLiteral("0.0"));
    EXPECT_NE(XmlLint(f).exitCode, 0);
    EXPECT_EQ(vxSEPAProblems(in, {}), QStringList{QStringLiteral("No hay ningún recibo marcado.")});
}

// What would make the bank reject a receipt is named before anything is written, and the receipt
// is left out; what would make it reject the whole message refuses the file.
TEST_F(SepaFileTest, ProblemsNameTheReceiptsABankWouldReject) {
    EXPECT_TRUE(vxSEPAReceiptProblems(SepaInput(), Receipt(QStringLiteral("1"), kDay1, 5)).isEmpty());
    EXPECT_TRUE(vxSEPAProblems(SepaInput(), {Receipt(QStringLiteral("1"), kDay1, 5)}).isEmpty());

    TReceiptRow negative = Receipt(QStringLiteral("R1"), kDay1, -30);
    TReceiptRow zero = Receipt(QStringLiteral("R2"), kDay1, 0.004);
    TReceiptRow huge = Receipt(QStringLiteral("R3"), kDay1, 100000000);
    TReceiptRow noAccount = Receipt(QStringLiteral("R4"), kDay1, 5);
    noAccount.NumeroCuenta.clear();
    TReceiptRow badChars = Receipt(QStringLiteral("R5"), kDay1, 5);
    badChars.NumeroCuenta = QStringLiteral("es91 2100");
    const TBankFileReceipts split = vxSEPAReceipts(SepaInput(), {negative, zero, huge, noAccount, badChars});
    const QString all = split.LeftOut.join(QLatin1Char('\n'));
    EXPECT_EQ(split.LeftOut.size(), 5) << all.toStdString();
    EXPECT_TRUE(split.Written.empty());
    for (const char* key : {"R1", "R2", "R3", "R4", "R5"}) {
        EXPECT_TRUE(all.contains(QStringLiteral("Recibo de %1 ").arg(QString::fromLatin1(key)))) << key;
    }

    TSEPAInput norma = SepaInput(QStringLiteral("Norma 58"));
    norma.sCCC = QStringLiteral("1234");
    const QStringList q = vxSEPAProblems(norma, {Receipt(QStringLiteral("1"), kDay1, 5)});
    EXPECT_EQ(q.size(), 2) << q.join(QLatin1Char('\n')).toStdString();
}

// A stored mandate reference with characters outside the SEPA set ("_", "ñ", "&") is left out with
// its reason for a recurring debit, where the bank compares it with the mandate it holds; the
// intake oracle refuses a file that carries one. A one-off debit uses the generated reference.
TEST_F(SepaFileTest, MandateReferencesKeepToTheSEPACharacters) {
    const TSEPAInput in = SepaInput(QStringLiteral("CORE"), QStringLiteral("RCUR"));
    std::vector<TReceiptRow> rows;
    int n = 0;
    for (const char* mandate : {"MANDATO-7", "MAND_7", "Mandato Peña", "M&1", "RUIZ/2015:01 (A),'+?."}) {
        TReceiptRow r = Receipt(QString::number(++n), kDay1, 5);
        r.SEPAMndId = QString::fromUtf8(mandate);
        rows.push_back(r);
    }
    const TBankFileReceipts split = vxSEPAReceipts(in, rows);
    EXPECT_EQ(split.Written.size(), 2u);
    ASSERT_EQ(split.LeftOut.size(), 3) << split.LeftOut.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(split.LeftOut[0], QStringLiteral("Recibo de 2 (Ferretería Ruiz S.L., 2016-05-02): la referencia del "
                                               "mandato «MAND_7» contiene caracteres que un banco no admite."));
    const QString good = Write(QStringLiteral("good.xml"), vxSEPAFile(in, split.Written));
    EXPECT_EQ(XmlLint(good).exitCode, 0);
    const PeerRun bank = SepaOracle(good);
    EXPECT_EQ(bank.exitCode, 0) << bank.err.toStdString();
    EXPECT_NE(SepaOracle(Write(QStringLiteral("all.xml"), vxSEPAFile(in, rows))).exitCode, 0);
    EXPECT_EQ(vxSEPAReceipts(SepaInput(), rows).Written.size(), rows.size());
}

// Amounts from about 9.2e16 on have no cent left to round: named as too large, never an error.
TEST_F(SepaFileTest, HugeAmountsAreNamedNotThrown) {
    for (double amount : {9.3e16, 1e17, 1e300, -1e300}) {
        QStringList p;
        ASSERT_NO_THROW(p = vxSEPAReceiptProblems(SepaInput(), Receipt(QStringLiteral("H"), kDay1, amount))) << amount;
        ASSERT_EQ(p.size(), 1) << amount;
        EXPECT_TRUE(p[0].endsWith(amount > 0 ? QStringLiteral(": el importe es demasiado grande.")
                                             : QStringLiteral(": el importe debe ser positivo.")))
            << p[0].toStdString();
    }
}

// One bad receipt among good ones: the file carries the good ones, counts and sums only those, and
// stays valid for the schema; the bad ones are listed with their reason.
TEST_F(SepaFileTest, BadReceiptsAreLeftOutAndTheRestWritten) {
    TReceiptRow noMandate = Receipt(QStringLiteral("R3"), kDay2, 7);
    noMandate.SEPAMndId = QString(36, QLatin1Char('M'));
    TReceiptRow badBic = Receipt(QStringLiteral("R4"), kDay2, 8);
    badBic.BIC = QStringLiteral("caixesbbxxx");
    const std::vector<TReceiptRow> marked{Receipt(QStringLiteral("G1"), kDay1, 10.5),
                                          Receipt(QStringLiteral("R1"), kDay1, 0),
                                          Receipt(QStringLiteral("R2"), kDay1, 9.3e16),
                                          noMandate,
                                          badBic,
                                          Receipt(QStringLiteral("G2"), kDay2, 2.25)};
    const TSEPAInput in = SepaInput(QStringLiteral("CORE"), QStringLiteral("RCUR"));
    const TBankFileReceipts split = vxSEPAReceipts(in, marked);
    ASSERT_EQ(split.Written.size(), 2u);
    EXPECT_EQ(
        split.LeftOut,
        (QStringList{
            QStringLiteral("Recibo de R1 (Ferretería Ruiz S.L., 2016-05-02): el importe debe ser positivo."),
            QStringLiteral("Recibo de R2 (Ferretería Ruiz S.L., 2016-05-02): el importe es demasiado grande."),
            QStringLiteral("Recibo de R3 (Ferretería Ruiz S.L., 2016-05-20): la referencia del mandato tiene "
                           "más de 35 caracteres."),
            QStringLiteral("Recibo de R4 (Ferretería Ruiz S.L., 2016-05-20): el BIC «caixesbbxxx» no es válido.")}));
    EXPECT_TRUE(vxSEPAProblems(in, split.Written).isEmpty());
    const QString f = Write(QStringLiteral("SEPA19.xml"), vxSEPAFile(in, split.Written));
    const PeerRun lint = XmlLint(f);
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    EXPECT_EQ(XPath(f, QStringLiteral("//p:EndToEndId")), QStringLiteral("G1|G2"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:NbOfTxs")), QStringLiteral("2"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:CtrlSum")), QStringLiteral("12.75"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInf/p:CtrlSum")), QStringLiteral("10.50|2.25"));
}

// The debtor's and the creditor's BIC are judged as the schema judges them: a BIC the problem list
// passes is one xmllint accepts in the written file, and one it names is one xmllint refuses.
TEST_F(SepaFileTest, BICsAreCheckedAgainstTheSchemaPattern) {
    const struct {
        const char* bic;
        bool sound;
    } cases[] = {
        {"CAIXESBBXXX", true},  {"CAIXESBB", true},      {"", true},
        {"caixesbbxxx", false}, {"CAIXESBBXX", false},   {"CAIXESB", false},
        {"CAIXES1BXXX", false}, {"CAIXESBOXXX", false},  {"CAIX ESBBXX", false},
        {"CAIXESBB-XX", false}, {"CAIXESBBXXXX", false}, {"CAIXESBÑXXX", false},
    };
    for (const auto& c : cases) {
        const QString bic = QString::fromUtf8(c.bic);
        TReceiptRow r = Receipt(QStringLiteral("B1"), kDay1, 5);
        r.BIC = bic;
        const QStringList debtor = vxSEPAReceiptProblems(SepaInput(), r);
        EXPECT_EQ(debtor.isEmpty(), c.sound) << c.bic << ": " << debtor.join(QLatin1Char('\n')).toStdString();
        TSEPAInput in = SepaInput();
        in.sBIC = bic;
        const QStringList creditor = vxSEPAProblems(in, {Receipt(QStringLiteral("B1"), kDay1, 5)});
        EXPECT_EQ(creditor.isEmpty(), c.sound) << c.bic << ": " << creditor.join(QLatin1Char('\n')).toStdString();
        if (bic.size() <= 11) {  // longer ones are cut to 11 on writing, so the file cannot show them
            const QString f = Write(QStringLiteral("bic.xml"), vxSEPAFile(SepaInput(), {r}));
            EXPECT_EQ(XmlLint(f).exitCode == 0, c.sound) << "debtor " << c.bic;
            const QString g =
                Write(QStringLiteral("bic2.xml"), vxSEPAFile(in, {Receipt(QStringLiteral("B1"), kDay1, 5)}));
            EXPECT_EQ(XmlLint(g).exitCode == 0, c.sound) << "creditor " << c.bic;
        }
    }
}

// A name that the text cleaning leaves empty would be an empty Nm, which the schema refuses; one left
// blank passes the schema but names nobody, and is named as well.
TEST_F(SepaFileTest, NamesLeftEmptyByTheCleaningAreNamed) {
    const struct {
        const char* name;
        bool schemaRefuses;
    } cases[] = {{"", true}, {"***", true}, {"\x01\x02", true}, {" * * ", false}, {"\n\t", false}};
    for (const auto& [name, schemaRefuses] : cases) {
        TReceiptRow r = Receipt(QStringLiteral("N1"), kDay1, 5);
        r.Nombre = QString::fromLatin1(name);
        const QStringList p = vxSEPAReceiptProblems(SepaInput(), r);
        EXPECT_EQ(
            p, QStringList{QStringLiteral("Recibo de N1 (%1, 2016-05-02): falta el nombre del deudor.").arg(r.Nombre)})
            << name;
        EXPECT_EQ(XmlLint(Write(QStringLiteral("nm.xml"), vxSEPAFile(SepaInput(), {r}))).exitCode != 0, schemaRefuses)
            << name;
        TSEPAInput in = SepaInput();
        in.sPresentador = r.Nombre;
        EXPECT_EQ(vxSEPAProblems(in, {Receipt(QStringLiteral("1"), kDay1, 5)}),
                  QStringList{QStringLiteral("Falta el nombre del presentador.")})
            << name;
    }
}

// An empty concept writes no remittance text (an empty one is refused by the schema); an empty
// invoice key is named, since the end-to-end identifier cannot be empty.
TEST_F(SepaFileTest, EmptyConceptAndKey) {
    TReceiptRow r = Receipt(QStringLiteral("C1"), kDay1, 5);
    r.Concepto = QStringLiteral("***");
    EXPECT_TRUE(vxSEPAReceiptProblems(SepaInput(), r).isEmpty());
    const QString f =
        Write(QStringLiteral("c.xml"), vxSEPAFile(SepaInput(), {r, Receipt(QStringLiteral("C2"), kDay1, 6)}));
    EXPECT_EQ(XmlLint(f).exitCode, 0);
    EXPECT_EQ(XPath(f, QStringLiteral("count(//p:RmtInf)")), QStringLiteral("1.0"));
    r.Numero.clear();
    EXPECT_EQ(
        vxSEPAReceiptProblems(SepaInput(), r),
        QStringList{QStringLiteral("Recibo de  (Ferretería Ruiz S.L., 2016-05-02): falta el número de la factura.")});
    EXPECT_NE(XmlLint(Write(QStringLiteral("k.xml"), vxSEPAFile(SepaInput(), {r}))).exitCode, 0);
}

// The control sums are the sums of the amounts as written, so the bank's addition of the
// transactions matches them to the cent; receipts of one day form one block whatever their order;
// an invoice with several receipts gives each its own end-to-end identifier.
TEST_F(SepaFileTest, ControlSumsCountsAndIdentifiersHoldForTheBank) {
    const TSEPAInput in = SepaInput(QStringLiteral("CORE"), QStringLiteral("RCUR"));
    const struct {
        const char* name;
        std::vector<TReceiptRow> receipts;
    } cases[] = {
        {"thirds of a cent",
         {Receipt(QStringLiteral("A"), kDay1, 0.005), Receipt(QStringLiteral("B"), kDay1, 0.005),
          Receipt(QStringLiteral("C"), kDay1, 0.005)}},
        {"halves", {Receipt(QStringLiteral("A"), kDay1, 10.125), Receipt(QStringLiteral("B"), kDay2, 10.125)}},
        {"days out of order",
         {Receipt(QStringLiteral("A"), kDay2, 1), Receipt(QStringLiteral("B"), kDay1, 2),
          Receipt(QStringLiteral("C"), kDay2, 3), Receipt(QStringLiteral("D"), kDay1, 4)}},
        {"one invoice, several receipts",
         {Receipt(QStringLiteral("16A00001"), kDay1, 1), Receipt(QStringLiteral("16A00001"), kDay1, 2),
          Receipt(QStringLiteral("16A00001"), kDay2, 3), Receipt(QStringLiteral("16A00001-2"), kDay2, 4),
          Receipt(QString(35, QLatin1Char('K')), kDay2, 5), Receipt(QString(35, QLatin1Char('K')), kDay2, 6)}},
    };
    for (const auto& c : cases) {
        const TBankFileReceipts split = vxSEPAReceipts(in, c.receipts);
        ASSERT_TRUE(split.LeftOut.isEmpty()) << c.name << ": " << split.LeftOut.join(QLatin1Char('\n')).toStdString();
        const QString f = Write(QStringLiteral("sums.xml"), vxSEPAFile(in, split.Written));
        const PeerRun bank = SepaOracle(f);
        EXPECT_EQ(bank.exitCode, 0) << c.name << ": " << bank.err.toStdString();
    }
    std::vector<TReceiptRow> many;
    for (int i = 0; i < 400; ++i) {
        many.push_back(Receipt(QString::number(i), i % 3 ? kDay1 : kDay2, 0.1 + (i % 7) * 0.333));
    }
    const QString f = Write(QStringLiteral("many.xml"), vxSEPAFile(in, many));
    const PeerRun bank = SepaOracle(f);
    EXPECT_EQ(bank.exitCode, 0) << bank.err.toStdString();
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInf/p:ReqdColltnDt")), QStringLiteral("2016-05-02|2016-05-20"));

    const QString g = Write(QStringLiteral("ids.xml"), vxSEPAFile(in, cases[3].receipts));
    EXPECT_EQ(XPath(g, QStringLiteral("//p:EndToEndId")),
              QStringLiteral("16A00001|16A00001-2|16A00001-3|16A00001-2-2|%1|%2-2")
                  .arg(QString(35, QLatin1Char('K')), QString(33, QLatin1Char('K'))));
}

// Names and concepts keep to the Latin characters a SEPA bank takes: other letters become their
// base letter, anything else a blank; the Spanish letters and the XML specials are handled as before.
TEST_F(SepaFileTest, TextsKeepToTheSEPACharacters) {
    TReceiptRow r =
        Receipt(QStringLiteral("1"), kDay1, 5, QStringLiteral("Cuota € 50% @casa Müller ß 日本 😀 ~#$[]{} año & más_"));
    r.Nombre = QStringLiteral("Müller & Søn «Ltd» Œuvre\tŁódź Peña");
    TSEPAInput in = SepaInput();
    in.sPresentador = QStringLiteral("Café Ärzte 😀 S.L.");
    const QString f = Write(QStringLiteral("chars.xml"), vxSEPAFile(in, {r}));
    EXPECT_EQ(XmlLint(f).exitCode, 0);
    const PeerRun bank = SepaOracle(f);
    EXPECT_EQ(bank.exitCode, 0) << bank.err.toStdString();
    EXPECT_EQ(XPath(f, QStringLiteral("//p:Dbtr/p:Nm")), QStringLiteral("Muller & Son  Ltd  OEuvre Lodz Pena"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:Ustrd")),
              QStringLiteral("CUOTA   50   CASA MuLLER ss              AnO & MaS "));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:InitgPty/p:Nm")), QStringLiteral("Cafe Arzte   S.L."));
    // A name of nothing but such characters is no name.
    r.Nombre = QStringLiteral("😀 日本");
    EXPECT_EQ(vxSEPAReceiptProblems(in, r),
              QStringList{QStringLiteral("Recibo de 1 (😀 日本, 2016-05-02): falta el nombre del deudor.")});
}

// Accounts judged as the bank judges them (python-stdnum's IBAN check, the SEPA countries, the
// Spanish control digits): an IBAN of another country is written as it is, not rebuilt.
TEST_F(SepaFileTest, AccountsAreJudgedAsTheBankJudgesThem) {
    const struct {
        const char* account;
        const char* country;  // the customer's
        const char* written;  // empty: left out
    } cases[] = {
        {"ES91 2100 0418 4502 0005 1332", "ES", "ES9121000418450200051332"},
        {"2100-0418-45-0200051332", "ES", "ES9121000418450200051332"},
        {"DE89 3704 0044 0532 0130 00", "DE", "DE89370400440532013000"},
        {"DE89370400440532013000", "ES", "DE89370400440532013000"},
        {"NL91ABNA0417164300", "NL", "NL91ABNA0417164300"},
        {"BE71096123456769", "BE", "BE71096123456769"},
        {"FR1420041010050500013M02606", "FR", "FR1420041010050500013M02606"},
        {"NO9386011117947", "NO", "NO9386011117947"},
        {"2100-0418-45-0200051333", "ES", ""},        // wrong control digits, IBAN built around them
        {"ES0321000418410200051332", "ES", ""},       // mod 97 right, control digits of the account wrong
        {"BR1800360305000010009795493C1", "BR", ""},  // a sound IBAN outside SEPA
        {"DE8937040044053201300", "DE", ""},          // a digit short
        {"21000418450200051332", "", ""},             // no country to build the IBAN with
    };
    std::vector<TReceiptRow> sound;
    QStringList expected;
    for (const auto& c : cases) {
        TReceiptRow r = Receipt(QStringLiteral("A%1").arg(sound.size()), kDay1, 5);
        r.NumeroCuenta = QString::fromLatin1(c.account);
        r.PaisCodigo = QString::fromLatin1(c.country);
        r.BIC.clear();
        const QStringList p = vxSEPAReceiptProblems(SepaInput(), r);
        EXPECT_EQ(p.isEmpty(), *c.written != 0) << c.account << ": " << p.join(QLatin1Char('\n')).toStdString();
        if (*c.written) {
            sound.push_back(r);
            expected << QString::fromLatin1(c.written);
        }
    }
    // Every IBAN written is one the oracle's python-stdnum accepts.
    const QString f = Write(QStringLiteral("acct.xml"), vxSEPAFile(SepaInput(), sound));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:DbtrAcct//p:IBAN")), expected.join(QLatin1Char('|')));
    const PeerRun bank = SepaOracle(f);
    EXPECT_EQ(bank.exitCode, 0) << bank.err.toStdString();
    EXPECT_FALSE(StdnumValid(QStringLiteral("stdnum.iban"), QStringLiteral("ES0321000418410200051332")));
    // The creditor's account is held to the same.
    TSEPAInput in = SepaInput();
    in.sCCC = QStringLiteral("0049 1500 05 1234567893");
    EXPECT_EQ(vxSEPAProblems(in, {Receipt(QStringLiteral("1"), kDay1, 5)}),
              QStringList{QStringLiteral("El IBAN del acreedor «0049 1500 05 1234567893» no es válido.")});
}

// A receipt due before the presentation date cannot be collected on its date: it is left out and
// named. One due on the presentation date itself goes in.
TEST_F(SepaFileTest, ReceiptsDueBeforeThePresentationAreLeftOut) {
    TSEPAInput in = SepaInput();
    in.dFecha = kDay1;
    const TBankFileReceipts split = vxSEPAReceipts(
        in, {Receipt(QStringLiteral("V1"), kDay1.addDays(-1), 5), Receipt(QStringLiteral("V2"), kDay1, 6)});
    EXPECT_EQ(split.LeftOut, QStringList{QStringLiteral("Recibo de V1 (Ferretería Ruiz S.L., 2016-05-01): la fecha de "
                                                        "vencimiento es anterior a la fecha de presentación.")});
    ASSERT_EQ(split.Written.size(), 1u);
    const QString f = Write(QStringLiteral("due.xml"), vxSEPAFile(in, split.Written));
    EXPECT_EQ(SepaOracle(f).exitCode, 0);
    // The oracle itself refuses a collection date before the creation date.
    const QString g =
        Write(QStringLiteral("past.xml"), vxSEPAFile(in, {Receipt(QStringLiteral("V1"), kDay1.addDays(-1), 5)}));
    EXPECT_NE(SepaOracle(g).exitCode, 0);
}

// The creditor identifier needs the company's country, a tax number and a business code of three
// letters or digits; what passes is a creditor identifier python-stdnum accepts.
TEST_F(SepaFileTest, CreditorIdentifierNeedsCountryTaxNumberAndSuffix) {
    const struct {
        const char* nif;
        const char* suffix;
        const char* country;
        const char* problem;  // empty: sound
    } cases[] = {
        {"B-12345678", "000", "ES", ""},
        {"B12345678", "A01", "ES", ""},
        {"", "000", "ES", "Falta el NIF del presentador."},
        {" - . ", "000", "ES", "Falta el NIF del presentador."},
        {"B12345678", "", "ES", "El sufijo del presentador «» debe tener tres letras o cifras."},
        {"B12345678", "00", "ES", "El sufijo del presentador «00» debe tener tres letras o cifras."},
        {"B12345678", "0000", "ES", "El sufijo del presentador «0000» debe tener tres letras o cifras."},
        {"B12345678", "ab1", "ES", "El sufijo del presentador «ab1» debe tener tres letras o cifras."},
    };
    for (const auto& c : cases) {
        TSEPAInput in = SepaInput();
        in.sPresentadorNIF = QString::fromLatin1(c.nif);
        in.sPresentadorSufijo = QString::fromLatin1(c.suffix);
        in.sPaisCodigo = QString::fromLatin1(c.country);
        const QStringList p = vxSEPAProblems(in, {Receipt(QStringLiteral("1"), kDay1, 5)});
        if (*c.problem) {
            EXPECT_EQ(p, QStringList{QString::fromUtf8(c.problem)}) << c.nif << "/" << c.suffix;
        } else {
            EXPECT_TRUE(p.isEmpty()) << c.nif << ": " << p.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(StdnumValid(QStringLiteral("stdnum.eu.at_02"),
                                    vxSEPABIC(in.sPresentadorNIF, in.sPaisCodigo, in.sPresentadorSufijo)));
        }
    }
    TSEPAInput in = SepaInput();
    in.sPaisCodigo.clear();
    in.sCCC = QStringLiteral("ES79 2100 0813 6101 2345 6789");
    EXPECT_EQ(vxSEPAProblems(in, {Receipt(QStringLiteral("1"), kDay1, 5)}),
              QStringList{QStringLiteral("Falta el país de la empresa en la configuración.")});
}

TEST(SepaAmountTest, TwoDecimalsHalfAwayFromZero) {
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234.50"}, {0, "0.00"},      {2.675, "2.68"},
        {1.005, "1.01"},     {-0.001, "0.00"}, {99999999.99, "99999999.99"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(vxSEPAAmount(value), QString::fromLatin1(text)) << value;
    }
}

}  // namespace
}  // namespace vx::test
