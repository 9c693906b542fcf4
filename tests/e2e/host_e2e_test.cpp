// quenda-host run as a user runs it: under Xvfb for the real window (load, embed, resize, unload,
// screenshot), on Qt's offscreen platform for the starts that must fail.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the real quenda-host executable as a child process and judges it only from outside: by its
// exit code, its merged output, the lines logged by the test plug-in and, in one test, a
// screenshot. run() takes the arguments, usually scriptedStart() plus a few options, sets up the
// environment, feeds the password through standard input and returns a HostRun once the host has
// ended. The fixture's temporary directory holds the log and the database, so two starts within
// one test share them while separate tests do not. The plug-in appends to its log, so a test that
// starts the host again has to remove the log first.
constexpr const char* kPassword = "clave-de-prueba-7731";

struct HostRun {
    // -1 stands for a host that crashed, which keeps it apart from the 0 and 1 the tests expect of
    // an orderly end.
    int exitCode = -1;
    QString output;   // standard output and error together
    QStringList log;  // the test plug-in's lines
};

class HostEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        logPath_ = dir_.filePath(QStringLiteral("plugin.log"));
    }

    // Runs quenda-host with the arguments; `display` runs it on Xvfb, otherwise offscreen.
    HostRun run(const QStringList& arguments, bool display, const QByteArray& stdinText = {},
                const QProcessEnvironment& extra = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The plug-in runs inside the host process and finds its log file through this variable,
        // so it has to be in the child's environment.
        env.insert(QStringLiteral("QUENDA_TEST_PLUGIN_LOG"), logPath_);
        // A password left in the developer's shell would otherwise reach the host, and the case
        // that starts without one would no longer test that.
        env.remove(QStringLiteral("QUENDA_PASSWORD"));
        // Home, data and runtime directories all point into the temporary directory, so a run
        // neither reads nor changes the user's own files.
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        // Extras go in after the defaults and can replace them, but QT_QPA_PLATFORM is set later
        // and so always follows `display`.
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        QString program = QStringLiteral(QUENDA_HOST_EXE);
        QStringList all = arguments;
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            // The host's path becomes the first argument after the xvfb-run options, giving:
            // xvfb-run -a -s "-screen 0 1280x1024x24" quenda-host --no-dialog and so on. With -a a
            // free display number is picked, so runs side by side do not collide. The screen is
            // larger than the 1000x700 the tests ask for.
            all.prepend(program);
            all = QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                              QStringLiteral("-screen 0 1280x1024x24")} +
                  all;
            program = QStringLiteral(QUENDA_XVFB_RUN);
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, all);
        // EXPECT rather than ASSERT, because the fatal form only compiles in functions returning
        // void and this one returns a HostRun.
        EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
        if (!stdinText.isEmpty())
            process.write(stdinText);
        // Closing the channel sends end of file once the pending text is written, so a host
        // reading its standard input cannot wait for more.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        HostRun result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromLocal8Bit(process.readAll());
        // A missing log is no error here: it leaves the list empty, which is how a test sees that
        // the plug-in's load function was never entered.
        QFile log(logPath_);
        if (log.open(QIODevice::ReadOnly | QIODevice::Text))
            result.log = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return result;
    }

    QStringList scriptedStart() const {
        // The user and company given here come back in the plug-in's "load" and "login" lines, so
        // changing them means changing those expectations too. The database path is the same for
        // each start in a test, which lets a second start meet the user stored by the first.
        return {QStringLiteral("--no-dialog"),
                QStringLiteral("--process"),
                QStringLiteral(QUENDA_TEST_PLUGIN),
                QStringLiteral("--user"),
                QStringLiteral("ADMIN"),
                QStringLiteral("--company"),
                QStringLiteral("1"),
                QStringLiteral("--database"),
                dir_.filePath(QStringLiteral("quenda.db")),
                QStringLiteral("--password-stdin")};
    }

    // Keeps the order of the log, so first() and last() of the result are the earliest and the
    // latest such call.
    static QStringList linesStartingWith(const QStringList& lines, const QString& prefix) {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                found.append(line);
        return found;
    }

    QTemporaryDir dir_;
    QString logPath_;
};

