// The quenda-run program as a scheduler starts it, on the embedded server's SQLite file: each exit
// status, bad input that changes nothing, the JSON outcome, the error spreadsheet, a clean month
// that ends in success, and a refused or unreachable server.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The first run on a fresh database creates the demo user with this password, so later runs on the
// same database have to pass it again. The login test passes another one on purpose and expects
// status 4.
const QString kPassword = QStringLiteral("clave-batch-7");

// json() parses standard output alone. Text that is not a JSON object gives an empty object, where
// a missing number reads as 0 and a missing string as empty.
struct Result {
    int status = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// GoogleTest builds a new fixture for each test, so each test starts in an empty directory. Runs
// inside one test share the database and home folder, and later steps build on what earlier ones
// left.
class QuendaRunProgramTest : public ::testing::Test {
protected:
    QString database() const { return dir_.filePath(QStringLiteral("quenda.db")); }

    // Takes the arguments by value because it may append to them. With embedded false the database
    // option is left out, so the caller can name a server instead.
    Result run(QStringList arguments, const QString& password = kPassword, bool embedded = true) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENDA_PASSWORD"), password);
        // Files the program looks up through these two variables land in the test's directory,
        // away from the account running the tests, and are still there for the next run of the
        // same test.
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        if (embedded) arguments << QStringLiteral("--database") << database();
        process.start(QStringLiteral(QUENDA_RUN_EXE), arguments);
        // Has to be EXPECT: a fatal GoogleTest assertion returns without a value, which a function
        // returning Result cannot do.
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Gives the first column of the first row, or -1 when there is none, so a query that fails
    // cannot pass for an expected count of 0.
    int count(const QString& sql) {
        int value = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(database());
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
            if (q.next()) value = q.value(0).toInt();
        }
        // Qt wants every QSqlDatabase and QSqlQuery of a connection gone before its name is
        // removed, hence the inner block that ends just above. The same name can then be added
        // again by the next call.
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return value;
    }

    // ASSERT is possible here because the function returns void, but it leaves only exec: the
    // calling test carries on.
    void exec(const QString& sql) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fix"));
            db.setDatabaseName(database());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fix"));
    }

    QTemporaryDir dir_;
};

TEST_F(QuendaRunProgramTest, BadInputIsRefusedBeforeAnythingChanges) {
    // Each entry is one whole command line, to which run() still adds the database path.
    const QStringList cases[] = {
        {QStringLiteral("--date"), QStringLiteral("2025-02-30")},
        {QStringLiteral("--threads"), QStringLiteral("0")},
        {QStringLiteral("--lot"), QStringLiteral("UN-LOTE-DEMASIADO-LARGO")},
        {QStringLiteral("--errors-xlsx"), QStringLiteral("/no/existe/errores.xlsx")},
        {QStringLiteral("--no-such-option")},
        {QStringLiteral("clave-en-la-linea")},
        {QStringLiteral("--json"), QStringLiteral("--company"), QStringLiteral("x")},
        {QStringLiteral("--tls"), QStringLiteral("--insecure")},
        {QStringLiteral("--tls-roots"), QStringLiteral("/no/existe/ca.pem")},
    };
    for (const QStringList& arguments : cases) {
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 3) << arguments.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        // The cases share one directory, so a file created by one case would also fail all those
        // after it. Its absence shows the refusal came before the embedded database was opened.
        EXPECT_FALSE(QFile::exists(database())) << arguments.join(u' ').toStdString();
    }
    EXPECT_EQ(run({QStringLiteral("--json"), QStringLiteral("--threads"), QStringLiteral("0")}).json()[QStringLiteral("status")],
              QStringLiteral("bad_input"));
    // Known only once logged in: still nothing run.
    const Result unknown = run({QStringLiteral("--accounting-code"), QStringLiteral("99"), QStringLiteral("--process-id"),
                                QStringLiteral("1")});
    // Code 99 is well formed, so only a look in the database can refuse it. From here the file
    // exists and the proof moves to the tables: no logged run and no lot line.
    EXPECT_EQ(unknown.status, 3) << unknown.err.toStdString();
    EXPECT_NE(unknown.err.indexOf(QStringLiteral("99")), -1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 0);
}

