/*
 * Checks the remote function client alone, with a scripted caller in place of the server. A test
 * prepares the caller's result, answer or error, runs a remote function, and then looks at the
 * array that was sent or at what the client made of the answer. The first element of an answer
 * becomes the error text, log tags go to the client's logs, and the rest stays as output data.
 * Failures come out as result 1 with a text instead of an exception, and Init clears the data of a
 * call but not the logs.
 */
#include "remote/tsvdcomclient.h"

#include <gtest/gtest.h>

#include "diag/tsvdevlog.h"
#include "diag/tsvlogerrores.h"
#include "remote/fakecaller.h"
#include "remote/lateboundcaller.h"
#include "remote/tsvparametros.h"

namespace quenda {
namespace {

// The caller is declared before the client because the client is built with its address and must
// be destroyed first.
class TsvDCOMClientTest : public testing::Test {
protected:
    // Gives the input array of the latest call, so a call must have been made. The caller records
    // a copy of the arguments before it writes the answer. The reference points into the list of
    // calls and may not be kept across another call, which can move that list.
    const Variant& sentArray() const { return server.calls.back().arguments.at(0).value; }

    test::FakeCaller server;
    TsvDCOMClient client{nullptr, &server};
};

TEST_F(TsvDCOMClientTest, PingSendsOnlyTheFunctionName) {
    // The only element is the text, so once it has gone to StError nothing is left for the output,
    // which is an empty array and not an unassigned value.
    server.answer = Variant::fromList({Variant("Servidor activo")});
    EXPECT_EQ(client.Init().ExecRemoteFunction(QStringLiteral("&Ping")), 0);
    ASSERT_EQ(server.calls.size(), 1u);
    const test::FakeCaller::Call& call = server.calls.back();
    EXPECT_EQ(call.method, QStringLiteral("Generic"));
    ASSERT_EQ(call.arguments.size(), 2u);
    EXPECT_TRUE(call.arguments[0].byRef && call.arguments[1].byRef);
    // Without parameters or data the array holds just the function name; no empty parameter block
    // is added.
    ASSERT_EQ(sentArray().arrayLength(), 1);
    EXPECT_EQ(sentArray().at(0).stringRef(), QStringLiteral("&Ping"));
    EXPECT_EQ(client.StError(), QStringLiteral("Servidor activo"));
    EXPECT_TRUE(client.vDataOut.isArray());
    EXPECT_EQ(client.vDataOut.arrayLength(), 0);
    EXPECT_EQ(client.svLog().Entorno(), teCliente);
}

TEST_F(TsvDCOMClientTest, NamedParametersTravelAsTheParameterArray) {
    client.svLog().SetDebugMode(true);
    client.svParams().Clear().SetParam(QStringLiteral("gInSesionID"), Variant(7));
    client.svParams().SetParam(QStringLiteral("gStCodiUsua"), Variant("ana"));
    client.ExecRemoteFunction(QStringLiteral("&SolicitarCancelacion"));
    // Six elements: the function name, the parameter tag, the joined names, the two values and a
    // closing unassigned element.
    ASSERT_EQ(sentArray().arrayLength(), 6);
    EXPECT_EQ(sentArray().at(0).stringRef(), QStringLiteral("&SolicitarCancelacion"));
    EXPECT_EQ(sentArray().at(1).stringRef(), QStringLiteral("<%PARAMETROS%>"));
    EXPECT_EQ(sentArray().at(2).stringRef(), QStringLiteral("gInSesionID;gStCodiUsua"));
    EXPECT_TRUE(sentArray().at(5).isEmpty());
    EXPECT_TRUE(TsvDCOM::ContieneParams(client.vDataIn));
    EXPECT_TRUE(client.svLog().GetLog().contains(
        QStringLiteral("] Ejecutando función Remota: &SolicitarCancelacion\r\n")));

    // Plain data goes as it is; setDataIn drops the parameters.
    client.setDataIn(Variant::fromList({Variant(7)}));
    EXPECT_EQ(client.svParams().Count(), 0);
    client.ExecRemoteFunction(QStringLiteral("&CerrarProceso"));
    // Only the name and the single value 7. Had the earlier parameters survived setDataIn, their
    // tag would stand at index 1.
    ASSERT_EQ(sentArray().arrayLength(), 2);
    EXPECT_EQ(sentArray().at(1).toInt(), 7);
}

TEST_F(TsvDCOMClientTest, AnswerTagsGoToTheLogsAndLeaveTheOutput) {
    client.svLog().SetDebugMode(true);
    TsvLogErrores serverErrors(nullptr, nullptr);
    serverErrors.AddError(QStringLiteral("Registro 7 sin cuenta"));
    // The first element is the place of the error text, here empty; "dato" is the first element of
    // real data, and the three tags are appended behind it.
    Variant answer = Variant::fromList({Variant(QString()), Variant("dato")});
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%REGPROC%>"), QStringLiteral("15"), answer);
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%TEXTOLOG%>"),
                                       QStringLiteral("[SRV 10:00:00] Procesando"), answer);
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%XMLERRORS%>"), serverErrors.GetXMLErrors(),
                                       answer);
    server.answer = answer;
    // A result other than 0 must not stop the answer from being unpacked, so the checks below run
    // with 3.
    server.result = Variant(3);

