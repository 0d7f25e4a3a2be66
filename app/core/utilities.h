// Small services of the data module: preparing queries, copying a record, the translation hook,
// opening files and addresses with the system, pictures from blobs.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLabel;
class QObject;
class QWidget;

namespace vx {

class Connection;
class DataSet;
class DataSource;
class Field;
class Query;

// Prepares Query on connection without opening it: when Query is null a query is created, owned by
// pParent (freed with it; pParent must not be null then), and stored in Query. Sets cached updates,
// the master data source parameters take their values from, and the SQL; a first parameter
// without a type becomes text.
Query* SetQuery(Connection& connection, Query*& Query, const QString& sSQL, QObject* pParent, DataSource* DS,
                bool bCached);

// Copies the current row of pO into the same-named columns of pD (in edit or insert state),
// skipping auto-increment columns and every column whose name occurs inside sFieldIgnore (a
// substring test: "ID" is skipped by "ID_CLIENTES").
void FillInDataSet(const DataSet& pO, DataSet& pD, const QString& sFieldIgnore);

// The translation hook of user messages; the program speaks Spanish only, so sText comes back.
QString vxLocalize(const QString& sText, const QString& sLang = {});

// Opens a file, folder or web address with the desktop's default application, without a shell, and
// returns at once. A text with a scheme ("https://...", "mailto:...") is an address, anything else a
// local path. A missing file, or one that nothing on this desktop opens, is told to the user in
// Spanish; answers whether it was handed over.
bool OpenShellFile(const QString& filename);
QUrl vxShellUrl(const QString& filename);
// Replaces the whole of what OpenShellFile does (tests): every call reaches the function and counts as
// opened. An empty function restores the desktop's. Answers the previous one.
using ShellOpener = std::function<void(const QUrl&)>;
ShellOpener SetShellOpener(ShellOpener opener);

// Starts the first of candidates (program names looked up on PATH) without arguments, never through
// a shell. When none is there, or it cannot be started, notFound is shown; answers whether one started.
bool vxStartApplication(const QStringList& candidates, const QString& notFound);

// Loads the picture of a blob field into Img and shows Img; nothing when the field is null. Bytes
// that are not a picture raise std::runtime_error.
void vxBlob2Canvas(const Field& Blob, QLabel* Img);

// Grid layouts are neither saved nor restored.
void SetGridLayout(QWidget* ParentControl, const QString& sFormName, bool bSave);

}  // namespace vx
