/*
 * Converts documents of one kind into another by copying their header, lines and instalments under
 * a new number. vxTraspasarMarcados() gathers the ticked rows of the list into a request and turns
 * exceptions into a message. vxTraspasarDocumentos() checks that the two kinds are linked, then
 * handles each key inside one transaction: copy the rows, move the stock, mark the origin.
 * CopyRows() works from the columns both tables share, so the tables need not match. Scripts get
 * in through the function that RegisterConversionHost() adds.
 */
#include "app/documents/conversion/document_conversion.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/documents/forms/document_services.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/rtl/format.h"
#include "platform/script/registry.h"

#include <QDate>
#include <QSet>

namespace vx {

namespace {

// What the conversion needs of one DOCUMENTOS_TIPOS row.
struct TTipo {
    QString sID;
    QString sTabla;  // header table, checked against the document kinds: it is spliced as a name
    QString sSerie;
    QString sDescripcion;
    bool bStock = false;
    // Multiplies the line quantities: with -1 a line of 5 lowers the stock by 5, with 1 it raises
    // it by 5, and 0 moves nothing.
    int nSigno = 0;
};

// Table and column names cannot be bound as parameters, so they are put into the SQL text in
// brackets.
QString Q(const QString& name) { return QLatin1Char('[') + name + QLatin1Char(']'); }

// Throws EConversionError for an unknown ID or a table that cannot be converted, so callers always
// get a usable row. The LEFT JOIN keeps a kind that has no description in the current language;
// its sDescripcion is then empty.
TTipo ReadTipo(TDataModuleMain& module, const QString& sID) {
    Query q(&module.Connection);
    q.SetSQL(
        QStringLiteral("SELECT T.Nombre, T.Serie, T.Stock, T.StockSigno, I.DescripcionLoc FROM DOCUMENTOS_TIPOS T "
                       "LEFT JOIN DOCUMENTOS_TIPOS_IDIOMAS I ON I.ID_DOCUMENTOS_TIPOS = T.ID_DOCUMENTOS_TIPOS "
                       "AND I.ID_IDIOMAS = :Idioma WHERE T.ID_DOCUMENTOS_TIPOS = :ID"));
    q.ParamByName(QStringLiteral("Idioma"))
        .SetAsString(module.sID_IDIOMAS.isEmpty() ? QStringLiteral("ES") : module.sID_IDIOMAS);
    q.ParamByName(QStringLiteral("ID")).SetAsString(sID);
    q.Open();
    if (q.IsEmpty()) {
        throw EConversionError(QStringLiteral("Tipo de documento desconocido: %1").arg(sID).toStdString());
    }
    TTipo t;
    t.sID = sID;
    t.sTabla = q.FieldByName(QStringLiteral("Nombre"))->AsString();
    t.sSerie = q.FieldByName(QStringLiteral("Serie"))->AsString();
    t.sDescripcion = q.FieldByName(QStringLiteral("DescripcionLoc"))->AsString();
    t.bStock = q.FieldByName(QStringLiteral("Stock"))->AsBoolean();
    t.nSigno = static_cast<int>(q.FieldByName(QStringLiteral("StockSigno"))->AsInteger());
    // Scheduled invoices have no type of their own and are never converted.
    if (!IsDocumentTable(t.sTabla) || t.sTabla == QLatin1String("INGRESOS_PROGRAMADOS")) {
        throw EConversionError(QStringLiteral("Documento desconocido: %1").arg(t.sTabla).toStdString());
    }
    return t;
}

QStringList Columns(Connection& connection, const QString& table) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT name FROM pragma_table_info(:T)"));
    q.ParamByName(QStringLiteral("T")).SetAsString(table);
    q.Open();
    QStringList names;
    for (q.First(); !q.Eof(); q.Next()) {
        names << q.Fields(0)->AsString();
    }
    return names;
}

// Columns of destination also in origin, without those the copy sets itself (compared without
// case, as the database compares names).
QStringList Shared(const QStringList& origin, const QStringList& destination, const QStringList& own) {
    QSet<QString> from;
    for (const QString& c : origin) {
        from.insert(c.toLower());
    }
    QSet<QString> skip;
    for (const QString& c : own) {
        skip.insert(c.toLower());
    }
    QStringList shared;
    // The result keeps the order and spelling of the destination. With origin Fecha, NOMBRE,
    // Total, destination Nombre, Fecha, Total and own column Fecha, it is Nombre, Total.
    for (const QString& c : destination) {
        if (from.contains(c.toLower()) && !skip.contains(c.toLower())) {
            shared << c;
        }
    }
    return shared;
}

// INSERT INTO dest (own..., shared...) SELECT own expressions, shared... FROM origin WHERE key = the
// last of values; the own expressions use the values before it.
void CopyRows(Connection& connection, const QString& dest, const QString& origin, const QString& originKey,
              const QStringList& ownColumns, const QStringList& ownExpressions, const QVariantList& values,
              const QString& order = {}) {
    // The origin's key and the destination's own ID column are left out as well, so a copied row
    // does not carry over the identity of the old one.
    const QStringList shared = Shared(Columns(connection, origin), Columns(connection, dest),
                                      ownColumns + QStringList{originKey, QStringLiteral("ID_") + dest});
    // The two lists must stay parallel, since each source expression fills the target column at
    // the same position.
    QStringList target, source;
    for (int i = 0; i < ownColumns.size(); ++i) {
        target << Q(ownColumns[i]);
        source << ownExpressions[i];
    }
    for (const QString& c : shared) {
        target << Q(c);
        source << Q(c);
    }
    // The key's placeholder is numbered by the count of values: the header copy passes three, so
    // its condition ends in ?3. An added value must therefore go before the key, never after it.
    QString sql =
        QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE %5 = ?%6")
            .arg(Q(dest), target.join(QStringLiteral(", ")), source.join(QStringLiteral(", ")), Q(origin), Q(originKey))
            .arg(values.size());
    if (!order.isEmpty()) {
        sql += QStringLiteral(" ORDER BY ") + order;
    }
    connection.ExecSQL(sql, values);
}

// The part of a document line that matters for stock: product, quantity and price.
struct TLinea {
    QString sProducto;
    double dCantidad = 0;
    double dPrecio = 0;
};

// Reads all lines into memory, so the query is closed before the caller starts updating products.
std::vector<TLinea> Lines(Connection& connection, const QString& table, const QString& key, const QString& value) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT ID_PRODUCTOS, Cantidad, Precio FROM %1 WHERE %2 = :K ORDER BY Posicion")
                 .arg(Q(table + QStringLiteral("_DATOS")), Q(key)));
    q.ParamByName(QStringLiteral("K")).SetAsString(value);
    q.Open();
    std::vector<TLinea> lines;
    for (q.First(); !q.Eof(); q.Next()) {
        lines.push_back({q.Fields(0)->AsString(), q.Fields(1)->AsFloat(), q.Fields(2)->AsFloat()});
    }
    return lines;
}

