/*
 * Turns a data packet into XML text and reads such text back into a packet. Both directions handle
 * the column definitions first and the rows second, because a row is a set of attributes whose
 * names and types come from the columns. Nested columns make the field and row functions call
 * themselves, one level per nesting. The helpers share nothing but the stream reader or writer
 * passed to them, and each reading helper leaves the reader at the end of the element it was
 * given. Anything unacceptable is thrown as EDatabaseError, on reading with the position in the
 * text.
 */
#include "platform/data/data_packet.h"

#include "platform/data/errors.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vx {

// Each name returned here is read back by PacketTypeFromName as the same type. Unknown is the
// exception: it is written as "string" and so comes back as String.
QString PacketTypeName(FieldType type) {
    switch (type) {
    case FieldType::String: return QStringLiteral("string");
    case FieldType::Memo: return QStringLiteral("memo");
    case FieldType::Integer: return QStringLiteral("i4");
    case FieldType::LargeInt: return QStringLiteral("i8");
    case FieldType::AutoInc: return QStringLiteral("autoinc");
    case FieldType::Float: return QStringLiteral("r8");
    case FieldType::Currency: return QStringLiteral("currency");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::DateTime: return QStringLiteral("dateTime");
    case FieldType::Time: return QStringLiteral("time");
    case FieldType::Blob: return QStringLiteral("blob");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("string");
}

// Accepts more names than PacketTypeName writes, ignoring case and outer blanks. The subtype
// matters only for the small integers, the r8 and fixed group and bin.hex; elsewhere it is
// ignored. A name not listed gives Unknown, which ReadFields turns into an error.
FieldType PacketTypeFromName(const QString& name, const QString& subtype) {
    const QString n = name.trimmed().toLower();
    const QString sub = subtype.trimmed().toLower();
    if (n == QLatin1String("string") || n == QLatin1String("string.uni") || n == QLatin1String("wstring")) {
        return FieldType::String;
    }
    if (n == QLatin1String("memo")) return FieldType::Memo;
    if (n == QLatin1String("i1") || n == QLatin1String("i2") || n == QLatin1String("i4") || n == QLatin1String("ui1") ||
        n == QLatin1String("ui2") || n == QLatin1String("ui4")) {
        // "i4" with subtype "Autoinc" gives AutoInc, "i4" alone gives Integer.
        return sub == QLatin1String("autoinc") ? FieldType::AutoInc : FieldType::Integer;
    }
    if (n == QLatin1String("i8")) return FieldType::LargeInt;
    if (n == QLatin1String("autoinc")) return FieldType::AutoInc;
    if (n == QLatin1String("r8") || n == QLatin1String("fixed") || n == QLatin1String("fixedfmt")) {
        return sub == QLatin1String("money") ? FieldType::Currency : FieldType::Float;
    }
    if (n == QLatin1String("currency")) return FieldType::Currency;
    if (n == QLatin1String("boolean")) return FieldType::Boolean;
    if (n == QLatin1String("date")) return FieldType::Date;
    if (n == QLatin1String("datetime") || n == QLatin1String("sqldatetime")) return FieldType::DateTime;
    if (n == QLatin1String("time")) return FieldType::Time;
    if (n == QLatin1String("blob")) return FieldType::Blob;
    if (n == QLatin1String("bin.hex")) {
        // The choice decides how the values are read later: ParseValue keeps a Memo as plain text
        // but decodes a Blob from base64.
        return sub == QLatin1String("text") || sub == QLatin1String("widetext") ? FieldType::Memo : FieldType::Blob;
    }
    return FieldType::Unknown;
}

namespace {

// Element name of the top-level rows. Nested rows append their column's name, so the rows of a
// column "Lines" are ROWLines elements; writer and reader must build it the same way.
const QString kRow = QStringLiteral("ROW");

// The format follows the type the variant really holds, not the declared column type, which is
// consulted only for byte arrays. Null values are expected to be filtered out by the callers,
// since null is expressed by leaving the attribute out.
QString ValueText(FieldType type, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Shortest text that reads back to the same double; never the desktop's decimal comma.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Milliseconds appear only when there are some: 10:20:30 exactly ends in "10:20:30", five
        // milliseconds later it ends in "10:20:30.005".
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    }
    case QMetaType::QByteArray:
        // Bytes in a text column are taken as UTF-8 text and written readably. In other columns
        // they become base64, which ParseValue undoes for a Blob.
        if (type == FieldType::String || type == FieldType::Memo) {
            return QString::fromUtf8(v.toByteArray());
        }
        return QString::fromLatin1(v.toByteArray().toBase64());
    default: return v.toString();
    }
}

