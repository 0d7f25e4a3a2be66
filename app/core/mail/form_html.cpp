/*
 * Builds the mail composer and moves its message between the widgets, HTML text and the sending
 * routine. The constructor creates the ribbon first and the body second, then loads the fonts and
 * the initial text, because the editor's signals run UpdateFormatControls, which needs controls
 * from both. SetEditorMode chooses between the rich editor and the plain memo, and
 * ButtonEnviarClick sends the content of the chosen one. GetHTML and SetHTML are a pair that
 * carries a body background as a wrapping division. The formatting methods change the editor's
 * character formats, and UpdateFormatControls shows the caret's style in the ribbon without
 * setting off its handlers.
 */
#include "app/core/mail/form_html.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/mail/add_image_form.h"
#include "app/core/mail/mail_text.h"
#include "app/core/utilities.h"
#include "platform/ui/dialog_service.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {
namespace {

const QString kEditorStyle =
    QStringLiteral("body {margin: 8 8}\ntd, th {resize: horizontal}\nimg {draggable: true; resize: both}");

}  // namespace

TFormHTML::TFormHTML(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormHTML"));
    // Without a parent the composer is a window of its own and deletes itself when closed; with
    // one, the parent owns it and its size comes from the host.
    if (!parent) {
        setAttribute(Qt::WA_DeleteOnClose);
        resize(1040, 660);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PanelContainer = new QWidget(this);
    PanelContainer->setObjectName(QStringLiteral("PanelContainer"));
    outer->addWidget(PanelContainer);
    // BuildBody casts this layout back to QVBoxLayout, so it must be installed before that call
    // and keep that type.
    auto* layout = new QVBoxLayout(PanelContainer);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    BuildRibbon();
    layout->addWidget(Ribbon);
    BuildBody();

    // Window creation: preview hidden until massive mode has recipients; the fonts of the system.
    Ribbon->setTabVisible(Ribbon->indexOf(TabItemPreview), false);
    FontNames = QFontDatabase::families();
    FontNames.sort(Qt::CaseInsensitive);
    // The names must be in the combo before UpdateFormatControls runs, since it selects a font by
    // searching the items.
    ComboFont->addItems(FontNames);
    SetHTML(InitialHtml());
    // Called directly so that the controls get their first state even if loading the text raised
    // no caret signal.
    UpdateFormatControls();
    // The composer can be built without the data module; sending then ends in an error message.
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
}

TFormHTML::~TFormHTML() = default;

// The non-breaking space gives the paragraph one character, so a new message does not start as an
// empty document.
QString TFormHTML::InitialHtml() { return QStringLiteral("<p>&nbsp;</p>"); }

// Draws the colour as a framed square and stores it on the button. The outline runs from pixel 1
// to pixel 14 of 16, which leaves a one-pixel margin. An invalid colour gives an empty frame,
// meaning no colour is set.
void TFormHTML::SetSwatch(QToolButton* button, const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(color.isValid() ? color : QColor(Qt::transparent));
    p.drawRect(1, 1, 13, 13);
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    button->setIcon(QIcon(pixmap));
    button->setProperty("vxColor", color);
}

// Adds the panels from top to bottom in the order they are created. The editor, the HTML memo, the
// preview browser and the text view take the same place in the column: each has stretch 1 and only
// the editor starts visible, so the hidden ones use no room.
void TFormHTML::BuildBody() {
    auto* layout = static_cast<QVBoxLayout*>(PanelContainer->layout());

    PanelCamp = new QWidget(PanelContainer);
    PanelCamp->setObjectName(QStringLiteral("PanelCamp"));
    auto* camp = new QHBoxLayout(PanelCamp);
    camp->setContentsMargins(0, 0, 0, 0);
    camp->addWidget(new QLabel(QStringLiteral("Campaña:")));
    EditNombre = new QLineEdit;
    EditNombre->setObjectName(QStringLiteral("EditNombre"));
    camp->addWidget(EditNombre, 3);
    camp->addWidget(new QLabel(QStringLiteral("Fecha:")));
    EditFecha = new QDateEdit(QDate::currentDate());
    EditFecha->setObjectName(QStringLiteral("EditFecha"));
    EditFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    EditFecha->setCalendarPopup(true);
    camp->addWidget(EditFecha);
    camp->addWidget(new QLabel(QStringLiteral("Correos enviados:")));
    EditNumero = new QLineEdit(QStringLiteral("0"));
    EditNumero->setObjectName(QStringLiteral("EditNumero"));
    EditNumero->setReadOnly(true);
    EditNumero->setMaximumWidth(80);
    camp->addWidget(EditNumero);
    ButtonComenzar = new QToolButton;
    ButtonComenzar->setObjectName(QStringLiteral("ButtonComenzar"));
    ButtonComenzar->setText(QStringLiteral("Comenzar de cero"));
    connect(ButtonComenzar, &QToolButton::clicked, this, [this] { ButtonComenzarClick(); });
    camp->addWidget(ButtonComenzar);
    PanelCamp->setVisible(false);
    layout->addWidget(PanelCamp);

    PanelHeader = new QWidget(PanelContainer);
    PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
    auto* grid = new QGridLayout(PanelHeader);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Puts a caption in column 0 of the given row and returns it, so that a caption needed later,
    // such as LabelCC, can be kept.
    auto label = [&](const QString& text, int r) {
        auto* l = new QLabel(text, PanelHeader);
        grid->addWidget(l, r, 0, Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    label(QStringLiteral("Para:"), 0);
    EditPara = new QLineEdit(PanelHeader);
    EditPara->setObjectName(QStringLiteral("EditPara"));
    grid->addWidget(EditPara, 0, 1, 1, 2);
    // textChanged fires for typing and also when code sets the text, so recipients filled in by
    // the program are noticed too.
    connect(EditPara, &QLineEdit::textChanged, this, [this] { UpdateMassiveRecipients(); });
    LabelCC = label(QStringLiteral("CC / BCC:"), 1);
    EditCC = new QLineEdit(PanelHeader);
    EditCC->setObjectName(QStringLiteral("EditCC"));
    EditCC->setPlaceholderText(QStringLiteral("CC"));
    grid->addWidget(EditCC, 1, 1);
    EditBCC = new QLineEdit(PanelHeader);
    EditBCC->setObjectName(QStringLiteral("EditBCC"));
    EditBCC->setPlaceholderText(QStringLiteral("BCC"));
    grid->addWidget(EditBCC, 1, 2);
    label(QStringLiteral("Asunto:"), 2);
    EditAsunto = new QLineEdit(PanelHeader);
    EditAsunto->setObjectName(QStringLiteral("EditAsunto"));
    grid->addWidget(EditAsunto, 2, 1, 1, 2);
    label(QStringLiteral("Adjuntos:"), 3);
    EditAdjunto = new QListWidget(PanelHeader);
    EditAdjunto->setObjectName(QStringLiteral("EditAdjunto"));
    EditAdjunto->setFlow(QListView::LeftToRight);
    // One line of text plus 8 pixels: the attachments run from left to right in a single row.
    EditAdjunto->setFixedHeight(EditAsunto->sizeHint().height() + 8);
    // The item shows just the file name, so the path to open comes from its UserRole data.
    connect(EditAdjunto, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
        const QString path = item->data(Qt::UserRole).toString();
        if (DataModuleMain) {
            DataModuleMain->OpenShellFile(path);
        } else {
            OpenShellFile(path);
        }
    });
    grid->addWidget(EditAdjunto, 3, 1, 1, 2);
    layout->addWidget(PanelHeader);

    PanelFieldsPreview = new QWidget(PanelContainer);
    PanelFieldsPreview->setObjectName(QStringLiteral("PanelFieldsPreview"));
    auto* pv = new QGridLayout(PanelFieldsPreview);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setColumnStretch(1, 1);
    // Each row holds the address of a label member, so the loop can create the label and store it
    // in the member at once.
    const struct {
        const char* caption;
        QLabel** label;
        const char* name;
    } rows[] = {{"Para:", &LabelPara, "LabelPara"},
                {"Asunto:", &LabelAsunto, "LabelAsunto"},
                {"Adjuntos:", &LabelAdjunto, "LabelAdjunto"}};
    int r = 0;
    for (const auto& row : rows) {
        pv->addWidget(new QLabel(QString::fromUtf8(row.caption)), r, 0, Qt::AlignRight);
        *row.label = new QLabel(PanelFieldsPreview);
        (*row.label)->setObjectName(QLatin1String(row.name));
        (*row.label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pv->addWidget(*row.label, r++, 1);
    }
    PanelFieldsPreview->setVisible(false);
    layout->addWidget(PanelFieldsPreview);

    HtmlEditor = new QTextEdit(PanelContainer);
    HtmlEditor->setObjectName(QStringLiteral("HtmlEditor"));
    HtmlEditor->setAcceptRichText(true);
    // Qt applies a default style sheet only to HTML loaded after it is set, so this has to come
    // before the constructor's SetHTML.
    HtmlEditor->document()->setDefaultStyleSheet(kEditorStyle);
    // Two signals are needed: the first follows the caret, the second catches a format change made
    // while the caret stays in place.
    connect(HtmlEditor, &QTextEdit::cursorPositionChanged, this, [this] { UpdateFormatControls(); });
    connect(HtmlEditor, &QTextEdit::currentCharFormatChanged, this, [this] { UpdateFormatControls(); });
    layout->addWidget(HtmlEditor, 1);
    MemoHTML = new QPlainTextEdit(PanelContainer);
    MemoHTML->setObjectName(QStringLiteral("MemoHTML"));
    MemoHTML->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoHTML->setVisible(false);
    layout->addWidget(MemoHTML, 1);
    HTMLView = new QTextBrowser(PanelContainer);
    HTMLView->setObjectName(QStringLiteral("HTMLView"));
    // Clicking a link must not make the preview load another page in place of the message.
    HTMLView->setOpenLinks(false);
    HTMLView->setVisible(false);
    layout->addWidget(HTMLView, 1);
    MemoView = new QPlainTextEdit(PanelContainer);
    MemoView->setObjectName(QStringLiteral("MemoView"));
    MemoView->setReadOnly(true);
    MemoView->setVisible(false);
    layout->addWidget(MemoView, 1);

    ActionAdjuntarArchivo = new QAction(QStringLiteral("Adjuntar archivo"), this);
    ActionAdjuntarArchivo->setObjectName(QStringLiteral("ActionAdjuntarArchivo"));
    ActionAdjuntarArchivo->setVisible(false);
    connect(ActionAdjuntarArchivo, &QAction::triggered, this, [this] {
        const QString file = ui::Dialogs().OpenFileName(QStringLiteral("Adjuntar archivo"), QString(),
                                                        QStringLiteral("Todos los archivos (*.*)|*.*"));
        // An empty answer adds nothing.
        if (!file.isEmpty()) {
            AddAttachment(file, false);
        }
    });

    PanelButtons = new QWidget(PanelContainer);
    PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
    auto* buttons = new QHBoxLayout(PanelButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    ButtonEnviar = new QToolButton(PanelButtons);
    ButtonEnviar->setObjectName(QStringLiteral("ButtonEnviar"));
    ButtonEnviar->setText(QStringLiteral("Enviar"));
    ButtonEnviar->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    ButtonEnviar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ButtonEnviar->setMinimumWidth(110);
    connect(ButtonEnviar, &QToolButton::clicked, this, [this] { ButtonEnviarClick(); });
    buttons->addWidget(ButtonEnviar);
    layout->addWidget(PanelButtons);
}

// --- modes, body and attachments ---------------------------------------------------------------------

void TFormHTML::SetEditorMode(bool bHTML) {
    // ButtonEnviarClick reads this flag to decide which pane holds the message, so it must agree
    // with the pane shown at the end of this method.
    bPlainText = !bHTML;
    // Tabs are looked up by their page, so their order in the ribbon can change without touching
    // this code.
    const int editorTab = Ribbon->indexOf(dxRibbonEditor);
    const int textTab = Ribbon->indexOf(dxRibbon1TabHTML);
    Ribbon->setTabVisible(editorTab, bHTML);
    Ribbon->setTabText(textTab, bHTML ? QStringLiteral("Sólo texto") : QStringLiteral("Inicio"));
    // Buttons carrying the vxPlainOnly property are shown in plain mode alone; the others on the
    // tab are left as they are.
    for (QToolButton* b : dxRibbon1TabHTML->findChildren<QToolButton*>()) {
        if (b->property("vxPlainOnly").toBool()) {
            b->setVisible(!bHTML);
        }
    }
    // Plain mode moves to the text tab because the editor tab has just been hidden. HTML mode
    // switches only if the text tab was open, so a user on another tab stays there.
    if (!bHTML) {
        Ribbon->setCurrentIndex(textTab);
    } else if (Ribbon->currentIndex() == textTab) {
        Ribbon->setCurrentIndex(editorTab);
    }
    // Taken after the switches above, so that it names the tab now open.
    lastTab_ = Ribbon->currentIndex();
    // Only the visibility changes here; text is not copied from one pane to the other.
    MemoHTML->setVisible(!bHTML);
    HtmlEditor->setVisible(bHTML);
}

QString TFormHTML::GetHTML() const {
    QString inner = InnerBodyHtml(HtmlEditor->toHtml());
    // A background picture of the whole body would go with the body tag; it travels as the style of
    // a division around the content instead.
    const QString background =
        HtmlEditor->document()->rootFrame()->frameFormat().stringProperty(QTextFormat::BackgroundImageUrl);
    // SetHTML recognises this division by its exact text, so the two must be changed together.
    // Both values go into a single arg() call, because a second call would also replace place
    // markers found in the address or the content, such as the "%20" of an encoded space.
    if (!background.isEmpty()) {
        inner = QStringLiteral("<div style=\"background-image: url('%1');\">%2</div>")
                    .arg(background.toHtmlEscaped(), inner);
    }
    return inner;
}

QString TFormHTML::SetHTML(const QString& sText) {
    // The division GetHTML writes for a body background goes back to being the body's background.
    static const QRegularExpression wrapped(
        QStringLiteral("^\\s*<div style=\"background-image: url\\('([^']*)'\\);\">(.*)</div>\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Group 1 is the escaped picture address and group 2 the content. The content runs to the last
    // closing division, so divisions nested in the message stay inside it. Text without the
    // wrapper does not match and is loaded whole.
    const QRegularExpressionMatch m = wrapped.match(sText);
    HtmlEditor->setHtml(m.hasMatch() ? m.captured(2) : sText);
    if (m.hasMatch()) {
        // The background is set after setHtml, which replaces the document's content and would
        // drop a format set earlier.
        QTextFrame* root = HtmlEditor->document()->rootFrame();
        QTextFrameFormat f = root->frameFormat();
        // A scratch document turns the entities back into characters: "a&amp;b" becomes "a&b",
        // undoing the escaping done in GetHTML.
        QTextDocument unescape;
        unescape.setHtml(m.captured(1));
        f.setProperty(QTextFormat::BackgroundImageUrl, unescape.toPlainText());
        root->setFrameFormat(f);
    }
    return {};
}

void TFormHTML::AddAttachment(const QString& sFile, bool bStream) {
    // Passing the list to the constructor appends the item and makes the list its owner.
    // Duplicates are not checked, so adding a file twice gives two entries.
    auto* item = new QListWidgetItem(QFileInfo(sFile).fileName(), EditAdjunto);
    // The prefix marks a stream attachment in the stored path: "a.pdf" is kept as "Streama.pdf"
    // while the list still shows "a.pdf". AttachmentPaths returns the prefixed form.
    item->setData(Qt::UserRole, bStream ? QStringLiteral("Stream") + sFile : sFile);
    item->setToolTip(sFile);
}

QStringList TFormHTML::AttachmentPaths() const {
    QStringList out;
    for (int i = 0; i < EditAdjunto->count(); ++i) {
        out << EditAdjunto->item(i)->data(Qt::UserRole).toString();
    }
    return out;
}

// Answers true when sending raised no exception, and false after the error has been shown. On
// failure the composer stays open with its content, so the user can try again.
bool TFormHTML::ButtonEnviarClick() {
    try {
        if (DataModuleMain) {
            DataModuleMain->vxLoadMask(QStringLiteral("Enviando"), true);
        }
        // Thrown inside the try block so that a missing data module is reported in the same way as
        // a failed sending.
        if (!DataModuleMain) {
            throw std::runtime_error("El envío de correo no está disponible.");
        }
        // All attachments travel as one text with ";" between the paths, in the order of the list;
        // no attachments give an empty text.
        const QString files = AttachmentPaths().join(QLatin1Char(';'));
        const QString body = bPlainText ? MemoHTML->toPlainText() : GetHTML();
        DataModuleMain->SendEmailIndy(EditPara->text(), EditAsunto->text(), body, files, EditCC->text(),
                                      EditBCC->text());
    } catch (const std::exception& e) {
        // The mask is taken down before the message appears, so the error is not shown while the
        // program still says it is sending.
        if (DataModuleMain) {
            DataModuleMain->vxLoadMask(QString(), false);
        }
        vxShowException(e);
        return false;
    }
    // An embedded composer belongs to its host, which decides when it goes.
    if (isWindow()) {
        // For a composer built without a parent this also deletes it. Qt defers that deletion, so
        // returning afterwards is still valid.
        close();
    }
    return true;
}

void TFormHTML::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A single space counts as an empty recipient. Clearing it also fires textChanged, so
    // UpdateMassiveRecipients runs again.
    if (EditPara->text() == QLatin1String(" ")) {
        EditPara->clear();
    }
}

// --- formatting ----------------------------------------------------------------------------------------

void TFormHTML::MergeFormat(const QTextCharFormat& format) {
    // The selection, or the style the caret types with.
    HtmlEditor->mergeCurrentCharFormat(format);
}

void TFormHTML::SetFontName(const QString& name) {
    // The format holds the family alone, and merging changes only the properties it holds, so
    // size, weight and colours stay.
    QTextCharFormat f;
    f.setFontFamilies({name});
    MergeFormat(f);
}

void TFormHTML::SetFontSize(int points) {
    // Sizes are chosen in points but stored in pixels; UpdateFormatControls converts them back to
    // find the matching entry.
    const int px = PointsToPixels(points);
    // A size in points would win over the pixels when the text is written out, so it goes.
    auto resize = [px](QTextCharFormat f) {
        // Merging can add or change a property but not remove one, so the size is set by replacing
        // whole formats instead of through MergeFormat.
        f.clearProperty(QTextFormat::FontPointSize);
        f.setProperty(QTextFormat::FontPixelSize, px);
        return f;
    };
    QTextCursor cursor = HtmlEditor->textCursor();
    if (cursor.hasSelection()) {
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        // A separate cursor does the work, so the user's selection does not move. The edit block
        // makes the whole change one undo step.
        QTextCursor c(HtmlEditor->document());
        c.beginEditBlock();
        // Visits each paragraph the selection touches, from the one containing its start. Only
        // formats change, not text, so the start and end positions stay valid throughout.
        for (QTextBlock b = HtmlEditor->document()->findBlock(start); b.isValid() && b.position() <= end;
             b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                // Clips the fragment to the selection. With 3 to 10 selected, a fragment covering
                // 0 to 5 gives 3 to 5, and one covering 5 to 12 gives 5 to 10. A fragment outside
                // it gives an empty range and is skipped.
                const int from = std::max(start, frag.position());
                const int to = std::min(end, frag.position() + frag.length());
                if (from < to) {
                    c.setPosition(from);
                    c.setPosition(to, QTextCursor::KeepAnchor);
                    c.setCharFormat(resize(frag.charFormat()));
                }
            }
        }
        c.endEditBlock();
    }
    HtmlEditor->setCurrentCharFormat(resize(HtmlEditor->currentCharFormat()));
    UpdateFormatControls();
}

void TFormHTML::UpdateFormatControls() {
    // The controls' handlers must not run while they only show the style; blockers undo themselves
    // also when something below throws.
    const QSignalBlocker b1(ComboFont);
    const QSignalBlocker b2(ComboSize);
    const QSignalBlocker b3(ButtonTextColor);
    const QSignalBlocker b4(ButtonBackColor);
    const QTextCharFormat f = HtmlEditor->currentCharFormat();
    const QFont def = HtmlEditor->document()->defaultFont();

    QString family;
    const QStringList families = f.fontFamilies().toStringList();
    family = families.isEmpty() ? QString() : families.first();
    // Nothing is searched when the combo already shows the caret's font. Names are compared
    // without regard to case, as they are sorted in the constructor.
    if (ComboFont->currentText().compare(family, Qt::CaseInsensitive) != 0 || family.isEmpty()) {
        int index = -1;
        for (int i = 0; i < ComboFont->count() && !family.isEmpty(); ++i) {
            if (ComboFont->itemText(i).compare(family, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            // No style of its own: the font the caret's block is written in.
            const QString node = def.family();
            for (int i = 0; i < ComboFont->count(); ++i) {
                if (ComboFont->itemText(i).compare(node, Qt::CaseInsensitive) == 0) {
                    index = i;
                    break;
                }
            }
        }
        // The index is still -1 when neither font is in the list, which leaves the combo without a
        // selection.
        ComboFont->setCurrentIndex(index);
    }

    int points = 0;
    // Pixels are asked for first because SetFontSize writes them. Next comes a point size in the
    // format, rounded so that 10.5 shows as 11, and then the document's default font.
    if (f.hasProperty(QTextFormat::FontPixelSize)) {
        points = PixelsToPoints(f.intProperty(QTextFormat::FontPixelSize));
    } else if (f.hasProperty(QTextFormat::FontPointSize)) {
        // ComboSize works in whole points, so fractions are rounded.
        points = static_cast<int>(std::lround(f.fontPointSize()));
    } else if (def.pixelSize() > 0) {
        // pixelSize() is -1 for a font defined in points, so the last case handles such a default.
        points = PixelsToPoints(def.pixelSize());
    } else {
        points = static_cast<int>(std::lround(def.pointSizeF()));
    }
    int index = ComboSize->findData(points);
    // A size the combo lacks is appended, so that the text's real size can be shown. It goes after
    // the existing entries whatever its value, and stays there for later use.
    if (index < 0 && points > 0) {
        ComboSize->addItem(QString::number(points), points);
        index = ComboSize->count() - 1;
    }
    ComboSize->setCurrentIndex(index);

    // Text without a colour of its own shows black; text without a background passes an invalid
    // colour, which SetSwatch draws as an empty frame.
    SetSwatch(ButtonTextColor,
              f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(Qt::black));
    SetSwatch(ButtonBackColor, f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor());
    const struct {
        const char* name;
        // Bold counts from weight 700 upwards, so semi-bold text at 600 leaves the button
        // unpressed.
        bool on;
    } toggles[] = {{"ButtonBold", f.fontWeight() >= QFont::Bold},
                   {"ButtonItalic", f.fontItalic()},
                   {"ButtonUnderline", f.fontUnderline()},
                   {"ButtonStrikeOut", f.fontStrikeOut()}};
    for (const auto& t : toggles) {
        // Buttons are found by object name, so renaming one means changing this table; a name that
        // is not found is passed over.
        if (auto* b = dxRibbonEditor->findChild<QToolButton*>(QLatin1String(t.name))) {
            // setChecked would emit toggled and apply the format again, so the button is silenced
            // until the end of this step.
            const QSignalBlocker block(b);
            b->setChecked(t.on);
        }
    }
}

void TFormHTML::InsertLink(const QString& url) {
    if (url.trimmed().isEmpty()) {
        return;
    }
    // textCursor() returns a copy, but edits made through it reach the document itself.
    QTextCursor cursor = HtmlEditor->textCursor();
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorHref(url.trimmed());
    // setAnchor and setAnchorHref only mark the text as a link; the underline and the blue are
    // what make it look like one.
    f.setFontUnderline(true);
    f.setForeground(QColor(0, 0, 0xEE));
    // Selected text becomes the link and keeps its other formatting. Without a selection the
    // address itself is inserted as the visible text.
    if (cursor.hasSelection()) {
        cursor.mergeCharFormat(f);
    } else {
        cursor.insertText(url.trimmed(), f);
    }
}

void TFormHTML::ActionInsertImageExecute() {
    auto* dialog = new TAddImageForm(this);
    // The editor must be set before FillElements, which otherwise leaves the element list empty.
    dialog->HtmlEditor = HtmlEditor;
    dialog->FillElements();
    // show() returns at once, and the dialog deletes itself when closed, so the pointer must not
    // be used afterwards.
    dialog->show();
}

}  // namespace vx
