// The progress window of a long query that a user or a file supplied (a report template's, the
// recipients of a newsletter, a parameter's values): it shows once the statement has run for a
// moment, and its "Cancelar" stops the statement.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>

class QWidget;

namespace vx {

// The window of long work the user may stop: a busy bar with the text and a button, modal to the whole
// program so that nothing else is started meanwhile, kept (not reset or closed) until the work ends.
QProgressDialog* NewBusyWindow(const QString& text, const QString& button, const QString& title,
                               const QString& objectName, QWidget* parent);

class QueryProgress {
public:
    explicit QueryProgress(QWidget* parent = nullptr, int showAfterMs = 700,
                           QString text = QStringLiteral("Consultando la base de datos..."));
    ~QueryProgress();
    QueryProgress(const QueryProgress&) = delete;
    QueryProgress& operator=(const QueryProgress&) = delete;

    // What the reader's Limit asks a few times a second while a statement runs: true once the user
    // pressed "Cancelar". The window is hidden again when the next statement starts (Reset).
    std::function<bool()> Cancelled();
    void Reset();
    // Runs f, whose statements poll Cancelled(), and hides the window afterwards, also on error.
    template <class F>
    decltype(auto) Run(F&& f) {
        struct Hide {
            QueryProgress& progress;
            ~Hide() { progress.Reset(); }
        } hide{*this};
        Reset();
        return f();
    }
    QProgressDialog* Window() const { return window_.data(); }

private:
    bool Poll();

    QWidget* parent_;
    int showAfterMs_;
    QString text_;
    QElapsedTimer running_;
    QPointer<QProgressDialog> window_;
    bool cancelled_ = false;
};

}  // namespace vx
