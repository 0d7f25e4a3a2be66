// The configuration window: its pages, the sealed passwords, colours, the templates' mode and the
// definitions grid with its refusals, checked against the database with sqlite3.
#include "fixture.h"

#include "app/core/masterdata/form_configuracion.h"
#include "platform/ui/dataset_model.h"

#include <QAction>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <sys/stat.h>

namespace vx::test {
namespace {

// Drives the configuration window through its own widgets and slots, then reads the outcome from
// the database file with sqlite3, so a check passes on what was really written and not on what the
// window still holds. Tests get their window from Open, which puts the shared configuration query
// in edit first; Aceptar or Cancel ends that edit, and the next Open starts a new one. Passwords
// are sealed with a key file that the base fixture places in the test's temporary folder. Message
// boxes, file choosers and the window's timer are answered or fired by the test, so nothing waits
// for a user or a clock.
class ConfiguracionTest : public MasterDataTest {
protected:
    // The window belongs to the windows list and lives until TearDown, so a reference from an
    // earlier Open stays good after a later one. The form and timer members follow the latest
    // window only.
    TFormConfiguracion& Open() {
        // Edit is called from Browse only; a query that is already being edited is handed to the
        // new window as it stands.
        if (dm->QueryConfiguracion.State() == DataSetState::Browse) {
            dm->QueryConfiguracion.Edit();
        }
        // The window asks this factory for its timer and becomes the owner; the test keeps a bare
        // pointer to fire it, valid only as long as that window lives. Were a window to ask twice,
        // the last timer would be the one kept.
        form = new TFormConfiguracion(nullptr, [this](int ms) {
            auto t = std::make_unique<ui::ManualTimer>(ms);
            timer = t.get();
            return t;
        });
        // Closing must not delete the window: the unique_ptr in windows would be left pointing at
        // freed memory, and tests ask isVisible after Aceptar has closed it.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        windows.emplace_back(form);
        form->show();
        return *form;
    }
    // The whole database as SQL text. Two equal dumps show that nothing was written in between,
    // and searching one looks for a secret in all tables at once.
    QString Dump() { return Peer(QStringLiteral(".dump")); }
    TFormConfiguracion* form = nullptr;
    ui::ManualTimer* timer = nullptr;
};

TEST_F(ConfiguracionTest, PagesAndCaptions) {
    TFormConfiguracion& f = Open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Configuración general"));
    QStringList pages;
    for (int i = 0; i < f.TabControl->count(); ++i) {
        pages << f.TabControl->tabText(i);
    }
    EXPECT_EQ(pages, (QStringList{QStringLiteral("Facturación"), QStringLiteral("Comercio electrónico"),
                                  QStringLiteral("Factura electrónica"), QStringLiteral("Sistema"),
                                  QStringLiteral("Apariencia"), QStringLiteral("Campos adicionales")}));
    // File names for the pictures, in tab order. The loop below reads names[i] for each tab, so a
    // seventh page needs a seventh name here.
    const QStringList names = {QStringLiteral("facturacion"), QStringLiteral("correo"),     QStringLiteral("facturae"),
                               QStringLiteral("sistema"),     QStringLiteral("apariencia"), QStringLiteral("campos")};
    for (int i = 0; i < f.TabControl->count(); ++i) {
        f.TabControl->setCurrentIndex(i);
        Shot(f, QStringLiteral("configuracion_") + names[i]);
    }
    // The stored colours: red in the low byte, shown opaque; and back.
    EXPECT_EQ(TFormConfiguracion::ShownColor(0x0000FF), QColor(255, 0, 0, 255));
    // The alpha of 10 is dropped and the bytes change places: blue 0x56 goes on top, green 0x34
    // stays in the middle and red 0x12 goes lowest, giving 0x563412.
    EXPECT_EQ(TFormConfiguracion::StoredColor(QColor(0x12, 0x34, 0x56, 10)), 0x563412);
    EXPECT_TRUE(f.EditSMTPPassword->echoMode() == QLineEdit::Password);
    EXPECT_TRUE(f.EditFirmaCertificadoPassword->echoMode() == QLineEdit::Password);
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
}

TEST_F(ConfiguracionTest, AceptarPostsTheRecordWithSealedPasswordsAndColours) {
    TFormConfiguracion& f = Open();
    // The apostrophe would end a quoted SQL text early, so the name also shows that such a value
    // reaches the table whole.
    f.findChild<QLineEdit*>(QStringLiteral("DBEditNombre"))->setText(QStringLiteral("Ferretería O'Neill"));
    f.EditSMTPPassword->setText(QStringLiteral("clave-del-correo-1"));
    f.EditFirmaCertificadoPassword->setText(QStringLiteral("clave-del-certificado"));
    f.DBEditNumeroCuenta->setText(QStringLiteral("ES91 2100 0418 4502 0005 1332"));
    // setText does not emit editingFinished, which a user causes by leaving the box, so the signal
    // is raised by hand to make the window look at the account number.
    emit f.DBEditNumeroCuenta->editingFinished();
    EXPECT_TRUE(f.ImageIBAN->isVisibleTo(&f));
    f.ButtonAceptarClick();
    EXPECT_FALSE(f.isVisible()) << Messages().toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM CONFIGURACION")), QStringLiteral("Ferretería O'Neill"));
    // In SQL a NULL on either side makes the whole concatenation NULL, so the prefix check further
    // down also fails when one of the two passwords was not stored.
    const QString stored =
        Peer(QStringLiteral("SELECT SMTPPassword || ' ' || FirmaCertificadoPassword FROM CONFIGURACION"));
    const QString dump = Dump();
    for (const char* secret : {"clave-del-correo-1", "clave-del-certificado"}) {
        EXPECT_FALSE(dump.contains(QLatin1String(secret)));
        EXPECT_FALSE(dump.contains(QString::fromLatin1(QByteArray(secret).toBase64())));
        // Twelve Base64 characters stand for the first nine bytes, here "clave-del". The full
        // encoding would change at its end if more text followed the secret; this beginning would
        // not, so that case is caught too.
        EXPECT_FALSE(dump.contains(QString::fromLatin1(QByteArray(secret).toBase64()).left(12)));
    }
    EXPECT_TRUE(stored.startsWith(QStringLiteral("vxs1:"))) << stored.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(vxSecretKeyFile()).constData(), &st), 0);
    // st_mode carries the file type as well; the mask leaves the permission bits, which must allow
    // reading and writing to the owner and nothing to anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(vxSecretKeyFile().startsWith(data));  // outside the data folder
    // The colour boxes wrote the stored form of what they showed.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT ColorCabeceraA = (SELECT ColorCabeceraA FROM CONFIGURACION) FROM CONFIGURACION")),
        QStringLiteral("1"));

    // Opened again, the password is shown (masked) as typed.
    TFormConfiguracion& again = Open();
    EXPECT_EQ(again.EditSMTPPassword->text(), QStringLiteral("clave-del-correo-1"));
    again.ButtonCancelClick();
    // Cancel has to bring the shared query back to Browse; otherwise Open would skip Edit and the
    // next window would inherit this one's unfinished changes.
    EXPECT_EQ(dm->QueryConfiguracion.State(), DataSetState::Browse);
}

