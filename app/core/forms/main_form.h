// The program's main window: the ribbon and the container of the open lists.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;

namespace vx {

class ITimer;
class TMainForm;

// What a report action opens: the reports room installs the parameter windows at start-up; until
// then (and in tests of the window alone) the user is told reports are not available yet.
using ReportWindowOpener =
    std::function<void(TMainForm& main, QAction* Sender, const QString& sReport, const QString& sValues)>;
void SetReportWindowOpener(ReportWindowOpener opener);

// What a conversion entry opens: the conversion window with origin document type sDocID, installed
// by the documents layer at start-up; until then the user is told it is not available yet.
using ConversionWindowOpener = std::function<void(TMainForm& main, const QString& sDocID)>;
void SetConversionWindowOpener(ConversionWindowOpener opener);

// What a ribbon action whose work lives in another room runs (the database maintenance), by the
// action's object name, installed at start-up; until then the user is told it is not available yet.
using MainFormCommand = std::function<void(TMainForm& main)>;
void SetMainFormCommand(const QString& actionName, MainFormCommand command);

// The vendor's addresses of "Soporte remoto..." and "Buzón de sugerencias": the program's settings
// "Soporte/Remoto" and "Soporte/Sugerencias", with the vendor's own addresses when they are not set.
QString vxRemoteSupportAddress();
QString vxSuggestionAddress();

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // Makes the ITimer that drives one of the window's timers (the default runs the QTimer itself);
    // tests pass one they fire by hand.
    using TimerFactory = std::function<std::unique_ptr<ITimer>(QTimer& timer)>;

    explicit TMainForm(QWidget* parent = nullptr, TimerFactory timers = {});
    ~TMainForm() override;

    QTabWidget* TabControlRibbon = nullptr;
    QTabWidget* TabControlContainer = nullptr;
    QLabel* ImagenFondo = nullptr;
    // Parent of every action of the window, found by name as any component.
    QObject* ActionList = nullptr;
    QMenu* PopupMenuTraspasar = nullptr;
    QMenu* PopupMenuDocumentosVenta = nullptr;
    QMenu* PopupMenuDocumentosCompra = nullptr;
    QTimer* TimerPing = nullptr;
    QTimer* TimerResize = nullptr;
    QTimer* TimerTabItemDelete = nullptr;

    // Shows the list form of class Name in a tab; an open tab of that class is selected instead.
    // Answers the list form shown, nullptr when no class is registered under Name (the user is told).
    QWidget* InsertFrame(const QString& Name);

    // The class name of the list in tab index (the key by which an open list is found) and its form;
    // nullptr once the tab is being closed.
    QString TabHelpKeyword(int index) const;
    QWidget* TabForm(int index) const;
    QWidget* CurrentFrame() const { return FCurrentFrame; }

signals:
    // Emitted once, the first time the window has been shown.
    void Shown();

public slots:
    // Opens the parameter window of report sReport with the preset values sValues
    // ("Documentos=<table>" or empty), captioned as Sender.
    virtual void ShowFormReport(QAction* Sender, const QString& sReport, const QString& sValues);
    void TabControlContainerChange();
    // A mouse-up at x (in the tab's own coordinates) on tab index; left of 20 is the close mark.
    void TabItemContainerMouseUp(int index, int x);
    void TimerTabItemDeleteTimer();
    void ActionListUpdate();
    void TimerPingTimer();
    void TimerResizeTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The program ends with this window: the other windows are closed first, and one that stays open
    // (a record whose changes the user keeps) keeps this one open too.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void BuildRibbon();
    void BuildMenus();
    QAction* NewAction(const QString& name, const QString& caption);
    QAction* ListAction(const QString& name, const QString& caption, const QString& className);
    QAction* ReportAction(const QString& name, const QString& caption, const QString& sReport, const QString& sValues);
    QAction* PendingAction(const QString& name, const QString& caption);
    QAction* ConversionAction(const QString& name, const QString& caption, const QString& sDocID);
    void NotAvailable(const QString& caption);
    void SendEmailToCurrentRow();
    void SendSuggestion();

    QPointer<QWidget> FCurrentFrame;
    QIcon closeMark_;
    bool shown_ = false;
    // The caption of the ribbon action that opens each list class, for the user's messages.
    QHash<QString, QString> listCaptions_;
    // Tabs whose list is closed and which wait for TimerTabItemDelete.
    std::vector<QPointer<QWidget>> tabsToDelete_;
    std::unique_ptr<ITimer> ping_;
    std::unique_ptr<ITimer> resize_;
    std::unique_ptr<ITimer> tabItemDelete_;
};

}  // namespace vx
