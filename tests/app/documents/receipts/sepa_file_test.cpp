#include "bank_files_fixture.h"

#include "app/core/iban.h"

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
    // position of their first receipt.
    EXPECT_EQ(XPath(f, QStringLiteral("//p:GrpHdr/p:MsgId")), QStringLiteral("1460370030"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:PmtInfId")), QStringLiteral("1460370031|1460370033"));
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

// The scheme chosen replaces the local instrument of every block; the file stays valid for each.
TEST_F(SepaFileTest, SchemeNamesTheLocalInstrumentOfEveryBlock) {
    const std::vector<TReceiptRow> receipts{Receipt(QStringLiteral("1"), kDay1, 5), Receipt(QStringLiteral("2"), kDay2, 6)};
    for (const char* scheme : {"CORE", "COR1", "B2B"}) {
        const QString f = Write(QStringLiteral("s.xml"), vxSEPAFile(SepaInput(QString::fromLatin1(scheme)), receipts));
        EXPECT_EQ(XmlLint(f).exitCode, 0) << scheme;
        EXPECT_EQ(XPath(f, QStringLiteral("//p:LclInstrm/p:Cd")), QStringLiteral("%1|%1").arg(QString::fromLatin1(scheme)));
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
        const QString f = Write(QStringLiteral("m.xml"), vxSEPAFile(SepaInput(QStringLiteral("CORE"), QString::fromLatin1(c.seq)), {both, idOnly}));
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
    TReceiptRow longName = Receipt(QStringLiteral("2"), kDay1, 8, QStringLiteral("_CtrlSumPI_ _NbOfTxs_ _CtrlSum_ _Nm_"));
    longName.Nombre = QStringLiteral("Ñ") + QString(79, QLatin1Char('x'));  // 80 characters
    TReceiptRow entityAtCut = Receipt(QStringLiteral("3"), kDay1, 9);
    entityAtCut.Nombre = QString(68, QLatin1Char('y')) + QStringLiteral("&z");  // "&amp;" would straddle 70
    TReceiptRow control = Receipt(QStringLiteral("4"), kDay1, 1);
    control.Concepto = QStringLiteral("línea\x01 rota");
    const QByteArray bytes =
        vxSEPAFile(SepaInput(QStringLiteral("CORE"), QStringLiteral("RCUR")), {escaped, longName, entityAtCut, control});
    const QString f = Write(QStringLiteral("e.xml"), bytes);
    const PeerRun lint = XmlLint(f);
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();

    EXPECT_TRUE(bytes.contains("<Ustrd>CUOTA &amp; RECIBO AnO</Ustrd>"));
    EXPECT_EQ(XPath(f, QStringLiteral("//p:EndToEndId")), QStringLiteral("F&1<2>|2|3|4"));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:MndtId)[1]")), QStringLiteral("M&'1\""));
    EXPECT_EQ(XPath(f, QStringLiteral("(//p:Ustrd)[2]")), QStringLiteral("_CTRLSUMPI_ _NBOFTXS_ _CTRLSUM_ _NM_"));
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

// What would make the bank reject the file is listed before anything is written.
TEST_F(SepaFileTest, ProblemsNameTheReceiptsABankWouldReject) {
    EXPECT_TRUE(vxSEPAProblems(SepaInput(), {Receipt(QStringLiteral("1"), kDay1, 5)}).isEmpty());

    TReceiptRow negative = Receipt(QStringLiteral("R1"), kDay1, -30);
    TReceiptRow zero = Receipt(QStringLiteral("R2"), kDay1, 0.004);
    TReceiptRow huge = Receipt(QStringLiteral("R3"), kDay1, 100000000);
    TReceiptRow noAccount = Receipt(QStringLiteral("R4"), kDay1, 5);
    noAccount.NumeroCuenta.clear();
    TReceiptRow badChars = Receipt(QStringLiteral("R5"), kDay1, 5);
    badChars.NumeroCuenta = QStringLiteral("es91 2100");
    const QStringList p = vxSEPAProblems(SepaInput(), {negative, zero, huge, noAccount, badChars});
    const QString all = p.join(QLatin1Char('\n'));
    EXPECT_EQ(p.size(), 5) << all.toStdString();
    for (const char* key : {"R1", "R2", "R3", "R4", "R5"}) {
        EXPECT_TRUE(all.contains(QStringLiteral("Recibo de %1 ").arg(QString::fromLatin1(key)))) << key;
    }

    TSEPAInput norma = SepaInput(QStringLiteral("Norma 58"));
    norma.sCCC = QStringLiteral("1234");
    const QStringList q = vxSEPAProblems(norma, {Receipt(QStringLiteral("1"), kDay1, 5)});
    EXPECT_EQ(q.size(), 2) << q.join(QLatin1Char('\n')).toStdString();
}

TEST(SepaAmountTest, TwoDecimalsHalfAwayFromZero) {
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234.50"}, {0, "0.00"}, {2.675, "2.68"}, {1.005, "1.01"}, {-0.001, "0.00"}, {99999999.99, "99999999.99"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(vxSEPAAmount(value), QString::fromLatin1(text)) << value;
    }
}

}  // namespace
}  // namespace vx::test
