// The conversion itself: every path of the conversion table, what the new documents carry, the
// stock carried over, documents already converted, and a failure that must leave nothing behind.
#include "tests/app/documents/conversion/conversion_fixture.h"

#include <gtest/gtest.h>

namespace vx::test {
namespace {

// Converts documents from one kind to another and compares the stored rows of origin and result. A
// table of allowed paths drives the main test, which resets stock, mark and destination before
// each conversion so that the paths do not influence one another. The other tests look at copied
// fields, instalment texts, numbering, the question about short stock, and repeated conversions.
// The last two take a snapshot first and require the database to be unchanged after a failure or a
// refusal.
struct Path {
    // Origin and destination are given as codes of document kinds, the form in which the request
    // takes them.
    const char* origen;
    const char* destino;
    const char* numero;
    // The key column of a table is its name with ID_ in front, and the lines are in the table with
    // _DATOS added. The queries below build all of these from this one name.
    const char* tablaO;
    const char* tablaD;
    const char* stockP1;  // Stock/PrecioCompra of P1 afterwards (10/5 before)
};

// Stocked kinds: delivery notes, tickets and invoices take goods out, purchase delivery notes and
// invoices bring them in; quotes and purchase orders move nothing.
const Path kPaths[] = {
    {"PV1", "AV1", "PV-1", "PRESUPUESTOS", "ALBARANES", "7.0/5.0"},
    {"PV1", "FV1", "PV-1", "PRESUPUESTOS", "INGRESOS", "7.0/5.0"},
    {"AV1", "FV1", "AV-1", "ALBARANES", "INGRESOS", "10.0/5.0"},
    {"TV1", "FV1", "TV-1", "TPV", "INGRESOS", "10.0/5.0"},
    {"PC1", "AC1", "PC-1", "PEDIDOS_COMPRA", "ALBARANES_COMPRA", "14.0/6.5"},
    {"PC1", "GC1", "PC-1", "PEDIDOS_COMPRA", "GASTOS", "14.0/6.5"},
    {"AC1", "GC1", "AC-1", "ALBARANES_COMPRA", "GASTOS", "10.0/7.0"},
};

// Only the difference between the two kinds moves stock. PV-1 has 3 units and a quote moves
// nothing, so its delivery note or invoice leaves 10 - 3 = 7. AV-1 and TV-1 had already taken
// theirs, so 10 remains. PC-1 brings in 4 for 14 and sets the price to 6.5. AC-1 adds no units but
// still updates the price to 7.
TEST_F(ConversionTest, EveryPathMakesOneNumberedDocumentWithTheOriginsLinesAndStock) {
    for (const Path& p : kPaths) {
        SCOPED_TRACE(std::string(p.origen) + " -> " + p.destino);
        // Each path starts from the fixture's stock and origin.
        Peer(QStringLiteral("UPDATE PRODUCTOS SET Stock = 10, PrecioCompra = 5 WHERE ID_PRODUCTOS = 'P1'"));
        const QString tO = QString::fromLatin1(p.tablaO), tD = QString::fromLatin1(p.tablaD);
        const QString origin = QString::fromLatin1(p.numero);
        // Some origins appear in two paths, and a document still marked from the earlier one would
        // be skipped.
        Peer(QStringLiteral("UPDATE %1 SET Traspasado = 0 WHERE ID_%1 = '%2'").arg(tO, origin));
        // After substitution the trailing percent sign is the SQL wildcard, so documents numbered
        // by earlier paths are deleted with their lines. That lets numbering begin at Number(1)
        // again for a table that several paths write to.
        Peer(QStringLiteral("DELETE FROM %1 WHERE ID_%1 LIKE '%2%'; DELETE FROM %1_DATOS WHERE ID_%1 LIKE '%2%'")
                 .arg(tD, Year2() + QStringLiteral("AA")));

        const TConversionResult r = vxTraspasarDocumentos(
            *dm, {QString::fromLatin1(p.origen), QString::fromLatin1(p.destino), {origin}, false});
        // ASSERT, since the queries that follow look for the new document under this number.
        ASSERT_EQ(r.Nuevos, QStringList{Number(1)});
        EXPECT_TRUE(r.Omitidos.isEmpty());
        const QString n = Number(1);
        // The date is placed as a literal in the query on the origin, so that both queries return
        // rows of the same shape and can be compared whole.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // Header: partner and totals copied, dated today.
        EXPECT_EQ(Peer(QStringLiteral("SELECT Fecha, Nombre, TOTAL FROM %1 WHERE ID_%1 = '%2'").arg(tD, n)),
                  Peer(QStringLiteral("SELECT '%3', Nombre, TOTAL FROM %1 WHERE ID_%1 = '%2'").arg(tO, origin, today)));
        // Lines in order, with the new number.
        EXPECT_EQ(Peer(QStringLiteral(
                           "SELECT Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, IVA, Importe FROM %1_DATOS "
                           "WHERE ID_%1 = '%2' ORDER BY Posicion")
                           .arg(tD, n)),
                  Peer(QStringLiteral(
                           "SELECT Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, IVA, Importe FROM %1_DATOS "
                           "WHERE ID_%1 = '%2' ORDER BY Posicion")
                           .arg(tO, origin)));
        // The mark on the origin is what keeps it from being converted a second time.
        EXPECT_EQ(Peer(QStringLiteral("SELECT Traspasado FROM %1 WHERE ID_%1 = '%2'").arg(tO, origin)),
                  QStringLiteral("1"));
        EXPECT_EQ(Stock(QStringLiteral("P1")), QString::fromLatin1(p.stockP1));
    }
}

TEST_F(ConversionTest, HeaderKeepsUserFieldsAndInstalmentsAndStartsNotConverted) {
    Peer(QStringLiteral("UPDATE PEDIDOS_COMPRA SET Traspasado = 0"));
    vxTraspasarDocumentos(*dm, {QStringLiteral("AV1"), QStringLiteral("FV1"), {QStringLiteral("AV-1")}, false});
    // Obra is not a column of the standard tables; it is carried over because both tables have it.
    // The result must also not count as a corrective invoice.
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_CLIENTES, NIF, ID_FORMAS_PAGO, BaseImponible1, IVA1, Observaciones, Obra, "
                                  "COALESCE(Rectificativa, 0) FROM INGRESOS WHERE ID_INGRESOS = '%1'")
                       .arg(Number(1))),
              QStringLiteral("000001|B12345678|01|50.0|21.0|Entrega parcial|Nave 3|0"));
    // The concept does not mention the delivery note, so it is copied unchanged, as are the due
    // date and the unpaid state.
    EXPECT_EQ(
        Peer(QStringLiteral(
                 "SELECT Posicion, Fecha, Concepto, Importe, Pagado FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '%1'")
                 .arg(Number(1))),
        QStringLiteral("1|2019-04-04|Vencimiento 1|60.5|0"));
    // A converted purchase order becomes a purchase delivery note that can itself be converted.
    vxTraspasarDocumentos(*dm, {QStringLiteral("PC1"), QStringLiteral("AC1"), {QStringLiteral("PC-1")}, false});
    // Number(1) serves here as well, because purchase delivery notes are counted apart from
    // invoices. The supplier's own reference is kept.
    EXPECT_EQ(Peer(QStringLiteral(
                       "SELECT DocumentoExterno, Traspasado FROM ALBARANES_COMPRA WHERE ID_ALBARANES_COMPRA = '%1'")
                       .arg(Number(1))),
              QStringLiteral("S-77|0"));
}