// Row values are attributes named after their columns, so a column name must be an XML name.
bool IsXmlName(const QString& name) {
    // The first character is held to a stricter rule than the rest: "A2" and "_x" pass, "2A" and
    // "-x" do not, nor does an empty name. A colon is refused everywhere, as XML would take what
    // precedes it for a namespace prefix.
    if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == QLatin1Char('_'))) {
        return false;
    }
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.'))) {
            return false;
        }
    }
    return true;
}

// Writes one FIELDS element and calls itself for the columns of a nested column. Attributes are
// written only where they differ from what ReadFields assumes when they are absent. The origin
// table and column and the master fields are not written, so they do not survive a trip through
// XML.
void WriteFields(QXmlStreamWriter& w, const std::vector<FieldDef>& fields) {
    w.writeStartElement(QStringLiteral("FIELDS"));
    for (const FieldDef& f : fields) {
        if (!IsXmlName(f.Name)) {
            throw EDatabaseError(
                QStringLiteral(
                    "El campo \"%1\" no se puede guardar en un paquete de datos XML: su nombre no es válido.")
                    .arg(f.Name));
        }
        const bool nested = f.IsNested;
        // A nested column has to stay open to receive its inner FIELDS element and is closed
        // explicitly further down. A plain one is self-closing and must not get a writeEndElement,
        // which would close the surrounding FIELDS instead.
        if (nested) {
            w.writeStartElement(QStringLiteral("FIELD"));
        } else {
            w.writeEmptyElement(QStringLiteral("FIELD"));
        }
        w.writeAttribute(QStringLiteral("attrname"), f.Name);
        w.writeAttribute(QStringLiteral("fieldtype"), nested ? QStringLiteral("nested") : PacketTypeName(f.DataType));
        if (!nested && f.Size > 0) {
            w.writeAttribute(QStringLiteral("WIDTH"), QString::number(f.Size));
        }
        if (f.IsPrimaryKey) w.writeAttribute(QStringLiteral("key"), QStringLiteral("true"));
        if (f.Required) w.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
        if (f.ReadOnly) w.writeAttribute(QStringLiteral("readonly"), QStringLiteral("true"));
        // Stored inverted, because columns are visible by default: only a hidden one needs the
        // attribute.
        if (!f.Visible) w.writeAttribute(QStringLiteral("hidden"), QStringLiteral("true"));
        if (!f.DisplayLabel.isEmpty()) w.writeAttribute(QStringLiteral("label"), f.DisplayLabel);
        if (f.DisplayWidth > 0) w.writeAttribute(QStringLiteral("displaywidth"), QString::number(f.DisplayWidth));
        if (nested) {
            WriteFields(w, f.Nested);
            w.writeEndElement();
        }
    }
    w.writeEndElement();
}

