/*
 * Builds Norma 58 remittance files from made-up receipts and has a separate Python oracle read
 * them back, so the writer is not judged by its own idea of the layout. A test takes the sound
 * data of NormaInput, changes what it is about, and passes it with receipts to vxNorma58File; the
 * bytes go to disk, through the oracle, and return as a JSON array with one object per record.
 * That array runs presenter, ordering party, one record per receipt, ordering total, general
 * total, so n receipts give n + 4 records and the first receipt is at index 2. The checks that
 * come before writing are tested too: vxNorma58Receipts sets aside receipts that cannot go in, and
 * vxNorma58Problems lists what stands against the file as a whole.
 */
#include "bank_files_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vx::test {
namespace {

// Sound data: with a sound receipt it raises no problem, so a test that changes one field knows
// where a message comes from. The tax numbers and the account carry punctuation on purpose, to be
// stripped by the writer, and the two suffixes differ so that swapped identifiers would show.
TNorma58Input NormaInput() {
    TNorma58Input in;
    in.sPresentador = QStringLiteral("Talleres Muñoz S.A.");
    in.sPresentadorNIF = QStringLiteral("B-12345678");
    in.sPresentadorSufijo = QStringLiteral("000");
    in.sOrdenante = QStringLiteral("Talleres Muñoz, ventas");
    in.sOrdenanteNIF = QStringLiteral("B.12345678");
    in.sOrdenanteSufijo = QStringLiteral("001");
    in.sCCC = QStringLiteral("ES79 2100 0813 6101 2345 6789");
    in.dFecha = QDate(2016, 4, 8);
    in.sCodigoPostal = QStringLiteral("28001");
    return in;
}

class Norma58FileTest : public BankFilesTest {
protected:
    // The records as the oracle read them; the oracle fails on any fault of lengths, blanks, order or totals.
    QJsonArray Oracle(const QByteArray& bytes) {
        // The name is the same on each call, so the file on disk belongs to the latest call; the
        // returned array does not depend on it.
        const QString f = Write(QStringLiteral("AEB58.txt"), bytes);
        const PeerRun r =
            RunPeer(Python(), {QStringLiteral(VX_SOURCE_DIR "/tests/app/documents/receipts/norma58_oracle.py"), f});
        // An ASSERT cannot be used in a function that returns a value, so a failed run goes on to
        // the parse. Output that is not a JSON array gives an empty array, which is why callers
        // assert the size before they look at fields.
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).array();
    }
    // Qt gives an empty string for an index out of range, an unknown field or a value that is not
    // a string. A misspelt field name therefore shows up as a mismatch with the expected text and
    // not as a crash.
    static QString F(const QJsonArray& records, int index, const char* field) {
        return records.at(index).toObject().value(QString::fromLatin1(field)).toString();
    }
};

