#include "app/core/application.h"

#include "app/core/dialogs.h"

namespace vx {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Talvoran"));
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
