// Column placeholders in texts (e-mail subjects and bodies): "[" + column name + "]".
#pragma once

#include <QString>

namespace vx {

class DataSet;
class Field;

// The text a field shows while being edited: no display format, the program's decimal comma,
// empty for null.
QString vxFieldEditText(const Field& field);

// sText with every "[" + column name + "]" of pQuery replaced by the current row's value: currency
// columns in the money format (1.234,50 €), every other column as its edit text. Names match
// exactly (case-sensitive); placeholders naming no column stay.
QString FillVars(const DataSet& pQuery, const QString& sText);
// Whether a message body is HTML: it holds "</" (else it is sent as plain text).
bool vxIsHtmlBody(const QString& sBody);
// FillVars for a message body: in an HTML body the values are written as HTML text, so a name such as
// "Pérez & <Hnos>" reads as typed instead of becoming markup of the message.
QString FillVarsForBody(const DataSet& pQuery, const QString& sBody);

// sText in which, for every match of the regular expression sToken in the unchanged sText
// (case-insensitive), the first remaining case-insensitive occurrence of the matched text is
// replaced by sNewValue. An invalid expression leaves sText as it is.
QString RemoveTag(const QString& sText, const QString& sToken, const QString& sNewValue);

}  // namespace vx
