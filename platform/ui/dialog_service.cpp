#include "platform/ui/dialog_service.h"

#include "platform/ui/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vx::ui {

QString DefaultMessageTitle(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information: return QStringLiteral("Información");
    case MessageKind::Warning: return QStringLiteral("Aviso");
    case MessageKind::Error: return QStringLiteral("Error");
    case MessageKind::Confirmation: return QStringLiteral("Confirmación");
    }
    return QString();
}

QString QtFileFilter(const QString& filter) {
    if (!filter.contains(QLatin1Char('|'))) {
        return filter;
    }
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2) {
        const QString caption = parts.at(i).trimmed();
        const QString pattern = i + 1 < parts.size() ? parts.at(i + 1).trimmed() : QStringLiteral("*");
        // Qt reads the patterns from the last parenthesised group, so a caption may keep its own.
        QString patterns = pattern;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << (caption.isEmpty() ? patterns : caption) + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

QWidget* QtDialogService::Parent() const {
    return parent_ ? parent_ : QApplication::activeWindow();
}

int QtDialogService::ShowMessage(MessageKind kind, const QString& text, const QString& title) {
    QMessageBox box(Parent());
    box.setWindowTitle(title.isEmpty() ? DefaultMessageTitle(kind) : title);
    box.setText(text);
    switch (kind) {
    case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
    case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    if (kind == MessageKind::Confirmation) {
        QPushButton* yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? kAnswerYes : kAnswerNo;
    }
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
    return kAnswerOk;
}

// The choosers start in the last folder used or the user's documents, never in the folder the
// program happened to be started from.
QString QtDialogService::OpenFileName(const QString& caption, const QString& directory, const QString& filter) {
    const QString chosen = QFileDialog::getOpenFileName(Parent(), caption, FileDialogStart(directory), QtFileFilter(filter));
    RememberFileDialogChoice(chosen);
    return chosen;
}

QString QtDialogService::SaveFileName(const QString& caption, const QString& proposed, const QString& filter) {
    const QString chosen = QFileDialog::getSaveFileName(Parent(), caption, FileDialogStart(proposed), QtFileFilter(filter));
    RememberFileDialogChoice(chosen);
    return chosen;
}

int ScriptedDialogService::ShowMessage(MessageKind kind, const QString& text, const QString& title) {
    calls_.push_back({CallKind::Message, kind, text, title.isEmpty() ? DefaultMessageTitle(kind) : title, {}, {}});
    if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    ++unanswered_;
    return kind == MessageKind::Confirmation ? kAnswerNo : kAnswerOk;
}

QString ScriptedDialogService::NextFileName() {
    if (fileNames_.empty()) {
        ++unanswered_;
        return QString();
    }
    QString path = fileNames_.front();
    fileNames_.pop_front();
    return path;
}

QString ScriptedDialogService::OpenFileName(const QString& caption, const QString& directory, const QString& filter) {
    calls_.push_back({CallKind::OpenFile, MessageKind::Information, caption, {}, directory, QtFileFilter(filter)});
    return NextFileName();
}

QString ScriptedDialogService::SaveFileName(const QString& caption, const QString& proposed, const QString& filter) {
    calls_.push_back({CallKind::SaveFile, MessageKind::Information, caption, {}, proposed, QtFileFilter(filter)});
    return NextFileName();
}

namespace {

DialogService* g_service = nullptr;

}  // namespace

DialogService& Dialogs() {
    if (g_service) {
        return *g_service;
    }
    static QtDialogService qtService;
    return qtService;
}

DialogService* SetDialogService(DialogService* service) {
    DialogService* previous = g_service;
    g_service = service;
    return previous;
}

}  // namespace vx::ui
