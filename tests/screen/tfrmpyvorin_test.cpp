// The process form and its data module against the embedded server: the date-change rule, the
// report values and the remembered choice.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include "host/connection/sclientdataset.h"
#include "host/package/hostapplication.h"
#include "host/package/scriptedmessageservice.h"
#include "library/tdtmgnlibre.h"
#include "platform/format/textformat.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tcaptura.h"
#include "screen/tdtmpyvorin.h"
#include "screen/tfrmpyvorin.h"
#include "screenfixture.h"

namespace {

using namespace quenda;
using quenda::testing::ScreenTest;

// One Variant runs through the three calls, so each result shows whether the name was recognised.
// The first call must replace "sin tocar". The last passes the unknown name OTRA and must leave
// the "dd/mm/yyyy" of the second call as it was.
TEST_F(ScreenTest, ReportValuesIgnoreTheCaseOfTheName) {
    Variant value(QStringLiteral("sin tocar"));
    DtmPyvorin->frxRepProcGetValue(QStringLiteral("gstcodusua"), value);
    EXPECT_EQ(value.toString(), gStCodiUsua);
    DtmPyvorin->frxRepProcGetValue(QStringLiteral("GSTDATEFORMAT"), value);
    EXPECT_EQ(value.toString(), QStringLiteral("dd/mm/yyyy"));
    DtmPyvorin->frxRepProcGetValue(QStringLiteral("OTRA"), value);
    EXPECT_EQ(value.toString(), QStringLiteral("dd/mm/yyyy"));
}

TEST_F(ScreenTest, ChangingTheDateOverShownMovementsAsksAndNoKeepsEverything) {
    ScopedMessageScript script;
    abrirMovimientos();
    const TDateTime antes = DtmPyvorin->gDtFecProc();
    const QString lote = campo("EdtNomLote")->text();
    // The answer is queued before the setter runs, because the question is asked and answered
    // inside SetgDtFecProc.
    script->queueAnswer(MessageButton::No);
    DtmPyvorin->SetgDtFecProc(antes - 31);
    // This has to be an ASSERT: the checks below read the last message, which exists only if the
    // question was asked.
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_EQ(script->lastText(), QStringLiteral("Ya existen datos seleccionados con estas fechas."
                                                 "\r\n\r\n¿Desea cambiar la fecha seleccionada?"));
    EXPECT_EQ(script->messages().back().title, FrmPyvorin->windowTitle());
    EXPECT_EQ(script->messages().back().defaultButton, MessageButton::No);
    EXPECT_EQ(DtmPyvorin->gDtFecProc(), antes);
    EXPECT_TRUE(DtmPyvorin->QryQBE->Active());
    EXPECT_EQ(campo("EdtNomLote")->text(), lote);
    // The date is held both by the module and by the FEC_PROC field of the parameter record. A
    // refused change must leave the two equal.
    EXPECT_EQ(DtmPyvorin->CdsParametros->FieldByName(u"FEC_PROC").AsDateTime(), antes);
}

TEST_F(ScreenTest, YesClosesTheMovementsAndRenamesTheLot) {
    ScopedMessageScript script;
    abrirMovimientos();
    const TDateTime nueva = DtmPyvorin->gDtFecProc() - 31;
    script->queueAnswer(MessageButton::Yes);
    DtmPyvorin->SetgDtFecProc(nueva);
    EXPECT_EQ(DtmPyvorin->gDtFecProc(), nueva);
    EXPECT_FALSE(DtmPyvorin->QryQBE->Active());
    // Only the date prefix is compared, since the rest of the lot name comes from the chosen
    // process. For 15 March 2024 the text must start with "20240315".
    EXPECT_TRUE(campo("EdtNomLote")->text().startsWith(
        formatDateTime(QStringLiteral("YYYYMMDD"), nueva)));
    // Without movements shown nothing is asked.
    DtmPyvorin->SetgDtFecProc(nueva + 31);
    // The count is still the one message of the first change. The Yes closed QryQBE, so the second
    // change went through without a question, and no answer was queued for it.
    EXPECT_EQ(script->messages().size(), 1u);
}

// Writes another user and company into the record and expects the current ones back once Post has
// returned. Whatever the fields were given, the stored choice cannot end up under someone else's
// key.
TEST_F(ScreenTest, TheSavedChoiceBelongsToTheCurrentUserAndCompany) {
    ScopedMessageScript script;
    SClientDataSet& cds = *DtmPyvorin->CdsParametros;
    cds.Edit();
    cds.FieldByName(u"COD_USUA").SetAsString(QStringLiteral("OTRO"));
    cds.FieldByName(u"COD_EMPR").SetAsInteger(2);
    cds.Post();
    EXPECT_EQ(cds.FieldByName(u"COD_USUA").AsString().trimmed(), gStCodiUsua);
    EXPECT_EQ(cds.FieldByName(u"COD_EMPR").AsInteger(), HostApplication::instance().tag());
}

}  // namespace

