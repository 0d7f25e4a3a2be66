// Conversions over the document forms' fixture database, with origin documents of every
// convertible kind: a stocked product P1 (10 units, bought at 5), a product without stock P2, and a
// user-defined field Obra on delivery notes and invoices.
#pragma once

#include "app/documents/conversion/document_conversion.h"
#include "app/documents/forms/document_fixture.h"

namespace vx::test {

// Supplies the origin documents and the helpers that the conversion tests share. The base fixture
// builds the database, then this script adds products, documents with their lines, and an
// instalment. Tests convert a document and query the result with Peer, or compare stock and whole
// tables before and after. Amounts include tax and must stay consistent when edited: AV-1 holds 2
// x 10 and 1 x 30, a base of 50, which with 21 % gives 60.5, and its lines carry 24.2 and 36.3 of
// that.
inline const char* kConversionFixture =
    "ALTER TABLE ALBARANES ADD COLUMN Obra VARCHAR(50);"
    "ALTER TABLE INGRESOS ADD COLUMN Obra VARCHAR(50);"
    "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, IVA, PrecioCompra, Precio1, SinStock, Stock, StockMinimo) VALUES"
    "  ('P1', 'Tornillo', 21, 5, 10, 0, 10, 0), ('P2', 'Montaje', 21, 0, 30, 1, 0, 0);"
    // Delivery notes: AV-1 pending, AV-2 paid (another customer, later), AV-3 already converted.
    "INSERT INTO ALBARANES (ID_ALBARANES, Fecha, ID_CLIENTES, Nombre, NIF, ID_FORMAS_PAGO, TOTAL, BaseImponible1, IVA1,"
    "  Pagado, Traspasado, Observaciones, Obra) VALUES"
    "  ('AV-1', '2019-03-04', '000001', 'Ferretería Ruiz S.L.', 'B12345678', '01', 60.5, 50, 21, 0, 0, 'Entrega "
    "parcial', 'Nave 3'),"
    "  ('AV-2', '2019-05-01', '000002', 'Ana Sin Correo', '12345678Z', NULL, 36.3, 30, 21, 1, 0, NULL, NULL),"
    "  ('AV-3', '2019-05-02', '000001', 'Ferretería Ruiz S.L.', 'B12345678', NULL, 12.1, 10, 21, 0, 1, NULL, NULL);"
    "INSERT INTO ALBARANES_DATOS (ID_ALBARANES, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, Descuento, IVA, "
    "Importe) VALUES"
    "  ('AV-1', 0, 'P1', 'Tornillo', 2, 10, 0, 21, 24.2), ('AV-1', 1, NULL, 'Portes', 1, 30, 0, 21, 36.3),"
    "  ('AV-2', 0, 'P2', 'Montaje', 1, 30, 0, 21, 36.3), ('AV-3', 0, 'P1', 'Tornillo', 1, 10, 0, 21, 12.1);"
    "INSERT INTO ALBARANES_PLAZOS (ID_ALBARANES, Posicion, Fecha, Concepto, Importe, Pagado) VALUES"
    "  ('AV-1', 1, '2019-04-04', 'Vencimiento 1', 60.5, 0);"
    "INSERT INTO PRESUPUESTOS (ID_PRESUPUESTOS, Fecha, ID_CLIENTES, Nombre, TOTAL, Pagado, Traspasado) VALUES"
    "  ('PV-1', '2019-02-01', '000001', 'Ferretería Ruiz S.L.', 36.3, 0, 0);"
    "INSERT INTO PRESUPUESTOS_DATOS (ID_PRESUPUESTOS, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, IVA, "
    "Importe) VALUES"
    "  ('PV-1', 0, 'P1', 'Tornillo', 3, 10, 21, 36.3);"
    "INSERT INTO TPV (ID_TPV, Fecha, ID_CLIENTES, Nombre, TOTAL, TotalEntrega, TotalCambio, Pagado, Traspasado) VALUES"
    "  ('TV-1', '2019-03-04 10:15:00', '000001', 'Ferretería Ruiz S.L.', 12.1, 20, 7.9, 1, 0);"
    "INSERT INTO TPV_DATOS (ID_TPV, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, IVA, Importe) VALUES"
    "  ('TV-1', 0, 'P1', 'Tornillo', 1, 10, 21, 12.1);"
    "INSERT INTO PEDIDOS_COMPRA (ID_PEDIDOS_COMPRA, Fecha, ID_PROVEEDORES, Nombre, DocumentoExterno, TOTAL, Pagado, "
    "Traspasado) VALUES"
    "  ('PC-1', '2019-01-10', '000001', 'Suministros Sur', 'S-77', 31.46, 0, 0);"
    "INSERT INTO PEDIDOS_COMPRA_DATOS (ID_PEDIDOS_COMPRA, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, IVA, "
    "Importe) VALUES"
    "  ('PC-1', 0, 'P1', 'Tornillo', 4, 6.5, 21, 31.46);"
    "INSERT INTO ALBARANES_COMPRA (ID_ALBARANES_COMPRA, Fecha, ID_PROVEEDORES, Nombre, DocumentoExterno, TOTAL, "
    "Pagado, Traspasado) VALUES"
    "  ('AC-1', '2019-01-12', '000001', 'Suministros Sur', 'S-78', 8.47, 0, 0);"
    "INSERT INTO ALBARANES_COMPRA_DATOS (ID_ALBARANES_COMPRA, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, "
    "IVA, Importe) VALUES"
    "  ('AC-1', 0, 'P1', 'Tornillo', 1, 7, 21, 8.47);";

// Tests that convert rely on the quantities of P1 in the script: 3 in the quote, 4 in the purchase
// order, 2, 1 and 1 in the delivery note AV-1, the ticket and the purchase delivery note. Changing
// one changes the stock they expect.
class ConversionTest : public DocumentFormsTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the script alters and fills tables that must
        // already exist.
        DocumentFormsTest::SetUp();
        // The script holds accented names in UTF-8, hence the explicit conversion.
        Peer(QString::fromUtf8(kConversionFixture));
    }
    // The number the next new document of a type with series "A" gets (configured series "A").
    static QString Number(int counter) {
        // The counter is padded to five digits, so Number(1) is Year2() followed by AA00001. The
        // tests use it for several destination tables, as numbering starts at 1 in each of them.
        return Year2() + QStringLiteral("AA") + QStringLiteral("%1").arg(counter, 5, 10, QLatin1Char('0'));
    }
    QString Stock(const QString& product) {
        // Stock and purchase price come back as one text, such as 7.0/5.0. In SQL a null on either
        // side of || makes the whole result null, so both columns need a value.
        return Peer(QStringLiteral("SELECT Stock || '/' || PrecioCompra FROM PRODUCTOS WHERE ID_PRODUCTOS = '%1'")
                        .arg(product));
    }
    // Everything conversion may touch, to compare before and after a refused conversion.
    QString Snapshot() {
        QStringList parts;
        for (const char* t : {"INGRESOS", "INGRESOS_DATOS", "INGRESOS_PLAZOS", "ALBARANES", "PRODUCTOS", "GASTOS",
                              "ALBARANES_COMPRA", "PEDIDOS_COMPRA"}) {
            // Sorting by the first two columns keeps the text independent of the order in which
            // rows are stored, so two snapshots differ only when the data does.
            parts << Peer(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QString::fromLatin1(t)));
        }
        return parts.join(QStringLiteral("\n--\n"));
    }
};

}  // namespace vx::test
