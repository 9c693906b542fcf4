/*
 * Checks the trace log first as a list of lines, then as a file on disk, and finally for what it
 * must keep out of both. The fixture supplies a client log in debug mode, a fixed number format
 * and temporary user folders; the tests chain calls on that log and compare its lines with clock
 * readings replaced by placeholders. File tests save with GuardarLog and read the result back from
 * the Wrk folder under the temporary data home. Since saving does not empty the list and
 * Clear(false) does, tests that start over within one body must clear first.
 */
#include "diag/tsvdevlog.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "../util/temporaryuserfolders.h"
#include "diag/tracetext.h"
#include "platform/data/memtable.h"
#include "platform/data/params.h"
#include "platform/format/formatsettings.h"
#include "util/textfunctions.h"

namespace quenda {
namespace {

using test::withoutClock;

// Fixed separators make expected texts such as 1,234.57 independent of the settings of the machine
// that runs the tests.
FormatSettings pointAndComma() {
    FormatSettings settings;
    settings.decimalSeparator = u'.';
    settings.thousandSeparator = u',';
    return settings;
}

// Members are built from top to bottom and destroyed in reverse, so the temporary folders and the
// number format are in place before the log exists and outlast it. Keep the log last.
class TsvDevLogTest : public testing::Test {
protected:
    TsvDevLogTest() { log.SetEntorno(teCliente).SetDebugMode(true); }

    // Use this for lines the log stamps itself. A test whose clock readings are fixed input, as in
    // attached text, can compare Lineas() directly.
    QStringList lines() const { return withoutClock(log.Lineas()); }

    test::TemporaryUserFolders folders;
    ScopedFormatSettings format{pointAndComma()};
    TsvDevLog log;
};

// The writing calls used here must be dropped without even leaving a header line, which is why
// HayLog is the check.
TEST_F(TsvDevLogTest, WritesNothingWhileDebugModeIsOff) {
    log.SetDebugMode(false);
    log.Add(QStringLiteral("a")).Add(QStringLiteral("b"), Variant(1)).Entra(QStringLiteral("m"));
    log.AddBreak(2).AddBreak(QStringLiteral("-")).AttachLog(QStringLiteral("x"));
    log.AttachOleArrayToLog(QStringLiteral("v"), Variant::fromList({Variant(1)}));
    EXPECT_FALSE(log.HayLog());

    // Saving is refused as well: the log gets no file path, and no file appears in the place where
    // the name would have put it.
    log.GuardarLog(QStringLiteral("QPyvorin"), false);
    EXPECT_TRUE(log.Archivo().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folders.dataHome() +
                                   QStringLiteral("/Selvanor/Quenda/Wrk/QPyvorin.log")));
}

// The header carries the date and is written once, before the first entry, so two Add calls give
// three lines. With teNoDefinido the tag is dropped, and so is the space between the bracket and
// the text.
TEST_F(TsvDevLogTest, HeaderAndEntryLinesFollowTheEnvironment) {
    struct Case {
        TTipoEntorno entorno;
        QString header;
        QString entry;
    };
    const Case cases[] = {
        {teCliente, "[CLI] yyyy-mm-dd hh:nn:ss", "[CLI hh:nn:ss] Hola"},
        {teServidor, "[SRV] yyyy-mm-dd hh:nn:ss", "[SRV hh:nn:ss] Hola"},
        {teNoDefinido, "yyyy-mm-dd hh:nn:ss", "[hh:nn:ss]Hola"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.entorno));
        // Emptying the list makes the next Add write a new header, so the header shows the
        // environment of this case and not that of the one before.
        log.Clear(false).SetEntorno(c.entorno);
        log.Add(QStringLiteral("Hola"));
        log.Add(QStringLiteral("Hola"));
        EXPECT_EQ(lines(), (QStringList{c.header, c.entry, c.entry}));
    }
    // The time stamp is the local clock, read when the line is written.
    log.Clear(false).SetEntorno(teCliente).Add(QStringLiteral("x"));
    const QString expected = FormatearFechaHora(now(), true, false, true);
    // Only the first five characters, hours and minutes, are compared, so a second that passes
    // between the two readings does not matter.
    EXPECT_TRUE(log.Lineas().at(1).startsWith(QStringLiteral("[CLI ") + expected.left(5)));
}

