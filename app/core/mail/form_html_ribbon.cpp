// The composer's ribbon: the tabs "Inicio", "Sólo texto" and "Vista previa" with their buttons.
#include "app/core/mail/form_html.h"

#include "app/core/dialogs.h"
#include "app/core/mail/mail_text.h"
#include "platform/ui/dialog_service.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {
namespace {

// Four lines aligned as the paragraph would be.
QIcon AlignIcon(Qt::Alignment alignment) {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    const int widths[] = {12, 8, 12, 6};
    for (int i = 0; i < 4; ++i) {
        const int w = widths[i];
        // Keeps each line between x = 2 and x = 14. The line of width 8 runs from 2 to 10 on the
        // left, from 6 to 14 on the right and from 4 to 12 when centred; an alignment that is
        // neither left nor right counts as centred. The four lines lie at y = 3, 6, 9 and 12.
        const int x = alignment == Qt::AlignLeft ? 2 : alignment == Qt::AlignRight ? 14 - w : (16 - w) / 2;
        p.drawLine(x, 3 + i * 3, x + w, 3 + i * 3);
    }
    // The painter has to release the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pixmap);
}

// Adds a titled block of buttons and a vertical separator to the row, and hands the block's empty
// grid back through the last parameter. Callers reuse one pointer for that: each call overwrites
// it, while the earlier grid lives on with its own widget. Buttons must therefore be added to a
// group before the next one is started.
QWidget* Group(QHBoxLayout* row, const QString& title, QGridLayout** grid) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(2, 2, 2, 0);
    v->setSpacing(2);
    auto* inner = new QWidget(box);
    *grid = new QGridLayout(inner);
    (*grid)->setContentsMargins(0, 0, 0, 0);
    (*grid)->setHorizontalSpacing(2);
    (*grid)->setVerticalSpacing(2);
    v->addWidget(inner);
    // The stretch takes the spare height, so the buttons stay at the top and the captions of all
    // groups line up at the bottom.
    v->addStretch();
    auto* caption = new QLabel(title, box);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: #606060;"));
    v->addWidget(caption);
    // The box and the line are created without a parent; the row's widget becomes their owner when
    // they are added.
    row->addWidget(box);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    return box;
}

}  // namespace

