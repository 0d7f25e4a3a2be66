/*
 * Turns a ribbon button's name into a picture and its caption into two lines of text. The picture
 * is found in two steps: a fixed table gives an icon name for the button name, and that name is
 * then looked up through the desktop layer, with the caller's fallback icon covering a miss. The
 * caption layout is independent of the picture and works on the text alone. Nothing is kept
 * between calls except the table, which does not change once built.
 */
#include "app/core/forms/ribbon_look.h"

#include "platform/ui/desktop.h"

#include <QHash>

namespace vx {

// The extern declaration in the header gives this constant external linkage; a const pointer at
// namespace scope would otherwise be private to this source file.
const char* const kRibbonIconTheme = "breeze";

// The table is built on the first call and reused afterwards. Keys must match the button's name
// exactly, including case, so a renamed button silently loses its entry and gets the fallback
// picture.
QString RibbonIconName(const QString& buttonName) {
    // Full-colour pictures only, so no button stands out as a line drawing among pictures.
    static const QHash<QString, QString> names = {
        {QStringLiteral("SpeedButtonProductos"), QStringLiteral("package-x-generic")},
        {QStringLiteral("SpeedButtonProductosCompra"), QStringLiteral("package-x-generic")},
        {QStringLiteral("SpeedButtonClientes"), QStringLiteral("preferences-system-users")},
        {QStringLiteral("SpeedButtonComerciales"), QStringLiteral("preferences-desktop-user")},
        {QStringLiteral("SpeedButtonProveedores"), QStringLiteral("x-office-address-book")},
        // One picture per kind of document, the same for sales and purchases.
        {QStringLiteral("SpeedButtonPresupuestos"), QStringLiteral("x-office-document")},
        {QStringLiteral("SpeedButtonPedidosCompra"), QStringLiteral("x-office-document")},
        {QStringLiteral("SpeedButtonIngresos"), QStringLiteral("x-office-spreadsheet")},
        {QStringLiteral("SpeedButtonGastos"), QStringLiteral("x-office-spreadsheet")},
        {QStringLiteral("SpeedButtonAlbaranes"), QStringLiteral("x-office-presentation")},
        {QStringLiteral("SpeedButtonAlbaranesCompra"), QStringLiteral("x-office-presentation")},
        {QStringLiteral("SpeedButtonTPV"), QStringLiteral("text-x-generic")},
        {QStringLiteral("SpeedButtonTraspasar"), QStringLiteral("preferences-desktop-filetype-association")},
        {QStringLiteral("SpeedButtonActualizarIVA"), QStringLiteral("folder-calculate")},
        {QStringLiteral("SpeedButtonActualizarPrecios"), QStringLiteral("financial-list")},
        {QStringLiteral("SpeedButtonInicializarStock"), QStringLiteral("application-x-archive")},
        {QStringLiteral("SpeedButtonImprimir"), QStringLiteral("preferences-devices-printer")},
        {QStringLiteral("SpeedButtonEnviar"), QStringLiteral("folder-mail")},
        {QStringLiteral("SpeedButtonRecibos"), QStringLiteral("folder-print")},
        {QStringLiteral("SpeedButtonMailings"), QStringLiteral("x-mail-distribution-list")},
        {QStringLiteral("SpeedButtonEstadisticasProductos"),
         QStringLiteral("application-vnd.oasis.opendocument.chart")},
        {QStringLiteral("SpeedButtonGraficoBeneficio"), QStringLiteral("office-chart-pie")},
        {QStringLiteral("SpeedButtonEstadisticasClientes"), QStringLiteral("x-office-contact")},
        {QStringLiteral("SpeedButtonListaProductos"), QStringLiteral("application-pdf")},
        {QStringLiteral("SpeedButtonListaProveedores"), QStringLiteral("application-pdf")},
        {QStringLiteral("SpeedButtonListaClientes"), QStringLiteral("application-pdf")},
        {QStringLiteral("SpeedButtonDocumentosVenta"), QStringLiteral("folder-documents")},
        {QStringLiteral("SpeedButtonDocumentosCompra"), QStringLiteral("folder-documents")},
        {QStringLiteral("SpeedButtonIngresosProgramados"), QStringLiteral("financial-schedule")},
        {QStringLiteral("SpeedButtonFormasPago"), QStringLiteral("financial-account")},
        {QStringLiteral("SpeedButtonFamilias"), QStringLiteral("folder-tar")},
        {QStringLiteral("SpeedButtonPaises"), QStringLiteral("preferences-desktop-locale")},
        {QStringLiteral("SpeedButtonProvincias"), QStringLiteral("folder-network")},
        {QStringLiteral("SpeedButtonConfiguracion"), QStringLiteral("preferences-system")},
        {QStringLiteral("SpeedButtonCompactar"), QStringLiteral("application-vnd.oasis.opendocument.database")},
        {QStringLiteral("SpeedButtonRestaurar"), QStringLiteral("preferences-system-backup")},
        {QStringLiteral("SpeedButtonBackup"), QStringLiteral("folder-database")},
        {QStringLiteral("SpeedButtonCalendario"), QStringLiteral("office-calendar")},
        {QStringLiteral("SpeedButtonNavegador"), QStringLiteral("internet-web-browser")},
        {QStringLiteral("SpeedButtonCalculadora"), QStringLiteral("accessories-calculator")},
        {QStringLiteral("SpeedButtonEnviarCorreo"), QStringLiteral("message-x-gnu-rmail")},
        {QStringLiteral("SpeedButtonSoporteRemoto"), QStringLiteral("preferences-system-network-remote")},
        {QStringLiteral("SpeedButtonSugerencias"), QStringLiteral("preferences-desktop-feedback")},
        {QStringLiteral("SpeedButtonAyuda"), QStringLiteral("help-browser")},
    };
    // For an unknown key value() gives an empty QString and adds nothing to the table; RibbonIcon
    // relies on that empty name.
    return names.value(buttonName);
}

// The fallback serves two cases: a button with no entry in the table, where the theme is not asked
// at all, and a name handed on to the theme lookup together with it.
QIcon RibbonIcon(const QString& buttonName, const QIcon& fallback) {
    const QString name = RibbonIconName(buttonName);
    return name.isEmpty() ? fallback : ui::ThemeIcon(name, fallback);
}

// Trimming comes first, so any blank left lies between words and neither line of a broken caption
// is empty.
QString RibbonButtonText(const QString& caption) {
    const QString trimmed = caption.trimmed();
    // A caption of up to 12 characters stays whole, and so does a longer one without a blank. Past
    // this test there is at least one blank, so best is a valid index when it is used below.
    if (trimmed.size() <= 12 || !trimmed.contains(QLatin1Char(' '))) {
        return trimmed + QLatin1Char('\n');
    }
    const int middle = trimmed.size() / 2;
    int best = -1;
    for (int i = 0; i < trimmed.size(); ++i) {
        // The strict comparison keeps the earlier of two equally near blanks. "Buzón de
        // sugerencias" has 20 characters, so middle is 10; the blank at 5 is 5 away, the one at 8
        // only 2, giving "Buzón de" over "sugerencias".
        if (trimmed[i] == QLatin1Char(' ') && (best < 0 || qAbs(i - middle) < qAbs(best - middle))) {
            best = i;
        }
    }
    QString text = trimmed;
    // The break replaces the blank instead of following it, so the first line carries no trailing
    // space that would shift centred text.
    text[best] = QLatin1Char('\n');
    return text;
}

}  // namespace vx