// One level is two characters wide. Depth 2 gives four, after the one space that follows the
// bracket, hence five spaces before "dentro" and "....p" once the character is a dot. Going down
// by 5 from depth 2 stops at 0, and so does setting -3.
TEST_F(TsvDevLogTest, DepthIndentsEntriesAndNeverGoesNegative) {
    log.SubirProfundidad(2).Add(QStringLiteral("dentro"));
    EXPECT_EQ(lines().last(), QStringLiteral("[CLI hh:nn:ss]     dentro"));
    log.SetCaracterProfundidad(u'.').Add(QStringLiteral("p"));
    EXPECT_EQ(lines().last(), QStringLiteral("[CLI hh:nn:ss] ....p"));
    log.BajarProfundidad(5);
    EXPECT_EQ(log.Profundidad(), 0);
    // The getter yields the indentation for the current depth, not the single character that was
    // set, so it is empty at depth 0 although the dot is still configured.
    EXPECT_EQ(log.getCarcaterProfundidad(), QString());
    log.SetProfundidad(-3);
    EXPECT_EQ(log.Profundidad(), 0);
}

// A floating value is grouped and rounded to two decimals, so 1234.567 becomes 1,234.57, while the
// integer variant 1234 gets no separator. Null and unassigned values both leave nothing after the
// equals sign, and a list shows only its size.
TEST_F(TsvDevLogTest, ValuesAreWrittenAfterTheText) {
    struct Case {
        Variant value;
        QString text;
    };
    const Case cases[] = {
        {Variant(1234.567), "Total = 1,234.57"},
        {Variant(1234), "Total = 1234"},
        {Variant(2.5f), "Total = 2.5"},
        {Variant::fromDate(encodeDate(2024, 3, 1)), "Total = 01/03/2024"},
        {Variant::null(), "Total = "},
        {Variant(), "Total = "},
        {Variant::fromList({Variant(1), Variant(2)}), "Total = Array[2]"},
    };
    for (const Case& c : cases) {
        log.Clear(false).Add(QStringLiteral("Total"), c.value);
        EXPECT_EQ(lines().last(), QStringLiteral("[CLI hh:nn:ss] ") + c.text)
            << c.value.describe().toStdString();
    }
    // Called directly with a number, FmtValor groups a whole value too, unlike the integer variant
    // in the cases above.
    EXPECT_EQ(TsvDevLog::FmtValor(1000000), QStringLiteral("1,000,000"));
    EXPECT_EQ(TsvDevLog::FmtValor(0.1), QStringLiteral("0.1"));
}

// AddNear does not look at the debug mode: with the mode switched off it still extends the line
// that is already there. A named value is joined as "n = 3" after a space.
TEST_F(TsvDevLogTest, AddNearExtendsTheLastLineInAnyMode) {
    log.Add(QStringLiteral("Leyendo"));
    log.SetDebugMode(false).AddNear(QStringLiteral("listo"));
    log.AddNear(QStringLiteral("n"), Variant(3));
    EXPECT_EQ(lines().last(), QStringLiteral("[CLI hh:nn:ss] Leyendo listo n = 3"));

    // On an empty list the text goes through Add, so the indentation is written twice.
    TsvDevLog empty;
    // One level is two spaces; written twice that makes four, and with the space after the bracket
    // five stand before the "x".
    empty.SetEntorno(teCliente).SetDebugMode(true).SetProfundidad(1);
    empty.AddNear(QStringLiteral("x"));
    EXPECT_EQ(withoutClock(empty.Lineas()).last(), QStringLiteral("[CLI hh:nn:ss]     x"));
}

// An entry passes when its level is not above the one set. With level 1, the entries of level 2
// are dropped and those of level 1 and 0 are written. "cerca1" then joins the last line that was
// really written, "v = 7", because the dropped calls left no trace.
TEST_F(TsvDevLogTest, LevelFilteredOperationsNeedTheLevel) {
    log.SetNivel(1);
    log.AddLvl(QStringLiteral("nivel2"), 2).AddLvl(QStringLiteral("nivel1"), 1);
    log.AddLvl(QStringLiteral("v"), 2, Variant(1)).AddLvl(QStringLiteral("v"), 0, Variant(7));
    log.AddNearLvl(QStringLiteral("cerca2"), 2).AddNearLvl(QStringLiteral("cerca1"), 1);
    EXPECT_EQ(lines(), (QStringList{"[CLI] yyyy-mm-dd hh:nn:ss", "[CLI hh:nn:ss] nivel1",
                                    "[CLI hh:nn:ss] v = 7 cerca1"}));
}