TEST_F(Norma58FileTest, RecordsCarryTheFieldsAtTheirPositionsAndTheTotals) {
    // The name is longer than its field, and name and concept are in lower case, to exercise
    // cutting and upper-casing. The second receipt has an amount ending in half a cent and a
    // customer number of one digit.
    TReceiptRow first = Receipt(QStringLiteral("16A00001"), QDate(2016, 5, 2), 12.3, QStringLiteral("cuota de mayo"));
    first.Nombre_1 = QStringLiteral("ferretería ruiz y asociados de la montaña sl");  // 45 characters
    TReceiptRow second = Receipt(QStringLiteral("16A00002"), QDate(2016, 5, 20), 1000.005);
    second.ID_CLIENTES = QStringLiteral("7");
    second.NumeroCuenta_1 = QStringLiteral("ES91 2100 0418 4502 0005 1332");  // the first one's account as an IBAN
    const QByteArray bytes = vxNorma58File(NormaInput(), {first, second});
    const QJsonArray r = Oracle(bytes);
    ASSERT_EQ(r.size(), 6);

    // The tax number loses its punctuation and the suffix follows: B-12345678 and 000 give the 12
    // characters B12345678000.
    EXPECT_EQ(F(r, 0, "presenter"), QStringLiteral("B12345678000"));
    EXPECT_EQ(F(r, 0, "date"), QStringLiteral("080416"));
    EXPECT_EQ(F(r, 0, "name"), QStringLiteral("Talleres Muñoz S.A.").leftJustified(40));
    // The creditor's IBAN loses ES79, and the 20 digits left are split 4, 4, 2 and 10: 2100, 0813,
    // 61, 0123456789. The presenter record shows the first two parts, the ordering record all
    // four.
    EXPECT_EQ(F(r, 0, "entity") + F(r, 0, "office"), QStringLiteral("21000813"));
    EXPECT_EQ(F(r, 1, "ordering"), QStringLiteral("B12345678001"));
    EXPECT_EQ(F(r, 1, "charge"), QStringLiteral("080416"));
    EXPECT_EQ(F(r, 1, "entity") + F(r, 1, "office") + F(r, 1, "control") + F(r, 1, "account"),
              QStringLiteral("21000813610123456789"));
    EXPECT_EQ(F(r, 1, "code"), QStringLiteral("06"));
    // Of the postal code 28001 the first two digits remain, followed by zeros up to nine
    // characters.
    EXPECT_EQ(F(r, 1, "postal"), QStringLiteral("280000000"));

    EXPECT_EQ(F(r, 2, "customer"), QStringLiteral("000000000012"));
    // The cut at 40 characters falls inside the last long word. Only the letters a to z are
    // raised: í and ñ stay in lower case, so an ordinary Unicode upper-casing in the writer would
    // fail here.
    EXPECT_EQ(F(r, 2, "name"), QStringLiteral("FERRETERíA RUIZ Y ASOCIADOS DE LA MONTAñ"));
    EXPECT_EQ(F(r, 2, "amount"), QStringLiteral("0000001230"));
    EXPECT_EQ(F(r, 2, "concept"), QStringLiteral("CUOTA DE MAYO").leftJustified(40));
    EXPECT_EQ(F(r, 2, "due"), QStringLiteral("020516"));
    EXPECT_EQ(F(r, 3, "customer"), QStringLiteral("000000000007"));
    // Half a cent goes up: 1000.005 is written as 100001 cents, filled with zeros to ten digits.
    EXPECT_EQ(F(r, 3, "amount"), QStringLiteral("0000100001"));
    // An IBAN and its national account give the same parts, and they are a valid account code.
    const QString parts = F(r, 2, "entity") + F(r, 2, "office") + F(r, 2, "control") + F(r, 2, "account");
    EXPECT_EQ(parts, F(r, 3, "entity") + F(r, 3, "office") + F(r, 3, "control") + F(r, 3, "account"));
    // Equal parts alone would also pass if both accounts were split wrongly in the same way, so
    // python-stdnum checks the control digits as well.
    EXPECT_TRUE(StdnumValid(QStringLiteral("stdnum.es.ccc"), parts)) << parts.toStdString();

    // The total is brought to cents once, from the unrounded sum: 12.3 + 1000.005 = 1012.305 -> 101231.
    EXPECT_EQ(F(r, 4, "amount"), QStringLiteral("0000101231"));
    // With a single ordering party the general total equals that party's total.
    EXPECT_EQ(F(r, 5, "amount"), QStringLiteral("0000101231"));
    EXPECT_EQ(F(r, 5, "presenter"), QStringLiteral("B12345678000"));
}

// No receipt: the four fixed records, zero sums and counts, record counts 2 and 4.
TEST_F(Norma58FileTest, NoReceiptKeepsTheFixedRecords) {
    const QJsonArray r = Oracle(vxNorma58File(NormaInput(), {}));
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(F(r, 2, "amount"), QStringLiteral("0000000000"));
    EXPECT_EQ(F(r, 2, "count"), QStringLiteral("0000000000"));
    // Each count includes the record that carries it: 2 is the ordering record and its total, 4 is
    // those plus the presenter record and the general total.
    EXPECT_EQ(F(r, 2, "records"), QStringLiteral("0000000002"));
    EXPECT_EQ(F(r, 3, "records"), QStringLiteral("0000000004"));
    // The writer does not refuse an empty list, it is vxNorma58Problems that reports it; a caller
    // has to ask before writing.
    EXPECT_EQ(vxNorma58Problems(NormaInput(), {}), QStringList{QStringLiteral("No hay ningún recibo marcado.")});
}

