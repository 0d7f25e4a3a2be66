/*
 * Runs a stored report template and delivers the result as a PDF, a print job or an on-screen
 * preview. vxFRPreview reads the INFORMES row, writes its template bytes to this window's
 * temporary file, binds the datasets and prepares the pages in frxReport; the later print and
 * export actions reuse those pages without running the queries again. The order matters: the file
 * must be written and the datasets bound before LoadAndPrepare. The export records its PDF in
 * pdfFile_, which the send action then picks up. Toolbar and menu handlers, closing aside, go
 * through RunAction, which turns exceptions into messages.
 */
#include "app/core/reports/form_preview.h"

#include "app/core/data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/window_placement.h"
#include "app/core/reports/report_services.h"
#include "app/core/script_host.h"
#include "platform/data/query.h"
#include "platform/report/exporters.h"
#include "platform/report/preview.h"
#include "platform/script/errors.h"
#include "platform/script/registry.h"

#include <QAction>
#include <algorithm>
#include <iterator>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTemporaryFile>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vx {

namespace {

// Label and pattern alternate, so the position of a pair, counted from 1, is the filter index: PDF
// is 1 and XML is 6. kExtensions, the tags of the export menu and the switch in
// ActionExportarExecute rely on this order, so change them together.
const QString kExportFilter = QStringLiteral(
    "PDF (*.pdf)|*.pdf|JPEG (*.jpg)|*.jpg|Página web (*.html)|*.html|CSV (*.csv)|*.csv|TXT (.txt)|*.txt|XML "
    "(.xml)|*.xml");
// Indexed by the 1-based filter index; slot 0 only fills the gap.
const char* const kExtensions[] = {"", ".pdf", ".jpg", ".html", ".csv", ".txt", ".xml"};

// The unit template expressions see: the engine's standard library and the host functions that only
// compute a text or a number. No data classes, no module queries, nothing that reaches the program's
// connection, its forms or the file system: a template may come from a restored foreign backup, and
// any other name the program's scripts know is refused by name when the template is prepared.
const script::Unit* ReportScriptUnit() {
    // Built on the first call and never freed, so the pointer handed to each window's report stays
    // valid until the program ends.
    static script::Unit* unit = new script::Unit(&script::StandardUnit());
    static const char* const computing[] = {
        "vxRound", "vxReplace", "vxLocalize", "vxGetPlainText", "vxRemoveSpanishChars", "vxSEPAIBAN", "vxSEPABIC"};
    // The loop runs again for each new window. The name is the second word of the declaration cut
    // at the bracket: "function vxRound(x" gives "vxRound".
    for (const QString& declaration : HostFunctionDeclarations()) {
        const QString name = declaration.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('('), 0, 0);
        const script::FunctionDef* host = script::GlobalUnit().FindFunction(name.toLower());
        // A host function is added only when it has a definition, is on the list above and is not
        // in the unit yet; the last test keeps later calls from adding it twice. The list is
        // compared with exact case, the lookups in lower case.
        if (host && std::find(std::begin(computing), std::end(computing), name) != std::end(computing) &&
            !unit->FindFunction(name.toLower())) {
            unit->AddFunction(declaration, host->handler);
        }
    }
    return unit;
}

// INFORMES rows are looked up by bare file name, so any folder is cut off: "x/a.fr3" gives
// "a.fr3".
QString FileNamePart(const QString& file) { return QFileInfo(file).fileName(); }

// The template files of the windows alive; a preview still open when the program ends is never
// destroyed, so its file is removed when the application quits.
QSet<QString>& LiveTemplateFiles() {
    static QSet<QString> files;
    // The static initialiser connects the clean-up once, on the first call, which therefore has to
    // come after the application object exists.
    static const bool hooked = [] {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { vxRemovePreviewTemplates(); });
        }
        return true;
    }();
    (void)hooked;
    return files;
}

}  // namespace

