/*
 * Turns the command line, with environment variables as fallback, into a checked RunOptions value
 * before any work starts. parse() declares the options, lets Qt split the arguments, and then
 * passes the values through range, date and path checks; the first one that fails ends it with
 * BadInput. Errors therefore surface at start-up rather than in the middle of a run. TLS settings
 * take a second step: parse() only stores them, and applyConnectionSecurity() must publish them
 * before connections are opened. The password has its own path through readPassword() and is never
 * part of RunOptions.
 */
#include "runoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

#include "exitstatus.h"
#include "host/connection/sdcomconnection.h"
#include "host/connection/tlscommandline.h"

namespace quenda::batch {
namespace {

// Defaults pass through the same check, because value() returns the declared default when the
// option is absent. An option without a default yields empty text, which is refused, so callers
// test isSet() first for those.
int integerOption(const QCommandLineParser& parser, const QCommandLineOption& option, int minimum, int maximum) {
    bool ok = false;
    const QString text = parser.value(option).trimmed();
    const int value = text.toInt(&ok);
    // toInt() gives 0 for text it can't read or that overflows, and 0 is in range for
    // --accounting-code; without ok, "abc" would be taken as code 0.
    if (!ok || value < minimum || value > maximum)
        throw BadInput(QStringLiteral("--%1 espera un número entero entre %2 y %3: %4")
                           .arg(option.names().constFirst())
                           .arg(minimum)
                           .arg(maximum)
                           .arg(text));
    return value;
}

// An output file must be writable where it is asked for, before anything runs.
QString outputFile(const QCommandLineParser& parser, const QCommandLineOption& option) {
    const QString path = parser.value(option).trimmed();
    if (path.isEmpty()) throw BadInput(QStringLiteral("--%1 espera un nombre de archivo").arg(option.names().constFirst()));
    const QFileInfo info(path);
    // For a bare name such as "errores.pdf" the folder is the current directory, so that is what
    // gets checked.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        throw BadInput(QStringLiteral("--%1: la carpeta %2 no existe o no se puede escribir")
                           .arg(option.names().constFirst(), info.absolutePath()));
    // An existing plain file of that name is accepted; a folder would pass the check above, since
    // that looks at its parent.
    if (info.isDir()) throw BadInput(QStringLiteral("--%1: %2 es una carpeta").arg(option.names().constFirst(), path));
    // The absolute path keeps its meaning if the working directory changes later.
    return info.absoluteFilePath();
}

void print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Blank text and "embedded" in any case, such as " Embedded ", both give an empty result, which
// embedded() relies on. parse() stores the server untrimmed, so the trimming happens here.
QString RunOptions::serverParameter() const {
    const QString trimmed = server.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QStringLiteral("embedded"), Qt::CaseInsensitive) == 0) return {};
    return trimmed;
}

