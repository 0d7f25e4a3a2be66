// Every message box of the program goes through vxMessage, so tests can answer it without a window.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>

class QMessageBox;
class QPixmap;

namespace vx {

// Question asks Yes, No or Cancel; closing it answers mrCancel.
enum class MsgKind { Information, Warning, Error, Confirmation, Question };
enum MsgResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

using MessageBoxHandler = std::function<int(MsgKind kind, const QString& title, const QString& text)>;

// Shows a message in front of the window the user works in and answers the button chosen (mrOk, or
// mrYes/mrNo for a confirmation, or mrYes/mrNo/mrCancel for a question).
int vxMessage(MsgKind kind, const QString& text, const QString& title = QStringLiteral("Talvoran"));
// Shows the message of an error, as the application's error handler does.
void vxShowException(const std::exception& error);
QString vxExceptionMessage(const std::exception& error);

// The box the default handler shows for a message, built but not shown (pictures of it in tests and
// in the smoke start). The buttons are Spanish: "Aceptar", or "Sí" and "No" (and "Cancelar"). Its
// owner is the window in front (a splash screen steps aside) and it stays above it.
std::unique_ptr<QMessageBox> vxMessageBox(MsgKind kind, const QString& title, const QString& text);
// That box shown for a moment and taken as a picture.
QPixmap vxMessagePicture(MsgKind kind, const QString& title, const QString& text);

// Replaces the handler (nullptr restores the default message boxes); answers the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace vx