TEST_F(TsvDevLogTest, EntraAndSaleNameTheModule) {
    // An empty module name is handled differently on the two sides: Entra prints empty brackets,
    // Sale puts a placeholder text in them. SetLog adds a line after the others and does not
    // replace the list.
    log.Entra(QString())
        .Sale(QString())
        .Entra(QStringLiteral("Procesar"))
        .SetLog(QStringLiteral("s"));
    const QStringList written = lines();
    EXPECT_EQ(written.mid(1),
              (QStringList{"[CLI hh:nn:ss] Entra a: []",
                           "[CLI hh:nn:ss] Sale de: [<Módulo no Especificado>]",
                           "[CLI hh:nn:ss] Entra a: [Procesar]", "[CLI hh:nn:ss] s"}));
}

// A length of 0 means as long as the text of the last entry, and the final true asks for a second
// rule above that entry as well.
TEST_F(TsvDevLogTest, BreaksUnderlineTheLastEntry) {
    log.Add(QStringLiteral("Hilo"));
    log.AddBreak(QStringLiteral("-"), 0, true);
    // The rule starts under the text, not under the stamp. "[CLI hh:nn:ss] " is 5 + 8 + 2 = 15
    // characters wide, and "Hilo" needs four dashes.
    const QString rule = QString(15, u' ') + QStringLiteral("----");
    EXPECT_EQ(lines().mid(1), (QStringList{rule, "[CLI hh:nn:ss] Hilo", rule}));

    log.Clear(false).SubirProfundidad(1).Add(QStringLiteral("abc")).AddBreak(QStringLiteral("="));
    // Depth 1 moves the text two columns to the right, so the rule starts after 15 + 2 = 17 spaces
    // and is as long as "abc".
    EXPECT_EQ(lines().last(), QString(17, u' ') + QStringLiteral("==="));

    // An empty list gets one character; under a line that is no entry, the line's length.
    log.Clear(false).AddBreak(QStringLiteral("*")).AddBreak(QStringLiteral("#"), 3);
    // The "x" rule follows "###" and so becomes three characters long. The four calls after it add
    // three empty lines together, and a count of 0 or below adds nothing. A rule on an empty list
    // brings no header with it.
    log.AddBreak(QStringLiteral("x")).AddBreak(2).AddBreak(QString(), 5).AddBreak(0).AddBreak(-1);
    EXPECT_EQ(lines(), (QStringList{"*", "###", "xxx", "", "", ""}));
}

// Attached text is split at both kinds of line end and gets no stamp of its own. The empty line in
// front is left out when the list was empty, and a line end at the close of the text does not
// produce a second empty line behind.
TEST_F(TsvDevLogTest, AttachedTextIsFramedByEmptyLines) {
    log.AttachLog(QString());
    EXPECT_FALSE(log.HayLog());
    log.AttachLog(QStringLiteral("[SRV 10:00:00] uno\r\n[SRV 10:00:01] dos"));
    EXPECT_EQ(log.Lineas(), (QStringList{"[SRV 10:00:00] uno", "[SRV 10:00:01] dos", ""}));

    log.Clear(false).Add(QStringLiteral("antes")).SubirProfundidad(1);
    log.AttachLog(QStringLiteral("a\nb\r\n"));
    // The indentation is put before the attached text as a whole, so at depth 1 only its first
    // line, "a", is moved; "b" stays at the margin.
    EXPECT_EQ(lines(), (QStringList{"[CLI] yyyy-mm-dd hh:nn:ss", "[CLI hh:nn:ss] antes", "", "  a",
                                    "b", ""}));
}

// The two calls treat the same values differently. AttachOleArrayToLog writes a scalar on one line
// as "name = value" and nothing at all for null. PrintOleVariant writes the title on a line of its
// own and lists a scalar as element 0.
TEST_F(TsvDevLogTest, ArraysAndVariantsAreListedByIndex) {
    const Variant array = Variant::fromList({Variant(1.5), Variant("x"), Variant::null()});
    log.AttachOleArrayToLog(QStringLiteral("Datos"), array);
    log.AttachOleArrayToLog(QStringLiteral("Escalar"), Variant(12.25));
    log.AttachOleArrayToLog(QStringLiteral("Nada"), Variant::null());
    EXPECT_EQ(
        lines().mid(1),
        (QStringList{"[CLI hh:nn:ss] Datos", "[CLI hh:nn:ss]    0 = 1.5", "[CLI hh:nn:ss]    1 = x",
                     "[CLI hh:nn:ss]    2 = ", "[CLI hh:nn:ss] Escalar = 12.25"}));

    // At depth 1 the titles stand two spaces in and the elements two more, which shows that the
    // listing goes one level deeper and returns: "Uno" is back at the level of "Salida". An empty
    // array leaves just its title.
    log.Clear(false).SetProfundidad(1);
    log.PrintOleVariant(array, QStringLiteral("Salida"));
    log.PrintOleVariant(Variant(7), QStringLiteral("Uno"));
    log.PrintOleVariant(Variant::array(0), QStringLiteral("Vacio"));
    EXPECT_EQ(lines().mid(1), (QStringList{"[CLI hh:nn:ss]   Salida", "[CLI hh:nn:ss]     0 = 1.5",
                                           "[CLI hh:nn:ss]     1 = x",
                                           "[CLI hh:nn:ss]     2 = ", "[CLI hh:nn:ss]   Uno",
                                           "[CLI hh:nn:ss]     0 = 7", "[CLI hh:nn:ss]   Vacio"}));
}

