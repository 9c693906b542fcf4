// The process form and its data module against the embedded server: the date-change rule, the
// report values and the remembered choice.
#include <QApplication>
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
    script->queueAnswer(MessageButton::No);
    DtmPyvorin->SetgDtFecProc(antes - 31);
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_EQ(script->lastText(), QStringLiteral("Ya existen datos seleccionados con estas fechas."
                                                 "\r\n\r\n¿Desea cambiar la fecha seleccionada?"));
    EXPECT_EQ(script->messages().back().title, FrmPyvorin->windowTitle());
    EXPECT_EQ(script->messages().back().defaultButton, MessageButton::No);
    EXPECT_EQ(DtmPyvorin->gDtFecProc(), antes);
    EXPECT_TRUE(DtmPyvorin->QryQBE->Active());
    EXPECT_EQ(campo("EdtNomLote")->text(), lote);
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
    EXPECT_TRUE(campo("EdtNomLote")->text().startsWith(
        formatDateTime(QStringLiteral("YYYYMMDD"), nueva)));
    // Without movements shown nothing is asked.
    DtmPyvorin->SetgDtFecProc(nueva + 31);
    EXPECT_EQ(script->messages().size(), 1u);
}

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
    const TDateTime fecha = DtmPyvorin->gDtFecProc();
    LiberarModulos();
    cargar();
    EXPECT_EQ(campo("DBEdtCodCont")->text(), QStringLiteral("2"));
    EXPECT_EQ(campo("DBEdtCodIpro")->text(), QStringLiteral("3"));
    EXPECT_EQ(campo("EdtNomIpro")->text(), QStringLiteral("Vacaciones"));
    EXPECT_EQ(DtmPyvorin->gDtFecProc(), fecha);
    const QString dia = formatDateTime(QStringLiteral("YYYYMMDD"), fecha);
    EXPECT_EQ(campo("EdtNomLote")->text(), dia + QStringLiteral("Vacacio"));
    EXPECT_EQ(campo("EdtObsLote")->text(), QStringLiteral("LOTE ") + dia + QStringLiteral(" Vacaciones"));
    EXPECT_TRUE(script->texts().isEmpty()) << script->texts().join(u'\n').toStdString();
}

}  // namespace

namespace {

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
    ASSERT_GT(lineas, 0);
    script->clear();
    // Another accounting code keeps the lot name the form proposed for the first one.
    script->queueAnswer(MessageButton::Yes);  // the movements shown belong to the first code
    escribirCodigo("DBEdtCodCont", QStringLiteral("2"));
    ASSERT_EQ(campo("EdtNomLote")->text(), lote);
    script->clear();
    QTest::mouseClick(FrmPyvorin->BitBtnAcepta, Qt::LeftButton);
    EXPECT_EQ(script->texts(), QStringList{QStringLiteral("No ha establecido un lote válido.")});
    EXPECT_EQ(lineasDelLote(lote), lineas);
}

}  // namespace