// Reads the list afresh on each call. Without an open connection it is empty rather than an error.
QStringList ReportDocumentTables() {
    QStringList tables;
    if (!DataModuleMain || !DataModuleMain->Connection.Connected()) {
        return tables;
    }
    vx::Query q(&DataModuleMain->Connection);
    q.SetSQL(QStringLiteral("SELECT Nombre FROM DOCUMENTOS_TIPOS"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        tables << q.FieldByName(QStringLiteral("Nombre"))->AsString();
    }
    return tables;
}

// The Qt::Window flag makes this a separate top-level window even when it has a parent. Without a
// data module it can still be built, but has no connection and no configuration dataset.
TFormPreview::TFormPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormPreview"));
    setWindowTitle(QStringLiteral("Vista previa"));
    if (DataModuleMain) {
        sPath = DataModuleMain->sPath;
        pDSConfig = &DataModuleMain->QueryConfiguracion;
        frxReport.SetConnection(&DataModuleMain->Connection);
    }
    frxReport.SetScriptParent(ReportScriptUnit());
    // Lets the running report see a cancel made in the wait window that QueryWait.Run puts around
    // the preparation.
    frxReport.Cancelled = QueryWait.Cancelled();
    // Each window its own private template file, so windows never store each other's design. It goes
    // to the cache folder, which a read-only data folder does not hinder, and never stays behind.
    QTemporaryFile tmp(PreviewTemplateFolder() + QStringLiteral("rblob-XXXXXX.fr3"));
    // The QTemporaryFile object dies at the end of this constructor and would take the file with
    // it; only the name is kept and the destructor deletes the file.
    tmp.setAutoRemove(false);
    // When the file can't be created the name stays empty and the window still opens;
    // WriteTemplateFile reports the failure once a template has to be stored.
    if (tmp.open()) {
        templateFile_ = tmp.fileName();
        LiveTemplateFiles().insert(templateFile_);
    }
    // A replaced timer factory in Reports() wins, otherwise Qt's own is used. timerClick_ owns the
    // timer and TimerClick is only a plain pointer to it.
    const ui::TimerFactory timers = Reports().Timers ? Reports().Timers : ui::QtTimerFactory();
    timerClick_ = timers(250);
    TimerClick = timerClick_.get();
    TimerClick->SetTimeout([this] { TimerClickTimer(); });
    BuildWindow();
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // At most 1100 wide: a screen with 1920 available gives 1100, one with 1024 gives 1024.
        resize(std::min(1100, screen->availableGeometry().width()), screen->availableGeometry().height());
    }
    // The height above is the screen's: with the window's frame it is held inside the screen when shown.
    vxPlaceOnShow(*this);
}

// The timer's callback holds this window, so it is stopped first. The wait cursor is released here
// as well as in closeEvent, because a window can be destroyed without having been closed.
TFormPreview::~TFormPreview() {
    TimerClick->Stop();
    HoldWaitCursor(false);
    if (!templateFile_.isEmpty()) {
        QFile::remove(templateFile_);
        LiveTemplateFiles().remove(templateFile_);
    }
}

// The caller appends a bare file name, so the result has to end in a separator. A cache folder
// that can't be made is not an error: the temporary folder takes its place.
QString PreviewTemplateFolder() {
    if (DataModuleMain) {
        const QString cache = DataModuleMain->Environment().CacheFolder();
        try {
            vxMakePrivateFolder(cache);
            return cache;
        } catch (const std::exception&) {
            // the system's temporary folder then
        }
    }
    return QDir::tempPath() + QLatin1Char('/');
}

// Deletes files but leaves the set alone, since it is walking through it. A window destroyed
// afterwards tries once more, and removing a file that is gone does nothing.
void vxRemovePreviewTemplates() {
    for (const QString& file : LiveTemplateFiles()) {
        QFile::remove(file);
    }
}

