#include "app/core/application.h"

#include "app/core/dialogs.h"

#include <clocale>

namespace vx {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Talvoran"));
    // Qt takes every C locale category from the user's environment; numbers written and read by C
    // functions (in the signing libraries too) keep the point. What the user sees is formatted by
    // QLocale, which is Spanish whatever this says.
    std::setlocale(LC_NUMERIC, "C");
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        vxShowException(e);
    } catch (...) {
        vxMessage(MsgKind::Error, QStringLiteral("Se ha producido un error inesperado."));
    }
    return false;
}

}  // namespace vx