void WriteRows(QXmlStreamWriter& w, const QString& element, const std::vector<FieldDef>& fields,
               const std::vector<PacketRow>& rows) {
    for (const PacketRow& r : rows) {
        w.writeStartElement(element);
        // Two passes are needed: the stream writer accepts attributes only directly after the
        // start tag, so every plain value must be out before the first nested element is opened. A
        // row with fewer values than fields is written as if the rest were null.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].IsNested || i >= r.Values.size()) {
                continue;
            }
            const QVariant& v = r.Values[i];
            // Null leaves no attribute at all, and ReadRows leaves the value unset when the
            // attribute is absent, so null stays distinct from a text that is merely empty in the
            // XML.
            if (v.isValid() && !v.isNull()) {
                w.writeAttribute(fields[i].Name, ValueText(fields[i].DataType, v));
            }
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].IsNested) {
                continue;
            }
            // The wrapper element is written even when the row has no details for this column,
            // giving an empty element that ReadRows reads as an empty list.
            w.writeStartElement(fields[i].Name);
            if (i < r.Nested.size()) {
                WriteRows(w, kRow + fields[i].Name, fields[i].Nested, r.Nested[i]);
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
}

// Packed rows hold no nested rows: their nested columns are written empty, as for a row without any.
void WritePackedRows(QXmlStreamWriter& w, const std::vector<FieldDef>& fields, const RowList& rows) {
    for (const RowSlot& slot : rows.Slots) {
        w.writeStartElement(kRow);
        for (size_t i = 0; i < fields.size(); ++i) {
            // The field index doubles as the position inside the packed row, so nested columns are
            // skipped without shifting the ones after them.
            if (fields[i].IsNested || slot.Data->IsNull(static_cast<int>(i))) {
                continue;
            }
            w.writeAttribute(fields[i].Name, ValueText(fields[i].DataType, slot.Data->Value(static_cast<int>(i))));
        }
        // Child elements come after all the attributes, for the same reason as in WriteRows.
        for (const FieldDef& f : fields) {
            if (f.IsNested) {
                w.writeStartElement(f.Name);
                w.writeEndElement();
            }
        }
        w.writeEndElement();
    }
}

// Reports the place where the reader stands now, so it must be called before reading on. It never
// returns, which lets callers carry on without an else branch.
[[noreturn]] void Invalid(const QXmlStreamReader& r, const QString& why) {
    throw EDatabaseError(QStringLiteral("El paquete de datos XML no es válido: %1 (línea %2, columna %3).")
                             .arg(why)
                             .arg(r.lineNumber())
                             .arg(r.columnNumber()));
}

// An absent attribute arrives as an empty text and counts as false, so omitted flags take their
// defaults.
bool IsTrue(const QString& s) {
    return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
}

