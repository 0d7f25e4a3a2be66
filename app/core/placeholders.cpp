/*
 * Replaces bracketed column names in a text with the values of a dataset's current row. FillVars
 * and FillVarsForBody share Fill and differ in whether values are escaped as HTML, which the
 * body's own content decides. RemoveTag is independent of datasets and replaces regular expression
 * matches.
 */
#include "app/core/placeholders.h"

#include "platform/data/dataset.h"
#include "platform/rtl/format.h"

#include <QRegularExpression>

namespace vx {

QString vxFieldEditText(const Field& field) {
    if (field.IsNull()) {
        return {};
    }
    switch (field.DataType()) {
    case FieldType::Float:
    case FieldType::Currency: return rtl::FloatToStr(field.AsFloat());
    default: return field.AsString();
    }
}

namespace {

QString Fill(const DataSet& pQuery, const QString& sText, bool html) {
    auto text = [html](const QString& value) {
        return html ? value.toHtmlEscaped() : value;
    };
    QString result = sText;
    for (int i = 0; i < pQuery.FieldCount(); ++i) {
        const Field* f = pQuery.Fields(i);
        const QString tag = QLatin1Char('[') + f->FieldName() + QLatin1Char(']');
        if (!result.contains(tag)) {
            continue;
        }
        // Once this has replaced the tag, the general replacement below finds none left. A null
        // currency value skips it and becomes empty text there.
        if (f->DataType() == FieldType::Currency && !f->IsNull()) {
            result.replace(tag, text(rtl::FloatToStrF(f->AsFloat(), rtl::TFloatFormat::ffCurrency, 15, -1)));
        }
        result.replace(tag, text(vxFieldEditText(*f)));
    }
    return result;
}

}  // namespace

QString FillVars(const DataSet& pQuery, const QString& sText) { return Fill(pQuery, sText, false); }

bool vxIsHtmlBody(const QString& sBody) { return sBody.contains(QLatin1String("</")); }

QString FillVarsForBody(const DataSet& pQuery, const QString& sBody) {
    return Fill(pQuery, sBody, vxIsHtmlBody(sBody));
}

QString RemoveTag(const QString& sText, const QString& sToken, const QString& sNewValue) {
    const QRegularExpression re(sToken, QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid()) {
        return sText;
    }
    QString result = sText;
    // Matches come from sText, not from result, so inserted text cannot produce further matches
    // and the loop ends.
    for (auto it = re.globalMatch(sText); it.hasNext();) {
        const QString matched = it.next().captured(0);
        // A pattern such as "x*" also matches nothing at all; indexOf would find that at 0 and
        // insert the new value there.
        if (matched.isEmpty()) {
            continue;
        }
        const qsizetype at = result.indexOf(matched, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            result.replace(at, matched.size(), sNewValue);
        }
    }
    return result;
}

}  // namespace vx