// The steps depend on each other: dry run, removal of the bad records, posting, a repeat that
// finds nothing to do, then the history of those runs.
TEST_F(QuendaRunProgramTest, TheDemoMonthPostsOnceWithItsErrorsAndThenCleanlyAfterTheFix) {
    const QString xlsx = dir_.filePath(QStringLiteral("errores.xlsx"));
    const Result dry = run({QStringLiteral("--accounting-code"), QStringLiteral("1"), QStringLiteral("--process-id"),
                            QStringLiteral("1"), QStringLiteral("--dry-run"), QStringLiteral("--json"),
                            QStringLiteral("--errors-xlsx"), xlsx});
    ASSERT_EQ(dry.status, 1) << dry.err.toStdString();
    const QJsonObject check = dry.json();
    EXPECT_EQ(check[QStringLiteral("status")], QStringLiteral("finished_with_errors"));
    EXPECT_TRUE(check[QStringLiteral("dryRun")].toBool());
    const QJsonArray errors = check[QStringLiteral("errors")].toArray();
    // Fatal because the loop below must remove all the invalid records; with one left over, the
    // next run could not end with status 0.
    ASSERT_EQ(errors.size(), 5);
    EXPECT_GT(check[QStringLiteral("posted")].toInt(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 0);
    QFile sheet(xlsx);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    // An xlsx workbook is a ZIP archive, and those begin with the letters PK.
    EXPECT_TRUE(sheet.read(2) == "PK");

    // The user mends the five records; the saved choice is used again.
    for (const QJsonValue& value : errors) {
        const QJsonObject e = value.toObject();
        // Mending here means deleting. The dry run did not count these records as posted, so the
        // later posted number stays the same while rejected drops from 5 to 0. The concept is a
        // string in the JSON but goes into the SQL unquoted, as a number.
        exec(QStringLiteral("DELETE FROM NM_NCMOV WHERE NRO_DOCU = '%1' AND CAM_RELA = '%2' AND COD_CONC = %3 "
                            "AND NAT_TRAN = '%4'")
                 .arg(e[QStringLiteral("document")].toString(), e[QStringLiteral("employee")].toString(),
                      e[QStringLiteral("concept")].toString(), e[QStringLiteral("nature")].toString()));
    }
    // Neither code is given, so both come from the choice saved by the dry run. The dry-run option
    // itself is not carried over: this run does post.
    const Result posted = run({QStringLiteral("--json")});
    ASSERT_EQ(posted.status, 0) << posted.err.toStdString() << posted.out.toStdString();
    EXPECT_EQ(posted.json()[QStringLiteral("posted")].toInt(), check[QStringLiteral("posted")].toInt());
    EXPECT_EQ(posted.json()[QStringLiteral("rejected")].toInt(), 0);

    const Result again = run({});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.indexOf(QStringLiteral("no se contabilizó nada dos veces")), -1) << again.out.toStdString();
    // Still the second run's number, so the repeat added no line.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), posted.json()[QStringLiteral("posted")].toInt());

    const Result history = run({QStringLiteral("history"), QStringLiteral("--last"), QStringLiteral("2"),
                                QStringLiteral("--json")});
    ASSERT_EQ(history.status, 0) << history.err.toStdString();
    // Three runs are logged by now, so getting 2 shows that the limit works. The count of 3 below
    // also shows that asking for the history logs nothing itself.
    EXPECT_EQ(history.json()[QStringLiteral("runs")].toArray().size(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR")), 3);
}

TEST_F(QuendaRunProgramTest, ARefusedLoginOrANoServerEndWithStatusFour) {
    // Must succeed first: on a fresh database the wrong password below would itself become the
    // demo user's.
    ASSERT_EQ(run({QStringLiteral("history")}).status, 0);  // creates the demo user with kPassword
    const Result refused = run({QStringLiteral("history")}, QStringLiteral("otra"));
    EXPECT_EQ(refused.status, 4) << refused.err.toStdString();

    // Port 1 on loopback: nobody serves it.
    const Result unreachable =
        run({QStringLiteral("--server"), QStringLiteral("127.0.0.1:1"), QStringLiteral("--json")}, kPassword, false);
    EXPECT_EQ(unreachable.status, 4) << unreachable.err.toStdString();
    EXPECT_EQ(unreachable.json()[QStringLiteral("status")], QStringLiteral("unreachable"));
}

// Every program answers --help and --version without a server and without a display.
TEST(ProgramsTest, HelpAndVersionNeedNoServerAndNoDisplay) {
    for (const char* program : {QUENDA_RUN_EXE, QUENDA_HOST_EXE, QUENDA_APPSERVER_EXE}) {
        const QString name = QFileInfo(QString::fromUtf8(program)).fileName();
        for (const char* option : {"--help", "--version"}) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The Qt platform variable goes too, since an offscreen setting inherited from the
            // test environment would hide a program that needs a display.
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            process.setProcessEnvironment(env);
            process.start(QString::fromUtf8(program), {QString::fromLatin1(option)});
            ASSERT_TRUE(process.waitForFinished(30000));
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            EXPECT_EQ(process.exitCode(), 0) << name.toStdString() << ' ' << option << '\n'
                                            << process.readAllStandardError().toStdString();
            // The version line has to open with the executable's own file name and a space; for
            // help, any text showing an option will do.
            if (QByteArray(option) == "--version")
                EXPECT_TRUE(out.startsWith(name + u' ')) << out.toStdString();
            else
                EXPECT_TRUE(out.contains(QStringLiteral("--"))) << name.toStdString() << out.toStdString();
        }
    }
}

}  // namespace
