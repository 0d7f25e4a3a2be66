// Newsletters: stored e-mail campaigns of table MAILINGS, listed by TVxDBFormListMailings and edited
// or sent by TVxDBFormMailings, whose whole content is the e-mail composer in massive mode. Sending
// walks the recipient rows from the first one not yet done, sends one message of its own to each row
// that has an address (no recipient ever sees another's address) and counts the rows done, so an
// interrupted campaign resumes where it stopped.
#pragma once

#include "app/core/forms/form_edit.h"
#include "app/core/forms/form_list.h"

#include <QString>
#include <QStringList>

#include <memory>

class QPushButton;

namespace vx {

class TFormHTML;
class TVxDBFormMailings;

// Paces one sending run: a step per recipient row, each on the main thread, with a pause of
// Interval() between rows that leaves the window to the user. Created by "Enviar", started at once.
class TVxGenerateAndSend {
public:
    static constexpr int kPauseMs = 1000;

    TVxGenerateAndSend(TVxDBFormMailings& form, std::unique_ptr<ui::OneShotTimer> timer);
    ~TVxGenerateAndSend();
    TVxGenerateAndSend(const TVxGenerateAndSend&) = delete;
    TVxGenerateAndSend& operator=(const TVxGenerateAndSend&) = delete;

    // The stop request as the last step saw it.
    bool bStop = false;
    // The configuration's mail settings when the run began (the sending itself reads the
    // configuration on every message).
    QString sSMTPEmailCC;
    QString sSMTPEmailBCC;
    QString sFromName;
    QString sFrom;
    bool bSMTPPrioridadAlta = false;
    bool bSMTPConfirmacion = false;

    // Runs the form's step for the current row and answers the stop request it copied.
    bool IsStop();
    bool Running() const { return running_; }
    ui::OneShotTimer& Timer() { return *timer_; }

private:
    void Loop();
    void Tick();
    void Finish();

    TVxDBFormMailings& form_;
    std::unique_ptr<ui::OneShotTimer> timer_;
    bool running_ = true;
    bool started_ = false;
    bool stopped_ = false;
};

class TVxDBFormMailings : public TVxDBForm {
    Q_OBJECT

public:
    explicit TVxDBFormMailings(TVxDBFormList* owner, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxDBFormMailings() override;

    // Stop request of the run; open in send mode; a run reached the last row (completion message due).
    bool bStop = false;
    bool bSend = false;
    bool bEnd = false;

    QWidget* PanelContainer = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;
    TFormHTML* Composer = nullptr;  // the newsletter composer, owned by this form

    // A recipient row whose message could not be sent, reported when the run ends.
    struct Failure {
        int Row = 0;
        QString Address;
        QString Reason;
    };

    bool SendMode() const { return sendMode_; }
    // The recipient rows of the run (the composer's preview rows); nullptr while none are open.
    DataSet* Recipients() const;
    TVxGenerateAndSend* Run() const { return run_.get(); }
    const QList<Failure>& Failures() const { return failures_; }

    void ButtonAceptarClick();
    void ButtonCancelarClick();
    // One step of a run for the current recipient row (main thread); see TVxGenerateAndSend.
    void SyncIsStop(TVxGenerateAndSend& run);
    // The run after its last step: reached tells whether it went through the last row unstopped.
    void RunEnded(bool reached);

    // The form whose run is in progress, if any.
    static TVxDBFormMailings* Current();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShowMailings();
    void FormCloseMailings();
    void TimerModalResultTick();
    void SetPreviewControlsEnabled(bool enabled);
    QWidget* EditingTab() const;

    ui::TimerFactory timers_;
    std::unique_ptr<TVxGenerateAndSend> run_;
    QList<Failure> failures_;
    bool sendMode_ = false;
};

class TVxDBFormListMailings : public TVxDBFormList {
    Q_OBJECT

public:
    explicit TVxDBFormListMailings(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxDBFormListMailings() override;

    TVxDBFormMailings* FormMailings() const { return static_cast<TVxDBFormMailings*>(pFormEdit); }
    // "Enviar": the current campaign opened in send mode.
    void ActionEnviarExecute() override;
    // "Enviar" is offered for a campaign that is not finished.
    void UpdateEnviar();

protected:
    // Refused while a run goes: the counters of the rows already sent would be lost, and sending the
    // campaign again would mail those recipients twice.
    void closeEvent(QCloseEvent* event) override;

private:
    int listener_ = 0;
};

// Registers the newsletter list by class name, for the main window and the scripts.
void RegisterNewsletterClasses();

}  // namespace vx
