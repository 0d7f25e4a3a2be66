// Display configuration of the data module: money and percentage formats, the wait cursor with
// its idle hook, and the small utilities windows call.
#include "app/core/data_module_main.h"

#include "app/core/placeholders.h"
#include "app/core/utilities.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace vx {

namespace {

bool HasCursorService() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

// Twelve frames of a spinner, one spoke darker in each: drawn rather than shipped, so no image
// file can be missing. Hot spot (10, 10) as the pointer's tip.
void TDataModuleMain::BuildWaitCursorFrames() {
    vxWaitCursor.clear();
    if (!HasCursorService()) {
        return;
    }
    for (int frame = 0; frame < 12; ++frame) {
        QPixmap pixmap(64, 64);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(32, 32);
        for (int spoke = 0; spoke < 12; ++spoke) {
            const int age = (frame - spoke + 12) % 12;  // 0: the spoke of this frame
            painter.setPen(QPen(QColor(40, 40, 40, 255 - age * 18), 5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -12), QPointF(0, -24));
            painter.rotate(30);
        }
        painter.end();
        vxWaitCursor.append(QCursor(pixmap, 10, 10));
    }
}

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

// The animation runs on the GUI thread (the only one that may change the cursor): its frames move
// whenever long work lets events through.
void TDataModuleMain::InstallIdleHandler() {
    waitCursorTimer_.setInterval(50);
    QObject::disconnect(&waitCursorTimer_, nullptr, this, nullptr);
    connect(&waitCursorTimer_, &QTimer::timeout, this, &TDataModuleMain::AdvanceWaitCursor);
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
    if (!HasCursorService()) {
        return;
    }
    if (vxWaitCursor.size() != 12) {
        BuildWaitCursorFrames();
    }
    waitFrame_ = 0;
    if (waitCursorShown_) {
        QGuiApplication::changeOverrideCursor(vxWaitCursor[0]);
    } else {
        QGuiApplication::setOverrideCursor(vxWaitCursor[0]);
        waitCursorShown_ = true;
    }
    InstallIdleHandler();
    waitCursorTimer_.start();
    if (!idleConnection_) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            idleConnection_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                      &TDataModuleMain::vxOnIdle, Qt::DirectConnection);
        }
    }
}

void TDataModuleMain::AdvanceWaitCursor() {
    if (!waitCursorShown_ || vxWaitCursor.size() != 12 || !QGuiApplication::overrideCursor()) {
        waitCursorTimer_.stop();
        return;
    }
    waitFrame_ = (waitFrame_ + 1) % 12;
    QGuiApplication::changeOverrideCursor(vxWaitCursor[waitFrame_]);
}

void TDataModuleMain::vxHoldWaitCursor() {
    ++waitHolds_;
    vxLoadMask(QString(), true);
}

void TDataModuleMain::vxReleaseWaitCursor() {
    if (waitHolds_ > 0) {
        --waitHolds_;
    }
}

void TDataModuleMain::vxOnIdle() {
    if (waitHolds_ > 0) {
        return;
    }
    if (idleConnection_) {
        QObject::disconnect(idleConnection_);
        idleConnection_ = {};
    }
    waitCursorTimer_.stop();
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