// Moves the stock of every line whose product exists by sign x quantity, as the document script
// does when a document is saved; a purchase (sign > 0) also records the price, for products
// without stock too.
void MoveStock(Connection& connection, const std::vector<TLinea>& lines, int sign, bool recordPrice) {
    for (const TLinea& line : lines) {
        if (line.sProducto.isEmpty()) {
            continue;
        }
        // COALESCE turns a null SinStock into 0, so a null answer can only mean that no product
        // row was found.
        const QVariant sinStock = connection.ExecSQLScalar(
            QStringLiteral("SELECT COALESCE(SinStock, 0) FROM PRODUCTOS WHERE ID_PRODUCTOS = ?1"), {line.sProducto});
        if (!sinStock.isValid() || sinStock.isNull()) {
            continue;  // no such product: a free-text line
        }
        // sign is the caller's multiplier, not always the kind's own. Taking back a sale also
        // arrives with a positive sign, which is why the caller has to allow the price separately.
        if (recordPrice && sign > 0) {
            connection.ExecSQL(QStringLiteral("UPDATE PRODUCTOS SET PrecioCompra = ?1 WHERE ID_PRODUCTOS = ?2"),
                               {line.dPrecio, line.sProducto});
        }
        if (sinStock.toInt() == 0) {
            // A null stock counts as 0. With stock 10, sign -1 and quantity 3 the product ends at
            // 7.
            connection.ExecSQL(
                QStringLiteral("UPDATE PRODUCTOS SET Stock = COALESCE(Stock, 0) + ?1 WHERE ID_PRODUCTOS = ?2"),
                {sign * line.dCantidad, line.sProducto});
        }
    }
}

// A line that would leave its product below the minimum stock, checked line by line as the
// document script checks a sale when it is saved (the origin's movement already taken back).
bool AnyShort(Connection& connection, const std::vector<TLinea>& lines) {
    for (const TLinea& line : lines) {
        if (line.sProducto.isEmpty()) {
            continue;
        }
        // With stock 10 and minimum 2, a line of 8 leaves 0 and passes, while a line of 9 leaves
        // -1 and counts as short.
        const QVariant left = connection.ExecSQLScalar(
            QStringLiteral("SELECT COALESCE(Stock, 0) - ?1 - COALESCE(StockMinimo, 0) FROM PRODUCTOS "
                           "WHERE ID_PRODUCTOS = ?2 AND COALESCE(SinStock, 0) = 0"),
            {line.dCantidad, line.sProducto});
        // Null means that the product does not exist or keeps no stock; neither can run short.
        if (!left.isNull() && left.toDouble() < 0) {
            return true;
        }
    }
    return false;
}