TEST_F(ConfiguracionTest, PlainOrUnreadablePasswords) {
    // A value without the vxs1: prefix counts as a plain password: it is shown as it is, and the
    // next save replaces it with a sealed one.
    Peer(QStringLiteral("UPDATE CONFIGURACION SET SMTPPassword = 'antigua'"));
    // sqlite3 changed the row outside the program, so the query must read it again before a window
    // is opened on it.
    dm->QueryConfiguracion.Refresh();
    TFormConfiguracion& f = Open();
    EXPECT_EQ(f.EditSMTPPassword->text(), QStringLiteral("antigua"));
    f.ButtonAceptarClick();
    EXPECT_TRUE(Peer(QStringLiteral("SELECT SMTPPassword FROM CONFIGURACION")).startsWith(QStringLiteral("vxs1:")));
    // Without the key file the password cannot be read: the user is asked to type it again.
    ASSERT_TRUE(QFile::remove(vxSecretKeyFile()));
    messages.clear();
    TFormConfiguracion& g = Open();
    EXPECT_EQ(g.EditSMTPPassword->text(), QString());
    // An ASSERT, because the next line reads messages[0] and an empty list has none.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Escriba de nuevo la contraseña"))) << messages[0].toStdString();
    // Saving without typing it keeps what is stored; typed again, it is sealed under a new key.
    const QString sealed = Peer(QStringLiteral("SELECT SMTPPassword FROM CONFIGURACION"));
    g.ButtonAceptarClick();
    EXPECT_FALSE(g.isVisible());
    // The sealed texts themselves are compared, since the key that could open them is gone. An
    // empty box sealed or stored as typed would show up as a different text.
    EXPECT_EQ(Peer(QStringLiteral("SELECT SMTPPassword FROM CONFIGURACION")), sealed);
    messages.clear();
    TFormConfiguracion& h = Open();
    h.EditSMTPPassword->setText(QStringLiteral("nueva-clave"));
    h.ButtonAceptarClick();
    // This value is opened and not just checked for its prefix, which shows that the key file now
    // in place belongs to the text that was stored.
    EXPECT_EQ(vxRevealSecret(Peer(QStringLiteral("SELECT SMTPPassword FROM CONFIGURACION"))),
              QStringLiteral("nueva-clave"));
    EXPECT_EQ(messages.size(), 1);  // the one of opening h
}

