/*
 * Helpers that prepare queries, copy records, hand files to the desktop and show pictures. They
 * are independent of each other except for opening: a path becomes an address, then goes to the
 * replacement opener if one is set, otherwise to the desktop with a message on failure. That
 * opener is the only state kept between calls.
 */
#include "app/core/utilities.h"

#include "app/core/dialogs.h"
#include "platform/data/connection.h"
#include "platform/data/dataset.h"
#include "platform/data/query.h"
#include "platform/ui/desktop.h"

#include <QFileInfo>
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
    // As a Qt child of parent this object is deleted with it, and the query goes along.
    QueryOwner(QObject* parent, std::unique_ptr<vx::Query> query) : QObject(parent), query_(std::move(query)) {}

private:
    std::unique_ptr<vx::Query> query_;
};

// Empty until SetShellOpener fills it; returned by reference so that the setter can replace it in
// place.
ShellOpener& CurrentOpener() {
    static ShellOpener opener;
    return opener;
}

}  // namespace

Query* SetQuery(Connection& connection, Query*& Query, const QString& sSQL, QObject* pParent, DataSource* DS,
                bool bCached) {
    if (!Query) {
        // pParent matters only for a new query; one passed in keeps the owner it has.
        if (!pParent) {
            throw std::invalid_argument("SetQuery: a new query needs an owner");
        }
        auto query = std::make_unique<vx::Query>(&connection);
        // The plain pointer is taken before ownership moves away, and is valid only while pParent
        // lives.
        Query = query.get();
        new QueryOwner(pParent, std::move(query));
    }
    Query->SetConnection(&connection);
    Query->CachedUpdates = bCached;
    Query->SetMasterSource(DS);
    Query->SetSQL(sSQL);
    // Parameters are looked at after SetSQL, since they belong to the new text. Only the first
    // gets a default type; a type already known is kept.
    if (Query->Params().Count() > 0 && Query->Params().Items(0).DataType == FieldType::Unknown) {
        Query->Params().Items(0).DataType = FieldType::String;
    }
    return Query;
}

void FillInDataSet(const DataSet& pO, DataSet& pD, const QString& sFieldIgnore) {
    // The target's columns lead the loop, so columns found only in pO are ignored.
    for (int i = 0; i < pD.FieldCount(); ++i) {
        Field* target = pD.Fields(i);
        const Field* source = pO.FindField(target->FieldName());
        // The search for the name is case-sensitive, and an empty sFieldIgnore skips no named
        // column.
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
    // At least two characters must stand before the colon: "mailto:x" is an address, "a:x" a local
    // path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // A drive-less path never starts with a scheme; "C:" style names do not occur here.
    if (scheme.match(filename).hasMatch()) {
        return QUrl(filename);
    }
    return QUrl::fromLocalFile(filename);
}

bool OpenShellFile(const QString& filename) {
    const QUrl url = vxShellUrl(filename);
    // A replacement gets the address before the check for a missing file, so no message appears
    // and even a missing file counts as opened.
    if (const ShellOpener& opener = CurrentOpener()) {
        opener(url);
        return true;
    }
    // A missing file would only make the desktop's launcher fail where nobody sees it.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        vxMessage(MsgKind::Warning,
                  vxLocalize(QStringLiteral("No se encuentra el archivo «%1».\n\n"
                                            "Puede que se haya movido o borrado; compruebe que sigue en su carpeta."))
                      .arg(url.toLocalFile()));
        return false;
    }
    // url is captured by value because the desktop may call this after OpenShellFile has returned.
    auto cannotOpen = [url] {
        const QString text =
            url.isLocalFile() ? QStringLiteral(
                                    "No se ha podido abrir «%1»: este escritorio no tiene ninguna aplicación que lo "
                                    "abra.\n\nInstale un programa para este tipo de archivo (por ejemplo, un visor de "
                                    "PDF) o ábralo usted desde su carpeta.")
                              : QStringLiteral(
                                    "No se ha podido abrir la dirección «%1»: este escritorio no tiene ninguna "
                                    "aplicación que la abra.\n\nInstale un navegador de internet o copie la dirección "
                                    "en el que use.");
        vxMessage(MsgKind::Warning,
                  vxLocalize(text).arg(url.isLocalFile() ? url.toLocalFile() : url.toDisplayString()));
    };
    // The launcher may start and only then find nothing to open the file with: said the same way.
    if (!ui::Desktop().OpenUrl(url, cannotOpen)) {
        cannotOpen();
        return false;
    }
    return true;
}

bool vxStartApplication(const QStringList& candidates, const QString& notFound) {
    // An empty name is the sign that no candidate started.
    if (!ui::StartFirstProgram(candidates).isEmpty()) {
        return true;
    }
    vxMessage(MsgKind::Warning, vxLocalize(notFound));
    return false;
}

ShellOpener SetShellOpener(ShellOpener opener) {
    // The old opener is moved out before the new one takes its place, so the caller can put it
    // back later.
    ShellOpener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

void vxBlob2Canvas(const Field& Blob, QLabel* Img) {
    // A null field leaves the label as it was, with its earlier picture and visibility.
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
