/*
 * Collects a picture and its placement, and writes it into the QTextEdit held by HtmlEditor. The
 * caller sets HtmlEditor, then runs FillElements, then shows the dialog. The OK button leads to
 * ButtonOKClick, which inserts an embedded picture, sets a background through ApplyBackground, or
 * inserts a linked picture. CaretElements is the shared basis of the background choice:
 * FillElements lists its result, and ApplyBackground computes it again and picks by the same
 * index. Failures travel as exceptions to the OK handler, which shows them and leaves the dialog
 * open, because close() comes after the work.
 */
#include "app/core/mail/add_image_form.h"

#include "app/core/dialogs.h"
#include "platform/ui/dialog_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vx {
namespace {

// What the caret sits in, from the nearest block outwards; the body last.
enum class ElementKind { Block, ListItem, List, Cell, Row, Table, Body };
// The tag is what the user reads in ElementCombo; the kind is what ApplyBackground switches on.
struct Element {
    QString tag;
    ElementKind kind;
};

// A caret in a bulleted list inside a table cell gives li, ul, td, tr, table, body; plain text
// gives p, body. The order must stay fixed, because an index chosen from one result is looked up
// in a later one. The body is added unconditionally, so the result is never empty.
std::vector<Element> CaretElements(const QTextCursor& cursor) {
    std::vector<Element> out;
    if (QTextList* list = cursor.currentList()) {
        out.push_back({QStringLiteral("li"), ElementKind::ListItem});
        out.push_back(
            {list->format().style() == QTextListFormat::ListDecimal ? QStringLiteral("ol") : QStringLiteral("ul"),
             ElementKind::List});
    } else {
        out.push_back({QStringLiteral("p"), ElementKind::Block});
    }
    if (cursor.currentTable()) {
        out.push_back({QStringLiteral("td"), ElementKind::Cell});
        out.push_back({QStringLiteral("tr"), ElementKind::Row});
        out.push_back({QStringLiteral("table"), ElementKind::Table});
    }
    out.push_back({QStringLiteral("body"), ElementKind::Body});
    return out;
}

// A scheme already present ("https://", "file://", "data:") is kept as it is.
bool HasScheme(const QString& url) {
    // The pattern asks for "://", which a data URI does not have, so "data:" is tested separately
    // below.
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*://"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(url).hasMatch() || url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

}  // namespace

TAddImageForm::TAddImageForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AddImageForm"));
    setWindowTitle(QStringLiteral("Insertar imagen"));
    // The dialog deletes itself once closed, so whoever creates it with new must not delete it or
    // keep a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* fileRow = new QHBoxLayout;
    FileNameEdit = new QLineEdit;
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    FileNameEdit->setMinimumWidth(300);
    fileRow->addWidget(FileNameEdit);
    ButtonBrowse = new QToolButton;
    ButtonBrowse->setText(QStringLiteral(". . ."));
    // An empty answer leaves the name already typed as it is.
    connect(ButtonBrowse, &QToolButton::clicked, this, [this] {
        const QString file =
            ui::Dialogs().OpenFileName(QStringLiteral("Archivo"), FileNameEdit->text(),
                                       QStringLiteral("Images|*.jpg;*.jpeg;*.png;*.bmp;*.gif|All Files|*.*"));
        if (!file.isEmpty()) {
            FileNameEdit->setText(file);
        }
    });
    fileRow->addWidget(ButtonBrowse);
    form->addRow(QStringLiteral("Archivo"), fileRow);
    UrlEdit = new QLineEdit;
    UrlEdit->setObjectName(QStringLiteral("UrlEdit"));
    form->addRow(QStringLiteral("URL"), UrlEdit);
    layout->addLayout(form);

