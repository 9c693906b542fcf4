/*
 * Checks the list of errors and warnings: how records are stored and traced, how lists travel as
 * XML and merge, and how a listing is written and shown. Most tests use the list owned by a trace
 * log, so adding a record also writes a trace line and takes its environment from that log. Lists
 * built without a trace log play the sender whose XML is appended. For the listing, the fixture
 * points VISUAL to a small script that notes the file it was given, and the tests wait for that
 * note before they read the file.
 */
#include "diag/tsvlogerrores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "../util/temporaryuserfolders.h"
#include "diag/tracetext.h"
#include "diag/tsvdevlog.h"
#include "platform/data/memtable.h"
#include "platform/format/formatsettings.h"

namespace quenda {
namespace {

using test::withoutClock;

// Collects one column in row order and shows a null as "<null>", so that it can be told from an
// empty string. The walk moves the table's cursor and leaves it at the end.
QStringList column(TsvLogErrores& log, const QString& name) {
    QStringList values;
    MemTable& table = log.Tabla();
    for (table.First(); !table.Eof(); table.Next()) {
        const Field& field = table.FieldByName(name);
        values.append(field.IsNull() ? QStringLiteral("<null>") : field.AsString());
    }
    return values;
}

// The error list is a reference into the trace log, so it must stay declared after it. The folders
// come first and so outlive both.
class TsvLogErroresTest : public testing::Test {
protected:
    TsvLogErroresTest() { trace.SetEntorno(teCliente).SetDebugMode(true); }

    void SetUp() override {
        ASSERT_TRUE(folders.isValid());
        // A stand-in text editor that records the file it was asked to open.
        marker = folders.path(QStringLiteral("abierto.txt"));
        const QString editor = folders.path(QStringLiteral("editor.sh"));
        // The script writes its arguments to a ".part" file and then renames it, so the marker
        // appears only when it is complete and a waiting test cannot read half a path.
        test::writeBytes(editor, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + marker.toUtf8() +
                                     ".part\" && mv \"" + marker.toUtf8() + ".part\" \"" +
                                     marker.toUtf8() + "\"\n");
        // Without the execute permission the script could not be started as an editor.
        QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The variable belongs to the whole process, so its value is kept for TearDown to put back
        // after each test.
        savedVisual = qgetenv("VISUAL");
        qputenv("VISUAL", editor.toUtf8());
    }
    void TearDown() override { qputenv("VISUAL", savedVisual); }

    // The editor is a separate process, so its marker is awaited for up to ten seconds. Removing
    // the marker afterwards makes the next call wait for a new opening. An empty result means that
    // no editor reported in time.
    QString openedInEditor() {
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 10000))
            return QString();
        const QString opened = QString::fromUtf8(test::readBytes(marker)).trimmed();
        QFile::remove(marker);
        return opened;
    }

    test::TemporaryUserFolders folders;
    ScopedFormatSettings format{FormatSettings{}};
    QString marker;
    QByteArray savedVisual;
    TsvDevLog trace;
    TsvLogErrores& errors = trace.LogErrores();
};

// In the trace line the module stands in square brackets, the key in parentheses, and the
// parameters after "PARAMS =". Parts that were not given are left out of the line, as the warning
// shows, but are stored as empty strings.
TEST_F(TsvLogErroresTest, RecordsAreAddedAndTraced) {
    errors.AddError(QStringLiteral("M"), QStringLiteral("K"), QStringLiteral("P"),
                    QStringLiteral("X"));
    errors.AddWarning(QStringLiteral("Solo aviso"));
    EXPECT_EQ(withoutClock(trace.Lineas()).mid(1),
              (QStringList{"[CLI hh:nn:ss] ERROR: [X] (K) M PARAMS = P",
                           "[CLI hh:nn:ss] WARNING: Solo aviso"}));
    EXPECT_EQ(column(errors, "Tipo"), (QStringList{"ERROR", "WARNING"}));
    EXPECT_EQ(column(errors, "Entorno"), (QStringList{"CLI", "CLI"}));
    EXPECT_EQ(column(errors, "Clave"), (QStringList{"K", ""}));
    EXPECT_EQ(column(errors, "Modulo"), (QStringList{"X", ""}));
    const double added = errors.Tabla().FieldByName(u"Fecha").AsDateTime();
    // Date values count in days, so 1.0 / 24 / 60 allows a difference of one minute.
    EXPECT_NEAR(added, now(), 1.0 / 24 / 60);
}

// The environment is read when a record is added, so a later change leaves earlier rows alone. An
// undefined environment is stored as an empty string, while a list without a trace log leaves the
// column null.
TEST_F(TsvLogErroresTest, EnvironmentColumnFollowsTheTraceLog) {
    trace.SetEntorno(teServidor);
    errors.AddError(QStringLiteral("a"));
    trace.SetEntorno(teNoDefinido);
    errors.AddError(QStringLiteral("b"));
    EXPECT_EQ(column(errors, "Entorno"), (QStringList{"SRV", ""}));

    TsvLogErrores alone(nullptr, nullptr);
    alone.AddError(QStringLiteral("c"));
    EXPECT_EQ(column(alone, "Entorno"), (QStringList{"<null>"}));
}