namespace {

TEST_F(ScreenTest, ACompanyChangeRereadsTheCompanyAndTheHelpLinks) {
    ScopedMessageScript script;
    ASSERT_NO_THROW(FrmPyvorin->cmbEmpresaChange());
    ASSERT_TRUE(DtmPyvorin->QryGnEmpre->Active());
    EXPECT_EQ(DtmPyvorin->QryGnEmpre->FieldByName(u"COD_EMPR").AsInteger(),
              HostApplication::instance().tag());
}

}  // namespace

namespace {

TEST_F(ScreenTest, TheProcessLookupWritesTheChosenCodeAndName) {
    ScopedMessageScript script;
    int filas = -1;
    // The timer is set before the click because the click opens a modal dialog and does not return
    // until it closes. The zero timeout fires in the dialog's own event loop, where the lambda
    // reads the row count and accepts. If no dialog is active, the ASSERT leaves only the lambda
    // and filas stays at -1, which fails the check after the click.
    QTimer::singleShot(0, [&filas] {
        auto* dialogo = qobject_cast<TCaptura*>(QApplication::activeModalWidget());
        ASSERT_NE(dialogo, nullptr);
        filas = dialogo->CdsTmp->RecordCount();
        dialogo->findChild<QPushButton*>(QStringLiteral("BitBtnAceptar"))->click();
    });
    FrmPyvorin->findChild<QToolButton*>(QStringLiteral("QpfCodIpro"))->click();
    EXPECT_EQ(filas, 4);  // the demo company's process identifications
    EXPECT_EQ(campo("DBEdtCodIpro")->text(), QStringLiteral("1"));
    EXPECT_EQ(campo("EdtNomIpro")->text(), QStringLiteral("Liquidacion mensual"));
    EXPECT_TRUE(campo("EdtObsLote")->text().endsWith(QStringLiteral(" Liquidacion mensual")));
    EXPECT_EQ(script->unanswered(), 0) << script->texts().join(u'\n').toStdString();
}

}  // namespace

namespace {

TEST_F(ScreenTest, TheRememberedChoiceComesBackWithItsDateAfterARestart) {
    ScopedMessageScript script;
    escribirCodigo("DBEdtCodCont", QStringLiteral("2"));
    escribirCodigo("DBEdtCodIpro", QStringLiteral("3"));
    // The date is copied out now because LiberarModulos and cargar replace the modules it is read
    // from.
    const TDateTime fecha = DtmPyvorin->gDtFecProc();
    LiberarModulos();
    cargar();
    EXPECT_EQ(campo("DBEdtCodCont")->text(), QStringLiteral("2"));
    EXPECT_EQ(campo("DBEdtCodIpro")->text(), QStringLiteral("3"));
    EXPECT_EQ(campo("EdtNomIpro")->text(), QStringLiteral("Vacaciones"));
    EXPECT_EQ(DtmPyvorin->gDtFecProc(), fecha);
    const QString dia = formatDateTime(QStringLiteral("YYYYMMDD"), fecha);
    // The name is the date followed by the first seven letters of the process name, so
    // "Vacaciones" gives "Vacacio": 15 March 2024 would make "20240315Vacacio". The remark below
    // carries the name in full.
    EXPECT_EQ(campo("EdtNomLote")->text(), dia + QStringLiteral("Vacacio"));
    EXPECT_EQ(campo("EdtObsLote")->text(), QStringLiteral("LOTE ") + dia + QStringLiteral(" Vacaciones"));
    EXPECT_TRUE(script->texts().isEmpty()) << script->texts().join(u'\n').toStdString();
}

}  // namespace

