/*
 * Turns the command line and a few environment variables into one HostOptions value and refuses
 * bad input with an Exception. Two later steps act on the result: applyConnectionSecurity() writes
 * the TLS choice into the process environment, and warnIfPlaintext() reads the settings back from
 * there, so the first must run before the second. scriptedPassword() returns the password apart
 * from the options, so HostOptions never holds it.
 */
#include "hostoptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

#include "host/connection/sdcomconnection.h"
#include "host/connection/tlscommandline.h"
#include "host/package/messageservice.h"
#include "platform/core/errors.h"

namespace quenda {

namespace {

// Reads "1024x720" as QSize(1024, 720). Each side has two to five digits, so the largest value is
// 99999 and toInt() cannot overflow; "1024X720", "5x720" and "1024 x 720" are refused. The
// option's name is needed only for the error text.
QSize parseSize(const QString& text, const QString& option) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        throw Exception(
            QStringLiteral("--%1 espera ANCHOxALTO, por ejemplo 1024x720: %2").arg(option, text));
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

}  // namespace

QString HostOptions::serverParameter() const {
    // Blank text gives an empty result just as "embedded" in any letter case does, so embedded()
    // is true for both: " Embedded " becomes "", while " srv:211 " becomes "srv:211".
    const QString trimmed = server.trimmed();
    if (trimmed.compare(QStringLiteral("embedded"), Qt::CaseInsensitive) == 0)
        return {};
    return trimmed;
}

HostOptions HostOptions::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Inicia sesión en el servidor de aplicaciones, carga un proceso y muestra su forma.\n"
        "La contraseña se pide en el diálogo, o se da en QUENDA_PASSWORD o con --password-stdin."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Servidor host:puerto, o \"embedded\"."),
                                    QStringLiteral("address"), QStringLiteral("embedded"));
    const QCommandLineOption protocol(QStringLiteral("protocol"),
                                      QStringLiteral("Protocolo de la conexión."),
                                      QStringLiteral("name"), QStringLiteral("DCOM"));
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("Alias de la conexión."),
                                   QStringLiteral("name"), QStringLiteral("DBQuenda"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Usuario."),
                                  QStringLiteral("code"));
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("Empresa."),
                                     QStringLiteral("code"));
    const QCommandLineOption plugin(QStringLiteral("process"),
                                    QStringLiteral("Biblioteca del proceso (.so)."),
                                    QStringLiteral("path"));
    const QCommandLineOption params(QStringLiteral("params"),
                                    QStringLiteral("Cadena de parámetros del proceso."),
                                    QStringLiteral("text"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral(
            "Archivo SQLite del servidor integrado (se crea con los datos de demostración)."),
        QStringLiteral("file"));
    const QCommandLineOption noDialog(QStringLiteral("no-dialog"),
                                      QStringLiteral("Sin diálogo de inicio de sesión."));
    const QCommandLineOption passwordStdin(
        QStringLiteral("password-stdin"),
        QStringLiteral("Lee la contraseña de la primera línea de la entrada estándar."));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Tamaño inicial de la ventana."),
                                  QStringLiteral("WxH"));
    const QCommandLineOption resize(QStringLiteral("resize"),
                                    QStringLiteral("Cambia el tamaño de la ventana tras cargar."),
                                    QStringLiteral("WxH"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Guarda una imagen PNG de la ventana."),
                                        QStringLiteral("file"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("Termina tras estos milisegundos."),
                                       QStringLiteral("ms"));
    parser.addOptions({server, protocol, alias, user, company, plugin, params, database, noDialog,
                       passwordStdin, size, resize, screenshot, quitAfter});
    // These must be registered before process(), which would otherwise take the TLS options for
    // unknown ones and end the program.
    TlsChoice::addOptions(parser);
    parser.process(arguments);  // --help, --version and unknown options end the program here

    // Words that belong to no option end up in this list; a value with an unquoted space, for
    // example, leaves its second half here.
    if (!parser.positionalArguments().isEmpty())
        throw Exception(QStringLiteral("Argumentos no esperados: %1 (la contraseña nunca va en la "
                                       "línea de órdenes)")
                            .arg(parser.positionalArguments().join(u' ')));

    HostOptions options;
    options.server = parser.value(server);
    options.protocol = parser.value(protocol);
    options.alias = parser.value(alias);
    options.user = parser.value(user);
    options.company = parser.value(company);
    // QUENDA_PROCESS counts only when --process is absent: an explicit empty --process gives an
    // empty path and does not fall back to the variable.
    options.pluginPath =
        parser.isSet(plugin) ? parser.value(plugin) : qEnvironmentVariable("QUENDA_PROCESS");
    options.hostParameters = parser.value(params);
    options.databaseFile = parser.value(database);
    options.noDialog = parser.isSet(noDialog);
    options.passwordFromStdin = parser.isSet(passwordStdin);
    // parseSize() refuses empty text, so it runs only for an option that was given; otherwise
    // windowSize keeps its 1024x720 and scriptedResize stays empty, which means no resize.
    if (parser.isSet(size))
        options.windowSize = parseSize(parser.value(size), QStringLiteral("size"));
    if (parser.isSet(resize))
        options.scriptedResize = parseSize(parser.value(resize), QStringLiteral("resize"));
    options.screenshotPath = parser.value(screenshot);
    const TlsChoice tls = TlsChoice::read(parser);
    if (!tls.conflict().isEmpty())
        throw Exception(tls.conflict());
    options.tls = tls.tls;
    options.tlsRootsFile = tls.rootsFile;
    options.tlsName = tls.name;
    options.insecure = tls.insecure;
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        // toInt() returns 0 for "abc", and 0 is a valid time that ends the run at once, so ok has
        // to be checked as well. Negative numbers are refused because quitAfterMs below 0 stands
        // for no time limit.
        options.quitAfterMs = parser.value(quitAfter).toInt(&ok);
        if (!ok || options.quitAfterMs < 0)
            throw Exception(QStringLiteral("--quit-after espera milisegundos: %1")
                                .arg(parser.value(quitAfter)));
    }
    return options;
}