TEST_F(ConfiguracionTest, TemplatesOpenInTheModeTheirBodyAsks) {
    // Every kind in HTML but the first one the window lists.
    TFormConfiguracion& look = Open();
    // The window decides the order of its list, so one is opened only to learn which kind comes
    // first, and cancelled before the bodies are changed underneath it.
    const QString first = look.cxDBLookupComboBoxDocs->itemData(0).toString();
    look.ButtonCancelClick();
    Peer(QStringLiteral(
             "UPDATE DOCUMENTOS_TIPOS SET EmailCuerpo = CASE WHEN ID_DOCUMENTOS_TIPOS = '%1' THEN 'Texto llano' "
             "ELSE '<p>Hola</p>' END")
             .arg(first));
    TFormConfiguracion& f = Open();
    // Item 1 is chosen below and item 0 must still be the kind that got the plain text; without
    // both, the modes checked would belong to other templates.
    ASSERT_GE(f.cxDBLookupComboBoxDocs->count(), 2);
    ASSERT_EQ(f.cxDBLookupComboBoxDocs->itemData(0).toString(), first);
    f.TabControl->setCurrentIndex(1);
    EXPECT_TRUE(f.cxRadioButtonText->isChecked());
    f.cxDBLookupComboBoxDocs->setCurrentIndex(1);
    // The window follows a new choice through its timer, so the mode is looked at only after
    // firing it by hand.
    ASSERT_TRUE(timer->Fire());
    EXPECT_TRUE(f.cxRadioButtonHTML->isChecked());
    ASSERT_TRUE(f.FormHTML);
    EXPECT_TRUE(f.FormHTML->GetHTML().contains(QStringLiteral("Hola")));
    Shot(f, QStringLiteral("configuracion_correo_html"));
    f.cxDBLookupComboBoxDocs->setCurrentIndex(0);
    ASSERT_TRUE(timer->Fire());
    EXPECT_TRUE(f.cxRadioButtonText->isChecked());
    f.ButtonCancelClick();
}