namespace {

// Counts a lot's lines through a dataset of its own on the form's connection, so the number comes
// from the server and not from anything the form has loaded. The command text and its parameter
// must be set before Open; a lot without lines gives 0.
int lineasDelLote(const QString& lote) {
    SClientDataSet lineas;
    lineas.SetRemoteServer(FrmPyvorin->DCOMCnction);
    lineas.SetProviderName(QStringLiteral("DtsPTemporal"));
    lineas.SetCommandText(QStringLiteral("SELECT NUM_LINE FROM CT_LOTED WHERE NUM_LOTE = :P_LOTE"));
    lineas.Params().CreateParam(FieldType::String, QStringLiteral("P_LOTE")).SetAsString(lote);
    lineas.Open();
    return lineas.RecordCount();
}

TEST_F(ScreenTest, ALotNameOfAnotherAccountingCodeIsRefusedBeforeTheRun) {
    ScopedMessageScript script;
    abrirMovimientos();
    const QString lote = campo("EdtNomLote")->text();
    QTest::mouseClick(FrmPyvorin->BitBtnAcepta, Qt::LeftButton);
    ASSERT_TRUE(script->lastText().startsWith(QStringLiteral("Proceso terminado con errores: ")));
    const int lineas = lineasDelLote(lote);
    // The first run ends with errors but still has to leave lines behind. With none, the final
    // comparison would be 0 against 0 and would show nothing about the refused run.
    ASSERT_GT(lineas, 0);
    script->clear();
    // Another accounting code keeps the lot name the form proposed for the first one.
    script->queueAnswer(MessageButton::Yes);  // the movements shown belong to the first code
    escribirCodigo("DBEdtCodCont", QStringLiteral("2"));
    // The refusal depends on the old name still standing there. Had the form proposed a new one
    // for code 2, the second run would test something else.
    ASSERT_EQ(campo("EdtNomLote")->text(), lote);
    script->clear();
    QTest::mouseClick(FrmPyvorin->BitBtnAcepta, Qt::LeftButton);
    // Comparing the whole list also shows that no question came before the refusal, and the line
    // count after it shows that the lot was not touched.
    EXPECT_EQ(script->texts(), QStringList{QStringLiteral("No ha establecido un lote válido.")});
    EXPECT_EQ(lineasDelLote(lote), lineas);
}

}  // namespace