// Creates the actions first, since buttons, menu and panel take their text and icon from them.
// Everything is parented to the window or its children, so Qt frees it with the window.
void TFormPreview::BuildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    auto makeAction = [this](const char* name, const char* caption, QStyle::StandardPixmap icon) {
        auto* a = new QAction(style()->standardIcon(icon), QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto makeButton = [this, bar](QAction* a) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        b->setMinimumWidth(84);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    using SP = QStyle::StandardPixmap;
    ActionImprimir = makeAction("ActionImprimir", "Imprimir", SP::SP_ComputerIcon);
    // Uses the desktop theme's printer icon when there is one and keeps the standard icon set
    // above otherwise.
    ActionImprimir->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), ActionImprimir->icon()));
    ActionGuardaryAbrir = makeAction("ActionGuardaryAbrir", "Opciones", SP::SP_FileDialogDetailedView);
    ActionExportar = makeAction("ActionExportar", "Exportar", SP::SP_DialogSaveButton);
    ActionEnviar = makeAction("ActionEnviar", "Enviar", SP::SP_ArrowForward);
    ActionInformes = makeAction("ActionInformes", "Informes", SP::SP_DirIcon);
    ActionInformes->setCheckable(true);
    ActionEditar = makeAction("ActionEditar", "Diseñar", SP::SP_FileDialogContentsView);
    ActionPredeterminar = makeAction("ActionPredeterminar", "Predeterminar", SP::SP_DialogApplyButton);
    ActionCopiarInforme = makeAction("ActionCopiarInforme", "Copiar informe", SP::SP_FileLinkIcon);
    ActionEliminarInforme = makeAction("ActionEliminarInforme", "Eliminar", SP::SP_TrashIcon);
    ActionSalir = makeAction("ActionSalir", "Cerrar", SP::SP_DialogCloseButton);
    ActionSalir->setShortcut(QKeySequence(Qt::Key_Escape));
    // A shortcut works only for an action that belongs to a widget; added to the window itself,
    // Escape doesn't depend on a toolbar button.
    addAction(ActionSalir);

    makeButton(ActionImprimir);
    makeButton(ActionGuardaryAbrir);
    ButtonExportar = makeButton(ActionExportar);
    ButtonExportar->setObjectName(QStringLiteral("ButtonExportar"));
    // The button's own release decides between the action and the menu.
    ButtonExportar->setDefaultAction(nullptr);
    // Without a default action the button no longer follows ActionExportar, so later changes to
    // the action's text or icon would have to be copied here too.
    ButtonExportar->setText(ActionExportar->text());
    ButtonExportar->setIcon(ActionExportar->icon());
    ButtonExportar->installEventFilter(this);
    makeButton(ActionEnviar);
    bar->addSpacing(16);
    makeButton(ActionInformes);
    makeButton(ActionEditar);
    makeButton(ActionPredeterminar);
    bar->addStretch(1);
    makeButton(ActionSalir);

    PopupMenuExport = new QMenu(this);
    PopupMenuExport->setObjectName(QStringLiteral("PopupMenuExport"));
    const std::pair<const char*, const char*> items[] = {{"MenuItemPDF", "PDF"}, {"MenuItemJPG", "JPG"},
                                                         {"HTML", "HTML"},       {"MenuItemCSV", "CSV"},
                                                         {"MenuItemTXT", "TXT"}, {"MenuItemXML", "XML"}};
    // The tag is the filter index that ActionExportarExecute reads back from the chosen item, so
    // the items above must keep the order of kExportFilter.
    int tag = 1;
    for (const auto& [name, caption] : items) {
        QAction* item = PopupMenuExport->addAction(QString::fromUtf8(caption));
        item->setObjectName(QString::fromLatin1(name));
        item->setData(tag++);
        connect(item, &QAction::triggered, this,
                [this, item] { RunAction([this, item] { ActionExportarExecute(item); }); });
    }

    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);
    frxPreview = new report::TReportPreview(this);
    body->addWidget(frxPreview, 1);
    PanelModelos = new QWidget(this);
    PanelModelos->setObjectName(QStringLiteral("PanelModelos"));
    PanelModelos->setFixedWidth(250);
    auto* panel = new QVBoxLayout(PanelModelos);
    panel->setContentsMargins(4, 0, 0, 0);
    UniTreeView = new QTreeWidget(PanelModelos);
    UniTreeView->setObjectName(QStringLiteral("UniTreeView"));
    UniTreeView->setHeaderHidden(true);
    panel->addWidget(UniTreeView, 1);
    auto* copy = new QPushButton(ActionCopiarInforme->text(), PanelModelos);
    copy->setObjectName(QStringLiteral("ButtonCopiarInforme"));
    auto* remove = new QPushButton(ActionEliminarInforme->text(), PanelModelos);
    remove->setObjectName(QStringLiteral("ButtonEliminar"));
    connect(copy, &QPushButton::clicked, ActionCopiarInforme, &QAction::trigger);
    connect(remove, &QPushButton::clicked, ActionEliminarInforme, &QAction::trigger);
    // A push button doesn't follow an action by itself: its click is forwarded by the connections
    // above, and its enabled state is copied by those below.
    copy->setEnabled(false);
    remove->setEnabled(false);
    connect(ActionCopiarInforme, &QAction::enabledChanged, copy, &QWidget::setEnabled);
    connect(ActionEliminarInforme, &QAction::enabledChanged, remove, &QWidget::setEnabled);
    panel->addWidget(copy);
    panel->addWidget(remove);
    body->addWidget(PanelModelos);
    PanelModelos->hide();

    // Both actions print the same prepared pages; this one goes straight to the printer, the next
    // one asks with the print dialog first.
    connect(ActionImprimir, &QAction::triggered, this, [this] { RunAction([this] { PrintPreviewed(false); }); });
    connect(ActionGuardaryAbrir, &QAction::triggered, this, [this] { RunAction([this] { PrintPreviewed(true); }); });
    connect(ActionExportar, &QAction::triggered, this, [this] { RunAction([this] { ActionExportarExecute(); }); });
    connect(ActionEnviar, &QAction::triggered, this, [this] { RunAction([this] { ActionEnviarExecute(); }); });
    connect(ActionInformes, &QAction::triggered, this, [this] { RunAction([this] { ActionInformesExecute(); }); });
    connect(ActionEditar, &QAction::triggered, this, [this] { RunAction([this] { ActionEditarExecute(); }); });
    connect(ActionPredeterminar, &QAction::triggered, this,
            [this] { RunAction([this] { ActionPredeterminarExecute(); }); });
    connect(ActionCopiarInforme, &QAction::triggered, this,
            [this] { RunAction([this] { ActionCopiarInformeExecute(); }); });
    connect(ActionEliminarInforme, &QAction::triggered, this,
            [this] { RunAction([this] { ActionEliminarInformeExecute(); }); });
    connect(ActionSalir, &QAction::triggered, this, &QWidget::close);
    connect(UniTreeView, &QTreeWidget::itemClicked, this, [this] { UniTreeViewClick(); });
    // The current item can also change by keyboard or from code, without a click, and the variant
    // actions have to follow then too.
    connect(UniTreeView, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    // The panel is still hidden, so this first call disables the four variant actions and, through
    // their signals, the panel's two buttons.
    UpdateActions();
}

