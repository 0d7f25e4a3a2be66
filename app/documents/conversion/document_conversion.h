// Turning documents of one kind into documents of the kind the conversion table allows: the new
// documents with their lines and instalments, the stock carried over from the origin to the new
// document, and the origins recorded as converted, all in one database transaction.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace vx {

class Connection;
class TDataModuleMain;

namespace script {
class Unit;
}

// A conversion that cannot be done (unknown kinds, a pair the conversion table does not allow);
// nothing has been changed when it is thrown.
class EConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TConversionRequest {
    QString sOrigen;     // origin document type (ID_DOCUMENTOS_TIPOS: "AV1", ...)
    QString sDestino;    // destination document type
    QStringList Claves;  // numbers of the origin documents, in the order they are converted
    // "Incluir docs. de origen": each new document opens with a text line naming its origin.
    bool bIncluirOrigen = false;
};

struct TConversionResult {
    QStringList Nuevos;       // the numbers given to the new documents, in the order of Claves
    QStringList Omitidos;     // origin numbers skipped: already converted or no longer stored
    bool bCancelado = false;  // the user declined after the shortage question: nothing was changed
};

// Converts every origin document of the request into one new document of the destination type:
// number from the destination's series and the first configured series; header, user fields and
// totals copied where both tables have the column, dated today, not converted; lines and
// instalments copied in position order; the origin's stock movement taken back and the new
// document's applied (purchases record the purchase price); the origin marked Traspasado. A sale
// that would leave a product below its minimum asks "No hay stock suficiente. ¿Desea continuar?."
// once (unless NoStockMsg); No converts nothing. All or nothing: any failure rolls the whole
// request back and is thrown.
TConversionResult vxTraspasarDocumentos(TDataModuleMain& module, const TConversionRequest& request);

// The conversion as the conversion script starts it: the marked rows of the module's
// ADOQueryFromMaster, from the type QueryOrigen is on to the type QueryDestino is on. A failure is
// shown to the user and answers -1; otherwise the number of documents made.
int vxTraspasarMarcados(TDataModuleMain& module, bool bIncluirOrigen);

// The text line a new document opens with when its origin is included: the origin type's name,
// its number and its date ("Albarán 19AV00003 de 04/03/2019").
QString vxLineaOrigen(const QString& sTipoOrigen, const QString& sNumero, const QString& sFecha);

// Adds the host function the conversion script calls, "function vxTraspasarDocumentos(sIncluirOrigen:
// String): Integer" ("1" includes the origins), to unit.
void RegisterConversionHost(script::Unit& unit);

}  // namespace vx
