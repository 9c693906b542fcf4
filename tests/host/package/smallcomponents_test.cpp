/*
 * Checks four small host components through what a user would see: the text a date button holds,
 * the message a clicked label shows, the lines of a notes view, and the language of Qt's own
 * texts. In the date and help tests a selector lambda answers for the calendar and a message
 * script receives the message, so no person is needed. Each test builds its own data and widgets,
 * and the date format is set through a scoped object that ends with its test.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string_view>

#include "host/package/scriptedmessageservice.h"
#include "host/package/tqinfoayuda.h"
#include "host/package/tqnotas.h"
#include "host/package/tqsfecha.h"
#include "host/package/traduccionesqt.h"
#include "memorydataset.h"
#include "platform/format/formatsettings.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

// A click runs in a fixed order: the selector gets the date to start from, its answer becomes the
// held text, and then Click goes out. The Click slot reads Fecha() itself, so a signal sent before
// the text was stored would give UNKNOWN here instead of 31/05/2025.
TEST(CalendarButtonTest, KeepsThePickedDateAsTextAndClicksAfterPicking) {
    FormatSettings settings;
    settings.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    ScopedFormatSettings format(settings);
    auto data = testing::makeCodes();
    DataSource source;
    source.SetDataSet(data.get());

    TQsFecha button;
    button.SetDataSource(&source);
    button.SetCampoFecha(QStringLiteral("FEC_PROC"));
    EXPECT_EQ(button.Fecha(), QStringLiteral("UNKNOWN"));
    QDate offered;
    std::optional<QDate> answer = QDate(2025, 5, 31);
    button.SetSelector([&](const QDate& initial, QWidget*) {
        offered = initial;
        return answer;
    });
    QString textWhenClicked;
    QObject::connect(&button, &TQsFecha::Click, [&] { textWhenClicked = button.Fecha(); });

    button.click();
    EXPECT_EQ(offered, QDate(2025, 4, 30));  // the field's date, nothing picked yet
    EXPECT_EQ(textWhenClicked, QStringLiteral("31/05/2025"));

    button.click();
    EXPECT_EQ(offered, QDate(2025, 5, 31));  // then the date it holds
    answer.reset();                          // the user cancels
    // A cancel does not keep the earlier date: the button goes back to UNKNOWN and still sends
    // Click, since nothing else writes this variable after the reset.
    textWhenClicked.clear();
    button.click();
    EXPECT_EQ(textWhenClicked, QStringLiteral("UNKNOWN"));
}

TEST(HelpInformationTest, ALabelWithAKeyShowsItsTitleAndProgram) {
    ScopedMessageScript script;
    QLabel cont(QStringLiteral("Contabilización:")), ipro(QStringLiteral("Identificación:"));
    TQInfoAyuda help;
    // Labels and programs pair up by position, so ipro, second in the list, gets the second path.
    // The keys added below name a label but no program, so both lists must keep the same order.
    help.AsignarEventosMouseDown(
        {&cont, &ipro},
        Variant::fromList({Variant("/opt/quenda/QTelvaro"), Variant("/opt/quenda/QTelmiso")}));
    help.CrearLlavesInformacion(QStringLiteral("COD_CONT"), QStringLiteral("COD_CONT"), &cont);
    help.CrearLlavesInformacion(QStringLiteral("COD_IPRO"), QStringLiteral("COD_IPRO"), &ipro);
    QSignalSpy asked(&help, &TQInfoAyuda::InformacionSolicitada);

    QTest::mouseClick(&ipro, Qt::LeftButton);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), QStringLiteral("COD_IPRO"));
    EXPECT_EQ(asked.at(0).at(2).toString(), QStringLiteral("/opt/quenda/QTelmiso"));
    EXPECT_EQ(script->lastText(), QStringLiteral("COD_IPRO\r\nPrograma: /opt/quenda/QTelmiso"));

    QLabel plain(QStringLiteral("sin llave"));
    help.AsignarEventosMouseDown({&plain}, Variant());
    QTest::mouseClick(&plain, Qt::LeftButton);  // no key: nothing to show
    EXPECT_EQ(asked.count(), 1);
}

TEST(NotesTest, ShowsTheRecordsButNeverASecret) {
    ClientDataSet connections;
    connections.FieldDefs().Add(QStringLiteral("CON_ADDR"), FieldType::FixedChar, 60);
    connections.FieldDefs().Add(QStringLiteral("CON_USUA"), FieldType::FixedChar, 40);
    connections.FieldDefs().Add(QStringLiteral("CON_PASS"), FieldType::FixedChar, 40);
    connections.CreateDataSet();
    connections.AppendRecord(
        {Variant("contabilidad.demo.local"), Variant("tarvo"), Variant("s3creto")});
    TQNotas notes;
    notes.SetDataSet(&connections);
    const QString text = notes.Texto();
    // Comparing the whole text also fixes the layout: the fields in the order they were defined, a
    // newline between them and none at the end. CON_PASS goes missing with its label, not just its
    // value.
    EXPECT_EQ(text, QStringLiteral("CON_ADDR: contabilidad.demo.local\nCON_USUA: tarvo"));
    EXPECT_FALSE(text.contains(QStringLiteral("s3creto")));
}

TEST(QtTranslationTest, QtsOwnTextsFollowTheLocaleAndAreSpanishWithoutOne) {
    struct Caso {
        QLocale locale;
        const char* si;  // the standard Yes button
    };
    // Swahili is a real language and still ends at Spanish, so the fallback is not limited to the
    // C locale.
    const Caso casos[] = {{QLocale::c(), "&Sí"},
                          {QLocale(QLocale::Spanish, QLocale::Colombia), "&Sí"},
                          {QLocale(QLocale::Swahili), "&Sí"},
                          {QLocale(QLocale::French), "&Oui"}};
    for (const Caso& caso : casos) {
        const std::unique_ptr<QTranslator> traductor = TraduccionQt(caso.locale);
        ASSERT_NE(traductor, nullptr) << caso.locale.name().toStdString()
                                      << ": Qt's translations are missing (scripts/setup)";
        EXPECT_EQ(traductor->translate("QPlatformTheme", "&Yes"), QString::fromUtf8(caso.si))
            << caso.locale.name().toStdString();
        // The calendar's names in the same language as the buttons.
        const QLocale interfaz = LocaleDeInterfaz(caso.locale);
        // The string_view makes this a comparison of characters; two plain pointers would be
        // compared by address.
        EXPECT_EQ(interfaz.language(), caso.si == std::string_view("&Oui") ? QLocale::French
                                                                          : QLocale::Spanish);
    }
}

}  // namespace
}  // namespace quenda