void applyConnectionSecurity(const HostOptions& options) {
    TlsChoice{options.tls, options.tlsRootsFile, options.tlsName, options.insecure}
        .applyToEnvironment();
}

void warnIfPlaintext(const HostOptions& options) {
    // Takes the settings from the environment instead of the options, so variables set outside the
    // command line count as well. The warning needs all four conditions: a server outside this
    // process, TLS off, plaintext to remote servers allowed, and an address that is not loopback.
    const TlsSettings tls = TlsSettings::fromEnvironment();
    if (options.embedded() || tls.enabled || !tls.allowPlaintextRemote ||
        isLoopbackAddress(options.serverParameter()))
        return;
    messageBox(QStringLiteral("La conexión con el servidor %1 no está cifrada: la contraseña y "
                              "los datos viajan sin protección.")
                   .arg(options.serverParameter()),
               QStringLiteral("Quenda"), MessageIcon::Warning);
}

std::optional<QString> scriptedPassword(const HostOptions& options) {
    // Standard input takes precedence: once it is asked for, QUENDA_PASSWORD is not tried, even
    // when no line arrives.
    if (options.passwordFromStdin) {
        QTextStream in(stdin);
        QString line = in.readLine();
        // A null line means the input ended before any text and gives no password; an empty line
        // that is present is not null and gives an empty password.
        if (line.isNull())
            return std::nullopt;
        // Removes one carriage return left at the end, so "abc\r" gives "abc"; spaces are kept as
        // part of the password.
        if (line.endsWith(u'\r'))
            line.chop(1);
        return line;
    }
    // Tests for presence, not content: a variable set to an empty string gives an empty password
    // instead of nullopt.
    if (qEnvironmentVariableIsSet("QUENDA_PASSWORD"))
        return qEnvironmentVariable("QUENDA_PASSWORD");
    return std::nullopt;
}

}  // namespace quenda