// A closed configuration query or a missing field reads as false.
bool ConfigFlag(TDataModuleMain& module, const QString& name) {
    Field* f = module.QueryConfiguracion.Active() ? module.QueryConfiguracion.FindField(name) : nullptr;
    return f && f->AsBoolean();
}

// The setting holds one series per line, and the first line that is not blank wins, trimmed. An
// empty line followed by " A " and "B" gives "A"; no usable line gives an empty string.
QString FirstSeries(TDataModuleMain& module) {
    Field* f =
        module.QueryConfiguracion.Active() ? module.QueryConfiguracion.FindField(QStringLiteral("Series")) : nullptr;
    if (!f) {
        return QString();
    }
    QString text = f->AsString();
    // Line breaks of all three styles become a single newline, so one split covers them.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            return line.trimmed();
        }
    }
    return QString();
}

}  // namespace

// Joins kind, number and date, as in "Pedido 12 de " followed by the day. Only the first ten
// characters of the date are parsed, so a time after it does no harm. An invalid date drops the "
// de " part, and an empty kind drops the leading space too.
QString vxLineaOrigen(const QString& sTipoOrigen, const QString& sNumero, const QString& sFecha) {
    const QDate date = QDate::fromString(sFecha.left(10), QStringLiteral("yyyy-MM-dd"));
    QString text = (sTipoOrigen.isEmpty() ? QString() : sTipoOrigen + QLatin1Char(' ')) + sNumero;
    if (date.isValid()) {
        text += QStringLiteral(" de ") + date.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return text;
}

// Converts every key of the request or none. Errors leave as exceptions, and a refused stock
// question returns empty lists with the third member true. Keys that are missing or already
// converted do not stop the batch but end up in Omitidos.
TConversionResult vxTraspasarDocumentos(TDataModuleMain& module, const TConversionRequest& request) {
    Connection& connection = module.Connection;
    const TTipo origen = ReadTipo(module, request.sOrigen);
    const TTipo destino = ReadTipo(module, request.sDestino);
    // DOCUMENTOS_ENLACES lists the permitted pairs of origin and destination. The check comes
    // before the transaction, so a refused pair writes nothing.
    if (connection
            .ExecSQLScalar(QStringLiteral("SELECT COUNT(*) FROM DOCUMENTOS_ENLACES WHERE ID_DOCUMENTOS_TIPOS = ?1 "
                                          "AND ID_DOCUMENTOS_DESTINO = ?2"),
                           {origen.sID, destino.sID})
            .toInt() == 0) {
        throw EConversionError(QStringLiteral("Los documentos de tipo %1 no se pueden traspasar a %2.")
                                   .arg(origen.sDescripcion, destino.sDescripcion)
                                   .toStdString());
    }
    const QString keyO = QStringLiteral("ID_") + origen.sTabla;
    const QString keyD = QStringLiteral("ID_") + destino.sTabla;
    const QStringList headerD = Columns(connection, destino.sTabla);
    // Not every destination table has this column, so it is looked up before the copy names it.
    const bool destHasMark = headerD.contains(QStringLiteral("Traspasado"), Qt::CaseInsensitive);
    const bool instalments = connection.TableExists(origen.sTabla + QStringLiteral("_PLAZOS")) &&
                             connection.TableExists(destino.sTabla + QStringLiteral("_PLAZOS"));
    // Concepto is rewritten only if both instalment tables have it, because the expression reads
    // it from one and writes it to the other.
    const bool instalmentConcepts = instalments &&
                                    Columns(connection, origen.sTabla + QStringLiteral("_PLAZOS"))
                                        .contains(QStringLiteral("Concepto"), Qt::CaseInsensitive) &&
                                    Columns(connection, destino.sTabla + QStringLiteral("_PLAZOS"))
                                        .contains(QStringLiteral("Concepto"), Qt::CaseInsensitive);
    const QString today = rtl::QDateFromDateTime(rtl::Date()).toString(QStringLiteral("yyyy-MM-dd"));
    // The kind's series comes first and the first configured one after it: "P" and "A" give "PA".
    const QString serie = destino.sSerie + FirstSeries(module);

    // Sales that take goods out ask once, as saving such a document does; an origin that already
    // took them out leaves nothing more to move.
    const bool moved = origen.bStock && origen.nSigno == destino.nSigno;
    bool ask = destino.bStock && destino.nSigno < 0 && !moved && !ConfigFlag(module, QStringLiteral("NoStockMsg"));

    TConversionResult result;
    // One transaction spans the whole loop, so an exception at the last document also undoes the
    // ones before it.
    Transaction transaction(connection);
    for (const QString& clave : request.Claves) {
        // Read again inside the transaction: another window may have converted it meanwhile.
        Query q(&connection);
        q.SetSQL(
            QStringLiteral(
                "SELECT CAST(Fecha AS TEXT) AS FechaTexto, COALESCE(Traspasado, 0) AS Traspasado FROM %1 WHERE %2 = :K")
                .arg(Q(origen.sTabla), Q(keyO)));
        q.ParamByName(QStringLiteral("K")).SetAsString(clave);
        q.Open();
        // A key that appears twice in the request is caught here too: the first pass sets the
        // mark, and the second finds it and skips.
        if (q.IsEmpty() || q.FieldByName(QStringLiteral("Traspasado"))->AsBoolean()) {
            result.Omitidos << clave;
            continue;
        }
        const QString fecha = q.FieldByName(QStringLiteral("FechaTexto"))->AsString();

        // Asked for once per document inside the loop, when the rows of the previous new document
        // are already inserted.
        const QString numero = module.GetInvoicingID(destino.sTabla, keyD, serie);
        // These columns get values of their own: the new number, today's date instead of the
        // origin's, and a cleared mark so the new document can be converted in turn.
        QStringList own{keyD, QStringLiteral("Fecha")};
        QStringList expressions{QStringLiteral("?1"), QStringLiteral("?2")};
        if (destHasMark) {
            own << QStringLiteral("Traspasado");
            expressions << QStringLiteral("0");
        }
        // The values fill ?1 to ?3 in this order, and the origin's key comes last for the
        // condition.
        CopyRows(connection, destino.sTabla, origen.sTabla, keyO, own, expressions, {numero, today, clave});

        const QString linesD = destino.sTabla + QStringLiteral("_DATOS");
        const QString linesO = origen.sTabla + QStringLiteral("_DATOS");
        int shift = 0;
        if (request.bIncluirOrigen) {
            connection.ExecSQL(
                QStringLiteral("INSERT INTO %1 (%2, Posicion, Descripcion) VALUES (?1, 0, ?2)").arg(Q(linesD), Q(keyD)),
                {numero, vxLineaOrigen(origen.sDescripcion, clave, fecha)});
            // The line naming the origin takes position 0, so the copied lines move down by one:
            // 0, 1, 2 become 1, 2, 3.
            shift = 1;
        }
        CopyRows(connection, linesD, linesO, keyO, {keyD, QStringLiteral("Posicion")},
                 {QStringLiteral("?1"), QStringLiteral("COALESCE(Posicion, 0) + ?2")}, {numero, shift, clave},
                 QStringLiteral("Posicion"));
        if (instalments) {
            // A concept that ends with the origin's number ("Vencimiento 1 del documento 24PA00001", as
            // the instalments are named) names the new document instead: its receipts and bank files
            // would otherwise name a quote or delivery note the customer is not charged for.
            QStringList own{keyD};
            QStringList values{QStringLiteral("?1")};
            if (instalmentConcepts) {
                own << QStringLiteral("Concepto");
                // The origin's number in the comment above has 9 characters and its concept 37.
                // The last 9 match, so the first 28, with the space at their end, are kept and the
                // new number is added. A null concept fails the comparison and stays null.
                values << QStringLiteral(
                    "CASE WHEN length(?2) > 0 AND substr(Concepto, -length(?2)) = ?2 THEN "
                    "substr(Concepto, 1, length(Concepto) - length(?2)) || ?1 ELSE Concepto END");
            }
            // The key does double duty here: as ?2 it is compared in the expression and also
            // selects the rows.
            CopyRows(connection, destino.sTabla + QStringLiteral("_PLAZOS"), origen.sTabla + QStringLiteral("_PLAZOS"),
                     keyO, own, values, {numero, clave}, QStringLiteral("Posicion"));
        }

        // The goods move once: what the origin moved is taken back, and the new document moves
        // them as if it had been saved, so its later changes take back the right amount.
        if (origen.bStock && origen.nSigno != 0) {
            // The sign is reversed to undo the origin's movement, and no price is recorded because
            // this is not a purchase. It must come before AnyShort(), which expects these goods to
            // be back in stock.
            MoveStock(connection, Lines(connection, origen.sTabla, keyO, clave), -origen.nSigno, false);
        }
        if (destino.bStock && destino.nSigno != 0) {
            // The lines are read back from the new document, so the stock moves by what was really
            // stored.
            const std::vector<TLinea> lines = Lines(connection, destino.sTabla, keyD, numero);
            if (ask && AnyShort(connection, lines)) {
                // Cleared before asking, so one "yes" holds for the remaining documents of the
                // batch.
                ask = false;
                if (vxMessage(MsgKind::Confirmation, module.vxLocalize(QStringLiteral(
                                                         "No hay stock suficiente. ¿Desea continuar?."))) != mrYes) {
                    return {{}, {}, true};  // the guard rolls everything back
                }
            }
            // Prices may be recorded here, but MoveStock() does so only when the destination's
            // sign is positive.
            MoveStock(connection, lines, destino.nSigno, true);
        }
        // Set in the same transaction as the copy, so a document is never marked without its new
        // counterpart.
        connection.ExecSQL(QStringLiteral("UPDATE %1 SET Traspasado = 1 WHERE %2 = ?1").arg(Q(origen.sTabla), Q(keyO)),
                           {clave});
        result.Nuevos << numero;
    }
    transaction.Commit();
    return result;
}

// Answers the number of new documents, 0 when there was nothing to convert or the user declined,
// and -1 after an error that has already been shown.
int vxTraspasarMarcados(TDataModuleMain& module, bool bIncluirOrigen) {
    try {
        DataSet& list = module.ADOQueryFromMaster;
        if (!module.QueryOrigen.Active() || module.QueryOrigen.IsEmpty() || !module.QueryDestino.Active() ||
            module.QueryDestino.IsEmpty() || !list.Active()) {
            return 0;
        }
        TConversionRequest request;
        request.sOrigen = module.QueryOrigen.FieldByName(QStringLiteral("ID_DOCUMENTOS_TIPOS"))->AsString();
        request.sDestino = module.QueryDestino.FieldByName(QStringLiteral("ID_DOCUMENTOS_TIPOS_1"))->AsString();
        request.bIncluirOrigen = bIncluirOrigen;
        const QString key =
            QStringLiteral("ID_") + module.QueryOrigen.FieldByName(QStringLiteral("Nombre"))->AsString();
        // In this list the column is the tick that chooses what to convert. The stored column of
        // the same name, read again during the conversion, tells what has already been converted.
        Field* mark = list.FindField(QStringLiteral("Traspasado"));
        Field* number = list.FindField(key);
        if (!mark || !number) {
            return 0;
        }
        // A tick still being edited is posted first, so it counts in the loop below.
        if (list.State() != DataSetState::Browse) {
            list.Post();
        }
        // The loop moves the list's current row, so the position is kept and restored afterwards.
        const int rec = list.RecNo();
        for (list.First(); !list.Eof(); list.Next()) {
            if (mark->AsBoolean()) {
                request.Claves << number->AsString();
            }
        }
        list.SetRecNo(rec);
        if (request.Claves.isEmpty()) {
            return 0;
        }
        const TConversionResult result = vxTraspasarDocumentos(module, request);
        if (!result.Omitidos.isEmpty()) {
            vxMessage(MsgKind::Information,
                      module.vxLocalize(
                          QStringLiteral("Estos documentos ya estaban traspasados y no se han vuelto a traspasar: ")) +
                          result.Omitidos.join(QStringLiteral(", ")));
        }
        return static_cast<int>(result.Nuevos.size());
    } catch (const std::exception& error) {
        // By the time an exception from the conversion arrives here its transaction has been
        // rolled back, which is why the message can say that no document was converted.
        vxMessage(MsgKind::Error, module.vxLocalize(QStringLiteral("No se ha traspasado ningún documento:")) +
                                      QStringLiteral("\n\n") + vxExceptionMessage(error));
        return -1;
    }
}

// Makes the conversion of the ticked rows callable from scripts. The data module is looked up at
// each call, so registering does not require it to exist yet.
void RegisterConversionHost(script::Unit& unit) {
    unit.AddFunction(
        QStringLiteral("function vxTraspasarDocumentos(sIncluirOrigen: String): Integer"),
        [](script::CallContext& ctx) -> script::Value {
            if (!DataModuleMain) {
                return script::Value(0);
            }
            // The flag arrives as text: only "1" adds the line naming the origin, and anything
            // else leaves it out.
            return script::Value(vxTraspasarMarcados(*DataModuleMain, ctx.Arg(0).ToString() == QLatin1String("1")));
        });
}

}  // namespace vx