// Instalments named after their document ("Vencimiento 1 del documento AV-3", the configured
// concept) name the new invoice after the conversion, so its receipts and bank files name the
// invoice charged; a concept of the user's own stays as typed. Read back with the sqlite3 tool.
TEST_F(ConversionTest, InstalmentConceptsNameTheNewDocument) {
    Peer(
        QStringLiteral("INSERT INTO ALBARANES_PLAZOS (ID_ALBARANES, Posicion, Fecha, Concepto, Importe, Pagado) "
                       "VALUES ('AV-3', 1, '2019-06-01', 'Vencimiento 1 del documento AV-3', 6.05, 0), "
                       "('AV-3', 2, '2019-07-01', 'AV-3 segundo pago', 6.05, 0)"));
    // The fixture marks AV-3 as converted, so without this it would be left out and no invoice
    // made.
    Peer(QStringLiteral("UPDATE ALBARANES SET Traspasado = 0 WHERE ID_ALBARANES = 'AV-3'"));
    const TConversionResult r =
        vxTraspasarDocumentos(*dm, {QStringLiteral("AV1"), QStringLiteral("FV1"), {QStringLiteral("AV-3")}, false});
    ASSERT_EQ(r.Nuevos, QStringList{Number(1)});
    // The second concept also starts with AV-3 but does not have the configured form, so its text
    // stays. Only the first one has its number replaced.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Posicion, Concepto, Importe FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '%1' "
                                  "ORDER BY Posicion")
                       .arg(Number(1))),
              QStringLiteral("1|Vencimiento 1 del documento %1|6.05\n2|AV-3 segundo pago|6.05").arg(Number(1)));
}

