/*
 * Checks the XML form of a ClientDataSet: writing it and reading it back, cutting parameters out
 * of the text, and refusing what the format cannot hold. The datasets are built in memory from
 * field definitions or loaded with SetXMLData, and XMLData gives the text to compare; no provider
 * or database takes part. Well-formedness gets a second verdict from xmllint, run as a separate
 * process, so it does not rest on the dataset's own reader alone.
 */
#include "platform/data/client_dataset.h"
#include "platform/data/data_packet.h"
#include "platform/data/errors.h"
#include "platform/data/peer.h"

#include <QProcess>
#include <QRegularExpression>

namespace vx::test {
namespace {

// xmllint's verdict on a text: empty when well-formed, its complaint otherwise.
QString XmllintErrors(const QString& xml) {
    // The "-" argument makes xmllint read the document from standard input, and "--noout" keeps it
    // from echoing the document back.
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
    p.waitForStarted();
    p.write(xml.toUtf8());
    // Closing the channel is what tells xmllint that its input has ended; without it the process
    // would keep waiting for more and the wait below would run to its limit of 60 seconds.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The exit code decides, not the text: a warning with code 0 still counts as well-formed, and
    // a failure without any text yields "exit code N", so the result can never be mistaken for
    // success.
    return p.exitCode() == 0 ? QString() : (err.isEmpty() ? QStringLiteral("exit code %1").arg(p.exitCode()) : err);
}

FieldDef Def(const char* name, FieldType type, int size = 0) {
    FieldDef d;
    d.Name = QString::fromUtf8(name);
    d.DataType = type;
    d.Size = size;
    return d;
}

TEST(DataPacketTest, RoundTripKeepsStructureAndEveryValue) {
    ClientDataSet cds;
    FieldDef lines = Def("Lineas", FieldType::Unknown);
    // IsNested marks the field as a dataset, so its type stays Unknown; the columns of the inner
    // rows come from the Nested list.
    lines.IsNested = true;
    lines.Nested = {Def("Texto", FieldType::String, 20), Def("Cantidad", FieldType::Float)};
    cds.FieldDefs = {
        Def("Codigo", FieldType::String, 10), Def("Notas", FieldType::Memo),   Def("N", FieldType::Integer),
        Def("Grande", FieldType::LargeInt),   Def("Precio", FieldType::Float), Def("Euros", FieldType::Currency),
        Def("Activo", FieldType::Boolean),    Def("Dia", FieldType::Date),     Def("Momento", FieldType::DateTime),
        Def("Hora", FieldType::Time),         Def("Foto", FieldType::Blob),    lines};
    // The key flag and the label go into the definition before CreateDataSet builds the fields.
    // Both are looked for again on the dataset that was read back.
    cds.FieldDefs[0].IsPrimaryKey = true;
    cds.FieldDefs[0].DisplayLabel = QStringLiteral("Código");
    cds.CreateDataSet();
    auto set = [&cds](const char* name, const QVariant& v) {
        cds.FieldByName(QString::fromUtf8(name))->SetValue(v);
    };
    // The values are those a text format easily spoils: markup characters and both quotes, line
    // breaks with a carriage return and a tab, milliseconds, and a blob whose explicit length of 4
    // keeps its leading zero byte. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a
    // detour through floating point would change it.
    cds.Append();
    set("Codigo", QStringLiteral("A<&>\"'"));
    set("Notas", QStringLiteral("línea 1\nlínea 2\r\n\tfin ñ €"));
    set("N", -42);
    set("Grande", QVariant(static_cast<qlonglong>(9007199254740993LL)));
    set("Precio", 0.1);
    set("Euros", 1234567.89);
    set("Activo", true);
    set("Dia", QDate(2019, 3, 5));
    set("Momento", QDateTime(QDate(2019, 3, 5), QTime(13, 45, 7, 120)));
    set("Hora", QTime(8, 5, 0));
    set("Foto", QByteArray("\x00\x01\xff<", 4));
    cds.Post();
    Field* nested = cds.FieldByName(QStringLiteral("Lineas"));
    ASSERT_TRUE(nested->IsDataSetField());
    // The cursor still stands on the row just posted, so both lines belong to it. The null row
    // appended afterwards must end up without lines.
    for (const char* text : {"uno", "dos"}) {
        nested->NestedDataSet->Append();
        nested->NestedDataSet->FieldByName(QStringLiteral("Texto"))->SetAsString(QString::fromUtf8(text));
        nested->NestedDataSet->FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(1e-7);
        nested->NestedDataSet->Post();
    }
    cds.Append();  // a row of nulls only
    cds.Post();

    const QString xml = cds.XMLData();
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")))
        << xml.toStdString();
    EXPECT_EQ(XmllintErrors(xml), QString()) << xml.toStdString();

    ClientDataSet back;
    back.SetXMLData(xml);
    // Equal texts show that reading and writing again changes nothing. A value lost in the first
    // writing would pass here, so the fields are also compared one by one with the source.
    EXPECT_EQ(back.XMLData(), xml);
    ASSERT_EQ(back.RecordCount(), 2);
    ASSERT_EQ(back.FieldCount(), cds.FieldCount());
    // Appending left the source on its null row, while the loaded dataset starts on its first;
    // without this step the loop would compare different rows.
    cds.First();
    for (int i = 0; i < cds.FieldCount(); ++i) {
        const Field* a = cds.Fields(i);
        const Field* b = back.Fields(i);
        EXPECT_EQ(a->FieldName(), b->FieldName());
        EXPECT_EQ(a->DataType(), b->DataType()) << a->FieldName().toStdString();
        EXPECT_EQ(a->Value(), b->Value()) << a->FieldName().toStdString();
    }
    EXPECT_EQ(back.FieldByName(QStringLiteral("Codigo"))->Size(), 10);
    EXPECT_TRUE(back.FieldByName(QStringLiteral("Codigo"))->IsPrimaryKey);
    EXPECT_EQ(back.FieldByName(QStringLiteral("Codigo"))->DisplayLabel, QStringLiteral("Código"));
    // This pointer is used again after the outer cursor moves: the same nested dataset shows two
    // lines on the first row and none on the null row.
    DataSet* backLines = back.FieldByName(QStringLiteral("Lineas"))->NestedDataSet;
    ASSERT_EQ(backLines->RecordCount(), 2);
    backLines->Last();
    EXPECT_EQ(backLines->FieldByName(QStringLiteral("Texto"))->AsString(), QStringLiteral("dos"));
    EXPECT_EQ(backLines->FieldByName(QStringLiteral("Cantidad"))->AsFloat(), 1e-7);
    back.Last();
    for (int i = 0; i < back.FieldCount(); ++i) {
        // Null must stay distinct from an empty text, a zero or false after the round trip, for
        // every type.
        EXPECT_TRUE(back.Fields(i)->IsNull()) << back.Fields(i)->FieldName().toStdString();
    }
    EXPECT_TRUE(backLines->IsEmpty());
}

TEST(DataPacketTest, TemplateParametersCanBeCutOutOfThePacket) {
    const QString templ = QStringLiteral(
        "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"Fecha\" fieldtype=\"date\"/>"
        "<FIELD attrname=\"Concepto\" fieldtype=\"string\" WIDTH=\"40\"/>"
        "<FIELD attrname=\"Importe\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
        "</FIELDS><PARAMS>"
        "<PARAM Name=\"orvaneConceptoLabel\" Value=\"Concepto del pago\"/>"
        "<PARAM Name=\"orvaneImporteVisible\" Value=\"TRUE\" />"
        "<PARAM Name=\"Otro\" Value=\"1\"/>"
        "</PARAMS></METADATA><ROWDATA/></DATAPACKET>");
    ClientDataSet cds;
    cds.SetXMLData(templ);
    EXPECT_TRUE(cds.IsEmpty());
    // The type r8 alone would be a plain floating-point number; the SUBTYPE "Money" makes the
    // field a Currency.
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Importe"))->DataType(), FieldType::Currency);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Fecha"))->DataType(), FieldType::Date);
    ASSERT_EQ(cds.PacketParams().size(), 3u);
    EXPECT_EQ(cds.PacketParams()[0].second, QStringLiteral("Concepto del pago"));

    cds.Append();
    cds.FieldByName(QStringLiteral("Concepto"))->SetAsString(QStringLiteral("a > b"));
    cds.Post();
    cds.MergeChangeLog();
    // The match runs from the tag's opening to the next '>', so it takes both "/>" and " />". It
    // relies on Name being the first attribute and on no raw '>' inside a parameter's value, which
    // binds the way XMLData writes its parameters too.
    static const QRegularExpression options(QStringLiteral("<PARAM Name=\"orvane[^>]+>"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Each text is copied because the replacement changes it. Of the three parameters two begin
    // with the prefix and are cut, which leaves "Otro" alone in both the template and the written
    // packet.
    for (QString xml : {templ, cds.XMLData()}) {
        xml.replace(options, QString());
        EXPECT_EQ(XmllintErrors(xml), QString()) << xml.toStdString();
        EXPECT_FALSE(xml.contains(QStringLiteral("orvane"))) << xml.toStdString();
        ClientDataSet cut;
        cut.SetXMLData(xml);
        ASSERT_EQ(cut.PacketParams().size(), 1u);
        EXPECT_EQ(cut.PacketParams()[0].first, QStringLiteral("Otro"));
    }
}

TEST(DataPacketTest, InvalidPacketsAreRefusedWithAReason) {
    // Each text breaks one rule, in this order: empty, not XML, wrong root element, unclosed row,
    // no metadata, field without a name, unknown type, name not allowed in XML, text in an
    // integer, and names equal but for case.
    const char* invalid[] = {
        "",
        "no es XML",
        "<?xml version=\"1.0\"?><OTRA/>",
        "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"string\"/></FIELDS>"
        "</METADATA><ROWDATA><ROW A=\"x\"></ROWDATA></DATAPACKET>",
        "<?xml version=\"1.0\"?><DATAPACKET><ROWDATA/></DATAPACKET>",
        "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD "
        "fieldtype=\"string\"/></FIELDS></METADATA></DATAPACKET>",
        "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" "
        "fieldtype=\"raro\"/></FIELDS></METADATA></DATAPACKET>",
        // A name that is no XML name: every row value would be an attribute of that name.
        "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Im/orte\" fieldtype=\"r8\"/></FIELDS>"
        "</METADATA><ROWDATA/></DATAPACKET>",
        "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/></FIELDS>"
        "</METADATA><ROWDATA><ROW N=\"doce\"/></ROWDATA></DATAPACKET>",
        // Two fields of one name (any case): a row written back would carry that attribute twice.
        "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"n\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA><ROW N=\"3\"/></ROWDATA></DATAPACKET>",
    };
    for (const char* text : invalid) {
        ClientDataSet cds;
        // The exception is caught by hand because its message is checked as well; an exception of
        // another type would escape and fail the test.
        try {
            cds.SetXMLData(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("El paquete de datos XML no es válido")))
                << e.Message().toStdString();
        }
        // A refused packet must leave the dataset closed, not open with part of its structure or
        // rows.
        EXPECT_FALSE(cds.Active());
    }
}

TEST(DataPacketTest, AColumnNameThatIsNoXmlNameIsRefusedOnWrite) {
    for (const char* name : {"Precio 1", "1Precio", "a<b", "x\"y"}) {
        ClientDataSet cds;
        cds.FieldDefs = {Def(name, FieldType::Float)};
        cds.CreateDataSet();
        // CreateDataSet accepts these names; the refusal comes when the text is written, since
        // each column name would become an attribute name. They fail for a space, a leading digit,
        // a '<' and a quote.
        EXPECT_THROW(cds.XMLData(), EDatabaseError) << name;
    }
}

}  // namespace
}  // namespace vx::test
