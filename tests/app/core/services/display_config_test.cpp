/*
 * Checks how amounts, percentages, dates and list headers are shown. Decimal counts become format
 * strings in vxBuildDisplayFormats, SetMainConfig writes those strings over the placeholders left
 * on widgets and query fields, and vxFormatDisplay turns a number into text with them. Tests that
 * need no database share the one set from TestFormats; those on the data module build a database
 * or a bare module in a temporary folder. Locale, override cursor and message handler belong to
 * the whole process, so the tests that touch them save, clear or restore them. Two tests start
 * other programs: this binary again under another locale, and python3 as an independent reference.
 */
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/display_config.h"
#include "platform/rtl/format.h"
#include "services_fixture.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <QCursor>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QWidget>

#include <clocale>
#include <limits>

namespace vx {
namespace {

// Built on first use, after the library's own statics.
const DisplayFormats& TestFormats() {
    // Two decimals for single amounts and none for totals, so 1234.5 shows as "1.234,50 €" in the
    // first and "1.235 €" in the second.
    static const DisplayFormats formats = vxBuildDisplayFormats(2, 0);
    return formats;
}

// The configuration's decimals may come from a database of elsewhere: a count beyond what a double holds
// (two billion made a format of two billion zeros, 4 GB, at start-up) shows as many as it holds.
TEST(DisplayFormats, DecimalsOfAnyCountMakeAFormatOfWhatADoubleHolds) {
    const QString euro = QStringLiteral("€");
    EXPECT_EQ(vxMoneyDisplayFormat(100000, euro), vxMoneyDisplayFormat(kMaxShownDecimals, euro));
    EXPECT_EQ(vxMoneyDisplayFormat(kMaxShownDecimals, euro),
              QStringLiteral("#,##0.") + QString(kMaxShownDecimals, QLatin1Char('0')) + QStringLiteral(" €;;\"\""));
    // A negative count is taken as zero decimals.
    EXPECT_EQ(vxMoneyDisplayFormat(-7, euro), vxMoneyDisplayFormat(0, euro));
    // Both ends of the range in one call: the first count is cut to kMaxShownDecimals, the second
    // is the lowest int there is. The call has to return without building a huge string.
    const DisplayFormats hostile = vxBuildDisplayFormats(2000000000, std::numeric_limits<int>::min());
    EXPECT_EQ(hostile.sMoneyFormat,
              vxMoneyDisplayFormat(kMaxShownDecimals, rtl::DefaultFormatSettings().CurrencyString));
    // Only the first nine characters are compared, since the rest is a run of zeros whose length
    // depends on kMaxShownDecimals. 1234.5 is exact in binary, so no stray digits appear after the
    // 5.
    EXPECT_EQ(vxFormatDisplay(hostile.sMoneyFormat, 1234.5).left(9), QStringLiteral("1.234,500"));
}

// One number and the text it must give. format points into the shared formats, which live as long
// as the process; shown is UTF-8 because of the euro sign; name only labels a failure.
struct ShownCase {
    const char* name;
    const QString* format;
    double value;
    const char* shown;
};

// Run again by LocaleIndependence under other locales: keep these free of set-up.
TEST(DisplayFormats, SpanishAmountsAndPercentages) {
    const DisplayFormats& kFormats = TestFormats();
    // The sections are positive, negative and zero. The empty middle one makes negatives use the
    // first with a minus sign, while the quoted empty text in the last makes zero show nothing.
    EXPECT_EQ(kFormats.sMoneyFormat, QStringLiteral("#,##0.00 €;;\"\""));
    EXPECT_EQ(kFormats.sMoneyTotalFormat, QStringLiteral("#,##0 €;;\"\""));
    // The # places after the point are optional: 21 gives "21 %" with no separator left behind,
    // 12.5 gives "12,5 %" and 4.25 gives "4,25 %".
    EXPECT_EQ(kFormats.sPercent2d, QStringLiteral("#0.## %;;\"\""));
    // The total case fixes the rounding of halves: 1234.5 must become 1.235, where rounding to the
    // even neighbour would give 1.234.
    const ShownCase cases[] = {
        {"money", &kFormats.sMoneyFormat, 1234.5, "1.234,50 €"},
        {"money_zero_is_empty", &kFormats.sMoneyFormat, 0, ""},
        {"money_negative", &kFormats.sMoneyFormat, -1234.5, "-1.234,50 €"},
        {"money_millions", &kFormats.sMoneyFormat, 1234567.891, "1.234.567,89 €"},
        {"money_small", &kFormats.sMoneyFormat, 0.5, "0,50 €"},
        {"total_without_decimals", &kFormats.sMoneyTotalFormat, 1234.5, "1.235 €"},
        {"percent_whole", &kFormats.sPercent2d, 21, "21 %"},
        {"percent_half", &kFormats.sPercent2d, 12.5, "12,5 %"},
        {"percent_zero_is_empty", &kFormats.sPercent2d, 0, ""},
        {"percent_two_places", &kFormats.sPercent2d, 4.25, "4,25 %"},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(vxFormatDisplay(*c.format, c.value), QString::fromUtf8(c.shown)) << c.name;
    }
}

TEST(DisplayFormats, PlaceholdersResolve) {
    const DisplayFormats& kFormats = TestFormats();
    EXPECT_EQ(vxResolveDisplayFormat(QStringLiteral("vxMoney"), kFormats), kFormats.sMoneyFormat);
    EXPECT_EQ(vxResolveDisplayFormat(QStringLiteral("vxMoneyTotal"), kFormats), kFormats.sMoneyTotalFormat);
    EXPECT_EQ(vxResolveDisplayFormat(QStringLiteral("vxPercent2d"), kFormats), kFormats.sPercent2d);
    // Placeholder names match by exact case, and text that is no placeholder comes back unchanged,
    // so a format written out in full can go through the same call.
    EXPECT_EQ(vxResolveDisplayFormat(QStringLiteral("vxmoney"), kFormats), QStringLiteral("vxmoney"));
    EXPECT_EQ(vxResolveDisplayFormat(QStringLiteral("#0.0"), kFormats), QStringLiteral("#0.0"));
}

// The same cases in this process under an English C and Qt locale, and in a child process whose
// environment says C and en_US.
TEST(LocaleIndependence, FormatsIgnoreTheMachineLocale) {
    // Taken before the locale changes, so this half checks formatting under a foreign locale; the
    // child process below also builds its formats under one.
    const DisplayFormats& kFormats = TestFormats();
    const QLocale previousQt;
    // Copied into a string because setlocale returns a pointer to storage that the next call may
    // overwrite.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // EXPECT and not ASSERT: a mismatch must still reach the two restoring calls, or later tests
    // in this process would run under the English locale.
    EXPECT_EQ(vxFormatDisplay(kFormats.sMoneyFormat, 1234.5), QStringLiteral("1.234,50 €"));
    EXPECT_EQ(vxFormatDisplay(kFormats.sPercent2d, 12.5), QStringLiteral("12,5 %"));
    QLocale::setDefault(previousQt);
    std::setlocale(LC_ALL, previousC.c_str());

    for (const char* locale : {"C", "en_US.UTF-8"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG, so this is the value that decides; the rest of the environment is
        // inherited as it is.
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        child.setProcessEnvironment(environment);
        // Starts this same test binary. The filter leaves the present test out, so the child does
        // not start children of its own.
        child.start(
            QDir(QStringLiteral("/proc/self/exe")).canonicalPath(),
            {QStringLiteral(
                "--gtest_filter=DisplayFormats.SpanishAmountsAndPercentages:DisplayFormats.PlaceholdersResolve")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << locale << "\n" << out.toStdString();
        // The exit code alone is not enough: by default gtest also ends with 0 when a filter
        // matches nothing, as after a test is renamed.
        EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 2 tests."))) << out.toStdString();
    }
}

TEST(DisplayFormats, SetMainConfigReplacesPlaceholdersInTheWidgetTree) {
    const DisplayFormats& kFormats = TestFormats();
    test::EnsureApplication();
    QWidget form;
    // The root carries a placeholder too: SetMainConfig has to treat the widget it is given as
    // well as its descendants, here down to two levels.
    form.setProperty(kDisplayFormatProperty, QStringLiteral("vxMoneyTotal"));
    auto* amount = new QLineEdit(&form);
    amount->setProperty(kDisplayFormatProperty, QStringLiteral("vxMoney"));
    auto* panel = new QWidget(&form);
    auto* rate = new QLabel(panel);
    rate->setProperty(kDisplayFormatProperty, QStringLiteral("vxPercent2d"));
    auto* own = new QLabel(panel);
    own->setProperty(kDisplayFormatProperty, QStringLiteral("0.000"));
    auto* plain = new QLabel(panel);
    auto* day = new QDateEdit(QDate(2019, 3, 5), panel);
    // A date editor has its format replaced whatever it was; left alone, this one would show
    // 2019-03-05.
    day->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    SetMainConfig(&form, kFormats);
    EXPECT_EQ(day->text(), QStringLiteral("05/03/2019"));
    EXPECT_EQ(form.property(kDisplayFormatProperty).toString(), kFormats.sMoneyTotalFormat);
    EXPECT_EQ(amount->property(kDisplayFormatProperty).toString(), kFormats.sMoneyFormat);
    EXPECT_EQ(rate->property(kDisplayFormatProperty).toString(), kFormats.sPercent2d);
    EXPECT_EQ(own->property(kDisplayFormatProperty).toString(), QStringLiteral("0.000"));
    EXPECT_FALSE(plain->property(kDisplayFormatProperty).isValid());
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class DisplayDb : public test::SchemaDatabase {};

TEST_F(DisplayDb, SetMainConfigOnFieldsAndDates) {
    const DisplayFormats& kFormats = TestFormats();
    Build();
    vx::Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT ID_INGRESOS, Fecha, TOTAL, IVA1, Nombre FROM INGRESOS"));
    q.Open();
    q.FieldByName(QStringLiteral("TOTAL"))->DisplayFormat = QStringLiteral("vxMoneyTotal");
    q.FieldByName(QStringLiteral("IVA1"))->DisplayFormat = QStringLiteral("vxPercent2d");
    // Date fields lose their own format just as date editors do. The field notation writes the
    // month as lower-case mm, which in Qt's notation would mean minutes.
    q.FieldByName(QStringLiteral("Fecha"))->DisplayFormat = QStringLiteral("yyyy");
    SetMainConfig(q, kFormats);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TOTAL"))->DisplayFormat, kFormats.sMoneyTotalFormat);
    EXPECT_EQ(q.FieldByName(QStringLiteral("IVA1"))->DisplayFormat, kFormats.sPercent2d);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Fecha"))->DisplayFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Nombre"))->DisplayFormat, QString());
}

// A full start builds the formats from DecimalesMoneda and DecimalesTotalMoneda.
TEST(DataModuleDisplay, StartUpBuildsTheFormatsFromTheConfiguration) {
    QTemporaryDir dir;
    StartupEnvironment env;
    env.exeDir = dir.filePath(QStringLiteral("bin"));
    env.homeDir = dir.filePath(QStringLiteral("home"));
    const QString data = env.exeDir + QStringLiteral("/StartUp/");
    ASSERT_TRUE(QDir().mkpath(data));
    // The UPDATE goes last because it only changes rows that already exist. Its 3 and 1 differ
    // from the 2 and 0 of TestFormats, so the results below show the values were read from the
    // database.
    test::MakeDatabase(data + QStringLiteral("DB.db"),
                       test::ReadSource(QStringLiteral("app/resources/schema.sql")) +
                           test::ReadSource(QStringLiteral("app/resources/seed_base.sql")) +
                           QStringLiteral("UPDATE CONFIGURACION SET UpdateBlobs = 0, DecimalesMoneda = 3, "
                                          "DecimalesTotalMoneda = 1;\n"));
    QStringList messages;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](MsgKind, const QString&, const QString& text) {
        messages << text;
        return mrOk;
    });
    TDataModuleMain dm(nullptr, env);
    // Put back before the first ASSERT, which may leave the test early: the handler refers to the
    // local messages list and must not outlive it.
    SetMessageBoxHandler(previous);
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dm.sMoneyFormat, QStringLiteral("#,##0.000 €;;\"\""));
    EXPECT_EQ(dm.sMoneyTotalFormat, QStringLiteral("#,##0.0 €;;\"\""));
    EXPECT_EQ(dm.sPercent2d, QStringLiteral("#0.## %;;\"\""));
    EXPECT_EQ(vxFormatDisplay(dm.sMoneyFormat, 1234.5), QStringLiteral("1.234,500 €"));
}

