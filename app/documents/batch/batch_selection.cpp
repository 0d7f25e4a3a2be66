/*
 * Builds the SQL behind the batches: the list of document kinds and, for one kind, the rows to
 * print or to mail. Both row statements are made the same way: the table name is checked, the
 * shared filter conditions are appended to a base SELECT, and an order by key closes it. Text and
 * bound values stay together in TBatchStatement until ApplyTo puts them on a query.
 */
#include "app/documents/batch/batch_selection.h"

#include "app/documents/forms/document_services.h"
#include "platform/data/field.h"
#include "platform/data/query.h"

#include <QDate>
#include <QStringList>

namespace vx {

namespace {

// A column the query does not return gives an empty text, so KindFromRow can read rows of
// differently built queries.
QString Text(const Query& q, const char* field) {
    const Field* f = q.FindField(QLatin1String(field));
    return f ? f->AsString() : QString();
}

// The conditions both batches share; sAlias qualifies the document table's columns.
bool AddCommonConditions(const TDocumentoTipo& kind, const TBatchFilter& filter, const QString& sAlias,
                         TBatchStatement& st, QString* sError) {
    // Both dates are read before anything is appended, so a failure leaves st as it was; when both
    // are wrong, the message names the first.
    const std::optional<QString> from = ParseBatchDate(filter.sFechaInicial);
    const std::optional<QString> to = ParseBatchDate(filter.sFechaFinal);
    if (!from || !to) {
        if (sError) {
            *sError =
                QStringLiteral("Fecha no válida: ") + (!from ? filter.sFechaInicial : filter.sFechaFinal).trimmed();
        }
        return false;
    }
    // With the alias "INGRESOS." the key is "INGRESOS.ID_INGRESOS"; with the empty alias used for
    // printing it is "ID_INGRESOS".
    const QString key = sAlias + kind.KeyField();
    // A stored date may carry a time after its day: the day alone is compared.
    if (!from->isEmpty()) {
        st.sSQL += QStringLiteral(" AND substr(%1Fecha, 1, 10) >= :FechaInicial").arg(sAlias);
        st.Params.emplace_back(QStringLiteral("FechaInicial"), *from);
    }
    if (!to->isEmpty()) {
        // Comparing as text gives date order because both sides are year-month-day: "2026-03-05
        // 18:30" is cut to "2026-03-05" and still falls within a final date of that day.
        st.sSQL += QStringLiteral(" AND substr(%1Fecha, 1, 10) <= :FechaFinal").arg(sAlias);
        st.Params.emplace_back(QStringLiteral("FechaFinal"), *to);
    }
    if (!filter.sDesde.isEmpty()) {
        st.sSQL += QStringLiteral(" AND %1 >= :Desde").arg(key);
        st.Params.emplace_back(QStringLiteral("Desde"), filter.sDesde);
    }
    if (!filter.sHasta.isEmpty()) {
        st.sSQL += QStringLiteral(" AND %1 <= :Hasta").arg(key);
        st.Params.emplace_back(QStringLiteral("Hasta"), filter.sHasta);
    }
    if (!filter.sNombre.isEmpty()) {
        st.sSQL += QStringLiteral(" AND %1Nombre LIKE :Nombre").arg(sAlias);
        st.Params.emplace_back(QStringLiteral("Nombre"), QLatin1Char('%') + filter.sNombre + QLatin1Char('%'));
    }
    return true;
}

// Table names are spliced into the statement as identifiers: only the document tables pass.
bool CheckTable(const TDocumentoTipo& kind, QString* sError) {
    // An identifier cannot be a bound parameter, so this check has to run before the name, or the
    // key made from it, enters the SQL.
    if (IsDocumentTable(kind.sNombre)) {
        return true;
    }
    if (sError) {
        *sError = QStringLiteral("Documento desconocido: ") + kind.sNombre;
    }
    return false;
}

}  // namespace

QString DocumentKindsSQL(bool bWithoutTickets) {
    // The inner join drops a kind that has no name in the chosen language. The caller binds
    // :ID_IDIOMAS before opening.
    QString sql = QStringLiteral(
        "SELECT * FROM DOCUMENTOS_TIPOS INNER JOIN DOCUMENTOS_TIPOS_IDIOMAS ON "
        "(DOCUMENTOS_TIPOS_IDIOMAS.ID_IDIOMAS = :ID_IDIOMAS AND "
        "DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS = DOCUMENTOS_TIPOS_IDIOMAS.ID_DOCUMENTOS_TIPOS) ");
    if (bWithoutTickets) {
        sql += QStringLiteral("WHERE DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS <> 'TV1' ");
    }
    return sql + QStringLiteral("Order by DescripcionLoc ");
}

TDocumentoTipo KindFromRow(const Query& q) {
    TDocumentoTipo k;
    k.sID = Text(q, "ID_DOCUMENTOS_TIPOS");
    k.sNombre = Text(q, "Nombre");
    k.sInformeBase = Text(q, "InformeBase");
    k.sTipo = Text(q, "Tipo");
    k.sDescripcionLoc = Text(q, "DescripcionLoc");
    k.sEmailAsunto = Text(q, "EmailAsunto");
    k.sEmailCuerpo = Text(q, "EmailCuerpo");
    return k;
}

std::optional<TDocumentoTipo> ReadDocumentKind(Connection& connection, const QString& sID, const QString& sIdioma) {
    Query q(&connection);
    // The name comes from a subquery, not a join: a kind without a name in sIdioma is still found,
    // with a null DescripcionLoc.
    q.SetSQL(QStringLiteral(
        "SELECT DOCUMENTOS_TIPOS.*, (SELECT DescripcionLoc FROM DOCUMENTOS_TIPOS_IDIOMAS I "
        "WHERE I.ID_DOCUMENTOS_TIPOS = DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS AND I.ID_IDIOMAS = :ID_IDIOMAS) "
        "AS DescripcionLoc FROM DOCUMENTOS_TIPOS WHERE ID_DOCUMENTOS_TIPOS = :ID"));
    q.ParamByName(QStringLiteral("ID_IDIOMAS")).SetAsString(sIdioma);
    q.ParamByName(QStringLiteral("ID")).SetAsString(sID);
    q.Open();
    if (q.IsEmpty()) {
        return std::nullopt;
    }
    return KindFromRow(q);
}

void TBatchStatement::ApplyTo(Query& query) const {
    query.SetSQL(sSQL);
    // The builders add each value in the same branch as its placeholder, so the names looked up
    // here occur in the text just set.
    for (const auto& [name, value] : Params) {
        query.ParamByName(name).SetValue(value);
    }
}

std::optional<QString> ParseBatchDate(const QString& sText) {
    const QString t = sText.trimmed();
    if (t.isEmpty()) {
        return QString();
    }
    // Day comes before month, and four-digit years are tried first: "5/3/2026" gives "2026-03-05".
    for (const char* format : {"d/M/yyyy", "d-M-yyyy", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid()) {
            return d.toString(QStringLiteral("yyyy-MM-dd"));
        }
    }
    // Two-digit years are of this century ("05/03/26" is 2026).
    QDate d = QDate::fromString(t, QStringLiteral("d/M/yy"));
    // Qt puts a "yy" year in the 1900s: 1926 % 100 + 2000 = 2026.
    if (d.isValid()) {
        d = QDate(d.year() % 100 + 2000, d.month(), d.day());
    }
    if (d.isValid()) {
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return std::nullopt;
}

std::optional<TBatchStatement> PrintStatement(const TDocumentoTipo& kind, const TBatchFilter& filter, QString* sError) {
    if (!CheckTable(kind, sError)) {
        return std::nullopt;
    }
    TBatchStatement st;
    // The 1=1 lets every condition start with " AND ", whichever comes first, and keeps the
    // statement valid when there is none.
    st.sSQL = QStringLiteral("SELECT * FROM %1 WHERE 1=1").arg(kind.sNombre);
    if (!AddCommonConditions(kind, filter, QString(), st, sError)) {
        return std::nullopt;
    }
    st.sSQL += QStringLiteral(" ORDER BY %1").arg(kind.KeyField());
    return st;
}

std::optional<TBatchStatement> SendStatement(const TDocumentoTipo& kind, const TBatchFilter& filter, QString* sError) {
    if (!CheckTable(kind, sError)) {
        return std::nullopt;
    }
    const bool sales = kind.sTipo == QLatin1String("DV");
    const QString partner = sales ? QStringLiteral("CLIENTES") : QStringLiteral("PROVEEDORES");
    const QString partnerKey = sales ? QStringLiteral("ID_CLIENTES") : QStringLiteral("ID_PROVEEDORES");
    TBatchStatement st;
    // The inner join leaves out a document whose partner row does not exist. Columns are qualified
    // from here on, since the partner key is in both tables.
    st.sSQL = QStringLiteral("SELECT * FROM %1 INNER JOIN %2 ON (%2.%3 = %1.%3) WHERE 1=1")
                  .arg(kind.sNombre, partner, partnerKey);
    const QString alias = kind.sNombre + QLatin1Char('.');
    if (!AddCommonConditions(kind, filter, alias, st, sError)) {
        return std::nullopt;
    }
    if (filter.Pagado == TPaidFilter::Pendientes) {
        st.sSQL += QStringLiteral(" AND IFNULL(%1Pagado, 0) = 0").arg(alias);
    } else if (filter.Pagado == TPaidFilter::Pagados) {
        st.sSQL += QStringLiteral(" AND %1Pagado = 1").arg(alias);
    }
    st.sSQL += QStringLiteral(" ORDER BY %1%2").arg(alias, kind.KeyField());
    return st;
}

}  // namespace vx