// Parameters are listed as name and value without an equals sign, fields with one. A null
// parameter list adds nothing, not even the "TParams:" title, so that title is expected once.
TEST_F(TsvDevLogTest, ParametersAndRecordsAreListed) {
    Params params;
    params.CreateParam(FieldType::Integer, QStringLiteral("PIN_CODI_EMPR")).SetValue(Variant(3));
    params.CreateParam(FieldType::String, QStringLiteral("PST_NOMB")).SetValue(Variant("Ana"));
    log.PrintParams(nullptr).PrintParams(&params);

    MemTable table;
    table.FieldDefs().Add(QStringLiteral("COD"), FieldType::Integer);
    table.FieldDefs().Add(QStringLiteral("VALOR"), FieldType::Float);
    // A table that has not been created, a null pointer and, below, a created table without rows
    // all give the same "sin registros" line, hence three of them in the expected list.
    log.PrintCurrentRecord(&table).PrintCurrentRecord(nullptr);
    table.CreateDataSet();
    log.PrintCurrentRecord(&table);
    table.AppendRecord({Variant(5), Variant(2500.5)});
    log.PrintCurrentRecord(&table);

    EXPECT_EQ(
        lines().mid(1),
        (QStringList{"[CLI hh:nn:ss] TParams:", "[CLI hh:nn:ss] PIN_CODI_EMPR 3",
                     "[CLI hh:nn:ss] PST_NOMB Ana", "[CLI hh:nn:ss]  < DataSet sin registros >",
                     "[CLI hh:nn:ss]  < DataSet sin registros >",
                     "[CLI hh:nn:ss]  < DataSet sin registros >", "[CLI hh:nn:ss] COD = 5",
                     "[CLI hh:nn:ss] VALOR = 2,500.5"}));
}

// Clear(false) empties the trace and keeps the error records; ClearLog empties the error records
// too. Callers that start a new trace but still have to report errors depend on the difference.
TEST_F(TsvDevLogTest, ClearingKeepsOrEmptiesTheErrorLog) {
    log.Add(QStringLiteral("x")).AddError(QStringLiteral("fallo"));
    log.Clear(false);
    EXPECT_FALSE(log.HayLog());
    EXPECT_TRUE(log.HayErrores());
    log.ClearLog();
    EXPECT_FALSE(log.HayErrorOAviso());
}

// ---- Files

QString wrkFolder(const test::TemporaryUserFolders& folders) {
    // Where a log saved under a program name is expected. The trailing slash lets callers append a
    // file name directly.
    return folders.dataHome() + QStringLiteral("/Selvanor/Quenda/Wrk/");
}

// The spaces around the name are trimmed before the path is built. Every line of the file ends in
// CR LF, the last one included, so the empty line that closes the attached text shows up as a
// doubled line end.
TEST_F(TsvDevLogTest, TraceFileIsUtf8WithBomAndCrLf) {
    log.Add(QStringLiteral("Ejecutando función Remota: &Ping"));
    log.Add(QStringLiteral("Hilo")).AddBreak(QStringLiteral("-"), 0, true);
    log.AttachLog(QStringLiteral("[SRV 09:00:00] servidor"));
    log.GuardarLog(QStringLiteral(" QPyvorin "), false);

    const QString path = wrkFolder(folders) + QStringLiteral("QPyvorin.log");
    EXPECT_EQ(log.Archivo(), path);
    const QByteArray bytes = test::readBytes(path);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString rule = QString(15, u' ') + QStringLiteral("----");
    // The three bytes of the mark are skipped before decoding, or the text would start with an
    // extra character. The fixed 09:00:00 of the attached line becomes a placeholder here as well.
    EXPECT_EQ(withoutClock(QString::fromUtf8(bytes.mid(3))),
              QStringLiteral("[CLI] yyyy-mm-dd hh:nn:ss\r\n"
                             "[CLI hh:nn:ss] Ejecutando función Remota: &Ping\r\n") +
                  rule + QStringLiteral("\r\n[CLI hh:nn:ss] Hilo\r\n") + rule +
                  QStringLiteral("\r\n\r\n[SRV hh:nn:ss] servidor\r\n\r\n"));
}

