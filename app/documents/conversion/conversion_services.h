// Start-up wiring of document conversion: the document lists' "Traspasar", the main window's
// conversion entries and the host function of the conversion script.
#pragma once

#include <QString>

class QWidget;

namespace vx {

class TVxDBFormListFacturacion;

// The list's current document in a conversion window reduced to it, shown modally; true when it
// closed with OK (the document is then recorded converted).
bool vxTraspasarDocumentoActual(TVxDBFormListFacturacion& list);

void InstallConversionServices();

}  // namespace vx
