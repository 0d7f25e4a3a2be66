#include "app/core/dialogs.h"

#include "platform/data/errors.h"
#include "platform/rtl/zip.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace vx {

namespace {

int DefaultHandler(MsgKind kind, const QString& title, const QString& text) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return kind == MsgKind::Confirmation ? mrNo : mrOk;
    }
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    switch (kind) {
    case MsgKind::Information: box.setIcon(QMessageBox::Information); break;
    case MsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    if (kind == MsgKind::Confirmation) {
        QPushButton* yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        box.exec();
        return box.clickedButton() == static_cast<QAbstractButton*>(yes) ? mrYes : mrNo;
    }
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
    return mrOk;
}

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

int vxMessage(MsgKind kind, const QString& text, const QString& title) {
    const MessageBoxHandler& h = Handler();
    return h ? h(kind, title, text) : DefaultHandler(kind, title, text);
}

QString vxExceptionMessage(const std::exception& error) {
    if (const auto* db = dynamic_cast<const EDatabaseError*>(&error)) {
        return db->Message();
    }
    if (const auto* zip = dynamic_cast<const EZipError*>(&error)) {
        return zip->Message();
    }
    return QString::fromUtf8(error.what());
}

void vxShowException(const std::exception& error) {
    vxMessage(MsgKind::Error, vxExceptionMessage(error));
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = Handler();
    Handler() = std::move(handler);
    return previous;
}

}  // namespace vx