RunOptions RunOptions::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Contabiliza los movimientos de nómina de una fecha de proceso, sin ventana (ejecuciones programadas).\n"
        "  quenda-run [run] [opciones]      contabiliza (o valida con --dry-run)\n"
        "  quenda-run history [--last N]    lista las últimas ejecuciones\n"
        "La contraseña se da en QUENDA_PASSWORD o en la primera línea de la entrada estándar, nunca aquí.\n"
        "Estados de salida: 0 éxito, 1 terminado con errores, 2 cancelado, 3 datos no válidos,\n"
        "4 servidor inalcanzable o inicio de sesión rechazado."));
    // Help and version are plain options handled below, because parse(), unlike process(), neither
    // prints nor exits by itself.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Muestra la versión."));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Servidor host:puerto, o \"embedded\" (el servidor integrado)."),
                                    QStringLiteral("address"), QStringLiteral("embedded"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Archivo SQLite del servidor integrado (se crea con datos "
                                                     "de demostración la primera vez)."),
                                      QStringLiteral("file"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Usuario (por omisión QUENDA_USER, o DEMO)."),
                                  QStringLiteral("user"));
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("Empresa (por omisión 1)."),
                                     QStringLiteral("code"), QStringLiteral("1"));
    // No default here, nor for the two codes that follow: absence must stay visible so that the
    // optional fields remain empty.
    const QCommandLineOption date(QStringLiteral("date"),
                                  QStringLiteral("Fecha de proceso AAAA-MM-DD (por omisión la última elegida)."),
                                  QStringLiteral("date"));
    const QCommandLineOption accounting(QStringLiteral("accounting-code"),
                                        QStringLiteral("Código de contabilización (por omisión el último elegido)."),
                                        QStringLiteral("code"));
    const QCommandLineOption process(QStringLiteral("process-id"),
                                     QStringLiteral("Identificación del proceso (por omisión la última elegida)."),
                                     QStringLiteral("code"));
    const QCommandLineOption lot(QStringLiteral("lot"),
                                 QStringLiteral("Nombre del lote, hasta 15 caracteres (por omisión el propuesto)."),
                                 QStringLiteral("name"));
    const QCommandLineOption remark(QStringLiteral("remark"),
                                    QStringLiteral("Observación del lote (por omisión la propuesta)."),
                                    QStringLiteral("text"));
    // The default is text that integerOption() checks too, so it has to lie within the range used
    // there (1 to 20); the same holds for --last.
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Hilos de trabajo, 1 a 20."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Valida como la contabilización, sin escribir nada en el lote "
                                                   "ni en los movimientos."));
    const QCommandLineOption errorsPdf(QStringLiteral("errors-pdf"),
                                       QStringLiteral("Guarda el reporte de errores en PDF."), QStringLiteral("file"));
    const QCommandLineOption errorsXlsx(QStringLiteral("errors-xlsx"),
                                        QStringLiteral("Guarda la lista de errores como hoja de cálculo."),
                                        QStringLiteral("file"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Escribe el resultado en JSON en la salida estándar."));
    const QCommandLineOption last(QStringLiteral("last"), QStringLiteral("history: cuántas ejecuciones (20)."),
                                  QStringLiteral("n"), QStringLiteral("20"));
    parser.addOptions({help, version, server, database, user, company, date, accounting, process, lot, remark,
                       threads, dryRun, errorsPdf, errorsXlsx, json, last});
    // The TLS options must be on the parser before parse() runs, or they would be refused as
    // unknown; TlsChoice::read() collects them further down.
    TlsChoice::addOptions(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("run (por omisión) o history."),
                                 QStringLiteral("[run|history]"));
    // This comes before the help test, so an unknown option is reported even when --help is given
    // too.
    if (!parser.parse(arguments)) throw BadInput(parser.errorText());
    // Leaving before the values are checked lets --help work beside a bad one, such as --threads
    // 99.
    if (parser.isSet(help)) {
        print(parser.helpText());
        std::exit(kSuccess);
    }
    if (parser.isSet(version)) {
        print(QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        std::exit(kSuccess);
    }

    RunOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        throw BadInput(QStringLiteral("Argumentos no esperados: %1 (la contraseña nunca va en la línea de órdenes)")
                           .arg(positional.mid(1).join(u' ')));
    // The command is case-sensitive, and "run" merely keeps the default already in options.
    if (!positional.isEmpty()) {
        if (positional[0] == u"history")
            options.command = Command::History;
        else if (positional[0] != u"run")
            throw BadInput(QStringLiteral("Orden desconocida: %1 (run o history)").arg(positional[0]));
    }

    options.server = parser.value(server);
    options.databaseFile = parser.value(database);
    // A given --user wins even when blank: --user "" skips QUENDA_USER and ends up as DEMO.
    options.user = parser.isSet(user) ? parser.value(user).trimmed() : qEnvironmentVariable("QUENDA_USER").trimmed();
    if (options.user.isEmpty()) options.user = QStringLiteral("DEMO");
    if (options.user.size() > 8) throw BadInput(QStringLiteral("--user: el usuario tiene más de 8 caracteres"));
    options.company = integerOption(parser, company, 1, 32767);
    if (parser.isSet(date)) {
        const QDate d = QDate::fromString(parser.value(date).trimmed(), Qt::ISODate);
        if (!d.isValid()) throw BadInput(QStringLiteral("--date espera una fecha AAAA-MM-DD: %1").arg(parser.value(date)));
        options.processDate = d;
    }
    // 0 is a valid code, so "not given" is told by the empty optional and not by a special number.
    if (parser.isSet(accounting)) options.accountingCode = integerOption(parser, accounting, 0, 32767);
    if (parser.isSet(process)) options.processId = integerOption(parser, process, 0, 32767);
    options.lotName = parser.value(lot).trimmed();
    // An empty name means "propose one" to the rest of the program, so a blank --lot is refused
    // instead of silently becoming a proposal. The remark follows the same rule, without a length
    // limit.
    if (parser.isSet(lot) && options.lotName.isEmpty()) throw BadInput(QStringLiteral("--lot: el nombre está vacío"));
    if (options.lotName.size() > 15)
        throw BadInput(QStringLiteral("--lot: el nombre '%1' tiene más de 15 caracteres").arg(options.lotName));
    options.lotRemark = parser.value(remark).trimmed();
    if (parser.isSet(remark) && options.lotRemark.isEmpty())
        throw BadInput(QStringLiteral("--remark: la observación está vacía"));
    options.threads = integerOption(parser, threads, 1, 20);
    options.dryRun = parser.isSet(dryRun);
    if (parser.isSet(errorsPdf)) options.errorsPdf = outputFile(parser, errorsPdf);
    if (parser.isSet(errorsXlsx)) options.errorsXlsx = outputFile(parser, errorsXlsx);
    options.json = parser.isSet(json);
    // Checked whatever the command is: a run with --last 0 is refused as well.
    options.historyCount = integerOption(parser, last, 1, 1000);
    const TlsChoice tls = TlsChoice::read(parser);
    if (!tls.conflict().isEmpty()) throw BadInput(tls.conflict());
    options.tls = tls.tls;
    options.tlsRootsFile = tls.rootsFile;
    options.tlsName = tls.name;
    options.insecure = tls.insecure;
    // An unreadable roots file is reported here, before a connection needs it.
    if (!options.tlsRootsFile.isEmpty() && !QFileInfo(options.tlsRootsFile).isReadable())
        throw BadInput(QStringLiteral("--tls-roots: no se puede leer %1").arg(options.tlsRootsFile));
    return options;
}

void applyConnectionSecurity(const RunOptions& options) {
    // The values are positional, and swapping the two strings or the two flags would still
    // compile. Call this before worker threads start, since changing the environment while other
    // threads read it is not thread-safe.
    TlsChoice{options.tls, options.tlsRootsFile, options.tlsName, options.insecure}.applyToEnvironment();
}

std::optional<QString> readPassword() {
    // A variable that is set but empty counts as an empty password, and standard input is then
    // left unread.
    if (qEnvironmentVariableIsSet("QUENDA_PASSWORD")) return qEnvironmentVariable("QUENDA_PASSWORD");
    // The stream reads ahead into its own buffer, which is lost on return, so later code can't
    // count on finding the input after the first line.
    QTextStream in(stdin);
    QString line = in.readLine();
    // Null means the input ended with nothing to read; an empty line is not null and is returned
    // as an empty password.
    if (line.isNull()) return std::nullopt;
    // readLine() already drops a full line ending; this removes a carriage return left without its
    // newline. Other spaces stay, as they may belong to the password.
    if (line.endsWith(u'\r')) line.chop(1);
    return line;
}

}  // namespace quenda::batch
