#include "app/core/utilities.h"

#include "platform/data/connection.h"
#include "platform/data/dataset.h"
#include "platform/data/query.h"

#include <QDesktopServices>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QRegularExpression>

#include <memory>
#include <stdexcept>

namespace vx {

namespace {

// Frees a query with the object that owns it.
class QueryOwner : public QObject {
public:
    QueryOwner(QObject* parent, std::unique_ptr<vx::Query> query) : QObject(parent), query_(std::move(query)) {}

private:
    std::unique_ptr<vx::Query> query_;
};

ShellOpener& CurrentOpener() {
    static ShellOpener opener;
    return opener;
}

}  // namespace

Query* SetQuery(Connection& connection, Query*& Query, const QString& sSQL, QObject* pParent, DataSource* DS,
                bool bCached) {
    if (!Query) {
        if (!pParent) {
            throw std::invalid_argument("SetQuery: a new query needs an owner");
        }
        auto query = std::make_unique<vx::Query>(&connection);
        Query = query.get();
        new QueryOwner(pParent, std::move(query));
    }
    Query->SetConnection(&connection);
    Query->CachedUpdates = bCached;
    Query->SetMasterSource(DS);
    Query->SetSQL(sSQL);
    if (Query->Params().Count() > 0 && Query->Params().Items(0).DataType == FieldType::Unknown) {
        Query->Params().Items(0).DataType = FieldType::String;
    }
    return Query;
}

void FillInDataSet(const DataSet& pO, DataSet& pD, const QString& sFieldIgnore) {
    for (int i = 0; i < pD.FieldCount(); ++i) {
        Field* target = pD.Fields(i);
        const Field* source = pO.FindField(target->FieldName());
        if (!source || sFieldIgnore.contains(target->FieldName()) || target->IsAutoInc ||
            target->DataType() == FieldType::AutoInc) {
            continue;
        }
        target->SetValue(source->Value());
    }
}

QString vxLocalize(const QString& sText, const QString& sLang) {
    Q_UNUSED(sLang);
    return sText;
}

QUrl vxShellUrl(const QString& filename) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // A drive-less path never starts with a scheme; "C:" style names do not occur here.
    if (scheme.match(filename).hasMatch()) {
        return QUrl(filename);
    }
    return QUrl::fromLocalFile(filename);
}

void OpenShellFile(const QString& filename) {
    const QUrl url = vxShellUrl(filename);
    if (const ShellOpener& opener = CurrentOpener()) {
        opener(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

ShellOpener SetShellOpener(ShellOpener opener) {
    ShellOpener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

void vxBlob2Canvas(const Field& Blob, QLabel* Img) {
    if (Blob.IsNull() || !Img) {
        return;
    }
    QPixmap picture;
    if (!picture.loadFromData(Blob.AsBytes())) {
        throw std::runtime_error("El contenido no es una imagen válida.");
    }
    Img->setPixmap(picture);
    Img->setVisible(true);
}

void SetGridLayout(QWidget* ParentControl, const QString& sFormName, bool bSave) {
    Q_UNUSED(ParentControl);
    Q_UNUSED(sFormName);
    Q_UNUSED(bSave);
}

}  // namespace vx