// Empty values leave blank fields and zero identifiers; over-long ones are cut to their width.
TEST_F(Norma58FileTest, EmptyAndOverlongValuesKeepTheRecordWidths) {
    TNorma58Input in = NormaInput();
    in.sPresentadorNIF.clear();
    in.sCCC.clear();
    in.sCodigoPostal.clear();
    // Fifteen characters before the suffix is added. The first 12 are kept, so the suffix 001
    // drops out of the identifier altogether.
    in.sOrdenanteNIF = QStringLiteral("ESB123456789999");
    TReceiptRow r = Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 5);
    r.NumeroCuenta_1.clear();
    r.ID_CLIENTES = QStringLiteral("1234567890123");
    r.Concepto = QString(50, QLatin1Char('c'));
    const QJsonArray rec = Oracle(vxNorma58File(in, {r}));
    ASSERT_EQ(rec.size(), 5);
    EXPECT_EQ(F(rec, 0, "presenter"), QStringLiteral("000000000000"));
    EXPECT_EQ(F(rec, 0, "entity"), QStringLiteral("    "));
    EXPECT_EQ(F(rec, 1, "ordering"), QStringLiteral("ESB123456789"));
    EXPECT_EQ(F(rec, 1, "postal"), QStringLiteral("000000000"));
    // Customer numbers are cut on the right: of 13 digits the first 12 stay and the final 3 is
    // lost.
    EXPECT_EQ(F(rec, 2, "customer"), QStringLiteral("123456789012"));
    EXPECT_EQ(F(rec, 2, "account"), QString(10, QLatin1Char(' ')));
    EXPECT_EQ(F(rec, 2, "concept"), QString(40, QLatin1Char('C')));
}

// The oracle is no rubber stamp: a wrong total, a short record, a byte-order mark or bare line feeds
// fail it.
TEST_F(Norma58FileTest, OracleRejectsCorruptFiles) {
    const QByteArray good = vxNorma58File(NormaInput(), {Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 12.3)});
    QByteArray wrongSum = good;
    // The search finds the line end before the record, so 2 is added to reach the record itself.
    // The amount starts at byte 88 and has ten digits, which puts its last digit at + 9; the total
    // 0000001230 becomes 0000001231. Writing to the copy leaves the original bytes as they were,
    // since QByteArray detaches on change.
    const int total = wrongSum.indexOf("\r\n5870") + 2 + 88;
    wrongSum[total + 9] = '1';
    QByteArray shortRecord = good;
    // Removes one byte inside the receipt's record, which leaves it with 161 instead of 162.
    shortRecord.remove(shortRecord.indexOf("\r\n5670") + 100, 1);
    QByteArray lineFeeds = good;
    lineFeeds.replace("\r\n", "\n");
    QByteArray control = good;
    // Overwrites a byte instead of inserting one, so the record keeps its length and the stray
    // line feed is the only fault.
    control[good.indexOf("\r\n5670") + 2 + 40] = '\n';
    for (const QByteArray& bad : {wrongSum, shortRecord, QByteArray("\xEF\xBB\xBF") + good, lineFeeds, control}) {
        const QString f = Write(QStringLiteral("bad.txt"), bad);
        // Exactly 1 is expected, not just any failure: Python exits with 2 when it cannot open the
        // script, and that must not count as a rejection.
        EXPECT_EQ(
            RunPeer(Python(), {QStringLiteral(VX_SOURCE_DIR "/tests/app/documents/receipts/norma58_oracle.py"), f})
                .exitCode,
            1);
    }
}