// Values longer than their column are shortened, not refused, so the record still gets in.
TEST_F(TsvLogErroresTest, LongValuesAreCutToTheirColumn) {
    errors.AddError(QString(5000, u'm'), QString(300, u'k'));
    EXPECT_EQ(column(errors, "Mensaje").first().size(), TsvLogErrores::kAnchoTexto);
    EXPECT_EQ(column(errors, "Clave").first().size(), TsvLogErrores::kAnchoClave);
}

// Asking whether one type is present must not leave a filter behind, or later readers of the table
// would see only part of the rows. The count of 2 confirms that both warnings are still visible.
TEST_F(TsvLogErroresTest, TypeChecksLeaveTheTableUnrestricted) {
    errors.AddWarning(QStringLiteral("w1")).AddWarning(QStringLiteral("w2"));
    EXPECT_TRUE(errors.HayErrorOAviso());
    EXPECT_FALSE(errors.HayErrores());
    EXPECT_TRUE(errors.HayWarnings());
    EXPECT_FALSE(errors.Tabla().Filtered());
    EXPECT_EQ(errors.Tabla().RecordCount(), 2);
    errors.AddError(QStringLiteral("e"));
    // The trace log answers from the same list, so an error added through the reference is seen
    // there at once.
    EXPECT_TRUE(trace.HayErrores());

    errors.Clear();
    EXPECT_FALSE(errors.HayErrorOAviso());
    EXPECT_FALSE(errors.HayWarnings());
    EXPECT_EQ(errors.GetXMLErrors(), QString());
}

TEST_F(TsvLogErroresTest, XmlListsMergeInArrivalOrder) {
    TsvLogErrores other(nullptr, nullptr);
    other.AddError(QStringLiteral("segundo"), QStringLiteral("K2"));
    other.AddWarning(QStringLiteral("tercero"));
    const QString xml = other.GetXMLErrors();
    ASSERT_TRUE(xml.contains(QStringLiteral("<DATAPACKET Version=\"2.0\">")));

    errors.AddError(QStringLiteral("primero"));
    // An empty text and "NULL" in either case stand for a list without records and must be skipped
    // without an error.
    for (const QString& nothing : {QString(), QStringLiteral("NULL"), QStringLiteral("null")})
        errors.AppendErrors(nothing);
    errors.AppendErrors(QStringLiteral("<DATAPACKET"));  // unreadable: adds nothing
    EXPECT_EQ(column(errors, "Mensaje"), (QStringList{"primero"}));

    // Appended rows go behind the local one in their own order and keep their type and key; they
    // are not added again as new local errors.
    errors.AppendErrors(xml);
    EXPECT_EQ(column(errors, "Mensaje"), (QStringList{"primero", "segundo", "tercero"}));
    EXPECT_EQ(column(errors, "Clave"), (QStringList{"", "K2", ""}));
    EXPECT_EQ(column(errors, "Tipo"), (QStringList{"ERROR", "ERROR", "WARNING"}));
}

// With no local records the result must equal the sender's XML character for character, dates
// included. The unusable texts appended before it must not spoil that.
TEST_F(TsvLogErroresTest, AnEmptyLogTakesAListAsItIs) {
    TsvLogErrores other(nullptr, nullptr);
    other.AddError(QStringLiteral("uno"), QStringLiteral("K"), QStringLiteral("P"),
                   QStringLiteral("M"));
    other.AddWarning(QStringLiteral("dos"));

    errors.AppendErrors(QStringLiteral("NULL")).AppendErrors(QStringLiteral("no es XML"));
    EXPECT_FALSE(errors.HayErrorOAviso());
    errors.AppendErrors(other.GetXMLErrors());
    EXPECT_EQ(errors.GetXMLErrors(), other.GetXMLErrors());

    // The table stays usable for local records after a failed load, too.
    TsvLogErrores fresh(nullptr, &trace);
    // The packet breaks off inside its metadata, so a load can fail halfway; the table must still
    // accept and return a local record afterwards.
    fresh.AppendErrors(QStringLiteral("<DATAPACKET Version=\"2.0\"><METADATA>"));
    fresh.AddError(QStringLiteral("local"));
    EXPECT_EQ(column(fresh, "Mensaje"), (QStringList{"local"}));
}

