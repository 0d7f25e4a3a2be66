/*
 * Shows the program's messages and turns the button pressed into a result code. A call to
 * vxMessage goes to the handler set by SetMessageBoxHandler or, when none is set, to
 * DefaultHandler, which builds the box with vxMessageBox and runs it. Pictures come from the same
 * builder, so they show the same texts and buttons. The handler is a single value shared by the
 * whole process. Exceptions are first reduced to their text and then take the same path as an
 * error message.
 */
#include "app/core/dialogs.h"

#include "platform/data/errors.h"
#include "platform/rtl/zip.h"
#include "platform/ui/dialog_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>

namespace vx {

namespace {

// Without a QApplication no widget can be created, so the text goes to stderr and the answer is
// the one that declines: mrNo for a confirmation, mrCancel for a question. Code that runs without
// windows therefore never gets a yes from here.
int DefaultHandler(MsgKind kind, const QString& title, const QString& text) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return kind == MsgKind::Confirmation ? mrNo : kind == MsgKind::Question ? mrCancel : mrOk;
    }
    const std::unique_ptr<QMessageBox> box = vxMessageBox(kind, title, text);
    box->exec();
    if (kind == MsgKind::Confirmation || kind == MsgKind::Question) {
        // The answer is read from the role because the buttons were created inside vxMessageBox
        // and no pointers to them are kept here. Closing the box counts as its escape button; with
        // no clicked button the role is invalid and the default branch declines.
        switch (box->buttonRole(box->clickedButton())) {
        case QMessageBox::YesRole: return mrYes;
        case QMessageBox::NoRole: return mrNo;
        default: return kind == MsgKind::Question ? mrCancel : mrNo;
        }
    }
    return mrOk;
}

// A static inside the function is constructed at the first call, so the handler can be set or read
// whatever the initialization order of other files. It starts empty, which selects the default
// boxes.
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

std::unique_ptr<QMessageBox> vxMessageBox(MsgKind kind, const QString& title, const QString& text) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(title);
    box->setText(text);
    switch (kind) {
    case MsgKind::Information: box->setIcon(QMessageBox::Information); break;
    case MsgKind::Warning: box->setIcon(QMessageBox::Warning); break;
    case MsgKind::Error: box->setIcon(QMessageBox::Critical); break;
    case MsgKind::Confirmation:
    case MsgKind::Question: box->setIcon(QMessageBox::Question); break;
    }
    if (kind == MsgKind::Confirmation || kind == MsgKind::Question) {
        // Enter answers yes, since this is the default button.
        box->setDefaultButton(box->addButton(QStringLiteral("Sí"), QMessageBox::YesRole));
        QPushButton* no = box->addButton(QStringLiteral("No"), QMessageBox::NoRole);
        box->setEscapeButton(no);
        if (kind == MsgKind::Question) {
            // Takes over from No as the escape button, so closing a question cancels it, while
            // closing a confirmation means no.
            box->setEscapeButton(box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole));
        }
    } else {
        box->addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    }
    ui::PlaceMessageBox(*box);
    return box;
}

QPixmap vxMessagePicture(MsgKind kind, const QString& title, const QString& text) {
    const std::unique_ptr<QMessageBox> box = vxMessageBox(kind, title, text);
    // The box lays itself out when it is shown.
    box->show();
    // Runs the pending layout and paint events so that the picture shows a finished box. Handlers
    // of other waiting events can run here as well.
    QCoreApplication::processEvents();
    QPixmap picture = box->grab();
    box->hide();
    return picture;
}

// The handler takes the title before the text, the reverse of this function's own order.
int vxMessage(MsgKind kind, const QString& text, const QString& title) {
    const MessageBoxHandler& h = Handler();
    return h ? h(kind, title, text) : DefaultHandler(kind, title, text);
}

// The database and zip errors are asked for their own Message(); the text of other exceptions is
// read as UTF-8.
QString vxExceptionMessage(const std::exception& error) {
    if (const auto* db = dynamic_cast<const EDatabaseError*>(&error)) {
        return db->Message();
    }
    if (const auto* zip = dynamic_cast<const EZipError*>(&error)) {
        return zip->Message();
    }
    return QString::fromUtf8(error.what());
}

void vxShowException(const std::exception& error) { vxMessage(MsgKind::Error, vxExceptionMessage(error)); }

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = Handler();
    Handler() = std::move(handler);
    return previous;
}

}  // namespace vx
