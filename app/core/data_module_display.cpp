// Display configuration of the data module: money and percentage formats, the wait cursor with
// its idle hook, and the small utilities windows call.
#include "app/core/data_module_main.h"

#include "app/core/placeholders.h"
#include "app/core/utilities.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>

namespace vx {

namespace {

bool HasCursorService() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

// A cursor can only change on the GUI thread, which is the one kept busy while the wait cursor
// shows, so frames could not advance: the platform's busy cursor stands in for the animation.
void TDataModuleMain::BuildWaitCursorFrames() {}

void TDataModuleMain::BuildDisplayFormats() {
    auto decimals = [this](const char* name) {
        const Field* f = QueryConfiguracion.Active() ? QueryConfiguracion.FindField(QLatin1String(name)) : nullptr;
        return f && !f->IsNull() ? static_cast<int>(f->AsInteger()) : 0;
    };
    const DisplayFormats formats = vxBuildDisplayFormats(decimals("DecimalesMoneda"), decimals("DecimalesTotalMoneda"));
    sMoneyFormat = formats.sMoneyFormat;
    sMoneyTotalFormat = formats.sMoneyTotalFormat;
    sPercent2d = formats.sPercent2d;
}

// A zero-interval single shot runs as soon as the event loop gets back to waiting for events.
void TDataModuleMain::InstallIdleHandler() {
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(0);
    QObject::disconnect(&idleTimer_, nullptr, this, nullptr);
    connect(&idleTimer_, &QTimer::timeout, this, &TDataModuleMain::vxOnIdle);
}

// Qt's cursor and mouse services come with the GUI application; nothing to take.
void TDataModuleMain::TakePlatformServices() {}

void TDataModuleMain::vxLoadMask(const QString& sText, bool bShow) {
    Q_UNUSED(sText);
    if (!bShow) {
        vxOnIdle();
        return;
    }
    if (bLoading) {
        return;
    }
    bLoading = true;
    if (HasCursorService() && !waitCursorShown_) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        waitCursorShown_ = true;
    }
    InstallIdleHandler();
    idleTimer_.start();
}

void TDataModuleMain::vxOnIdle() {
    // The cursor goes back also when bLoading was cleared meanwhile (a list's record action and the
    // main window's InsertFrame clear it before showing their window).
    if (waitCursorShown_ && HasCursorService() && QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
    }
    waitCursorShown_ = false;
    bLoading = false;
}

void TDataModuleMain::SetMainConfig(QWidget* ParentControl) {
    if (!ParentControl) {
        return;
    }
    // The main window is known by its class name and its background by component name, so that the
    // data module needs nothing of the forms above it.
    if (ParentControl->inherits("vx::TMainForm")) {
        const Field* f = QueryConfiguracion.Active() ? QueryConfiguracion.FindField(QStringLiteral("ImagenFondo")) : nullptr;
        auto* background = ParentControl->findChild<QLabel*>(QStringLiteral("ImagenFondo"));
        if (f && background) {
            vx::vxBlob2Canvas(*f, background);
        }
    } else if (const ListHeaderWidgets header = ListHeaderWidgets::Find(ParentControl); !header.Empty()) {
        vxSetListHeader(header, QueryConfiguracion);
    }
    vx::SetMainConfig(ParentControl, Formats());
}

QString TDataModuleMain::FillVars(const vx::DataSet& pQuery, const QString& sText) const {
    return vx::FillVars(pQuery, sText);
}

vx::Query* TDataModuleMain::SetQuery(vx::Query*& query, const QString& sSQL, QObject* pParent, vx::DataSource* DS,
                                     bool bCached) {
    return vx::SetQuery(Connection, query, sSQL, pParent ? pParent : this, DS, bCached);
}

void TDataModuleMain::FillInDataSet(const vx::DataSet& pO, vx::DataSet& pD, const QString& sFieldIgnore) const {
    vx::FillInDataSet(pO, pD, sFieldIgnore);
}

QString TDataModuleMain::RemoveTag(const QString& sText, const QString& sToken, const QString& sNewValue) const {
    return vx::RemoveTag(sText, sToken, sNewValue);
}

bool TDataModuleMain::OpenShellFile(const QString& filename) const {
    return vx::OpenShellFile(filename);
}

QString TDataModuleMain::vxLocalize(const QString& sText, const QString& sLang) const {
    return vx::vxLocalize(sText, sLang);
}

double TDataModuleMain::GetScreenScale() const {
    return vx::GetScreenScale();
}

void TDataModuleMain::vxBlob2Canvas(const vx::Field& Blob, QLabel* Img) const {
    vx::vxBlob2Canvas(Blob, Img);
}

void TDataModuleMain::SetGridLayout(QWidget* ParentControl, const QString& sFormName, bool bSave) const {
    vx::SetGridLayout(ParentControl, sFormName, bSave);
}

}  // namespace vx