namespace {

TEST_F(ScreenTest, TheNotesButtonShowsTheCompanysConnectionsWithoutTheirPassword) {
    ScopedMessageScript script;
    QString texto;
    // Set before the click for the same reason as in the lookup test: the notes dialog is modal.
    // Closing it inside the lambda is what lets mouseClick return.
    QTimer::singleShot(0, [&texto] {
        QWidget* dialogo = QApplication::activeModalWidget();
        ASSERT_NE(dialogo, nullptr);
        texto = dialogo->findChild<QPlainTextEdit*>(QStringLiteral("MemNotas"))->toPlainText();
        dialogo->close();
    });
    QTest::mouseClick(FrmPyvorin->BitBtnNotas, Qt::LeftButton);
    EXPECT_TRUE(texto.contains(QStringLiteral("Servidor: contabilidad.demo.local"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Base de Datos: tarvo")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Uso de la Conexión: I")));
    // The lines found above show that the connection data was loaded, so the absence of the
    // password is not just an empty text.
    EXPECT_FALSE(texto.contains(QStringLiteral("clave-de-demostracion")));
    EXPECT_TRUE(script->texts().isEmpty()) << script->texts().join(u'\n').toStdString();
}

// The user's parameter record as the server keeps it, read and written on a session of its own.
class RegistroEnServidor {
public:
    // The filter leaves only the record of the application's current company, so reading and
    // editing act on that one.
    RegistroEnServidor() {
        registro_.SetRemoteServer(FrmPyvorin->DCOMCnction);
        registro_.SetProviderName(QStringLiteral("DtsPCdsParametros"));
        registro_.Open();
        registro_.SetFilter(QStringLiteral("COD_EMPR = %1").arg(HostApplication::instance().tag()));
        registro_.SetFiltered(true);
    }
    // Gives the value loaded when the object was built. To see what the server holds later, build
    // a new object, as the closing test does.
    QString codigo() const { return registro_.FieldByName(u"COD_CONT").AsString(); }
    // Post changes only the local copy; ApplyUpdates sends it to the server, and a result of 0
    // means that no record was refused.
    void escribirCodigo(int codigo) {
        registro_.Edit();
        registro_.FieldByName(u"COD_CONT").SetAsInteger(codigo);
        registro_.Post();
        ASSERT_EQ(registro_.ApplyUpdates(-1), 0);
    }

private:
    SClientDataSet registro_;
};

// In both cases the server's code is set to 3 while the form is open. Closing without typing must
// leave that 3, because sending the form's older record would overwrite it. After typing 2 the
// record has changed, is sent, and the server holds 2.
TEST_F(ScreenTest, ClosingSendsTheRecordOnlyAfterAChange) {
    struct Caso {
        const char* tecleado;  // typed into the accounting code before closing; "" types nothing
        const char* guardado;  // the code on the server afterwards
    };
    for (const Caso caso : {Caso{"", "3"}, Caso{"2", "2"}}) {
        ScopedMessageScript script;
        // The first pass uses the form that is already loaded; the second needs a new one, since
        // each pass ends by freeing the modules.
        if (!FrmPyvorin)
            cargar();
        // Meanwhile the record changes behind the form's back (another workstation).
        RegistroEnServidor().escribirCodigo(3);
        if (*caso.tecleado)
            escribirCodigo("DBEdtCodCont", QString::fromLatin1(caso.tecleado));
        FrmPyvorin->close();
        EXPECT_EQ(RegistroEnServidor().codigo(), QString::fromLatin1(caso.guardado)) << caso.tecleado;
        EXPECT_TRUE(script->texts().isEmpty()) << script->texts().join(u'\n').toStdString();
        LiberarModulos();
    }
}

TEST_F(ScreenTest, CodeEditsTakeTheEditingKeysAndOnlyDigits) {
    ScopedMessageScript script;
    QLineEdit* codigo = campo("DBEdtCodCont");
    codigo->setFocus();
    codigo->selectAll();
    QTest::keyClicks(codigo, QStringLiteral("1a2"));
    EXPECT_EQ(codigo->text(), QStringLiteral("12"));
    // Select all and copy put "12" on the clipboard. End drops the selection, so the paste appends
    // and gives "1212" instead of replacing the text.
    QTest::keyClick(codigo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(codigo, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(codigo, Qt::Key_End);
    QTest::keyClick(codigo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(codigo->text(), QStringLiteral("1212"));
    QTest::keyClick(codigo, Qt::Key_Home);
    QTest::keyClick(codigo, Qt::Key_Delete);
    EXPECT_EQ(codigo->text(), QStringLiteral("212"));
    QApplication::clipboard()->setText(QStringLiteral("3x"));
    QTest::keyClick(codigo, Qt::Key_V, Qt::ControlModifier);
    // A paste with a letter in it is refused whole. Keeping just its digit would have put 3 at the
    // cursor, which stands at the start, and made "3212".
    EXPECT_EQ(codigo->text(), QStringLiteral("212"));
    EXPECT_TRUE(script->texts().isEmpty()) << script->texts().join(u'\n').toStdString();
}

}  // namespace

namespace {

TEST_F(ScreenTest, ACodeBeyondSixteenBitsIsRefusedInsteadOfSentAsAnother) {
    ScopedMessageScript script;
    escribirCodigo("DBEdtCodCont", QStringLiteral("70000"));  // 70000 - 65536 would be code 4464
    escribirCodigo("DBEdtCodIpro", QStringLiteral("1"));
    // A lot name no other test of this program posts into: the database is shared, and a lot of
    // code 1 under the proposed name would be refused before the code is looked at.
    campo("EdtNomLote")->setText(QStringLiteral("LOTE16BITS"));
    script->clear();
    script->queueAnswer(MessageButton::Yes);  // no movements shown: go on all the same
    QTest::mouseClick(FrmPyvorin->BitBtnAcepta, Qt::LeftButton);
    // The first message is the question about going on without movements, the second the refusal
    // of the code.
    ASSERT_EQ(script->messages().size(), 2u) << script->texts().join(u'\n').toStdString();
    EXPECT_EQ(script->lastText(), QStringLiteral("'70000' no es un código válido (de 0 a 32767)"));
    // The sixteen-bit field must not hold the wrapped value 4464 after the refusal.
    EXPECT_EQ(DtmPyvorin->gSmCodCont, 0);
}

}  // namespace