// Receipts whose fields would corrupt the file are left out with their reason; the file carries
// the rest, and its totals count only those.
TEST_F(Norma58FileTest, ProblemsNameReceiptsThatCannotGoIn) {
    EXPECT_TRUE(vxNorma58ReceiptProblems(Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 12.3)).isEmpty());
    TReceiptRow noAccount = Receipt(QStringLiteral("R5"), QDate(2016, 5, 2), 3);
    // Nothing is left once the separators are gone, so this counts as a missing account, not as an
    // invalid one.
    noAccount.NumeroCuenta_1 = QStringLiteral(" - ");
    // The amount field has ten digits of cents. R3 is 100000000.00, or 10000000000 cents, one
    // digit too many. R4 in cents is 9.3e18, beyond a signed 64-bit integer, so the size has to be
    // checked before any conversion to one. R6 and R7 lie one day outside the accepted years, and
    // G2 is on the last day inside them.
    const std::vector<TReceiptRow> marked{
        Receipt(QStringLiteral("G1"), QDate(2016, 5, 2), 12.3),
        Receipt(QStringLiteral("R1"), QDate(2016, 5, 2), -30),
        Receipt(QStringLiteral("R2"), QDate(2016, 5, 2), 0),
        Receipt(QStringLiteral("R3"), QDate(2016, 5, 2), 100000000),
        Receipt(QStringLiteral("R4"), QDate(2016, 5, 2), 9.3e16),
        noAccount,
        Receipt(QStringLiteral("R6"), QDate(2100, 1, 1), 3),
        Receipt(QStringLiteral("R7"), QDate(1899, 12, 31), 3),
        Receipt(QStringLiteral("R8"), QDate(), 3),
        Receipt(QStringLiteral("G2"), QDate(2099, 12, 31), 1),
    };
    TBankFileReceipts split;
    // Declared beforehand because the macro runs its statement in a block of its own. Extreme
    // amounts and a null date must end as reasons in LeftOut, not as exceptions.
    ASSERT_NO_THROW(split = vxNorma58Receipts(marked));
    const QString who = QStringLiteral("Recibo de %1 (Ferretería Ruiz S.L., %2): %3");
    EXPECT_EQ(split.LeftOut,
              (QStringList{who.arg(QStringLiteral("R1"), QStringLiteral("02/05/2016"),
                                   QStringLiteral("el importe debe ser positivo.")),
                           who.arg(QStringLiteral("R2"), QStringLiteral("02/05/2016"),
                                   QStringLiteral("el importe debe ser positivo.")),
                           who.arg(QStringLiteral("R3"), QStringLiteral("02/05/2016"),
                                   QStringLiteral("el importe es demasiado grande.")),
                           who.arg(QStringLiteral("R4"), QStringLiteral("02/05/2016"),
                                   QStringLiteral("el importe es demasiado grande.")),
                           who.arg(QStringLiteral("R5"), QStringLiteral("02/05/2016"),
                                   QStringLiteral("falta la cuenta del cliente.")),
                           who.arg(QStringLiteral("R6"), QStringLiteral("01/01/2100"),
                                   QStringLiteral("la fecha de vencimiento debe estar entre 1900 y 2099.")),
                           who.arg(QStringLiteral("R7"), QStringLiteral("31/12/1899"),
                                   QStringLiteral("la fecha de vencimiento debe estar entre 1900 y 2099.")),
                           who.arg(QStringLiteral("R8"), QString(), QStringLiteral("falta la fecha de vencimiento."))}))
        << split.LeftOut.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(split.Written.size(), 2u);
    EXPECT_TRUE(vxNorma58Problems(NormaInput(), split.Written).isEmpty());
    const QJsonArray r = Oracle(vxNorma58File(NormaInput(), split.Written));
    ASSERT_EQ(r.size(), 6);
    // G2 comes right after G1, so the receipts kept stay in their order. Its year 2099 is written
    // as 99; two digits cannot tell centuries apart.
    EXPECT_EQ(F(r, 3, "due"), QStringLiteral("311299"));
    // 12.30 + 1.00 = 13.30; the amounts left out add nothing.
    EXPECT_EQ(F(r, 4, "amount"), QStringLiteral("0000001330"));
    EXPECT_EQ(F(r, 4, "count"), QStringLiteral("0000000002"));

    // Each fits, the total does not; a presentation date the file cannot hold refuses it as well.
    const QStringList sum =
        vxNorma58Problems(NormaInput(), {Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 60000000),
                                         Receipt(QStringLiteral("2"), QDate(2016, 5, 2), 40000000)});
    // 60000000 + 40000000 euros make 10000000000 cents, eleven digits for a field of ten. Checking
    // receipts one by one cannot catch this, so the check belongs to the whole file.
    EXPECT_EQ(sum, QStringList{QStringLiteral("La suma de los importes es demasiado grande para el archivo.")});
    for (const QDate& d : {QDate(1899, 12, 31), QDate(2100, 1, 1), QDate()}) {
        TNorma58Input in = NormaInput();
        in.dFecha = d;
        // These receipts have just passed with a good date, so the single message can only be due
        // to the date.
        const QStringList p = vxNorma58Problems(in, split.Written);
        ASSERT_EQ(p.size(), 1) << d.toString().toStdString();
        EXPECT_TRUE(p[0].contains(QStringLiteral("fecha de presentación"))) << p[0].toStdString();
    }
}