// Qt doesn't support exceptions leaving a slot, so a failing handler ends here with a message and
// the window stays usable. Only exceptions derived from std::exception are caught.
void TFormPreview::RunAction(const std::function<void()>& handler) {
    if (DataModuleMain) {
        DataModuleMain->vxLoadMask(QString(), true);
    }
    try {
        handler();
    } catch (const std::exception& e) {
        vxShowException(e);
    }
}

// Takes over the release on the export button to learn at which height it happened. A release
// outside the button runs nothing, as with an ordinary button.
bool TFormPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ButtonExportar && event->type() == QEvent::MouseButtonRelease) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (ButtonExportar->rect().contains(me->position().toPoint())) {
            ButtonExportarMouseUp(static_cast<int>(me->position().y()));
        }
        // The release is swallowed below, so the button never sees it and would stay drawn as
        // pressed.
        ButtonExportar->setDown(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The upper half exports, the lower half opens the format menu under the button: at a height of
// 60, y = 30 still exports and y = 31 opens the menu.
void TFormPreview::ButtonExportarMouseUp(int y) {
    if (y <= ButtonExportar->height() / 2) {
        ActionExportar->trigger();
    } else {
        PopupMenuExport->popup(ButtonExportar->mapToGlobal(QPoint(0, ButtonExportar->height())));
    }
}

// The four actions need a selected child row in the list; a top-level row has no parent and
// doesn't count. isVisibleTo asks whether the panel would show with the window, so the answer is
// right even before the window is shown.
void TFormPreview::UpdateActions() {
    const QTreeWidgetItem* item = UniTreeView->currentItem();
    const bool variant = PanelModelos->isVisibleTo(this) && item && item->parent();
    for (QAction* a : {ActionEditar, ActionPredeterminar, ActionCopiarInforme, ActionEliminarInforme}) {
        a->setEnabled(variant);
    }
}

bool TFormPreview::ConfigHas(const QString& field) const { return !ConfigText(field).isEmpty(); }

// A missing, closed or empty dataset and an unknown field all give the empty text, so callers need
// no checks of their own and ConfigHas treats these cases like an empty value.
QString TFormPreview::ConfigText(const QString& field) const {
    if (!pDSConfig || !pDSConfig->Active() || pDSConfig->IsEmpty()) {
        return {};
    }
    const vx::Field* f = pDSConfig->FindField(field);
    return f ? f->AsString() : QString();
}

// Truncating matters when a shorter template replaces a longer one, whose tail would otherwise
// remain. The flush brings out errors, such as a full disk, that a buffered write alone doesn't
// show.
void TFormPreview::WriteTemplateFile(const QByteArray& bytes) {
    QFile f(templateFile_);
    if (templateFile_.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(bytes) != bytes.size() || !f.flush()) {
        throw report::EReportError(QStringLiteral("No se puede escribir el archivo temporal del informe en «%1».")
                                       .arg(QDir::cleanPath(PreviewTemplateFolder())));
    }
}

// Leaves query_ open on the matching row, or open and empty when there is none. The query is
// created on first use, then closed before its parameter changes.
void TFormPreview::SelectTemplate(const QString& sNombre) {
    if (!query_) {
        query_ = std::make_unique<vx::Query>(DataModuleMain ? &DataModuleMain->Connection : nullptr);
        query_->SetSQL(QStringLiteral("SELECT * FROM INFORMES WHERE Nombre = :Nombre"));
    }
    query_->Close();
    // A null name becomes SQL NULL, and a comparison with NULL matches no row; an empty but
    // non-null name is compared as text.
    query_->ParamByName(QStringLiteral("Nombre")).SetValue(sNombre.isNull() ? QVariant() : QVariant(sNombre));
    query_->Open();
}

// Starts from an empty list, so nothing from an earlier run stays bound. The allowed tables are
// read again for each run.
void TFormPreview::BindDataSets(int nQueries, const std::vector<vx::DataSet*>& pQueries) {
    frxReport.ClearDataSets();
    // Stops at the smaller of the count and the list: nQueries 3 with two datasets binds
    // frxDBDataset1 and frxDBDataset2 only.
    for (int i = 1; i <= nQueries && i <= static_cast<int>(pQueries.size()); ++i) {
        frxReport.AddDataSet(QStringLiteral("frxDBDataset%1").arg(i), pQueries[static_cast<std::size_t>(i - 1)]);
    }
    if (DataModuleMain) {
        vx::Query* qr[] = {&DataModuleMain->QR1, &DataModuleMain->QR2, &DataModuleMain->QR3, &DataModuleMain->QR4,
                           &DataModuleMain->QR5, &DataModuleMain->QR6, &DataModuleMain->QR7, &DataModuleMain->QR8};
        for (int i = 0; i < 8; ++i) {
            frxReport.AddDataSet(QStringLiteral("frxQR%1").arg(i + 1), qr[i]);
        }
    }
    frxReport.SetAllowedTables(ReportDocumentTables());
}

// Reads the template back from the window's file, not from the query, so WriteTemplateFile must
// have run before.
void TFormPreview::LoadAndPrepare() {
    frxReport.Clear();
    // Messages name the stored template, not the temporary file; a missing file is an empty report.
    QFile f(templateFile_);
    frxReport.LoadFromText(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), FileNamePart(sFile));
    QueryWait.Run([this] { frxReport.PrepareReport(); });
}