    EXPECT_EQ(client.ExecRemoteFunction(QStringLiteral("Procesar")), 3);
    // Of the five elements sent, the text, the trace and the error list are taken out; "dato" and
    // the record count remain, and "dato" moves from index 1 to 0.
    ASSERT_EQ(client.vDataOut.arrayLength(), 2);
    EXPECT_EQ(client.vDataOut.at(0).stringRef(), QStringLiteral("dato"));
    EXPECT_EQ(TsvDCOM::ExtraerParametro(QStringLiteral("<%REGPROC%>"), client.vDataOut),
              QStringLiteral("15"));
    EXPECT_TRUE(client.svLog().Lineas().contains(QStringLiteral("[SRV 10:00:00] Procesando")));
    EXPECT_TRUE(client.svLog().HayErrores());
    EXPECT_TRUE(client.svLog().GetXMLErrors().contains(QStringLiteral("Registro 7 sin cuenta")));

    // A present tag with an empty value is attached as "NULL"; "NULL" errors add nothing.
    answer = Variant::fromList({Variant(QString())});
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%TEXTOLOG%>"), QString(), answer);
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%XMLERRORS%>"), QStringLiteral("NULL"),
                                       answer);
    server.answer = answer;
    // Empties the logs of the first answer, otherwise its error would still be there when
    // HayErrorOAviso is checked.
    client.svLog().Clear(true);
    client.ExecRemoteFunction(QStringLiteral("Procesar"));
    // The first two lines are left out of the comparison; the attached "NULL" then stands between
    // two blank entries.
    EXPECT_EQ(client.svLog().Lineas().mid(2), (QStringList{"", "NULL", ""}));
    EXPECT_FALSE(client.svLog().HayErrorOAviso());
    EXPECT_EQ(client.vDataOut.arrayLength(), 0);
}