TEST_F(ConversionTest, SeveralDocumentsGetConsecutiveNumbersAndIncludedOriginsOpenTheirLines) {
    const TConversionResult r = vxTraspasarDocumentos(
        *dm, {QStringLiteral("AV1"), QStringLiteral("FV1"), {QStringLiteral("AV-1"), QStringLiteral("AV-2")}, true});
    // Numbers follow the order of the request: AV-1 gets the first and AV-2 the second.
    EXPECT_EQ(r.Nuevos, (QStringList{Number(1), Number(2)}));
    // The text line takes position 0 and pushes the origin's lines from 0 and 1 to 1 and 2. It has
    // no product, hence the COALESCE, and shows the date day first.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Posicion, COALESCE(ID_PRODUCTOS, '-'), Descripcion FROM INGRESOS_DATOS WHERE "
                                  "ID_INGRESOS = '%1' "
                                  "ORDER BY Posicion")
                       .arg(Number(1))),
              QStringLiteral("0|-|Albarán AV-1 de 04/03/2019\n1|P1|Tornillo\n2|-|Portes"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(Number(2))),
              QStringLiteral("Ana Sin Correo"));
    // The text line adds nothing to the totals.
    EXPECT_EQ(Peer(QStringLiteral("SELECT TOTAL FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(Number(1))),
              QStringLiteral("60.5"));
    // Tickets are stored with a time of day, which the text drops.
    EXPECT_EQ(vxLineaOrigen(QStringLiteral("Ticket"), QStringLiteral("TV-1"), QStringLiteral("2019-03-04 10:15:00")),
              QStringLiteral("Ticket TV-1 de 04/03/2019"));
}

TEST_F(ConversionTest, ADocumentAlreadyConvertedIsNotConvertedAgain) {
    vxTraspasarDocumentos(*dm, {QStringLiteral("PV1"), QStringLiteral("FV1"), {QStringLiteral("PV-1")}, false});
    // The destination differs from the first conversion, yet PV-1 is still skipped: the mark
    // belongs to the origin and not to a pair of kinds.
    const TConversionResult again =
        vxTraspasarDocumentos(*dm, {QStringLiteral("PV1"), QStringLiteral("AV1"), {QStringLiteral("PV-1")}, false});
    EXPECT_TRUE(again.Nuevos.isEmpty());
    // A skipped document is reported in the result and does not raise an error.
    EXPECT_EQ(again.Omitidos, QStringList{QStringLiteral("PV-1")});
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM ALBARANES WHERE ID_ALBARANES LIKE '%1%'").arg(Year2())),
              QStringLiteral("0"));
    // The goods left once.
    EXPECT_EQ(Stock(QStringLiteral("P1")), QStringLiteral("7.0/5.0"));
    // AV-3 is marked as converted in the fixture and AV-9 does not exist; both are returned as
    // skipped, in the order requested.
    const TConversionResult marked = vxTraspasarDocumentos(
        *dm, {QStringLiteral("AV1"), QStringLiteral("FV1"), {QStringLiteral("AV-3"), QStringLiteral("AV-9")}, false});
    EXPECT_EQ(marked.Omitidos, (QStringList{QStringLiteral("AV-3"), QStringLiteral("AV-9")}));
}