// The outcome is chosen in this order: filter "PDF" writes the file and ignores the other flags,
// then bPreview shows the window, and otherwise the report is printed with the window never shown.
void TFormPreview::vxFRPreview(const QString& sReportFile, bool bExport, const QString& sExportFile,
                               const QString& sFilterArg, bool bPreview, int nQueries,
                               const std::vector<vx::DataSet*>& pQueries, bool bPrintDialog) {
    Q_UNUSED(bExport);
    QCoreApplication::processEvents();
    sFile = sReportFile;
    sFilter = sFilterArg;
    // Drops the previous query, so SelectTemplate builds a new one on the current connection.
    query_.reset();
    SelectTemplate(FileNamePart(sReportFile));
    if (query_->IsEmpty()) {
        return;  // an unknown template prints nothing and says nothing
    }
    WriteTemplateFile(query_->FieldByName(QStringLiteral("Informe"))->AsBytes());
    BindDataSets(nQueries, pQueries);
    LoadAndPrepare();
    // No dialog here: the PDF goes straight to the caller's path, and the signing step of
    // ActionExportarExecute is not run.
    if (sFilter == QLatin1String("PDF")) {
        report::ExportPDF(frxReport.Pages(), sExportFile);
        pdfFile_ = sExportFile;
        return;
    }
    if (bPreview) {
        const QString name = FileNamePart(sReportFile);
        // A template name that starts with a digit adds its part before the first dot to the key:
        // with an empty filter, "2.fr3" makes sFilter "2", a value ActionExportarExecute tests
        // before signing.
        if (!name.isEmpty() && name.at(0).isDigit()) {
            sFilter += name.section(QLatin1Char('.'), 0, 0);
        }
        frxPreview->ShowReport(frxReport.Pages());
        Tag = 1;
        // From here the window deletes itself when closed, so a previewed window must live on the
        // heap and the caller must not free it.
        setAttribute(Qt::WA_DeleteOnClose);
        vxStayAboveWindowsOnTop(*this);
        show();
        return;
    }
    PrintPreviewed(bPrintDialog);
}

