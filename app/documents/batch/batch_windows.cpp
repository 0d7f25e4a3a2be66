/*
 * Gives the form registry one factory for each batch window. A print window is built anew at every
 * request, while the e-mail window is reused for as long as it exists.
 */
#include "app/documents/batch/batch_windows.h"

#include "app/core/forms/form_registry.h"
#include "app/core/forms/window_placement.h"
#include "app/documents/batch/form_enviar.h"
#include "app/documents/batch/form_imprimir.h"

#include <QPointer>

namespace vx {

namespace {

// One bulk e-mail window at a time: a second request brings the open one forward.
QPointer<TFormEnviar>& FormEnviar() {
    static QPointer<TFormEnviar> form;
    return form;
}

}  // namespace

void RegisterBatchWindows() {
    RegisterWindowClass(QStringLiteral("TFormImprimir"), [](QWidget* parent) -> QWidget* {
        auto* w = new TFormImprimir(parent);
        vxStayAboveWindowsOnTop(*w);
        w->show();
        return w;
    });
    RegisterWindowClass(QStringLiteral("TFormEnviar"), [](QWidget* parent) -> QWidget* {
        QPointer<TFormEnviar>& form = FormEnviar();
        // The QPointer turns null when the window is destroyed, which closing does, so the next
        // request builds a new one. The parent counts only then.
        if (!form) {
            form = new TFormEnviar(parent);
        }
        vxStayAboveWindowsOnTop(*form);
        form->show();
        form->raise();
        form->activateWindow();
        return form.data();
    });
}

}  // namespace vx