    auto* group = new QGroupBox(QStringLiteral("Alinear"));
    auto* g = new QHBoxLayout(group);
    RadioCursor = new QRadioButton(QStringLiteral("Al cursor"));
    RadioLeft = new QRadioButton(QStringLiteral("Izquierda"));
    RadioRight = new QRadioButton(QStringLiteral("Derecha"));
    RadioBackground = new QRadioButton(QStringLiteral("Fondo"));
    RadioCursor->setChecked(true);
    // Adding the buttons to the group box's layout makes them its children, and radio buttons with
    // the same parent exclude each other.
    for (QRadioButton* r : {RadioCursor, RadioLeft, RadioRight, RadioBackground}) {
        g->addWidget(r);
    }
    ElementCombo = new QComboBox;
    ElementCombo->setObjectName(QStringLiteral("ElementCombo"));
    ElementCombo->setMinimumWidth(90);
    ElementCombo->setVisible(false);
    g->addWidget(ElementCombo);
    g->addStretch();
    // The element matters only for a background, so the combo follows the state of that radio
    // button.
    connect(RadioBackground, &QRadioButton::toggled, ElementCombo, &QWidget::setVisible);
    layout->addWidget(group);

    CheckEmbed = new QCheckBox(QStringLiteral("Incrustar imagen en el documento"));
    layout->addWidget(CheckEmbed);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(new QLabel(QStringLiteral("Ancho:")));
    SpinWidth = new QDoubleSpinBox;
    // Zero stands for "no size given": ButtonOKClick writes a width or height only when it is
    // above zero.
    SpinWidth->setRange(0, 5000);
    SpinWidth->setDecimals(0);
    sizes->addWidget(SpinWidth);
    sizes->addSpacing(12);
    sizes->addWidget(new QLabel(QStringLiteral("Alto:")));
    SpinHeight = new QDoubleSpinBox;
    SpinHeight->setRange(0, 5000);
    SpinHeight->setDecimals(0);
    sizes->addWidget(SpinHeight);
    sizes->addStretch();
    layout->addLayout(sizes);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    // An exception must not escape into Qt's event loop, so it is caught here. The fields keep
    // their content and the user can correct them.
    connect(ok, &QPushButton::clicked, this, [this] {
        try {
            ButtonOKClick();
        } catch (const std::exception& e) {
            vxShowException(e);
        }
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(buttons);
}

// Rows are added in the order of CaretElements, without sorting or filtering, because
// ApplyBackground uses the row number as an index. Without an editor the combo stays empty.
void TAddImageForm::FillElements() {
    ElementCombo->clear();
    if (!HtmlEditor) {
        return;
    }
    for (const Element& e : CaretElements(HtmlEditor->textCursor())) {
        ElementCombo->addItem(e.tag);
    }
    ElementCombo->setCurrentIndex(0);
}

QString TAddImageForm::ImageSource() const {
    const QString file = FileNameEdit->text();
    if (!file.isEmpty()) {
        QString source = file;
        source.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!source.toLower().startsWith(QLatin1String("file://"))) {
            source = QStringLiteral("file://") + source;
        }
        return source;
    }
    const QString url = UrlEdit->text().trimmed();
    return HasScheme(url) ? url : QStringLiteral("http://") + url;
}

void TAddImageForm::ButtonOKClick() {
    // HtmlEditor is a QPointer and turns null if the editor is destroyed while the dialog is open.
    // In that case, or with both fields empty, OK does nothing and the dialog stays.
    if (!HtmlEditor || (FileNameEdit->text().isEmpty() && UrlEdit->text().isEmpty())) {
        return;
    }
    QTextCursor cursor = HtmlEditor->textCursor();
    // The embedded case ends with its own return, before placement and sizes are read.
    if (!FileNameEdit->text().isEmpty() && CheckEmbed->isChecked()) {
        QFile f(FileNameEdit->text());
        if (!f.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(
                QStringLiteral("No se puede leer la imagen «%1».").arg(f.fileName()).toStdString());
        }
        // The file's original bytes go into the URI; the decoded image serves to reject files that
        // are not pictures and to display the result.
        const QByteArray bytes = f.readAll();
        const QImage image = QImage::fromData(bytes);
        if (image.isNull()) {
            throw std::runtime_error(QStringLiteral("«%1» no es una imagen.").arg(f.fileName()).toStdString());
        }
        // The type is taken from the content, so a wrong file extension does not matter.
        const QString type = QMimeDatabase().mimeTypeForData(bytes).name();
        const QString uri = QStringLiteral("data:%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
        // The URI is both the resource's key and the image's name, so the document finds the
        // picture by name and the HTML written from it carries the data itself.
        HtmlEditor->document()->addResource(QTextDocument::ImageResource, QUrl(uri), image);
        cursor.insertImage(image, uri);
        close();
        return;
    }
    const QString source = ImageSource();
    // ApplyBackground throws for elements that cannot hold a picture, and then close() is not
    // reached.
    if (RadioBackground->isChecked()) {
        ApplyBackground(source);
        close();
        return;
    }
    QTextImageFormat image;
    image.setName(source);
    // A side left at zero is not written into the format, so no fixed measure is stored for it.
    if (SpinWidth->value() > 0) {
        image.setWidth(std::lround(SpinWidth->value()));
    }
    if (SpinHeight->value() > 0) {
        image.setHeight(std::lround(SpinHeight->value()));
    }
    if (RadioLeft->isChecked()) {
        cursor.insertImage(image, QTextFrameFormat::FloatLeft);
    } else if (RadioRight->isChecked()) {
        cursor.insertImage(image, QTextFrameFormat::FloatRight);
    } else {
        cursor.insertImage(image);
    }
    close();
}

// Reads the caret anew instead of keeping what FillElements saw, so the table and cell are those
// of the moment OK is pressed.
void TAddImageForm::ApplyBackground(const QString& source) {
    QTextCursor cursor = HtmlEditor->textCursor();
    const std::vector<Element> elements = CaretElements(cursor);
    // An empty combo has index -1, which becomes 0. If the caret has left a table since the list
    // was filled, index 5 of six entries becomes 1 when only p and body remain.
    const int index = std::clamp(ElementCombo->currentIndex(), 0, static_cast<int>(elements.size()) - 1);
    const Element& target = elements.at(static_cast<size_t>(index));
    // The editor's document keeps backgrounds as formats; written out they become the element's
    // background picture.
    switch (target.kind) {
    // These kinds throw before a format is touched, so the document stays unchanged.
    case ElementKind::Block:
    case ElementKind::ListItem:
    case ElementKind::List:
    case ElementKind::Row:
        // The editor's document cannot keep a picture behind a paragraph, list or row: saying so
        // beats a background that silently vanishes.
        throw std::runtime_error(QStringLiteral("El editor no puede guardar una imagen de fondo en «%1»; elija una "
                                                "celda («td»), una tabla («table») o el documento («body»).")
                                     .arg(target.tag)
                                     .toStdString());
    case ElementKind::Cell:
        if (QTextTable* table = cursor.currentTable()) {
            QTextTableCell cell = table->cellAt(cursor);
            // The format is read, given one more property and written back, so the cell keeps its
            // other settings; the table and body cases work the same way.
            QTextCharFormat f = cell.format();
            f.setProperty(QTextFormat::BackgroundImageUrl, source);
            cell.setFormat(f);
        }
        break;
    case ElementKind::Table:
        if (QTextTable* table = cursor.currentTable()) {
            QTextTableFormat f = table->format();
            f.setProperty(QTextFormat::BackgroundImageUrl, source);
            table->setFormat(f);
        }
        break;
    case ElementKind::Body: {
        // The root frame stands for the body. TFormHTML::GetHTML reads this same property to write
        // the background out, and SetHTML puts it back.
        QTextFrame* root = HtmlEditor->document()->rootFrame();
        QTextFrameFormat f = root->frameFormat();
        f.setProperty(QTextFormat::BackgroundImageUrl, source);
        root->setFrameFormat(f);
        break;
    }
    }
    HtmlEditor->viewport()->update();
}

}  // namespace vx
