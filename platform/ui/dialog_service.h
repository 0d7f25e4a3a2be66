// Message boxes and file choosers behind one interface: the program shows Qt dialogs, tests queue the
// answers and read back what was asked.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

namespace vx::ui {

// Same order and answers as the program's message function, so it can route to this service.
// Question asks Yes/No/Cancel and answers kAnswerCancel when it is closed.
enum class MessageKind { Information, Warning, Error, Confirmation, Question };
enum MessageAnswer { kAnswerNone = 0, kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

// The caption a message box of that kind shows when the caller gives none.
QString DefaultMessageTitle(MessageKind kind);

// The window a message belongs to: the modal dialog or the active window, else a shown window that
// stays on top (the edit forms do), else any shown window. Splash screens and popups never own one.
QWidget* MessageOwner();
// Before a message: a splash screen steps aside, so that it never covers the message.
void HideSplashScreens();
// Gives a message box its owner and brings it to the front: above a window that stays on top, and
// activated once shown.
void PlaceMessageBox(QWidget& box);

// Filters written "Caption|pattern|Caption|pattern" become Qt's "Caption (pattern);;...". A filter
// already in Qt's form is kept.
QString QtFileFilter(const QString& filter);

class DialogService {
public:
    virtual ~DialogService() = default;

    // Answers kAnswerOk, or kAnswerYes/kAnswerNo for a confirmation (kAnswerNo when it is closed), or
    // kAnswerYes/kAnswerNo/kAnswerCancel for a question.
    virtual int ShowMessage(MessageKind kind, const QString& text, const QString& title = {}) = 0;
    // The chosen path, empty when the user cancels.
    virtual QString OpenFileName(const QString& caption, const QString& directory, const QString& filter) = 0;
    virtual QString SaveFileName(const QString& caption, const QString& proposed, const QString& filter) = 0;
    // The same, where the filter chosen matters: filterIndex (1-based item of filter, 0 none) is the
    // filter selected when the chooser opens and, on return, the one the user chose.
    virtual QString SaveFileName(const QString& caption, const QString& proposed, const QString& filter,
                                 int& /*filterIndex*/) {
        return SaveFileName(caption, proposed, filter);
    }

    void Information(const QString& text, const QString& title = {}) {
        ShowMessage(MessageKind::Information, text, title);
    }
    void Warning(const QString& text, const QString& title = {}) { ShowMessage(MessageKind::Warning, text, title); }
    void Error(const QString& text, const QString& title = {}) { ShowMessage(MessageKind::Error, text, title); }
    bool Confirm(const QString& text, const QString& title = {}) {
        return ShowMessage(MessageKind::Confirmation, text, title) == kAnswerYes;
    }
};

// Modal Qt dialogs over the active window; Spanish captions and buttons ("Sí", "No", "Aceptar").
class QtDialogService : public DialogService {
public:
    explicit QtDialogService(QWidget* parent = nullptr) : parent_(parent) {}

    int ShowMessage(MessageKind kind, const QString& text, const QString& title = {}) override;
    QString OpenFileName(const QString& caption, const QString& directory, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& proposed, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& proposed, const QString& filter,
                         int& filterIndex) override;

private:
    QWidget* Parent() const;
    QWidget* parent_;
};

// A dialog service for tests: answers come from queues, every call is recorded.
class ScriptedDialogService : public DialogService {
public:
    enum class CallKind { Message, OpenFile, SaveFile };
    struct Call {
        CallKind Kind = CallKind::Message;
        MessageKind Message = MessageKind::Information;
        QString Text;         // message text, or the chooser's caption
        QString Title;        // message title as shown (the default caption when none was given)
        QString Path;         // directory or proposed file name of a chooser
        QString Filter;       // a chooser's filter in Qt's form
        int FilterIndex = 0;  // the filter selected when a save chooser opened (1-based, 0 none)
    };

    void QueueAnswer(int answer) { answers_.push_back(answer); }
    // filterIndex: the filter the user chooses with it (1-based); 0 keeps the one preselected.
    void QueueFileName(const QString& path, int filterIndex = 0) {
        fileNames_.push_back(path);
        filterIndexes_.push_back(filterIndex);
    }

    int ShowMessage(MessageKind kind, const QString& text, const QString& title = {}) override;
    QString OpenFileName(const QString& caption, const QString& directory, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& proposed, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& proposed, const QString& filter,
                         int& filterIndex) override;

    const std::vector<Call>& Calls() const { return calls_; }
    // Calls that found no queued answer and got the default (kAnswerOk, kAnswerNo, an empty path).
    int Unanswered() const { return unanswered_; }
    size_t PendingAnswers() const { return answers_.size() + fileNames_.size(); }

private:
    QString NextFileName(int* filterIndex = nullptr);

    std::deque<int> answers_;
    std::deque<QString> fileNames_;
    std::deque<int> filterIndexes_;
    std::vector<Call> calls_;
    int unanswered_ = 0;
};

// The service the program's windows use; a Qt one unless replaced.
DialogService& Dialogs();
// Replaces the service (not owned; nullptr restores the Qt one); answers the previous replacement.
DialogService* SetDialogService(DialogService* service);

// Installs a service for one scope and restores the previous one.
class ScopedDialogService {
public:
    explicit ScopedDialogService(DialogService& service) : previous_(SetDialogService(&service)) {}
    ~ScopedDialogService() { SetDialogService(previous_); }
    ScopedDialogService(const ScopedDialogService&) = delete;
    ScopedDialogService& operator=(const ScopedDialogService&) = delete;

private:
    DialogService* previous_;
};

}  // namespace vx::ui