TEST_F(TsvLogErroresTest, ServerListsInThePacketFormLoad) {
    // What the server sends: the same layout, attributes in another order, no PARAMS element.
    const QString fromServer = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<DATAPACKET Version=\"2.0\">\n <METADATA><FIELDS>"
        "<FIELD attrname=\"Fecha\" fieldtype=\"dateTime\"/>"
        "<FIELD fieldtype=\"string\" attrname=\"Tipo\" WIDTH=\"25\"/>"
        "<FIELD attrname=\"Clave\" fieldtype=\"string\" WIDTH=\"250\"/>"
        "<FIELD attrname=\"Mensaje\" fieldtype=\"string\" WIDTH=\"4000\"/>"
        "<FIELD attrname=\"Parametros\" fieldtype=\"string\" WIDTH=\"4000\"/>"
        "<FIELD attrname=\"Entorno\" fieldtype=\"string\" WIDTH=\"5\"/>"
        "<FIELD attrname=\"Modulo\" fieldtype=\"string\" WIDTH=\"4000\"/>"
        "</FIELDS></METADATA>\n <ROWDATA>"
        "<ROW Mensaje=\"Registro 7 sin cuenta\" Tipo=\"ERROR\" Entorno=\"SRV\" "
        "Fecha=\"20240301T10:11:12000\" Modulo=\"Procesar\"/></ROWDATA></DATAPACKET>");
    // A local record is added first so that the packet is merged into a filled list and not taken
    // over by an empty one. The row has no Clave or Parametros attribute and must load all the
    // same.
    errors.AddWarning(QStringLiteral("local"));
    errors.AppendErrors(fromServer);
    EXPECT_EQ(column(errors, "Mensaje"), (QStringList{"local", "Registro 7 sin cuenta"}));
    // The appended row keeps the SRV it came with, although the receiving trace log is a client.
    EXPECT_EQ(column(errors, "Entorno"), (QStringList{"CLI", "SRV"}));
    EXPECT_TRUE(errors.HayErrores());
}

TEST_F(TsvLogErroresTest, ListingHoldsTheChosenTypeInTheLongForm) {
    errors.AddError(QStringLiteral("Falta cuenta"), QStringLiteral("EMP 12"),
                    QStringLiteral("cuenta=5105"), QStringLiteral("Validar"));
    errors.AddWarning(QStringLiteral("Sin tercero"));
    errors.AddError(QStringLiteral("Saldo"));
    const QString path = folders.path(QStringLiteral("listados/errores.txt"));

    // The type is trimmed and compared without regard to case, so " error " selects the two ERROR
    // rows out of three.
    errors.ShowErrors(path, QStringLiteral(" error "));
    EXPECT_EQ(openedInEditor(), path);
    const QString text = QString::fromUtf8(test::readBytes(path));
    // The time is optional in the pattern, so a stamp that shows only a date is replaced too.
    static const QRegularExpression stamp(
        QStringLiteral("\\[\\d{2}/\\d{2}/\\d{4}( \\d{2}:\\d{2}:\\d{2})?\\] "));
    EXPECT_EQ(
        QString(text).replace(stamp, QStringLiteral("[F] ")),
        QStringLiteral("[F] [CLI] ERROR: [Validar] (EMP 12) Falta cuenta PARAMS = cuenta=5105\r\n"
                       "[F] [CLI] ERROR: Saldo\r\n"));
    EXPECT_FALSE(errors.Tabla().Filtered());

    // A type no record has: no file, no editor.
    const QString none = folders.path(QStringLiteral("ninguno.ERR"));
    errors.ShowErrors(none, QStringLiteral("INFO"));
    EXPECT_FALSE(QFileInfo::exists(none));
    EXPECT_EQ(errors.Tabla().RecordCount(), 3);

    // Without a name: beside the trace file, or in the Tmp folder when there is none.
    errors.ShowErrors();
    const QString tmp = openedInEditor();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/Selvanor/Quenda/Tmp/ERRORS_\\d{14}\\.ERR$"))
                    .match(tmp)
                    .hasMatch())
        << tmp.toStdString();
    EXPECT_TRUE(tmp.startsWith(folders.dataHome()));
    EXPECT_EQ(QString::fromUtf8(test::readBytes(tmp)).count(QStringLiteral("\r\n")), 3);

    // Once the trace log has a path, the listing takes the same folder and base name with the
    // extension ERR. Setting the path is enough; no trace file has been saved.
    trace.setRutaArchivo(QStringLiteral("QPyvorin"));
    errors.ShowErrors(QString(), QStringLiteral("warning"));
    EXPECT_EQ(openedInEditor(),
              folders.dataHome() + QStringLiteral("/Selvanor/Quenda/Wrk/QPyvorin.ERR"));
}

TEST_F(TsvLogErroresTest, ListingErrorsReachTheCaller) {
    errors.AddError(QStringLiteral("x"));
    // A plain file stands where the listing would need a folder, so the path below it cannot be
    // created.
    const QString blocker = folders.path(QStringLiteral("archivo"));
    test::writeBytes(blocker, "x");
    EXPECT_THROW(errors.ShowErrors(blocker + QStringLiteral("/dentro.ERR")), Exception);
    // The filter for the listing must be gone even when writing ends in an exception.
    EXPECT_FALSE(errors.Tabla().Filtered());
}

}  // namespace
}  // namespace quenda
