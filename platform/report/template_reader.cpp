// The XML template format (see README.md): one pass with QXmlStreamReader, every error with its line.
#include "platform/report/report_model.h"

#include <QXmlStreamReader>

namespace vx::report {

namespace {

// Turns the XML text of a report template into a ReportTemplate in one forward pass. Read
// dispatches the children of the root to ReadQuery and ReadBand, and ReadBand hands its own
// children to ReadObject. They all share the cursor xml_: each reads the attributes of the current
// start tag first and then leaves the cursor on the matching end tag, which the search for the
// next sibling relies on. Fonts pass down by copy from page to band to object. The first problem
// ends the parse: Fail throws EReportError and no partial template is returned.
[[noreturn]] void Fail(const QString& sName, qint64 line, const QString& what) {
    throw EReportError(QStringLiteral("El informe «%1» no se puede leer: %2 (línea %3).").arg(sName, what).arg(line));
}

class Reader {
public:
    Reader(const QByteArray& text, const QString& name) : xml_(text), name_(name) {}

    ReportTemplate Read() {
        ReportTemplate t;
        t.page.font.family = QStringLiteral("Arial");
        // Broken XML before the root throws inside NextStart; a root element with another name is
        // refused here.
        if (!NextStart() || xml_.name() != QLatin1String("report")) {
            Error(QStringLiteral("falta el elemento «report»"));
        }
        t.title = Attr(QStringLiteral("title"));
        while (NextStartInside(QStringLiteral("report"))) {
            const QString tag = xml_.name().toString();
            if (tag == QLatin1String("page")) {
                t.page.width = Number(QStringLiteral("width"), 210);
                t.page.height = Number(QStringLiteral("height"), 297);
                // The sizes are taken as upright and swapped here: with the defaults, landscape
                // gives 297 by 210. A template that already states 297 by 210 must leave the
                // orientation out, or the swap turns the page upright.
                if (Attr(QStringLiteral("orientation")) == QLatin1String("landscape")) {
                    std::swap(t.page.width, t.page.height);
                }
                t.page.left = Number(QStringLiteral("left"), 10);
                t.page.top = Number(QStringLiteral("top"), 10);
                t.page.right = Number(QStringLiteral("right"), 10);
                t.page.bottom = Number(QStringLiteral("bottom"), 10);
                // Bands copy this font at the moment they are read, so a page element placed after
                // a band does not change that band.
                ReadFont(t.page.font);
                // Only the attributes of a page count. Its content is dropped so that nested
                // elements are not taken for children of the root.
                xml_.skipCurrentElement();
            } else if (tag == QLatin1String("query")) {
                t.queries.push_back(ReadQuery());
            } else if (tag == QLatin1String("band")) {
                t.bands.push_back(ReadBand(t.page.font));
            } else {
                Error(QStringLiteral("elemento desconocido «%1»").arg(tag));
            }
        }
        if (xml_.hasError()) {
            Error(xml_.errorString());
        }
        return t;
    }

private:
    [[noreturn]] void Error(const QString& what) { Fail(name_, xml_.lineNumber(), what); }

    bool NextStart() {
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) {
                return true;
            }
        }
        if (xml_.hasError()) {
            Error(xml_.errorString());
        }
        return false;
    }

