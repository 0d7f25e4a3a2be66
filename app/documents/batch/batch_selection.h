// Which documents a batch takes: the document kinds offered, the statements built from the
// windows' filters (every typed value a bound parameter), the dates the user types and the PDF
// file of each document.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace vx {

class Connection;
class Query;

// One row of DOCUMENTOS_TIPOS with its name in the user's language.
struct TDocumentoTipo {
    QString sID;           // ID_DOCUMENTOS_TIPOS
    QString sNombre;       // the header table ("INGRESOS")
    QString sInformeBase;  // the kind's report template
    QString sTipo;         // "DC" purchase, "DV" sales
    QString sDescripcionLoc;
    QString sEmailAsunto;
    QString sEmailCuerpo;
    QString KeyField() const { return QStringLiteral("ID_") + sNombre; }
    bool Purchase() const { return sTipo == QLatin1String("DC"); }
};

// The statement of the kinds list: DOCUMENTOS_TIPOS joined with its names in the language
// :ID_IDIOMAS, ordered by DescripcionLoc; bWithoutTickets leaves out "TV1".
QString DocumentKindsSQL(bool bWithoutTickets);
// The kind on the current row of a query opened on DocumentKindsSQL (or on DOCUMENTOS_TIPOS).
TDocumentoTipo KindFromRow(const Query& query);
// The kind sID, read from the database; nullopt when there is none.
std::optional<TDocumentoTipo> ReadDocumentKind(Connection& connection, const QString& sID, const QString& sIdioma);

enum class TPaidFilter { Todos, Pagados, Pendientes };

// What the user typed in a batch window. Dates as typed ("dd/mm/aaaa" or "aaaa-mm-dd"); an empty
// box sets no condition.
struct TBatchFilter {
    QString sNombre;
    QString sFechaInicial;
    QString sFechaFinal;
    QString sDesde;
    QString sHasta;
    TPaidFilter Pagado = TPaidFilter::Todos;
};

struct TBatchStatement {
    QString sSQL;
    std::vector<std::pair<QString, QVariant>> Params;
    // Sets the statement and its values on a closed query.
    void ApplyTo(Query& query) const;
};

// A typed date as "yyyy-mm-dd"; nullopt for text that is no date. Empty text gives an empty text.
std::optional<QString> ParseBatchDate(const QString& sText);

// The statement of the documents to print: the header rows of the kind's table that match the
// filter (the paid state is not a filter of printing), ordered by key. nullopt, with sError set,
// when the table is no document table or a date cannot be read.
std::optional<TBatchStatement> PrintStatement(const TDocumentoTipo& kind, const TBatchFilter& filter, QString* sError);
// The statement of the documents to e-mail: the header rows joined with their partner (customers
// for "DV", suppliers otherwise) for its Email, with the paid-state condition, ordered by key.
std::optional<TBatchStatement> SendStatement(const TDocumentoTipo& kind, const TBatchFilter& filter, QString* sError);

}  // namespace vx