TEST_F(TsvDCOMClientTest, FailuresBecomeResultOneAndAText) {
    // The caller throws this as a plain Exception, which the client treats as a failure inside the
    // call and marks with the dispatch prefix.
    server.error = QStringLiteral("No se pudo conectar con 10.0.0.9:50051");
    Variant out;
    QString text;
    EXPECT_EQ(client.ExecRemoteFunction(QStringLiteral("&Ping"), Variant(), out, text), 1);
    EXPECT_EQ(text, QStringLiteral("Error al llamar la función remota '&Ping'\r\nError: "
                                   "[AppServer.Generic].No se pudo conectar con 10.0.0.9:50051"));
    // The function name is quoted in the text, so an apostrophe inside it is doubled: l'uno
    // becomes 'l''uno'.
    EXPECT_EQ(client.ExecRemoteFunction(QStringLiteral("l'uno"), Variant(), out, text), 1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error al llamar la función remota 'l''uno'\r\n")));

    // A call that never reached the dispatch gives the connection's text alone.
    server.unavailable = true;
    EXPECT_EQ(client.ExecRemoteFunction(QStringLiteral("&Ping"), Variant(), out, text), 1);
    EXPECT_EQ(text, QStringLiteral("Error al llamar la función remota '&Ping'\r\nError: "
                                   "No se pudo conectar con 10.0.0.9:50051"));
    // The flag only matters while an error is set, but it is put back so that an error added
    // further down would again be an ordinary one.
    server.unavailable = false;

    // A result that is no number fails on this side, without the dispatch prefix.
    server.error.reset();
    // The call itself succeeds here; it is the conversion of "no" to a number that fails, after
    // the dispatch has returned.
    server.result = Variant("no");
    EXPECT_EQ(client.ExecRemoteFunction(QStringLiteral("X"), Variant(), out, text), 1);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Error al llamar la función remota 'X'\r\nError: ")));
    EXPECT_FALSE(text.contains(QStringLiteral("[AppServer.Generic]")));

    // A client with no caller at all also reports result 1 and a text of its own, instead of
    // throwing or using the null pointer.
    TsvDCOMClient unconnected(nullptr, static_cast<LateBoundCaller*>(nullptr));
    EXPECT_EQ(unconnected.Init().ExecRemoteFunction(QStringLiteral("&Ping")), 1);
    EXPECT_EQ(unconnected.StError(), QStringLiteral("Error al llamar la función remota '&Ping'\r\n"
                                                    "Error: No hay conexión con el servidor de "
                                                    "aplicaciones"));
}

TEST_F(TsvDCOMClientTest, ValuesAreReadOnlyFromSuccessfulCalls) {
    // Positions count from the data, not from the answer: after the text is removed, 10 is at 0
    // and 20 at 1, so -1 and 2 are both out of range.
    server.answer = Variant::fromList({Variant(QString()), Variant(10), Variant(20)});
    const Variant fallback("d");
    EXPECT_EQ(client.getValueFrom(QStringLiteral("F"), fallback, 1).toInt(), 20);
    EXPECT_TRUE(client.getValueFrom(QStringLiteral("F"), fallback, -1) == fallback);
    EXPECT_TRUE(client.getValueFrom(QStringLiteral("F"), fallback, 2) == fallback);
    // Position 0 would hold 10, yet the fallback comes back, because the output of a call with a
    // result other than 0 is not read.
    server.result = Variant(1);
    EXPECT_TRUE(client.getValueFrom(QStringLiteral("F"), fallback, 0) == fallback);

    EXPECT_TRUE(client.Init().getDataOut(0, fallback) == fallback);
    // A value that is not an array has no elements to read, so even position 0 gives the fallback.
    EXPECT_TRUE(TsvDCOM::getData(Variant(5), 0, fallback) == fallback);
    EXPECT_TRUE(TsvDCOM::getData(Variant::null(), 0, fallback) == fallback);
    client.vDataIn = Variant::fromList({Variant(1)});
    EXPECT_EQ(client.getDataIn(0, fallback).toInt(), 1);
    EXPECT_FALSE(TsvDCOM::ContieneParams(client.vDataIn));
}

TEST_F(TsvDCOMClientTest, InicializarKeepsTheLogs) {
    // Fills the log, the error list and each field checked below, so that Init has something to
    // clear and something to keep.
    client.svLog().SetDebugMode(true).Add(QStringLiteral("x")).AddError(QStringLiteral("e"));
    client.SetJSONParams(QStringLiteral("{}"));
    client.SetStError(QStringLiteral("viejo"));
    client.svParams().SetParam(QStringLiteral("A"), Variant(1));
    client.vDataOut = Variant::fromList({Variant(1)});
    client.Init();
    EXPECT_EQ(client.JSONParams(), QString());
    // wErrorText reads the same text that SetStError wrote, so an empty string here shows that the
    // old one is gone.
    EXPECT_EQ(client.wErrorText(), QString());
    EXPECT_EQ(client.svParams().Count(), 0);
    EXPECT_EQ(client.vDataOut.arrayLength(), 0);
    EXPECT_TRUE(client.svLog().HayLog());
    EXPECT_TRUE(client.svLog().HayErrores());
}

}  // namespace
}  // namespace quenda