// The loop is about to wait for events: the moment the program counts as idle.
static void BecomeIdle() { emit QAbstractEventDispatcher::instance()->aboutToBlock(); }

// The wait cursor shows once however often it is asked for, survives the pending events that long
// work lets through, moves through its twelve frames and goes when the loop is idle.
TEST(DataModuleDisplay, WaitCursorUntilIdle) {
    test::EnsureApplication();
    // Override cursors form a stack shared by the process. One left behind by an earlier test
    // would make the null checks below fail.
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
    }
    QTemporaryDir dir;
    StartupEnvironment env;
    env.exeDir = dir.path();
    env.homeDir = dir.path();
    TDataModuleMain dm(nullptr, env, false);
    dm.vxLoadMask(QString(), true);
    dm.vxLoadMask(QString(), true);
    EXPECT_TRUE(dm.bLoading);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_EQ(dm.vxWaitCursor.size(), 12);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(10, 10));
    EXPECT_EQ(QGuiApplication::overrideCursor()->pixmap().size(), QSize(64, 64));
    const QImage first = QGuiApplication::overrideCursor()->pixmap().toImage();

    // Work that lets pending events run (a print does so before it starts) keeps the cursor.
    QTimer::singleShot(0, [] {});
    // The zero timer gives this call an event to deliver, so the check covers a real pass over the
    // queue and not an empty one.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dm.bLoading);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "the cursor went before the work";

    // Frames 1 ... 11, then 0 again, each a different picture.
    QList<QImage> seen{first};
    // Advances the frames by hand, with no wait for a timer. Each new picture is compared with all
    // those before it, so eleven steps prove twelve different frames; the twelfth step gives 12 %
    // 12 = 0 and must show the first picture again.
    for (int k = 1; k <= 12; ++k) {
        dm.AdvanceWaitCursor();
        EXPECT_EQ(dm.WaitCursorFrame(), k % 12);
        const QImage now = QGuiApplication::overrideCursor()->pixmap().toImage();
        if (k < 12) {
            EXPECT_FALSE(seen.contains(now)) << "frame " << k;
            seen.append(now);
        } else {
            EXPECT_EQ(now, first);
        }
    }
    // Two requests were made above and one idle moment must undo both.
    BecomeIdle();
    EXPECT_FALSE(dm.bLoading);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one cursor pushed, one restored";

    dm.vxLoadMask(QString(), true);
    // Asking with false takes the cursor away at once, without an idle moment.
    dm.vxLoadMask(QString(), false);
    EXPECT_FALSE(dm.bLoading);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A window that clears bLoading before it shows itself (a list's record action, a new tab) still
    // gets its cursor back at the next idle moment, and asking again meanwhile pushes no second one.
    dm.vxLoadMask(QString(), true);
    // The flag now says nothing is loading while the cursor is still up. If the next call judged
    // by the flag alone it would push a second cursor, and the single restore at idle would leave
    // one showing.
    dm.bLoading = false;
    dm.vxLoadMask(QString(), true);
    dm.bLoading = false;
    BecomeIdle();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_DOUBLE_EQ(dm.GetScreenScale(), 1.0);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(DisplayFormats, StoredColoursHaveRedInTheLowestByte) {
    EXPECT_EQ(vxStoredColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(vxStoredColor(0xFF0000), QColor(0, 0, 255));
    // The bytes are read in the order blue, green, red: 0x102030 has 0x30 as red, 0x20 as green
    // and 0x10 as blue.
    EXPECT_EQ(vxStoredColor(0x102030), QColor(0x30, 0x20, 0x10));
    // The top byte is not taken as transparency; the colour stays opaque.
    EXPECT_EQ(vxStoredColor(0x7F102030).alpha(), 255);
}

// A window carrying the list header's components gets the configured look from SetMainConfig.
TEST_F(DisplayDb, ListHeaderFromTheConfiguration) {
    test::EnsureApplication();
    // The colours follow the stored byte order: 255 is red, 16711680 (0xFF0000) is blue and 65280
    // (0x00FF00) is green. The numbers 80, 14, 12 and 7 come back below as panel height, font size
    // and caption position.
    Build(QStringLiteral(
        "INSERT INTO CONFIGURACION (ImagenCabecera, ImagenFondoHeight, ColorCabeceraA, ColorCabeceraB, "
        "FuenteCabeceraName, FuenteCabeceraSize, FuenteCabeceraBold, FuenteCabeceraColor, FuenteCabeceraLeft, "
        "FuenteCabeceraTop, DecimalesMoneda, DecimalesTotalMoneda) VALUES ("
        "X'424D3A0000000000000036000000280000000100000001000000010018000000000004000000130B0000130B0000"
        "00000000000000000000FF00', 80, 255, 16711680, 'DejaVu Sans', 14, 1, 65280, 12, 7, 2, 2);\n"));
    connection.Close();
    StartupEnvironment env;
    env.exeDir = dir.path();
    env.homeDir = dir.path();
    TDataModuleMain dm(nullptr, env, false);
    dm.sPath = dir.path() + QLatin1Char('/');
    dm.Connection.Open();
    dm.QueryConfiguracion.Open();
    dm.sMoneyFormat = QStringLiteral("#,##0.00 €;;\"\"");

    QWidget form;
    auto* panel = new QWidget(&form);
    // The object names are what mark these plain widgets as parts of the header, so they have to
    // match exactly.
    panel->setObjectName(QStringLiteral("UniPanelLogo"));
    auto* background = new QWidget(panel);
    background->setObjectName(QStringLiteral("ImageFondo"));
    auto* logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("UniImageLogo"));
    auto* caption = new QLabel(panel);
    caption->setObjectName(QStringLiteral("LabelInfo"));
    auto* amount = new QLineEdit(&form);
    amount->setProperty(kDisplayFormatProperty, QStringLiteral("vxMoney"));

    // The member takes no formats: it uses the module's own, which is why sMoneyFormat was set
    // above.
    dm.SetMainConfig(&form);
    EXPECT_EQ(panel->height(), 80);
    EXPECT_EQ(logo->width(), 1);
    // The form is never shown, so isVisible would be false in any case; isHidden tells whether the
    // label itself was hidden.
    EXPECT_FALSE(logo->isHidden());
    const QBrush brush = background->palette().brush(QPalette::Window);
    ASSERT_NE(brush.gradient(), nullptr);
    const QGradientStops stops = brush.gradient()->stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops.front().second, QColor(255, 0, 0));
    EXPECT_EQ(stops.back().second, QColor(0, 0, 255));
    EXPECT_EQ(caption->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(caption->font().pointSize(), 14);
    EXPECT_TRUE(caption->font().bold());
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(caption->pos(), QPoint(12, 7));
    EXPECT_EQ(amount->property(kDisplayFormatProperty).toString(), dm.sMoneyFormat);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Records each key that reaches the window and accepts F5 alone, so a test can tell a key the
// window keeps from one it lets through to the control.
class KeyForm : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys << event->key();
        event->setAccepted(event->key() == Qt::Key_F5);
    }
};