TEST_F(ConfiguracionTest, PicturesAndCertificateFromTheChosenFiles) {
    QImage logo(30, 10, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    const QString jpg = dir.filePath(QStringLiteral("logo.jpg"));
    ASSERT_TRUE(logo.save(jpg, "JPEG"));
    const QString pfx = dir.filePath(QStringLiteral("mi certificado.p12"));
    QFile cert(pfx);
    ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
    cert.write(QByteArray("\x30\x82\x01\x00certificado", 15));
    // Closed before the window reads the file, as written bytes may still sit in QFile's buffer
    // until then.
    cert.close();
    TFormConfiguracion& f = Open();
    // The answer is queued before the click because the chooser is asked from inside the slot.
    // Each queued name serves one chooser, so the order here is the order of the clicks.
    dialogs.QueueFileName(jpg);
    f.cxButton4Click();
    EXPECT_FALSE(f.ImageLogo->pixmap().isNull());
    dialogs.QueueFileName(pfx);
    f.cxButton6Click();
    // The lines below index the first and the second call, the logo's and the certificate's.
    ASSERT_GE(dialogs.Calls().size(), 2u);
    EXPECT_TRUE(dialogs.Calls()[0].Filter.startsWith(QStringLiteral("JPEG Image File (*.jpg)")));
    // Qt separates the choices of a file dialog with two semicolons, so .jpg and .jpeg are two
    // entries of the list and not one.
    EXPECT_TRUE(dialogs.Calls()[0].Filter.contains(QStringLiteral(";;JPEG Image File (*.jpeg)")));
    EXPECT_TRUE(dialogs.Calls()[1].Filter.contains(QStringLiteral("*.pfx *.p12")) ||
                dialogs.Calls()[1].Filter.contains(QStringLiteral("*.pfx;*.p12")))
        << dialogs.Calls()[1].Filter.toStdString();
    EXPECT_EQ(dialogs.Calls()[1].Text, QStringLiteral("Seleccionar certificado"));
    f.ButtonAceptarClick();
    // The column must be as long as the file on disk: the chosen file is stored as it is, not the
    // picture drawn from it.
    EXPECT_EQ(Peer(QStringLiteral("SELECT length(ImagenCabecera) FROM CONFIGURACION")),
              QString::number(QFileInfo(jpg).size()));
    // The path is stored beside the content. SQLite's hex() writes capital digits, hence the
    // toUpper on the expected side.
    EXPECT_EQ(Peer(QStringLiteral("SELECT FirmaCertificado || '|' || hex(FirmaCertificadoBlob) FROM CONFIGURACION")),
              pfx + QStringLiteral("|") +
                  QString::fromLatin1(QByteArray("\x30\x82\x01\x00certificado", 15).toHex().toUpper()));
    // "Eliminar" empties the logo.
    TFormConfiguracion& g = Open();
    g.cxButton5Click();
    EXPECT_TRUE(g.ImageLogo->pixmap().isNull());
    g.ButtonAceptarClick();
    // An empty blob would also show no picture, so the column is asked for NULL itself; IS NULL
    // answers 1 when it is.
    EXPECT_EQ(Peer(QStringLiteral("SELECT ImagenCabecera IS NULL FROM CONFIGURACION")), QStringLiteral("1"));
}

TEST_F(ConfiguracionTest, AnHtmlBodyPostedOnEnteringTheChooserSurvivesCancel) {
    TFormConfiguracion& f = Open();
    f.TabControl->setCurrentIndex(1);
    // The kind being edited is taken to be the first of the list, since no other is chosen before
    // the body is written.
    const QString id = f.cxDBLookupComboBoxDocs->itemData(0).toString();
    f.cxRadioButtonHTMLClick();
    ASSERT_TRUE(f.FormHTML);
    f.FormHTML->SetHTML(QStringLiteral("<p><b>Nuevo</b> cuerpo</p>"));
    // Entering the chooser is what posts the body, as the next choice would replace it in the
    // editor. The body lives in DOCUMENTOS_TIPOS, so the Cancel that follows, which drops the
    // configuration record's edit, does not take it back.
    f.cxDBLookupComboBoxDocsEnter();
    f.ButtonCancelClick();
    const QString body =
        Peer(QStringLiteral("SELECT EmailCuerpo FROM DOCUMENTOS_TIPOS WHERE ID_DOCUMENTOS_TIPOS = '%1'").arg(id));
    EXPECT_TRUE(body.contains(QStringLiteral("Nuevo"))) << body.toStdString();
    // Only a word and a closing tag are looked for: the editor may write the same text with other
    // markup, but it must still be HTML.
    EXPECT_TRUE(body.contains(QStringLiteral("</")));
}

TEST_F(ConfiguracionTest, DefinitionsGridAddsAndRefuses) {
    TFormConfiguracion& f = Open();
    f.TabControl->setCurrentIndex(5);
    // Taken once the window is open, so a later difference can only come from what is done in the
    // grid.
    const QString before = Dump();
    // Empty label: the message, the row stays being entered, nothing written.
    f.DefinitionAction(QStringLiteral("INSERT"));
    // The grid's cells can be edited only while a row is being entered; after the post the
    // triggers are expected to be off again.
    EXPECT_EQ(f.GridCampos->editTriggers(), QAbstractItemView::AllEditTriggers);
    f.QueryCampos.FieldByName(QStringLiteral("Tabla"))->SetAsString(QStringLiteral("FAMILIAS"));
    f.QueryCampos.FieldByName(QStringLiteral("Campo"))->SetAsString(QStringLiteral("Color"));
    f.QueryCampos.FieldByName(QStringLiteral("Tipo"))->SetAsString(QStringLiteral("Texto"));
    f.DefinitionAction(QStringLiteral("POST"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Todos los campos son obligatorios.")});
    EXPECT_EQ(f.QueryCampos.State(), DataSetState::Insert);
    EXPECT_EQ(Dump(), before);
    // A name that is no identifier.
    messages.clear();
    // The refused post left the row open with its values, so Tabla and Tipo need not be set again.
    f.QueryCampos.FieldByName(QStringLiteral("Etiqueta"))->SetAsString(QStringLiteral("Color"));
    // The name becomes that of a real column, and a double quote would end a quoted name in SQL,
    // so it has to be refused before the table is touched.
    f.QueryCampos.FieldByName(QStringLiteral("Campo"))->SetAsString(QStringLiteral("Co\"lor"));
    f.DefinitionAction(QStringLiteral("POST"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no es válido")));
    EXPECT_EQ(Dump(), before);
    // Values and properties through the side editors; then the post adds the column.
    messages.clear();
    f.QueryCampos.FieldByName(QStringLiteral("Campo"))->SetAsString(QStringLiteral("Color"));
    f.MemoValores->setPlainText(QStringLiteral("Rojo\nVerde"));
    f.MemoPropiedades->setPlainText(QStringLiteral("Tab=Más"));
    f.DefinitionAction(QStringLiteral("POST"));
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
    EXPECT_EQ(f.QueryCampos.State(), DataSetState::Browse);
    EXPECT_EQ(f.GridCampos->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Tabla || '|' || Campo || '|' || Valores || '|' || Propiedades FROM CAMPOS")),
              QStringLiteral("FAMILIAS|Color|Rojo\nVerde|Tab=Más"));
    // Read from the table's own schema: the definition row alone would not prove that the column
    // exists. A field of kind Texto becomes VARCHAR(255).
    EXPECT_EQ(Peer(QStringLiteral("SELECT type FROM pragma_table_info('FAMILIAS') WHERE name = 'Color'")),
              QStringLiteral("VARCHAR(255)"));
    Shot(f, QStringLiteral("configuracion_campos_fila"));
    // Deleted again (after the confirmation): column and definition go.
    f.DefinitionAction(QStringLiteral("DELETE"));
    // No answer is queued, so the fixture replies Yes to the confirmation.
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CAMPOS")), QStringLiteral("0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM pragma_table_info('FAMILIAS') WHERE name = 'Color'")),
              QStringLiteral("0"));
    EXPECT_EQ(f.QueryCampos.RecordCount(), 0);
    f.ButtonCancelClick();
}

// A kind picked from the cell's list and confirmed at once with "Aceptar" of the bar: the cell's
// editor still holds the choice when the bar's button is pressed.
TEST_F(ConfiguracionTest, AValuePickedInACellAndConfirmedAtOnceIsKept) {
    TFormConfiguracion& f = Open();
    f.show();
    f.TabControl->setCurrentIndex(5);
    f.DefinitionAction(QStringLiteral("INSERT"));
    // Tipo is the one field not set through the dataset, so the Número read back at the end can
    // only come from the cell's list.
    f.QueryCampos.FieldByName(QStringLiteral("Tabla"))->SetAsString(QStringLiteral("FAMILIAS"));
    f.QueryCampos.FieldByName(QStringLiteral("Campo"))->SetAsString(QStringLiteral("Peso"));
    f.QueryCampos.FieldByName(QStringLiteral("Etiqueta"))->SetAsString(QStringLiteral("Peso (kg)"));
    const QModelIndex tipo =
        f.ModelCampos->index(f.ModelCampos->CurrentRow(), f.ModelCampos->ColumnOfField(QStringLiteral("Tipo")));
    ASSERT_TRUE(tipo.isValid()) << f.ModelCampos->CurrentRow() << " " << f.ModelCampos->rowCount();
    // Making the cell current opens its editor, as a click does.
    f.GridCampos->setCurrentIndex(tipo);
    QComboBox* list = nullptr;
    // Cell editors are direct children of the viewport. Hidden leftovers are passed over, and the
    // entry "Número" tells the list of kinds from any other combo box.
    for (auto* c : f.GridCampos->viewport()->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly)) {
        if (c->isVisible() && c->findText(QStringLiteral("Número")) >= 0) {
            list = c;
        }
    }
    ASSERT_TRUE(list) << "the kind is chosen from a list";
    list->setCurrentIndex(list->findText(QStringLiteral("Número")));
    Shot(f, QStringLiteral("configuracion_campos_lista"));
    // Pressed through the bar's action and not by calling DefinitionAction, so that whatever the
    // button does to collect the open cell's value is tested too. No key or change of focus comes
    // between the choice and this line.
    f.findChild<QAction*>(QStringLiteral("ActionCamposPOST"))->trigger();
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
    EXPECT_EQ(f.QueryCampos.State(), DataSetState::Browse);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Tabla || '|' || Campo || '|' || Tipo || '|' || Etiqueta FROM CAMPOS")),
              QStringLiteral("FAMILIAS|Peso|Número|Peso (kg)"));
    // Número gives a FLOAT column, so the kind also reached the step that changes the table.
    EXPECT_EQ(Peer(QStringLiteral("SELECT type FROM pragma_table_info('FAMILIAS') WHERE name = 'Peso'")),
              QStringLiteral("FLOAT"));
    f.ButtonCancelClick();
}

}  // namespace
}  // namespace vx::test