    // The next child element of the element named parent; false at its end.
    bool NextStartInside(const QString& parent) {
        // Works only if the previous child has been read through its end tag; otherwise that
        // child's own children would come back as children of parent. Text, comments and the end
        // tags of other elements are passed over.
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) {
                return true;
            }
            if (xml_.isEndElement() && xml_.name() == parent) {
                return false;
            }
        }
        // atEnd is also true after a parse error, so an error raised by an earlier read, such as
        // readElementText, surfaces here.
        if (xml_.hasError()) {
            Error(xml_.errorString());
        }
        Error(QStringLiteral("falta el cierre de «%1»").arg(parent));
    }

    // A missing attribute and an empty one both give an empty string, so callers treat them alike.
    // It works only while the cursor is on the start tag.
    QString Attr(const QString& name) const { return xml_.attributes().value(name).toString(); }

    double Number(const QString& name, double fallback) {
        const QString s = Attr(name).trimmed();
        if (s.isEmpty()) {
            return fallback;
        }
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (!ok) {
            Error(QStringLiteral("el atributo «%1» no es un número: «%2»").arg(name, s));
        }
        return v;
    }

    // The match is exact and case-sensitive: another value, such as TRUE or yes, counts as false
    // and raises no error.
    bool Flag(const QString& name) {
        const QString s = Attr(name);
        return s == QLatin1String("1") || s == QLatin1String("true");
    }

    // The fallback is returned unchecked, so an invalid QColor can stand for "no colour".
    QColor Color(const QString& name, const QColor& fallback) {
        const QString s = Attr(name);
        if (s.isEmpty()) {
            return fallback;
        }
        QColor c = QColor::fromString(s);
        if (!c.isValid()) {
            Error(QStringLiteral("el color «%1» no es válido").arg(s));
        }
        return c;
    }

    // On entry font holds the inherited values, and an absent attribute leaves its value alone.
    // The emptiness tests matter for bold and italic: under a page with bold="1", a band with
    // bold="0" switches it off, while a band without the attribute stays bold.
    void ReadFont(FontSpec& font) {
        if (!Attr(QStringLiteral("font")).isEmpty()) {
            font.family = Attr(QStringLiteral("font"));
        }
        font.size = Number(QStringLiteral("size"), font.size);
        if (!Attr(QStringLiteral("bold")).isEmpty()) {
            font.bold = Flag(QStringLiteral("bold"));
        }
        if (!Attr(QStringLiteral("italic")).isEmpty()) {
            font.italic = Flag(QStringLiteral("italic"));
        }
    }

    TemplateQuery ReadQuery() {
        TemplateQuery q;
        q.line = static_cast<int>(xml_.lineNumber());
        q.name = Attr(QStringLiteral("name"));
        q.master = Attr(QStringLiteral("master"));
        q.sql = Attr(QStringLiteral("sql"));
        if (q.name.isEmpty()) {
            Error(QStringLiteral("una consulta sin nombre"));
        }
        while (NextStartInside(QStringLiteral("query"))) {
            if (xml_.name() == QLatin1String("sql")) {
                // The element replaces SQL given as an attribute, and the last of several wins.
                // readElementText stops on the end tag of sql, where the loop can go on.
                q.sql = xml_.readElementText();
            } else if (xml_.name() == QLatin1String("param")) {
                // The attributes are gone once the cursor moves, so they are read before the skip.
                q.params.push_back({Attr(QStringLiteral("name")), Attr(QStringLiteral("source"))});
                xml_.skipCurrentElement();
            } else {
                Error(QStringLiteral("elemento desconocido «%1» en una consulta").arg(xml_.name().toString()));
            }
        }
        if (q.sql.trimmed().isEmpty()) {
            // Fail with the stored line, not Error: the cursor is at the end tag by now, and the
            // message should point to where the query starts.
            Fail(name_, q.line, QStringLiteral("la consulta «%1» no tiene SQL").arg(q.name));
        }
        return q;
    }

    TemplateBand ReadBand(const FontSpec& pageFont) {
        static const std::pair<const char*, BandKind> kinds[] = {{"title", BandKind::Title},
                                                                 {"pageheader", BandKind::PageHeader},
                                                                 {"pagefooter", BandKind::PageFooter},
                                                                 {"master", BandKind::Master},
                                                                 {"detail", BandKind::Detail},
                                                                 {"groupheader", BandKind::GroupHeader},
                                                                 {"groupfooter", BandKind::GroupFooter},
                                                                 {"summary", BandKind::Summary}};
        TemplateBand b;
        b.line = static_cast<int>(xml_.lineNumber());
        const QString type = Attr(QStringLiteral("type"));
        bool known = false;
        // The name must match exactly. A missing type is an empty string, matches nothing and is
        // refused below.
        for (const auto& [n, k] : kinds) {
            if (type == QLatin1String(n)) {
                b.kind = k;
                known = true;
            }
        }
        if (!known) {
            Error(QStringLiteral("tipo de banda desconocido «%1»").arg(type));
        }
        b.name = Attr(QStringLiteral("name"));
        b.height = Number(QStringLiteral("height"), 5);
        b.dataset = Attr(QStringLiteral("dataset"));
        b.group = Attr(QStringLiteral("group"));
        b.visible = Attr(QStringLiteral("visible"));
        b.startNewPage = Flag(QStringLiteral("newpage"));
        // Checked before the objects are read, while the cursor, and so the reported line, is
        // still at the start tag of the band.
        if ((b.kind == BandKind::Master || b.kind == BandKind::Detail) && b.dataset.isEmpty()) {
            Error(QStringLiteral("una banda de datos sin «dataset»"));
        }
        if (b.kind == BandKind::GroupHeader && b.group.isEmpty()) {
            Error(QStringLiteral("una cabecera de grupo sin «group»"));
        }
        // A copy, so that the font attributes of one band do not carry over to the next.
        FontSpec bandFont = pageFont;
        ReadFont(bandFont);
        while (NextStartInside(QStringLiteral("band"))) {
            b.objects.push_back(ReadObject(bandFont));
        }
        return b;
    }

    TemplateObject ReadObject(const FontSpec& bandFont) {
        TemplateObject o;
        o.line = static_cast<int>(xml_.lineNumber());
        const QString tag = xml_.name().toString();
        o.font = bandFont;
        ReadFont(o.font);
        o.visible = Attr(QStringLiteral("visible"));
        o.color = Color(QStringLiteral("color"), Qt::black);
        // An absent fill stays an invalid colour, which the text exports test with isValid before
        // they write a fill.
        o.fill = Color(QStringLiteral("fill"), QColor());
        o.lineWidth = Number(QStringLiteral("width"), 0.2);
        if (tag == QLatin1String("line")) {
            o.kind = ObjectKind::Line;
            o.x = Number(QStringLiteral("x1"), 0);
            o.y = Number(QStringLiteral("y1"), 0);
            // Width and height are signed offsets to the second point: x1 = 50 and x2 = 20 give w
            // = -30. Code that needs a box has to normalize them.
            o.w = Number(QStringLiteral("x2"), 0) - o.x;
            o.h = Number(QStringLiteral("y2"), 0) - o.y;
            xml_.skipCurrentElement();
            return o;
        }
        o.x = Number(QStringLiteral("x"), 0);
        o.y = Number(QStringLiteral("y"), 0);
        o.w = Number(QStringLiteral("w"), 0);
        o.h = Number(QStringLiteral("h"), 0);
        if (tag == QLatin1String("text")) {
            o.kind = ObjectKind::Text;
            // In a text the frame has an attribute of its own, which replaces the value read from
            // "width" above.
            o.lineWidth = Number(QStringLiteral("framewidth"), 0.2);
            o.format = Attr(QStringLiteral("format"));
            o.frame = Flag(QStringLiteral("frame"));
            o.stretch = Flag(QStringLiteral("stretch"));
            // A stretching text always wraps, and wrap also sets the vertical alignment below:
            // wrapped text starts at the top, other text is centred.
            o.wrap = o.stretch || Flag(QStringLiteral("wrap"));
            const QString a = Attr(QStringLiteral("align"));
            Qt::Alignment h = Qt::AlignLeft;
            if (a == QLatin1String("right")) {
                h = Qt::AlignRight;
            } else if (a == QLatin1String("center")) {
                h = Qt::AlignHCenter;
            }
            o.align = h | (o.wrap ? Qt::AlignTop : Qt::AlignVCenter);
            // Read last, because it moves the cursor off the start tag. An element inside the text
            // is an error, not skipped, and is thrown at once with the line where it stands.
            o.text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (xml_.hasError()) {
                Error(xml_.errorString());
            }
            return o;
        }
        if (tag == QLatin1String("rect")) {
            o.kind = ObjectKind::Rect;
        } else if (tag == QLatin1String("image")) {
            o.kind = ObjectKind::Image;
            o.field = Attr(QStringLiteral("field"));
        } else if (tag == QLatin1String("chart")) {
            o.kind = ObjectKind::Chart;
            o.dataset = Attr(QStringLiteral("dataset"));
            o.label = Attr(QStringLiteral("label"));
            // The member field serves two kinds: an image fills it from "field", a chart from
            // "value".
            o.field = Attr(QStringLiteral("value"));
            if (o.dataset.isEmpty() || o.field.isEmpty()) {
                Error(QStringLiteral("un gráfico sin «dataset» o «value»"));
            }
        } else {
            Error(QStringLiteral("elemento desconocido «%1»").arg(tag));
        }
        // Drops any content and stops on the end tag of the object, where the loop in ReadBand
        // expects the cursor.
        xml_.skipCurrentElement();
        return o;
    }

    QXmlStreamReader xml_;
    QString name_;
};

}  // namespace

ReportTemplate ParseTemplate(const QByteArray& text, const QString& sName) { return Reader(text, sName).Read(); }

}  // namespace vx::report