TEST_F(ConversionTest, ASaleShortOfStockAsksOnceAndNoConvertsNothing) {
    // The quote asks for 3 units, so one in stock is too few.
    Peer(QStringLiteral("UPDATE PRODUCTOS SET Stock = 1 WHERE ID_PRODUCTOS = 'P1'"));
    // The handler captures this by reference, so assigning another value later changes the reply
    // without installing a new handler.
    int answer = mrNo;
    QStringList asked;
    SetMessageBoxHandler([&](MsgKind kind, const QString&, const QString& text) {
        asked << text;
        // Only a confirmation gets the answer under test; any other message box is simply
        // accepted.
        return kind == MsgKind::Confirmation ? answer : int(mrOk);
    });
    const TConversionRequest request{QStringLiteral("PV1"), QStringLiteral("FV1"), {QStringLiteral("PV-1")}, false};
    const QString before = Snapshot();
    // Refusing is reported through a flag and not by an exception.
    EXPECT_TRUE(vxTraspasarDocumentos(*dm, request).bCancelado);
    EXPECT_EQ(asked, QStringList{QStringLiteral("No hay stock suficiente. ¿Desea continuar?.")});
    EXPECT_EQ(Snapshot(), before);
    answer = mrYes;
    // The same request goes through now, which also shows that the refusal did not mark the quote
    // as converted.
    EXPECT_EQ(vxTraspasarDocumentos(*dm, request).Nuevos, QStringList{Number(1)});
    // Stock may go below zero once the user agrees: 1 - 3 = -2.
    EXPECT_EQ(Stock(QStringLiteral("P1")), QStringLiteral("-2.0/5.0"));
    // Turning the delivery note into an invoice moves nothing more, so nothing is asked.
    asked.clear();
    // Stock is already negative at this point, but the delivery note took its goods out earlier,
    // so there is no shortage to ask about.
    vxTraspasarDocumentos(*dm, {QStringLiteral("AV1"), QStringLiteral("FV1"), {QStringLiteral("AV-1")}, false});
    EXPECT_TRUE(asked.isEmpty());
    // Without the question the conversion goes ahead.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET NoStockMsg = 1; UPDATE PRESUPUESTOS SET Traspasado = 0"));
    // The stock is still short, so the silence comes from the NoStockMsg setting. The quote's mark
    // was cleared along with it to let the request run once more.
    EXPECT_EQ(vxTraspasarDocumentos(*dm, request).Nuevos.size(), 1);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ConversionTest, AFailureHalfwayLeavesTheDatabaseAsItWas) {
    // The second document's lines cannot be written.
    Peer(
        QStringLiteral("UPDATE ALBARANES_DATOS SET Descripcion = 'Rechazada' WHERE ID_ALBARANES = 'AV-2';"
                       "CREATE TRIGGER rechazo BEFORE INSERT ON INGRESOS_DATOS WHEN NEW.Descripcion = 'Rechazada' "
                       "BEGIN SELECT RAISE(ABORT, 'línea rechazada'); END;"));
    // Taken after the trigger is in place, so that any difference can only come from the
    // conversion.
    const QString before = Snapshot();
    // The order matters: AV-1 can be written in full before the trigger rejects a line of AV-2.
    // That makes this a test of undoing finished work and not just of stopping early.
    EXPECT_ANY_THROW(vxTraspasarDocumentos(
        *dm, {QStringLiteral("AV1"), QStringLiteral("FV1"), {QStringLiteral("AV-1"), QStringLiteral("AV-2")}, false}));
    EXPECT_EQ(Snapshot(), before);
    // A transaction left open would swallow later work on the connection, so it must be closed
    // even when the call throws.
    EXPECT_FALSE(dm->Connection.InTransaction());
}

TEST_F(ConversionTest, PairsTheConversionTableDoesNotAllowAreRefused) {
    const QString before = Snapshot();
    // A step backwards from delivery note to quote, a sale turned into a purchase, and a kind that
    // does not exist.
    for (const auto& [o, d] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("AV1"), QStringLiteral("PV1")},
                                                  {QStringLiteral("FV1"), QStringLiteral("GC1")},
                                                  {QStringLiteral("AV1"), QStringLiteral("XX9")}}) {
        // A forbidden pair throws, unlike a document that cannot be converted, which is only
        // listed as skipped.
        EXPECT_THROW(vxTraspasarDocumentos(*dm, {o, d, {QStringLiteral("AV-1")}, false}), EConversionError)
            << o.toStdString();
    }
    EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace vx::test