// Delivers the key directly and at once, so the target needs neither focus nor a visible window. A
// line edit inserts the text, not the key code, so a letter has to be given both.
void Press(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &event);
}

// The window's key handler sees a control's keys first, once, and keeps the ones it accepts.
TEST(DisplayFormats, SetMainConfigRoutesKeysToTheWindowFirst) {
    test::EnsureApplication();
    KeyForm form;
    auto* edit = new QLineEdit(&form);
    auto* grid = new QTableView(&form);
    SetMainConfig(&form, TestFormats());
    // Configured twice on purpose: if the second call added a second routing, F5 would be recorded
    // twice.
    SetMainConfig(&form, TestFormats());
    Press(edit, Qt::Key_F5);
    EXPECT_EQ(form.keys, QList<int>{Qt::Key_F5});
    EXPECT_EQ(edit->text(), QString());
    // The window sees the letter but does not accept it, so it goes on to the edit and is typed.
    Press(edit, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(form.keys, (QList<int>{Qt::Key_F5, Qt::Key_A}));
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
    EXPECT_TRUE(grid->horizontalHeader()->styleSheet().contains(QLatin1String("245, 245, 245")));

    // An edit form inside the list form keeps its own controls' keys, whichever was configured first.
    auto* inner = new KeyForm;
    inner->setParent(&form);
    auto* innerEdit = new QLineEdit(inner);
    // The inner form is configured first and the outer one after it. The outer pass also walks
    // over innerEdit and must leave its keys with the inner form.
    SetMainConfig(inner, TestFormats());
    SetMainConfig(&form, TestFormats());
    Press(innerEdit, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(inner->keys, QList<int>{Qt::Key_B});
    // Still only F5 and A: the B never reached the outer form.
    EXPECT_EQ(form.keys.size(), 2);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Amounts as the program keeps them (rounded to cents) shown through the money and percentage
// formats, against Python's decimal module with Spanish separators: grouping, sign, trailing zeros
// and the empty zero section.
TEST(DisplayFormats, MoneyAndPercentAgreeWithPythonDecimal) {
    std::vector<double> values;
    // A fixed seed gives the same 300 values on each run; the unsigned arithmetic wraps at 32
    // bits, which is well defined.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Gives -1000000000 to 999999999 cents. The cast comes before the subtraction, which in
        // unsigned arithmetic would wrap instead of going below zero.
        const int64_t cents = static_cast<int64_t>(seed % 2000000000u) - 1000000000;
        // One value in three keeps its full size and the others are cut a thousandfold. The
        // integer division comes first, so the result is whole cents: 123456789 gives 1234567.89
        // or, cut to 123456, 1234.56.
        values.push_back(static_cast<double>(cents / (i % 3 == 0 ? 1 : 1000)) / 100.0);
    }
    values.insert(values.end(), {0.0, 0.01, -0.01, 0.1, 1000000, 999.99, -1000, 12.3});
    QStringList input;
    for (double v : values) {
        // Seventeen significant digits are enough for Python to read back exactly the same double.
        input << QString::number(v, 'g', 17);
    }
    // The separators are swapped through X so that neither overwrites the other: 1,234.50 becomes
    // 1X234.50, then 1X234,50, then 1.234,50. For percentages the zeros are stripped before the
    // point, so 1000000.00 stops at "1000000." and keeps the zeros of its whole part. Both halves
    // round to cents first and are empty if that gives zero.
    const QString oracle = QStringLiteral(
        "import sys\n"
        "from decimal import Decimal, ROUND_HALF_UP\n"
        "def es(d, places):\n"
        "    q = Decimal(1).scaleb(-places)\n"
        "    r = d.quantize(q, rounding=ROUND_HALF_UP)\n"
        "    s = '{:,.{p}f}'.format(abs(r), p=places)\n"
        "    s = s.replace(',', 'X').replace('.', ',').replace('X', '.')\n"
        "    return ('-' if r < 0 else '') + s\n"
        "for line in sys.stdin.read().split():\n"
        "    d = Decimal(repr(float(line)))\n"
        "    money = '' if d.quantize(Decimal('0.01'), rounding=ROUND_HALF_UP) == 0 else es(d, 2) + ' \\u20ac'\n"
        "    p = d.quantize(Decimal('0.01'), rounding=ROUND_HALF_UP)\n"
        "    t = '{:f}'.format(abs(p)).rstrip('0').rstrip('.') if p != 0 else ''\n"
        "    percent = '' if p == 0 else ('-' if p < 0 else '') + t.replace('.', ',') + ' %'\n"
        "    print(money + '|' + percent)\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), oracle});
    ASSERT_TRUE(python.waitForStarted());
    python.write(input.join(QLatin1Char('\n')).toUtf8());
    // The script reads its input to the end before printing, so without this it would wait until
    // the time limit.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Drops the empty piece after the last newline. The line for a zero amount still holds the
    // bar, so it is not dropped and the order stays aligned with values.
    const QStringList expected =
        QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), static_cast<qsizetype>(values.size()));
    const DisplayFormats& formats = TestFormats();
    for (size_t i = 0; i < values.size(); ++i) {
        const QString ours = vxFormatDisplay(formats.sMoneyFormat, values[i]) + QLatin1Char('|') +
                             vxFormatDisplay(formats.sPercent2d, values[i]);
        EXPECT_EQ(ours, expected[static_cast<qsizetype>(i)]) << input[static_cast<qsizetype>(i)].toStdString();
    }
}

}  // namespace
}  // namespace vx
