// The file structure of the PDF exports, shaped so that a later signature can be appended as an
// incremental update: the cross-reference entries of the writer end in space + LF, which is valid
// but makes readers that want the two-byte CR LF form rebuild the whole file. Both forms are 20
// bytes long, so no offset moves.
#include "platform/report/exporters.h"

namespace vx::report {

namespace {

// The number at the start of s[pos...] (digits only); -1 when there is none.
qint64 NumberAt(const QByteArray& s, qsizetype& pos) {
    qint64 n = -1;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        n = (n < 0 ? 0 : n * 10) + (s[pos] - '0');
        if (n > (qint64(1) << 40)) {
            return -1;
        }
        ++pos;
    }
    return n;
}

void SkipBlanks(const QByteArray& s, qsizetype& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\r' || s[pos] == '\n')) {
        ++pos;
    }
}

}  // namespace

QByteArray AppendableCrossReference(QByteArray pdf) {
    // The binary comment on the second line tells readers the file is 8-bit.
    if (!pdf.startsWith("%PDF-")) {
        return pdf;
    }
    const qsizetype eol = pdf.indexOf('\n');
    if (eol < 0 || eol + 5 >= pdf.size() || pdf[eol + 1] != '%' || static_cast<unsigned char>(pdf[eol + 2]) < 0x80) {
        return pdf;  // not the writer's layout: left as it is
    }
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0) {
        return pdf;
    }
    qsizetype pos = sx + 9;
    SkipBlanks(pdf, pos);
    const qint64 xref = NumberAt(pdf, pos);
    if (xref < 0 || xref + 4 > pdf.size() || pdf.mid(xref, 4) != "xref") {
        return pdf;
    }
    pos = xref + 4;
    SkipBlanks(pdf, pos);
    // One subsection only: "first count", then count entries of 20 bytes each.
    const qint64 first = NumberAt(pdf, pos);
    if (first != 0 || pos >= pdf.size() || pdf[pos] != ' ') {
        return pdf;
    }
    ++pos;
    const qint64 count = NumberAt(pdf, pos);
    if (count <= 0) {
        return pdf;
    }
    SkipBlanks(pdf, pos);
    const qsizetype entries = pos;
    if (entries + count * 20 > pdf.size() || !pdf.mid(entries + count * 20).trimmed().startsWith("trailer")) {
        return pdf;
    }
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype e = entries + i * 20;
        const char kind = pdf[e + 17];
        if (pdf[e + 10] != ' ' || pdf[e + 16] != ' ' || (kind != 'n' && kind != 'f')) {
            return pdf;  // an entry of another form: the offsets would not be where expected
        }
        pdf[e + 18] = '\r';
        pdf[e + 19] = '\n';
    }
    return pdf;
}

}  // namespace vx::report