// Creates the three tabs and wires their controls. PanelContainer must exist already, as it is the
// ribbon's parent. The handlers reach HtmlEditor and MemoHTML through the window at click time, so
// these two need only exist before the first click, not while the ribbon is built.
void TFormHTML::BuildRibbon() {
    Ribbon = new QTabWidget(PanelContainer);
    Ribbon->setObjectName(QStringLiteral("dxRibbon"));
    // The fixed height keeps the ribbon at its preferred size and leaves the extra height of the
    // window to the body.
    Ribbon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QStyle* st = style();

    // Makes one tool button, puts it in the grid and returns it for further changes. The caption
    // also serves as tooltip, and a button with a null icon shows just its text. The handler may
    // ignore the checked state that clicked sends, as the plain actions do, or take it, as the
    // toggles do. The window is the connection's context, so the handler cannot run after the
    // window is gone.
    auto button = [&](QGridLayout* grid, int r, int c, const char* name, const QString& caption, QIcon icon,
                      auto handler, bool checkable = false, int span = 1) {
        auto* b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(caption);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        if (!icon.isNull()) {
            b->setIcon(icon);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        // A squeezed ribbon must never cut a caption short: the window grows instead.
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, handler);
        grid->addWidget(b, r, c, 1, span);
        return b;
    };

    // "Inicio": the HTML editor's formatting, clipboard, file and insertions.
    dxRibbonEditor = new QWidget;
    dxRibbonEditor->setObjectName(QStringLiteral("dxRibbonEditor"));
    auto* row = new QHBoxLayout(dxRibbonEditor);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    QGridLayout* g = nullptr;
    Group(row, QStringLiteral("Portapapeles"), &g);
    button(g, 0, 0, "ButtonPaste", QStringLiteral("Pegar"), st->standardIcon(QStyle::SP_DialogApplyButton),
           [this] { HtmlEditor->paste(); });
    button(g, 1, 0, "ButtonCopy", QStringLiteral("Copiar"), st->standardIcon(QStyle::SP_FileDialogContentsView),
           [this] { HtmlEditor->copy(); });
    button(g, 0, 1, "ButtonCut", QStringLiteral("Cortar"), st->standardIcon(QStyle::SP_DialogDiscardButton),
           [this] { HtmlEditor->cut(); });
    button(g, 1, 1, "ButtonUndo", QStringLiteral("Deshacer"), st->standardIcon(QStyle::SP_ArrowBack),
           [this] { HtmlEditor->undo(); });
    Group(row, QStringLiteral("Archivo"), &g);
    button(g, 0, 0, "ButtonNew", QStringLiteral("Nuevo"), st->standardIcon(QStyle::SP_FileIcon),
           [this] { SetHTML(InitialHtml()); });
    button(g, 1, 0, "ButtonOpen", QStringLiteral("Abrir"), st->standardIcon(QStyle::SP_DialogOpenButton), [this] {
        const QString file = ui::Dialogs().OpenFileName(QStringLiteral("Abrir"), QString(),
                                                        QStringLiteral("Archivos HTML|*.htm;*.html"));
        // A cancelled dialog gives an empty name, which is tested before the file is opened. The
        // content is read as UTF-8, the encoding that "Guardar como" writes.
        QFile f(file);
        if (!file.isEmpty() && f.open(QIODevice::ReadOnly)) {
            SetHTML(QString::fromUtf8(f.readAll()));
        }
    });
    button(
        g, 0, 1, "ButtonSaveAs", QStringLiteral("Guardar como"), st->standardIcon(QStyle::SP_DialogSaveButton), [this] {
            const QString file = ui::Dialogs().SaveFileName(QStringLiteral("Guardar"), QStringLiteral("mensaje.html"),
                                                            QStringLiteral("Archivos HTML|*.htm;*.html"));
            QFile f(file);
            if (!file.isEmpty()) {
                // The write is tried only on an open file, and a failure of either ends in the
                // same message. The body is inserted by a single arg call, so a "%1" typed in the
                // message itself is not replaced.
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                    f.write(QStringLiteral("<html><body>%1</body></html>").arg(GetHTML()).toUtf8()) < 0) {
                    vxMessage(MsgKind::Error, QStringLiteral("No se puede escribir el archivo «%1».").arg(file));
                }
            }
        });

    auto* fontBox = Group(row, QStringLiteral("Fuente"), &g);
    Q_UNUSED(fontBox);
    ComboFont = new QComboBox;
    ComboFont->setObjectName(QStringLiteral("ComboFont"));
    ComboFont->setToolTip(QStringLiteral("Fuente"));
    ComboFont->setMinimumWidth(130);
    // textActivated comes only from a choice by the user. UpdateFormatControls can therefore set
    // the list to the style at the caret without applying that font to the text.
    connect(ComboFont, &QComboBox::textActivated, this, [this](const QString& name) { SetFontName(name); });
    g->addWidget(ComboFont, 0, 0, 1, 4);
    ComboSize = new QComboBox;
    ComboSize->setObjectName(QStringLiteral("ComboSize"));
    ComboSize->setToolTip(QStringLiteral("Tamaño"));
    for (int s : FontSizeChoices()) {
        // The size is kept as a number in the item's data as well, so the handler reads it by
        // index and does not parse the caption.
        ComboSize->addItem(QString::number(s), s);
    }
    connect(ComboSize, &QComboBox::activated, this, [this](int index) {
        SetFontSize(ComboSize->itemData(index).toInt());
        // Gives the focus back to the text, so that typing goes on there and the next keys do not
        // change the size list.
        HtmlEditor->setFocus();
    });
    g->addWidget(ComboSize, 0, 4, 1, 2);
    // Makes one checkable style button in the second row of the font group. Each click starts from
    // an empty format in which apply sets a single property, so merging it leaves the rest alone:
    // "N" on italic text changes the weight and the text stays italic. apply is captured by value
    // because the handler outlives this function.
    auto toggle = [&](int c, const char* name, const QString& text, const QString& tip, auto apply) {
        QToolButton* b = button(
            g, 1, c, name, text, QIcon(),
            [this, apply](bool on) {
                QTextCharFormat f;
                apply(f, on);
                MergeFormat(f);
            },
            true);
        // Replaces the tooltip that button() took from the caption, which would be just a letter
        // such as "N".
        b->setToolTip(tip);
        return b;
    };
    // Each letter is drawn in the style it applies, using a copy of the window's font with one
    // attribute changed.
    QFont boldFont = font();
    boldFont.setBold(true);
    toggle(0, "ButtonBold", QStringLiteral("N"), QStringLiteral("Negrita"), [](QTextCharFormat& f, bool on) {
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    })->setFont(boldFont);
    QFont italicFont = font();
    italicFont.setItalic(true);
    toggle(1, "ButtonItalic", QStringLiteral("K"), QStringLiteral("Cursiva"), [](QTextCharFormat& f, bool on) {
        f.setFontItalic(on);
    })->setFont(italicFont);
    QFont underFont = font();
    underFont.setUnderline(true);
    toggle(2, "ButtonUnderline", QStringLiteral("S"), QStringLiteral("Subrayado"), [](QTextCharFormat& f, bool on) {
        f.setFontUnderline(on);
    })->setFont(underFont);
    QFont strikeFont = font();
    strikeFont.setStrikeOut(true);
    toggle(3, "ButtonStrikeOut", QStringLiteral("abc"), QStringLiteral("Tachado"), [](QTextCharFormat& f, bool on) {
        f.setFontStrikeOut(on);
    })->setFont(strikeFont);
    // The handler reads the button through the member, which is assigned only after button() has
    // returned; by the time of a click it is set.
    ButtonTextColor = button(g, 1, 4, "ButtonTextColor", QString(), QIcon(), [this] {
        const QColor c = QColorDialog::getColor(ButtonTextColor->property("vxColor").value<QColor>(), this,
                                                QStringLiteral("Color del texto"));
        // Cancelling the dialog returns an invalid colour, and then both the text and the swatch
        // stay as they are.
        if (c.isValid()) {
            QTextCharFormat f;
            f.setForeground(c);
            MergeFormat(f);
            SetSwatch(ButtonTextColor, c);
        }
    });
    ButtonTextColor->setToolTip(QStringLiteral("Color del texto"));
    ButtonBackColor = button(g, 1, 5, "ButtonBackColor", QString(), QIcon(), [this] {
        const QColor c = QColorDialog::getColor(ButtonBackColor->property("vxColor").value<QColor>(), this,
                                                QStringLiteral("Color de fondo"));
        if (c.isValid()) {
            QTextCharFormat f;
            f.setBackground(c);
            MergeFormat(f);
            SetSwatch(ButtonBackColor, c);
        }
    });
    ButtonBackColor->setToolTip(QStringLiteral("Color de fondo"));
    // The starting swatches are black for the text and an invalid colour, meaning none chosen, for
    // the background. Both buttons must exist by now.
    SetSwatch(ButtonTextColor, Qt::black);
    SetSwatch(ButtonBackColor, QColor());

    Group(row, QStringLiteral("Párrafo"), &g);
    // A button group is exclusive unless told otherwise, so checking one alignment releases the
    // other two. It does not own the buttons, and the window frees it.
    auto* align = new QButtonGroup(this);
    const struct {
        const char* name;
        const char* text;
        const char* tip;
        Qt::Alignment a;
    } aligns[] = {{"ButtonAlignLeft", "", "Izquierda", Qt::AlignLeft},
                  {"ButtonAlignCenter", "", "Centrar", Qt::AlignHCenter},
                  {"ButtonAlignRight", "", "Derecha", Qt::AlignRight}};
    int c = 0;
    for (const auto& a : aligns) {
        // The alignment is copied into the handler, since the array it comes from is gone when
        // this function returns.
        QToolButton* b = button(
            g, 0, c++, a.name, QString::fromUtf8(a.tip), QIcon(), [this, al = a.a] { HtmlEditor->setAlignment(al); },
            true);
        // The icon is set afterwards because button() would show the caption beside it. Here the
        // caption remains as the tooltip and only the icon is drawn.
        b->setIcon(AlignIcon(a.a));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        align->addButton(b);
    }
    // Shared by the two list buttons. The style test tells a list of the clicked kind from any
    // other: with the caret in a numbered list, "•" does not match and goes on to createList, just
    // as it does outside a list.
    auto list = [this](QTextListFormat::Style style) {
        QTextCursor cur = HtmlEditor->textCursor();
        if (QTextList* l = cur.currentList(); l && l->format().style() == style) {
            QTextBlockFormat bf = cur.blockFormat();
            l->remove(cur.block());
            bf.setIndent(0);
            cur.setBlockFormat(bf);
        } else {
            cur.createList(style);
        }
    };
    // The lambda is captured by value, as it is a local of this function and the click comes
    // later. It holds nothing but the window pointer, so the copy is cheap.
    button(
        g, 1, 0, "ButtonNumbering", QStringLiteral("1."), QIcon(), [list] { list(QTextListFormat::ListDecimal); }, true)
        ->setToolTip(QStringLiteral("Numeración"));
    button(
        g, 1, 1, "ButtonBullets", QStringLiteral("•"), QIcon(), [list] { list(QTextListFormat::ListDisc); }, true)
        ->setToolTip(QStringLiteral("Viñetas"));
    auto indent = [this](int step) {
        QTextCursor cur = HtmlEditor->textCursor();
        QTextBlockFormat bf = cur.blockFormat();
        // The level never goes below zero: at 0 a step of -1 stays at 0, and at 1 a step of 1
        // gives 2. The format is read from the paragraph first because setBlockFormat replaces it
        // whole, and a fresh one would lose the alignment.
        bf.setIndent(std::max(0, bf.indent() + step));
        cur.setBlockFormat(bf);
    };
    button(g, 1, 2, "ButtonIndent", QStringLiteral("→"), QIcon(), [indent] {
        indent(1);
    })->setToolTip(QStringLiteral("Aumentar sangría"));
    button(g, 1, 3, "ButtonOutdent", QStringLiteral("←"), QIcon(), [indent] {
        indent(-1);
    })->setToolTip(QStringLiteral("Reducir sangría"));

    Group(row, QStringLiteral("Insertar"), &g);
    button(g, 0, 0, "ButtonInsertImage", QStringLiteral("Insertar imagen"), st->standardIcon(QStyle::SP_DesktopIcon),
           [this] { ActionInsertImageExecute(); });
    button(g, 1, 0, "ButtonInsertLink", QStringLiteral("Insertar enlace"), st->standardIcon(QStyle::SP_DirLinkIcon),
           [this] {
               bool ok = false;
               const QString url =
                   QInputDialog::getText(this, QStringLiteral("Insertar enlace"), QStringLiteral("Dirección:"),
                                         QLineEdit::Normal, QStringLiteral("https://"), &ok);
               // The flag separates "Cancelar" from an accepted empty address, as both return an
               // empty text. An accepted one is passed to InsertLink whatever it contains.
               if (ok) {
                   InsertLink(url);
               }
           });
    ButtonInsertField =
        button(g, 0, 1, "ButtonInsertField", QStringLiteral("Insertar campo"),
               st->standardIcon(QStyle::SP_FileDialogDetailedView), [this] { ButtonInsertFieldClick(); });
    // Placeholders need a recipients query, so the button stays hidden until SetMassiveMode shows
    // it.
    ButtonInsertField->setVisible(false);
    row->addStretch();
    Ribbon->addTab(dxRibbonEditor, QStringLiteral("Inicio"));

    // "Sólo texto": the memo, plain text or the HTML source.
    dxRibbon1TabHTML = new QWidget;
    dxRibbon1TabHTML->setObjectName(QStringLiteral("dxRibbon1TabHTML"));
    // The same variable now points to the second tab's row; the first row belongs to its own page.
    row = new QHBoxLayout(dxRibbon1TabHTML);
    row->setContentsMargins(2, 2, 2, 2);
    Group(row, QStringLiteral("Portapapeles"), &g);
    button(g, 0, 0, "ButtonMemoPaste", QStringLiteral("Pegar"), st->standardIcon(QStyle::SP_DialogApplyButton),
           [this] { MemoHTML->paste(); });
    button(g, 1, 0, "ButtonMemoCopy", QStringLiteral("Copiar"), st->standardIcon(QStyle::SP_FileDialogContentsView),
           [this] { MemoHTML->copy(); });
    button(g, 0, 1, "ButtonMemoCut", QStringLiteral("Cortar"), st->standardIcon(QStyle::SP_DialogDiscardButton),
           [this] { MemoHTML->cut(); });
    button(g, 1, 1, "ButtonMemoUndo", QStringLiteral("Deshacer"), st->standardIcon(QStyle::SP_ArrowBack),
           [this] { MemoHTML->undo(); });
    Group(row, QStringLiteral("Archivo"), &g);
    button(g, 0, 0, "ButtonMemoNew", QStringLiteral("Nuevo"), st->standardIcon(QStyle::SP_FileIcon),
           [this] { MemoHTML->clear(); });
    QToolButton* memoOpen = button(
        g, 1, 0, "ButtonMemoOpen", QStringLiteral("Abrir"), st->standardIcon(QStyle::SP_DialogOpenButton), [this] {
            // In HTML mode the memo holds the message's source. A text file loaded there would be
            // read as HTML by RibbonTabChanged on leaving the tab, so the button acts only in
            // plain-text mode.
            if (!bPlainText) {
                return;
            }
            const QString file = ui::Dialogs().OpenFileName(QStringLiteral("Abrir"), QString(),
                                                            QStringLiteral("Archivos de texto|*.txt"));
            QFile f(file);
            if (!file.isEmpty() && f.open(QIODevice::ReadOnly)) {
                MemoHTML->setPlainText(QString::fromUtf8(f.readAll()));
            }
        });
    QToolButton* memoSave = button(
        g, 0, 1, "ButtonMemoSave", QStringLiteral("Guardar"), st->standardIcon(QStyle::SP_DialogSaveButton), [this] {
            if (!bPlainText) {
                return;
            }
            const QString file = ui::Dialogs().SaveFileName(QStringLiteral("Guardar"), QStringLiteral("mensaje.txt"),
                                                            QStringLiteral("Archivos de texto|*.txt"));
            QFile f(file);
            // The order of the tests matters: a cancelled dialog ends the condition at once and
            // shows no message, and the write is reached only when the file could be opened.
            if (!file.isEmpty() && (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                                    f.write(MemoHTML->toPlainText().toUtf8()) < 0)) {
                vxMessage(MsgKind::Error, QStringLiteral("No se puede escribir el archivo «%1».").arg(file));
            }
        });
    // The handlers do not depend on this mark: they test bPlainText themselves on each click.
    memoOpen->setProperty("vxPlainOnly", true);
    memoSave->setProperty("vxPlainOnly", true);
    row->addStretch();
    Ribbon->addTab(dxRibbon1TabHTML, QStringLiteral("Sólo texto"));

    // "Vista previa": paging through the recipients of massive mode and the test message.
    TabItemPreview = new QWidget;
    TabItemPreview->setObjectName(QStringLiteral("TabItemPreview"));
    row = new QHBoxLayout(TabItemPreview);
    row->setContentsMargins(2, 2, 2, 2);
    Group(row, QStringLiteral("Destinatarios"), &g);
    button(g, 0, 0, "ButtonFirst", QStringLiteral("Primero"), st->standardIcon(QStyle::SP_MediaSkipBackward),
           [this] { NavigatePreview(-2); });
    button(g, 0, 1, "ButtonPrior", QStringLiteral("Anterior"), st->standardIcon(QStyle::SP_MediaSeekBackward),
           [this] { NavigatePreview(-1); });
    button(g, 0, 2, "ButtonNext", QStringLiteral("Siguiente"), st->standardIcon(QStyle::SP_MediaSeekForward),
           [this] { NavigatePreview(1); });
    button(g, 0, 3, "ButtonLast", QStringLiteral("Último"), st->standardIcon(QStyle::SP_MediaSkipForward),
           [this] { NavigatePreview(2); });
    auto* pos = new QLabel(QStringLiteral("Posición"));
    g->addWidget(pos, 1, 0);
    dxBarEditPos = new QLineEdit;
    dxBarEditPos->setObjectName(QStringLiteral("dxBarEditPos"));
    // The position is for display; DataSetOpExecute writes it after each move, and the four
    // buttons above do the paging.
    dxBarEditPos->setReadOnly(true);
    dxBarEditPos->setMaximumWidth(60);
    g->addWidget(dxBarEditPos, 1, 1);
    dxBarStaticCount = new QLabel;
    dxBarStaticCount->setObjectName(QStringLiteral("dxBarStaticCount"));
    // Spans the columns of "Siguiente" and "Último", so a long count does not push those buttons
    // apart.
    g->addWidget(dxBarStaticCount, 1, 2, 1, 2);
    Group(row, QStringLiteral("Prueba"), &g);
    g->addWidget(new QLabel(QStringLiteral("Email de prueba")), 0, 0);
    cxBarEditItemEmailTest = new QLineEdit;
    cxBarEditItemEmailTest->setObjectName(QStringLiteral("cxBarEditItemEmailTest"));
    cxBarEditItemEmailTest->setMinimumWidth(200);
    g->addWidget(cxBarEditItemEmailTest, 0, 1);
    // The checkable argument is spelled out only to reach the span: the button lies across both
    // columns, under the label and the address.
    button(
        g, 1, 0, "ButtonTest", QStringLiteral("Enviar email de prueba"), st->standardIcon(QStyle::SP_ArrowForward),
        [this] { ButtonTestClick(); }, false, 2);
    row->addStretch();
    Ribbon->addTab(TabItemPreview, QStringLiteral("Vista previa"));

    // Connected last, because adding the first page makes it current and emits currentChanged
    // while the ribbon is still half built. lastTab_ starts at 0, which is the index of "Inicio",
    // so it is right without that first signal.
    connect(Ribbon, &QTabWidget::currentChanged, this, [this](int index) { RibbonTabChanged(index); });
}

}  // namespace vx