// Saving leaves the list as it is, so a second save in append mode writes the same lines again.
// The old content stays in front, an empty line separates the blocks, and no further byte order
// mark appears in the middle of the file.
TEST_F(TsvDevLogTest, AppendingTwiceRepeatsTheLogAfterEmptyLines) {
    const QString path = wrkFolder(folders) + QStringLiteral("QPyvorin.log");
    QDir().mkpath(wrkFolder(folders));
    test::writeBytes(path, "\xEF\xBB\xBFviejo\r\n");
    log.SetEntorno(teNoDefinido).Add(QStringLiteral("a"));
    log.GuardarLog(QStringLiteral("QPyvorin"), true).GuardarLog(QStringLiteral("QPyvorin"), true);
    EXPECT_EQ(withoutClock(QString::fromUtf8(test::readBytes(path).mid(3))),
              QStringLiteral("viejo\r\n\r\nyyyy-mm-dd hh:nn:ss\r\n[hh:nn:ss]a\r\n"
                             "\r\nyyyy-mm-dd hh:nn:ss\r\n[hh:nn:ss]a\r\n"));

    // Without a code the log goes to its own file, which stays its file.
    const QString own = folders.path(QStringLiteral("otra/traza.log"));
    log.SetArchivo(own).GuardarLog(QString(), false);
    EXPECT_EQ(log.Archivo(), own);
    EXPECT_TRUE(QFileInfo::exists(own));
}

// An empty .bgr file next to the trace file, with the same base name, asks for debug mode. The
// check turns the mode on and deletes the file, so a request counts once.
TEST_F(TsvDevLogTest, DebugRequestFileIsUsedUp) {
    log.SetDebugMode(false);
    QDir().mkpath(wrkFolder(folders));
    const QString request = wrkFolder(folders) + QStringLiteral("QPyvorin.bgr");
    test::writeBytes(request, "");

    log.CheckDebugRequest();  // no trace file path yet
    EXPECT_FALSE(log.DebugMode());
    EXPECT_TRUE(QFileInfo::exists(request));

    // The name is trimmed for the path only; the program code keeps its trailing space.
    log.setRutaArchivo(QStringLiteral("QPyvorin "));
    EXPECT_EQ(log.Archivo(), wrkFolder(folders) + QStringLiteral("QPyvorin.log"));
    EXPECT_EQ(log.CodPrograma(), QStringLiteral("QPyvorin "));
    log.CheckDebugRequest();
    EXPECT_TRUE(log.DebugMode());
    EXPECT_FALSE(QFileInfo::exists(request));

    // With the request file gone, a second check must leave the mode as it finds it.
    log.SetDebugMode(false).CheckDebugRequest();
    EXPECT_FALSE(log.DebugMode());
}

TEST_F(TsvDevLogTest, LogFileCommandOpensTheTraceOrFails) {
    test::OpenedFiles opened;
    log.SetCodPrograma(QStringLiteral("QPyvorin"));
    try {
        log.AbrirArchivoLog();
        // Reached only if no exception came; without it the test would pass silently when the call
        // returns.
        FAIL() << "no trace file exists";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), QStringLiteral("No se ha definido nombre de archivo o no "
                                                  "existe archivo en la ruta especificada"));
    }

    log.Add(QStringLiteral("x")).GuardarLog(QStringLiteral("QPyvorin"), false);
    log.SetArchivo(QString());
    log.AbrirArchivoLog();  // falls back to the file named after the program
    // A path to a file that does not exist is treated like an empty one: the file named after the
    // program opens again, so the same path is recorded twice.
    log.SetArchivo(folders.path(QStringLiteral("falta.log")));
    log.AbrirArchivoLog();
    const QString path = wrkFolder(folders) + QStringLiteral("QPyvorin.log");
    EXPECT_EQ(opened.paths, (QStringList{path, path}));

    // ShowLog depends on the debug mode even though the file exists: the count stays at 2 with the
    // mode off and rises to 3 with it on.
    log.SetArchivo(path).SetDebugMode(false).ShowLog();
    EXPECT_EQ(opened.paths.size(), 2);
    log.SetDebugMode(true).ShowLog();
    EXPECT_EQ(opened.paths.size(), 3);
}

