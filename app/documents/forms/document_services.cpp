/*
 * Holds what the document forms share: the one set of replaceable services, the list of document
 * tables with its tests, and the file name for a document's PDF. The services start empty and are
 * filled through the reference DocumentFormServices returns, so callers test a function before
 * using it. The rest works on texts alone, apart from asking the main data module for a
 * translation.
 */
#include "app/documents/forms/document_services.h"

#include "app/core/data_folder.h"
#include "app/core/data_module_main.h"

#include <QDir>
#include <QFileInfo>

namespace vx {

DocumentServices& DocumentFormServices() {
    static DocumentServices services;
    return services;
}

const QStringList& DocumentTables() {
    static const QStringList tables = {QStringLiteral("INGRESOS"),
                                       QStringLiteral("PRESUPUESTOS"),
                                       QStringLiteral("ALBARANES"),
                                       QStringLiteral("TPV"),
                                       QStringLiteral("INGRESOS_PROGRAMADOS"),
                                       QStringLiteral("PEDIDOS_COMPRA"),
                                       QStringLiteral("ALBARANES_COMPRA"),
                                       QStringLiteral("GASTOS")};
    return tables;
}

// The comparison is case-sensitive, so "ingresos" is not a document table.
bool IsDocumentTable(const QString& sTabla) { return DocumentTables().contains(sTabla); }

bool IsPurchaseTable(const QString& sTabla) {
    return sTabla == QLatin1String("GASTOS") || sTabla == QLatin1String("PEDIDOS_COMPRA") ||
           sTabla == QLatin1String("ALBARANES_COMPRA");
}

QString vxDocumentPdfFile(const QString& sDataFolder, const QString& sNumero) {
    QString name = sNumero;
    // Done before the single characters are replaced: "A/1..2" becomes "A/1_2" here and "A_1_2"
    // after the loop.
    name.replace(QStringLiteral(".."), QStringLiteral("_"));
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || QStringLiteral("/\\<>:\"|?*").contains(c)) {
            c = QLatin1Char('_');
        }
    }
    // An empty number still needs a file name and gives "_.pdf".
    if (name.isEmpty()) {
        name = QStringLiteral("_");
    }
    // A document numbered like one of the program's files ("Ayuda") must not replace it.
    if (vxIsProgramFileName(name + QStringLiteral(".pdf"))) {
        name.prepend(QStringLiteral("Documento-"));
    }
    QString folder = sDataFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    const QString file = folder + name + QStringLiteral(".pdf");
    // The absolute path must start with the folder plus a slash, with no further slash after it,
    // so the file lies directly in the folder and not in a subfolder.
    const QString root = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath() + QLatin1Char('/');
    const QString absolute = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    if (!absolute.startsWith(root) || absolute.mid(root.size()).contains(QLatin1Char('/'))) {
        return QString();
    }
    return file;
}

QString NotAvailableText(const QString& sCaption) {
    const QString text = QStringLiteral("«%1» todavía no está disponible.").arg(sCaption);
    // Without the main data module the Spanish text is returned as it is.
    return DataModuleMain ? DataModuleMain->vxLocalize(text) : text;
}

}  // namespace vx