// Does nothing until a report has been prepared. Called from the toolbar and, for direct printing,
// from vxFRPreview while the window is hidden.
void TFormPreview::PrintPreviewed(bool bPrintDialog) {
    if (!frxReport.Prepared()) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (Reports().PreparePrinter) {
        Reports().PreparePrinter(printer);
    }
    // Without a printer the print would only fail with an empty printer name: the user learns why,
    // and the preview window offers the PDF instead.
    // (Qt falls back to its PDF writer without a file then.)
    if (printer.outputFileName().isEmpty() && QPrinterInfo::availablePrinters().isEmpty()) {
        const QString text = QStringLiteral("No hay ninguna impresora configurada en este equipo.");
        // A hidden window means direct printing: the user gets only the warning, with no offer to
        // save.
        if (!isVisible()) {
            vxMessage(MsgKind::Warning, text + QStringLiteral("\n\nConfigure una impresora en el sistema o guarde el "
                                                              "documento como PDF."));
            return;
        }
        if (vxMessage(MsgKind::Confirmation, text + QStringLiteral("\n\n¿Desea guardarlo como PDF?")) == mrYes) {
            // Passing the menu's PDF item makes the save dialog start with that format, just as if
            // it had been chosen from the menu.
            ActionExportarExecute(PopupMenuExport->findChild<QAction*>(QStringLiteral("MenuItemPDF")));
        }
        return;
    }
    // Cancelling the dialog ends the print. When no dialog service is set, printing goes ahead
    // without asking.
    if (bPrintDialog && Reports().PrintDialog && !Reports().PrintDialog(this, printer)) {
        return;
    }
    report::PrintReport(frxReport.Pages(), printer);
}