// ---- Passwords

TEST_F(TsvDevLogTest, PasswordNeverReachesALineOrTheFile) {
    const QString password = QStringLiteral("S3cr3t-ñ");
    // Registration makes the value itself the thing to mask, whatever name or position it turns up
    // with. It has to come before the first entry that could contain it.
    log.RegistrarSecreto(password);
    const Variant loginData = Variant::fromList(
        {Variant("alias"), Variant("ana"), Variant(password), Variant("U"), Variant(3),
         Variant("QPyvorin"), Variant("10.0.0.1"), Variant("TCP"), Variant("N")});
    Params params;
    params.CreateParam(FieldType::String, QStringLiteral("PST_PASS_USUA"))
        .SetValue(Variant(password));
    MemTable record;
    record.FieldDefs().Add(QStringLiteral("PASSWORD"), FieldType::String, 20);
    record.CreateDataSet();
    record.AppendRecord({Variant(password)});

    // The password goes in by a different route each time: inside free text, as a named value,
    // joined to a line, as an array element, as a parameter, as a record field, in attached text
    // and in the parameters of an error.
    log.Add(QStringLiteral("Clave de ") + password);
    log.Add(QStringLiteral("gStPassUsua"), Variant(password));
    log.AddNear(QStringLiteral("FStPassUsua"), Variant(password));
    log.AttachOleArrayToLog(QStringLiteral("Login"), loginData);
    log.PrintOleVariant(loginData, QStringLiteral("Login"));
    log.PrintParams(&params).PrintCurrentRecord(&record);
    log.AttachLog(QStringLiteral("[SRV 10:00:00] ") + password);
    log.AddError(QStringLiteral("Login fallido"), QString(),
                 QStringLiteral("usuario=ana clave=") + password);
    log.GuardarLog(QStringLiteral("QPyvorin"), false);

    const QString text = log.GetLog();
    EXPECT_FALSE(text.contains(password)) << text.toStdString();
    // Finding the mask proves that the entries were written and altered; a log that had dropped
    // them would pass the check above too.
    EXPECT_TRUE(text.contains(SecretFilter::mask()));
    EXPECT_FALSE(QString::fromUtf8(test::readBytes(log.Archivo())).contains(password));
    EXPECT_FALSE(log.GetXMLErrors().contains(password));
}

// Nothing is registered here, so masking has to work from what surrounds the value: its name, or
// its place in the array.
TEST_F(TsvDevLogTest, PasswordNamesAreMaskedWithoutRegistration) {
    const QString password = QStringLiteral("n0-registrada");
    const Variant loginData = Variant::fromList(
        {Variant("alias"), Variant("ana"), Variant(password), Variant("U"), Variant(3),
         Variant("QPyvorin"), Variant("10.0.0.1"), Variant("TCP"), Variant("N")});
    // The second element lists the names separated by semicolons and the values follow in the same
    // order: "ana" at index 2 belongs to gStCodiUsua, and the password at index 3 to gStPassUsua.
    Variant parameterArray =
        Variant::fromList({Variant("<%PARAMETROS%>"), Variant("gStCodiUsua;gStPassUsua"),
                           Variant("ana"), Variant(password), Variant()});
    log.Add(QStringLiteral("gStPassUsua"), Variant(password));
    log.AttachOleArrayToLog(QStringLiteral("Login"), loginData);
    log.PrintOleVariant(parameterArray, QStringLiteral("Parámetros"));
    log.AttachOleArrayToLog(QStringLiteral("Parámetros"), parameterArray);
    log.AttachLog(QStringLiteral("gStCodiUsua = ana\r\nPST_PASS_USUA = ") + password);
    const QString text = log.GetLog();
    EXPECT_FALSE(text.contains(password)) << text.toStdString();
    // The counter-check: values that belong to other names must stay readable, in attached text as
    // well as at index 2 of the parameter array.
    EXPECT_TRUE(text.contains(QStringLiteral("gStCodiUsua = ana")));
    EXPECT_TRUE(text.contains(QStringLiteral("   2 = ana")));
}

}  // namespace
}  // namespace quenda