TEST_F(HostEndToEndTest, LoadsEmbedsResizesAndUnloadsAPluginUnderXvfb) {
    // The path of xvfb-run is fixed when the test is built; an empty one skips the test instead of
    // failing it.
    if (QStringLiteral(QUENDA_XVFB_RUN).isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    const QString artifacts = QStringLiteral(QUENDA_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    const QString screenshot = artifacts + QStringLiteral("/quenda-host-embedded.png");
    // The artifacts directory outlives the test, so an old picture could otherwise pass for the
    // one this run should take.
    QFile::remove(screenshot);

    // The window opens at 800x600, is resized and photographed, and the host ends by itself after
    // 2500 ms, well inside the 60 seconds run() waits.
    const HostRun result =
        run(scriptedStart() + QStringList{QStringLiteral("--size"), QStringLiteral("800x600"),
                                          QStringLiteral("--resize"), QStringLiteral("1000x700"),
                                          QStringLiteral("--screenshot"), screenshot,
                                          QStringLiteral("--quit-after"), QStringLiteral("2500")},
            true, QByteArray(kPassword) + '\n');
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();

    // The nine arguments arrived; the password only as "given".
    ASSERT_FALSE(result.log.isEmpty());
    // server= is empty because no --server was given. Version and date travel as one argument,
    // "version;date", which the plug-in splits at the semicolon before logging.
    EXPECT_EQ(result.log.first(),
              QStringLiteral("load protocol=DCOM alias=DBQuenda server= user=ADMIN company=1 "
                             "params= version=%1 date=%2 password=given")
                  .arg(QStringLiteral(QUENDA_VERSION), QDate::currentDate().toString(Qt::ISODate)));
    // The form's creation logged in to the server embedded in the host.
    ASSERT_GE(result.log.size(), 2);
    EXPECT_EQ(result.log[1], QStringLiteral("login user=ADMIN company=1 tag=1 session=open"));
    // The embedded form got the window's area, and the larger one after the resize.
    const QStringList resizes = linesStartingWith(result.log, QStringLiteral("resize "));
    ASSERT_GE(resizes.size(), 2) << result.log.join(u'\n').toStdString();
    // The space after 800 closes the number, so a width of 8000 would not match. The height is
    // left open.
    EXPECT_TRUE(resizes.first().startsWith(QStringLiteral("resize 800 ")));
    EXPECT_TRUE(resizes.last().startsWith(QStringLiteral("resize 1000 ")));
    // Closing the window unloads the plug-in, which closes its form; nothing follows.
    EXPECT_EQ(result.log.last(), QStringLiteral("close"));
    // The plug-in logs "unload" on entry and only then closes its form, whose FormClose logs
    // "close"; hence this order of the last two lines.
    EXPECT_EQ(result.log.at(result.log.size() - 2), QStringLiteral("unload"));
    EXPECT_FALSE(result.output.contains(QLatin1String(kPassword)));
    EXPECT_FALSE(result.log.join(u'\n').contains(QLatin1String(kPassword)));

    // The screenshot shows the window at its new size with something drawn in it.
    QImage image(screenshot);
    ASSERT_FALSE(image.isNull()) << screenshot.toStdString();
    EXPECT_EQ(image.width(), 1000);
    EXPECT_GE(image.height(), 700);
    QSet<QRgb> colours;
    // Sampling every seventh pixel is enough to tell a drawn window from an empty one: at 1000x700
    // it reads 143 by 100 points.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << "a blank screenshot";
    std::printf("screenshot: %s\n", qPrintable(screenshot));
}

// The width stays at 800 while the height drops from 600 to 450, so the host has to call
// CambiarAltura, which logs "height N", instead of sending both sizes again.
TEST_F(HostEndToEndTest, AChangeOfHeightAloneGoesToTheHeightExport) {
    if (QStringLiteral(QUENDA_XVFB_RUN).isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    const HostRun result =
        run(scriptedStart() + QStringList{QStringLiteral("--size"), QStringLiteral("800x600"),
                                          QStringLiteral("--resize"), QStringLiteral("800x450"),
                                          QStringLiteral("--quit-after"), QStringLiteral("1500")},
            true, QByteArray(kPassword) + '\n');
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QStringList heights = linesStartingWith(result.log, QStringLiteral("height "));
    ASSERT_FALSE(heights.isEmpty()) << result.log.join(u'\n').toStdString();
    const QStringList resizes = linesStartingWith(result.log, QStringLiteral("resize "));
    ASSERT_FALSE(resizes.isEmpty());
    // Compares N of the last "height N" with H of the first "resize W H". Only the direction is
    // checked, not the exact heights.
    EXPECT_LT(heights.last().section(u' ', 1).toInt(), resizes.first().section(u' ', 2).toInt());
}

TEST_F(HostEndToEndTest, AFailedLoadIsShownAndWhatWasCreatedIsUnloaded) {
    QProcessEnvironment fail;
    // Makes the plug-in throw after its form exists and has logged in, so the log shows "login"
    // and the host still has a form to unload.
    fail.insert(QStringLiteral("QUENDA_TEST_PLUGIN_FAIL"), QStringLiteral("1"));
    const HostRun result =
        run(scriptedStart() + QStringList{QStringLiteral("--quit-after"), QStringLiteral("500")},
            false, QByteArray(kPassword) + '\n', fail);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(
        result.output.contains(QStringLiteral("No se pudo conectar con el servidor de prueba.")))
        << result.output.toStdString();
    ASSERT_EQ(result.log.size(), 4) << result.log.join(u'\n').toStdString();
    EXPECT_TRUE(result.log[0].startsWith(QStringLiteral("load ")));
    EXPECT_TRUE(result.log[1].startsWith(QStringLiteral("login ")));
    EXPECT_EQ(result.log[2], QStringLiteral("unload"));
    EXPECT_EQ(result.log[3], QStringLiteral("close"));
}

TEST_F(HostEndToEndTest, ARefusedLoginIsShownAndNoFormStays) {
    // The first start creates the embedded database with the demo user and this password.
    const HostRun first =
        run(scriptedStart() + QStringList{QStringLiteral("--quit-after"), QStringLiteral("100")},
            false, QByteArray(kPassword) + '\n');
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    // Without this the lines of the first start would stay in front and the count of two below
    // would be wrong.
    QFile::remove(logPath_);

    const HostRun result =
        run(scriptedStart() + QStringList{QStringLiteral("--quit-after"), QStringLiteral("100")},
            false, QByteArray("otra-clave\n"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.contains(QStringLiteral("Error al iniciar sesión: ")))
        << result.output.toStdString();
    EXPECT_FALSE(result.output.contains(QStringLiteral("otra-clave")));
    // There is no "login" line because the base form's FormCreate throws before the plug-in logs
    // it. The exception leaves the form's constructor, so the plug-in's pointer stays null and
    // unloading stops after its first line.
    ASSERT_EQ(result.log.size(), 2) << result.log.join(u'\n').toStdString();
    EXPECT_TRUE(result.log[0].startsWith(QStringLiteral("load ")));
    EXPECT_EQ(result.log[1],
              QStringLiteral("unload"));  // the form was never kept: nothing to close
}

TEST_F(HostEndToEndTest, StartsThatCannotLoadEndWithAMessage) {
    struct Case {
        const char* what;
        QStringList arguments;
        QByteArray input;
        QString message;
    };
    // Each case breaks one thing. The second also sends the password properly on standard input,
    // so only the extra argument can be the cause; the third names a file that is never created.
    const Case cases[] = {
        {"no password given", scriptedStart(), {}, QStringLiteral("Falta la contraseña")},
        {"a password on the command line", scriptedStart() + QStringList{QLatin1String(kPassword)},
         QByteArray(kPassword) + '\n',
         QStringLiteral("la contraseña nunca va en la línea de órdenes")},
        {"a plug-in that is no library",
         QStringList{QStringLiteral("--no-dialog"), QStringLiteral("--process"),
                     dir_.filePath(QStringLiteral("nada.so")), QStringLiteral("--user"),
                     QStringLiteral("ADMIN"), QStringLiteral("--company"), QStringLiteral("1"),
                     QStringLiteral("--password-stdin"), QStringLiteral("--quit-after"),
                     QStringLiteral("500")},
         QByteArray(kPassword) + '\n', QStringLiteral("No se pudo cargar el proceso")},
    };
    for (const Case& c : cases) {
        QFile::remove(logPath_);
        const HostRun result = run(c.arguments, false, c.input);
        EXPECT_NE(result.exitCode, 0) << c.what;
        EXPECT_TRUE(result.output.contains(c.message))
            << c.what << ": " << result.output.toStdString();
        // An empty log proves that each start was turned down before the plug-in's load function
        // ran.
        EXPECT_TRUE(result.log.isEmpty()) << c.what;
        EXPECT_EQ(result.output.count(QLatin1String(kPassword)),
                  c.arguments.contains(QLatin1String(kPassword)) ? 1 : 0)
            << c.what;  // echoed back only where the user typed it on the command line
    }
}

}  // namespace