// Asks for a file, writes the prepared pages in the chosen format and, for a PDF, records the file
// and may sign it. Without a sender the dialog starts with the request's own default filter.
void TFormPreview::ActionExportarExecute(QAction* sender) {
    SaveRequest request;
    request.title = QStringLiteral("Guardar como...");
    request.fileName = QStringLiteral("exp");
    request.filter = kExportFilter;
    if (sender && sender->data().toInt() >= 1) {
        request.filterIndex = sender->data().toInt();
    }
    // From the menu this is the chosen exporter's own dialog, otherwise the export dialog: one
    // dialog either way, and a cancel ends the export.
    if (!Reports().SaveDialog || !Reports().SaveDialog(this, request) || request.fileName.isEmpty()) {
        return;
    }
    // The dialog may answer 0 when the filter isn't recognised; the clamp makes that PDF and keeps
    // the index inside kExtensions.
    const int index = std::clamp(request.filterIndex, 1, 6);
    QString file = request.fileName;
    // Only a name without any suffix gets one: "exp" with index 4 becomes "exp.csv", while
    // "exp.v2" stays as typed. The format follows the filter, not the typed extension.
    if (QFileInfo(file).suffix().isEmpty()) {
        file += QString::fromLatin1(kExtensions[index]);
    }
    const report::PreparedReport& pages = frxReport.Pages();
    switch (index) {
    case 1: report::ExportPDF(pages, file); break;
    case 2: report::ExportJPEG(pages, file, 95); break;
    case 3: report::ExportHTML(pages, file); break;
    case 4: report::ExportCSV(pages, file); break;
    case 5: report::ExportText(pages, file); break;
    default: report::ExportXML(pages, file); break;
    }
    if (index != 1) {
        return;
    }
    pdfFile_ = file;
    // The tests run left to right, so the signing service is called only for keys "2" and "3" with
    // both certificate fields filled in. It gets the same path as source and target; when a
    // condition fails, the PDF stays as exported.
    if ((sFilter == QLatin1String("2") || sFilter == QLatin1String("3")) &&
        ConfigHas(QStringLiteral("FirmaCertificado")) && ConfigHas(QStringLiteral("FirmaCertificadoPassword")) &&
        Reports().PDFSignature && !Reports().PDFSignature(file, file)) {
        // The user stopped rather than keep an invoice unsigned: neither kept nor sent.
        QFile::remove(file);
        pdfFile_.clear();
    }
}

void TFormPreview::ActionEnviarExecute() {
    // Only the PDF of this export goes out, never one written by an earlier export.
    pdfFile_.clear();
    // A cancelled dialog, a format other than PDF or a stopped signature all leave pdfFile_ empty,
    // and then nothing is sent.
    ActionExportarExecute();
    if (pdfFile_.isEmpty() || !QFile::exists(pdfFile_)) {
        return;
    }
    // The answer is false only when no mail service is installed, so the message doesn't report a
    // failed delivery. The exported PDF stays on disk in either case.
    if (!ReportSendEmail(QString(), pdfFile_, ConfigText(QStringLiteral("EmailAsunto")),
                         ConfigText(QStringLiteral("EmailCuerpo")))) {
        vxMessage(MsgKind::Information, QStringLiteral("«Enviar» todavía no está disponible."));
    }
}

// A closed window may live on hidden, so a pending click is dropped and the wait cursor given back
// here, not just in the destructor.
void TFormPreview::closeEvent(QCloseEvent* event) {
    TimerClick->Stop();
    HoldWaitCursor(false);
    QWidget::closeEvent(event);
}

// Covers an Escape that arrives as a plain key press instead of through the shortcut of
// ActionSalir.
void TFormPreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vx