// Reads a FIELDS element (the reader is on its start) up to its end.
std::vector<FieldDef> ReadFields(QXmlStreamReader& r) {
    std::vector<FieldDef> fields;
    // readNextStartElement answers false at the end of the enclosing element and also on malformed
    // XML. Each child must therefore be consumed up to its end, by skipping or by reading it. A
    // syntax error merely ends the loops here; DataPacketFromXml checks for it once they have all
    // unwound.
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("FIELD")) {
            r.skipCurrentElement();
            continue;
        }
        // Taken before the children are read, because the reader then holds the attributes of
        // another element.
        const QXmlStreamAttributes a = r.attributes();
        FieldDef f;
        f.Name = a.value(QLatin1String("attrname")).toString();
        if (f.Name.isEmpty()) {
            Invalid(r, QStringLiteral("un campo no tiene nombre"));
        }
        // Row values are attributes named after the field: a name that cannot be one could be read
        // here but never written back.
        if (!IsXmlName(f.Name)) {
            Invalid(r, QStringLiteral("el nombre del campo \"%1\" no es válido").arg(f.Name));
        }
        // Two fields of one name would write one row attribute twice, a packet that no longer reads.
        for (const FieldDef& seen : fields) {
            // Ignoring case is stricter than XML, where "Name" and "NAME" are different
            // attributes, but it fits DataSet, which finds its fields without regard to case.
            if (seen.Name.compare(f.Name, Qt::CaseInsensitive) == 0) {
                Invalid(r, QStringLiteral("el campo \"%1\" está definido dos veces").arg(f.Name));
            }
        }
        const QString type = a.value(QLatin1String("fieldtype")).toString();
        f.IsNested = type.compare(QLatin1String("nested"), Qt::CaseInsensitive) == 0;
        // A nested column has no value of its own, so its type, size and auto-increment flag keep
        // their defaults and are not checked.
        if (!f.IsNested) {
            f.DataType = PacketTypeFromName(type, a.value(QLatin1String("SUBTYPE")).toString());
            if (f.DataType == FieldType::Unknown) {
                Invalid(r, QStringLiteral("el tipo \"%1\" del campo \"%2\" no se conoce").arg(type, f.Name));
            }
            // A missing or non-numeric width becomes 0, the value for which WriteFields omits the
            // attribute.
            f.Size = a.value(QLatin1String("WIDTH")).toInt();
            f.IsAutoInc = f.DataType == FieldType::AutoInc;
        }
        f.IsPrimaryKey = IsTrue(a.value(QLatin1String("key")).toString());
        f.Required = IsTrue(a.value(QLatin1String("required")).toString());
        f.ReadOnly = IsTrue(a.value(QLatin1String("readonly")).toString());
        f.Visible = !IsTrue(a.value(QLatin1String("hidden")).toString());
        f.DisplayLabel = a.value(QLatin1String("label")).toString();
        f.DisplayWidth = a.value(QLatin1String("displaywidth")).toInt();
        // Needed for plain columns too: it moves the reader past the end of this FIELD. Without it
        // the outer loop would meet that end tag, take it for the end of FIELDS and stop after the
        // first column.
        while (r.readNextStartElement()) {
            if (f.IsNested && r.name() == QLatin1String("FIELDS")) {
                f.Nested = ReadFields(r);
            } else {
                r.skipCurrentElement();
            }
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

// Text passes unchanged, blobs are decoded from base64, and the remaining types go through the
// same coercion that a dataset field applies.
QVariant ParseValue(QXmlStreamReader& r, const FieldDef& f, const QString& text) {
    if (f.DataType == FieldType::Blob) {
        return QByteArray::fromBase64(text.toLatin1());
    }
    if (f.DataType == FieldType::String || f.DataType == FieldType::Memo) {
        return text;
    }
    QString t = text;
    if (f.DataType == FieldType::Date && t.size() == 8 && !t.contains(QLatin1Char('-'))) {
        // "20240131" becomes "2024-01-31" before coercion; a text that already has dashes is left
        // as it is.
        t = t.left(4) + QLatin1Char('-') + t.mid(4, 2) + QLatin1Char('-') + t.mid(6, 2);  // yyyymmdd
    }
    // A temporary field without a dataset, made only to borrow the conversion rules of its type.
    const Field coerce(nullptr, 0, f.Name, f.DataType);
    const QVariant v = coerce.Coerce(t);
    // Text columns have already returned, so a value that is still a string here was not converted
    // and is rejected with its original spelling.
    if (v.typeId() == QMetaType::QString) {
        Invalid(r, QStringLiteral("el valor \"%1\" no es válido para el campo \"%2\"").arg(text, f.Name));
    }
    return v;
}

// Reads the rows inside the current element up to its end.
std::vector<PacketRow> ReadRows(QXmlStreamReader& r, const QString& element, const std::vector<FieldDef>& fields) {
    std::vector<PacketRow> rows;
    while (r.readNextStartElement()) {
        // Element names are matched exactly, including case; other elements are passed over with
        // all their content.
        if (r.name() != element) {
            r.skipCurrentElement();
            continue;
        }
        PacketRow row;
        // Both lists get one entry per field, so one index addresses the same column in Values,
        // Nested and fields. Entries that the text does not mention stay null or empty.
        row.Values.resize(fields.size());
        row.Nested.resize(fields.size());
        const QXmlStreamAttributes a = r.attributes();
        for (size_t i = 0; i < fields.size(); ++i) {
            // Only attributes named exactly like a column are looked at; others in the row are
            // ignored.
            if (!fields[i].IsNested && a.hasAttribute(fields[i].Name)) {
                row.Values[i] = ParseValue(r, fields[i], a.value(fields[i].Name).toString());
            }
        }
        while (r.readNextStartElement()) {
            bool known = false;
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].IsNested && r.name() == fields[i].Name) {
                    // The recursion reads this wrapper element to its end, so it must not be
                    // skipped afterwards. The rows found replace those of an earlier wrapper with
                    // the same name in this row.
                    row.Nested[i] = ReadRows(r, kRow + fields[i].Name, fields[i].Nested);
                    known = true;
                    break;
                }
            }
            if (!known) {
                r.skipCurrentElement();
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// The text is built completely in memory, so an unusable column name throws without handing the
// caller a partial packet.
QString DataPacketToXml(const DataPacket& packet) {
    QString out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    WriteFields(w, packet.Fields);
    w.writeStartElement(QStringLiteral("PARAMS"));
    for (const auto& [name, value] : packet.Params) {
        // Name first and self-closing, so a parameter can be cut out of the text as one element.
        w.writeEmptyElement(QStringLiteral("PARAM"));
        w.writeAttribute(QStringLiteral("Name"), name);
        w.writeAttribute(QStringLiteral("Value"), value);
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("ROWDATA"));
    // Both lists go into the one ROWDATA element. After reading back, all the rows are in Rows and
    // Packed is empty.
    WritePackedRows(w, packet.Fields, packet.Packed);
    WriteRows(w, kRow, packet.Fields, packet.Rows);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // The declaration names the encoding the caller will store the text in.
    out.replace(0, out.indexOf(QLatin1String("?>")) + 2,
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    return out;
}

// Walks the two sections under the root and ignores elements it does not know.
DataPacket DataPacketFromXml(const QString& xml) {
    QXmlStreamReader r(xml);
    DataPacket packet;
    if (!r.readNextStartElement() || r.name() != QLatin1String("DATAPACKET")) {
        // Broken XML also makes the first read fail, so the parser's own message takes precedence
        // over the missing root element.
        if (r.hasError()) {
            Invalid(r, r.errorString());
        }
        Invalid(r, QStringLiteral("falta el elemento DATAPACKET"));
    }
    bool haveFields = false;
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("METADATA")) {
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String("FIELDS")) {
                    packet.Fields = ReadFields(r);
                    haveFields = true;
                } else if (r.name() == QLatin1String("PARAMS")) {
                    while (r.readNextStartElement()) {
                        if (r.name() == QLatin1String("PARAM")) {
                            const QXmlStreamAttributes a = r.attributes();
                            packet.Params.emplace_back(a.value(QLatin1String("Name")).toString(),
                                                       a.value(QLatin1String("Value")).toString());
                        }
                        // Runs for every child of PARAMS, including a PARAM just stored, since
                        // taking its attributes does not move the reader past its end.
                        r.skipCurrentElement();
                    }
                } else {
                    r.skipCurrentElement();
                }
            }
        } else if (r.name() == QLatin1String("ROWDATA")) {
            // Row attributes can be converted only when the column types are known, so METADATA
            // has to come first.
            if (!haveFields) {
                Invalid(r, QStringLiteral("las filas preceden a la definición de los campos"));
            }
            packet.Rows = ReadRows(r, kRow, packet.Fields);
        } else {
            r.skipCurrentElement();
        }
    }
    // The loops stop at the end tag of the root. Reading on to the end of the text exposes content
    // after it that is not valid XML.
    while (!r.atEnd() && !r.hasError()) {
        r.readNext();
    }
    // A text cut off in the middle ends all the loops quietly. This check is what turns it into an
    // error instead of a packet with only some of its rows.
    if (r.hasError()) {
        Invalid(r, r.errorString());
    }
    // A FIELDS element without columns is accepted; only its absence is an error.
    if (!haveFields) {
        Invalid(r, QStringLiteral("falta la definición de los campos"));
    }
    return packet;
}

}  // namespace vx