// Hostile field values: the file read back byte by byte keeps every record at 162 bytes and CR LF,
// in ISO-8859-1, with the value cleaned as the field shows.
TEST_F(Norma58FileTest, HostileFieldValuesKeepTheRecordsWhole) {
    enum Target { Name, Concept, Customer, Presenter, Ordering };
    // Control characters and the Unicode line and paragraph separators become one blank each, so
    // CR LF leaves two. A letter outside ISO-8859-1 loses its accent if it can (ř gives R),
    // otherwise it turns into one question mark, as the emoji does; combining accents are joined
    // to their letter first. Presenter and ordering names keep their case. Some literals are split
    // because a hexadecimal escape would otherwise swallow the hexadecimal letters after it.
    const struct {
        Target target;
        const char* value;  // UTF-8
        const char* shown;  // the field as read back (UTF-8 of the ISO-8859-1 bytes), blanks trimmed
    } cases[] = {
        {Name, "Juan\nPerez", "JUAN PEREZ"},
        {Name, "Juan\r\nPérez\t\x01", "JUAN  PéREZ"},
        {Concept,
         "cuota\x1b[0m\x7f\xc2\x85"
         "fin",
         "CUOTA [0M  FIN"},
        {Name, "Łukasz Dvořák Œ", "?UKASZ DVORáK ?"},
        {Name, "Zoë 😀 café", "ZOë ? CAFé"},
        {Name, "Jose\xcc\x81 Mun\xcc\x83oz", "JOSé MUñOZ"},  // combining accents
        {Concept,
         "línea\xe2\x80\xa8"
         "dos € ─",
         "LíNEA DOS ? ?"},
        {Name, "ñññññññññññññññññññññññññññññññññññññññññññññ", "ññññññññññññññññññññññññññññññññññññññññ"},
        {Customer, "12\n3", "0000000012 3"},
        {Presenter, "Muñoz\x0b\x0c S.A.", "Muñoz   S.A."},
        {Ordering, "Ventas\u2029€", "Ventas ?"},
    };
    for (const auto& c : cases) {
        const QString value = QString::fromUtf8(c.value);
        TNorma58Input in = NormaInput();
        TReceiptRow r = Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 12.3);
        // One field is changed per case and the rest stays sound, so a wrong length or value can
        // be traced to it.
        switch (c.target) {
        case Name: r.Nombre_1 = value; break;
        case Concept: r.Concepto = value; break;
        case Customer: r.ID_CLIENTES = value; break;
        case Presenter: in.sPresentador = value; break;
        case Ordering: in.sOrdenante = value; break;
        }
        const QByteArray bytes = vxNorma58File(in, {r});
        // Five records of 162 bytes plus CR LF make 820 bytes. The raw bytes are measured before
        // the oracle is asked, so a value that adds or loses a byte is seen directly.
        ASSERT_EQ(bytes.size(), 5 * 164) << c.value;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(bytes.mid(i * 164 + 162, 2), QByteArray("\r\n")) << c.value << " record " << i;
        }
        const QJsonArray rec = Oracle(bytes);
        ASSERT_EQ(rec.size(), 5) << c.value;
        // The same field name serves several kinds of record, so the index selects the right one:
        // 0 for the presenter, 1 for the ordering party, 2 for the receipt. Trimming removes the
        // padding.
        const QString got = c.target == Customer    ? F(rec, 2, "customer").trimmed()
                            : c.target == Name      ? F(rec, 2, "name").trimmed()
                            : c.target == Concept   ? F(rec, 2, "concept").trimmed()
                            : c.target == Presenter ? F(rec, 0, "name").trimmed()
                                                    : F(rec, 1, "name").trimmed();
        EXPECT_EQ(got, QString::fromUtf8(c.shown)) << c.value;
    }
}

// The totals are the sums of the amounts as the individual records carry them, so the bank's
// addition of the records gives the totals to the cent (the oracle adds them).
TEST_F(Norma58FileTest, TotalsAreTheSumOfTheIndividualRecords) {
    const QDate due(2016, 5, 2);
    // These amounts tell the two ways of adding apart. Three times 0.005 is 3 cents when each is
    // rounded first, but 0.015 rounded once is 2. Twice 10.125 is 20.26 record by record, but
    // 20.25 from the plain sum.
    const std::vector<std::vector<TReceiptRow>> cases{
        {Receipt(QStringLiteral("A"), due, 0.005), Receipt(QStringLiteral("B"), due, 0.005),
         Receipt(QStringLiteral("C"), due, 0.005)},
        {Receipt(QStringLiteral("A"), due, 10.125), Receipt(QStringLiteral("B"), due, 10.125)},
    };
    for (const auto& receipts : cases) {
        EXPECT_TRUE(vxNorma58Receipts(receipts).LeftOut.isEmpty());
        const QJsonArray r = Oracle(vxNorma58File(NormaInput(), receipts));
        ASSERT_EQ(r.size(), static_cast<int>(receipts.size()) + 4);
    }
    std::vector<TReceiptRow> many;
    for (int i = 0; i < 300; ++i) {
        // The amounts repeat every seven receipts: 0.10, 0.43, 0.77, 1.10, 1.43, 1.77 and 2.10
        // once rounded, together 7.70. 300 receipts are 42 full rounds and the first six again,
        // 5.60. Adding before rounding would give 328.70 instead of 329.00.
        many.push_back(Receipt(QString::number(i), due, 0.1 + (i % 7) * 0.333));
    }
    const QJsonArray r = Oracle(vxNorma58File(NormaInput(), many));
    EXPECT_EQ(F(r, 302, "amount"), QStringLiteral("0000032900"));  // 42 x 7.70 + 5.60, cent by cent
}

// The remittance is for Spanish accounts: 20 digits whose control digits are right, given as such
// or inside a Spanish IBAN (python-stdnum's es.ccc agrees on each); the creditor's account and the
// parties' tax numbers are needed for the whole file.
TEST_F(Norma58FileTest, AccountsAndTaxNumbersABankWouldRefuse) {
    // The unsound ones have, in turn, a changed last digit, control digits 41 instead of 45, 17
    // digits, 21 digits, another country's IBAN, and the letter O in place of a zero.
    const struct {
        const char* account;
        bool sound;
    } cases[] = {
        {"2100-0418-45-0200051332", true},      {"ES91 2100 0418 4502 0005 1332", true},
        {"2100 0418 45 0200051333", false},     {"ES0321000418410200051332", false},
        {"21000418450200051", false},           {"210004184502000513321", false},
        {"DE89 3704 0044 0532 0130 00", false}, {"2100O418450200051332", false},
    };
    QStringList national;
    for (const auto& c : cases) {
        TReceiptRow r = Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 5);
        r.NumeroCuenta_1 = QString::fromLatin1(c.account);
        const QStringList p = vxNorma58ReceiptProblems(r);
        if (c.sound) {
            EXPECT_TRUE(p.isEmpty()) << c.account << ": " << p.join(QLatin1Char('\n')).toStdString();
        } else {
            // The message quotes the account as it was typed, separators included, so the user can
            // find it.
            EXPECT_EQ(p, QStringList{QStringLiteral("Recibo de 1 (Ferretería Ruiz S.L., 02/05/2016): la cuenta «%1» "
                                                    "del cliente no es una cuenta española válida.")
                                         .arg(r.NumeroCuenta_1)})
                << c.account;
        }
    }
    EXPECT_TRUE(StdnumValid(QStringLiteral("stdnum.es.ccc"), QStringLiteral("21000418450200051332")));
    EXPECT_FALSE(StdnumValid(QStringLiteral("stdnum.es.ccc"), QStringLiteral("21000418450200051333")));
    EXPECT_FALSE(StdnumValid(QStringLiteral("stdnum.es.ccc"), QStringLiteral("21000418410200051332")));

    TNorma58Input in = NormaInput();
    // The last digit is 0 instead of 9, so the control digits 61 no longer match. The three faults
    // are reported together, in a fixed order: presenter, ordering party, account.
    in.sCCC = QStringLiteral("2100 0813 61 0123456780");
    in.sPresentadorNIF = QStringLiteral(" - ");
    in.sOrdenanteNIF.clear();
    EXPECT_EQ(
        vxNorma58Problems(in, {Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 5)}),
        (QStringList{QStringLiteral("Falta el NIF del presentador."), QStringLiteral("Falta el NIF del ordenante."),
                     QStringLiteral("La cuenta del acreedor «2100 0813 61 0123456780» no es una cuenta española "
                                    "válida.")}));
    EXPECT_TRUE(vxNorma58Problems(NormaInput(), {Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 5)}).isEmpty());
    in = NormaInput();
    // An empty creditor's account gets the same message as an invalid one, with nothing between
    // the quotes; only a customer's account has a message of its own for being missing.
    in.sCCC.clear();
    EXPECT_EQ(vxNorma58Problems(in, {Receipt(QStringLiteral("1"), QDate(2016, 5, 2), 5)}),
              QStringList{QStringLiteral("La cuenta del acreedor «» no es una cuenta española válida.")});
}

}  // namespace
}  // namespace vx::test
