/*
 * Turns the program's arguments into one of three jobs: running the server, creating or updating
 * the schema, or managing a user. runCommandLine() picks the job by the second argument; each job
 * names the options it accepts, has parse() sort the arguments, and gets its database settings
 * from databaseOf(). Problems thrown as Exception become a message and exit code 1 in
 * runCommandLine(). User passwords come from the input stream, and serve refuses a schema whose
 * version differs from the one it expects, so init has to run first.
 */
#include "server/cli/commandline.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <pthread.h>
#include <thread>

#include "server/common/servererror.h"
#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/security/useradmin.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"

namespace quenda::server {
namespace {

const char* kUsage =
    "Uso: quenda-appserver <orden> [opciones]\n"
    "\n"
    "Órdenes:\n"
    "  serve [--listen HOST:PUERTO] [--tls-cert ARCHIVO --tls-key ARCHIVO] [--session-hours N] BASE\n"
    "        Atiende a los clientes (por omisión en 127.0.0.1:50051; TLS con certificado y clave PEM).\n"
    "  init [--demo] [--demo-user CODIGO] [--demo-employees N] BASE\n"
    "        Crea o actualiza el esquema; --demo carga los datos de demostración (solo en una base vacía),\n"
    "        con N empleados en la empresa 1 (300 por omisión: un mes más grande para pruebas de carga).\n"
    "        Con --demo-user, la contraseña de ese usuario se lee de la entrada estándar.\n"
    "  user add CODIGO [--name NOMBRE] [--type TIPO] BASE\n"
    "  user password CODIGO BASE     (la contraseña se lee de la entrada estándar)\n"
    "  user grant CODIGO [--company N]... [--program PROGRAMA]... BASE\n"
    "  user disable CODIGO BASE      (cierra también las sesiones abiertas del usuario)\n"
    "  user enable CODIGO BASE\n"
    "  --version                    muestra la versión\n"
    "\n"
    "BASE (una de):\n"
    "  --sqlite ARCHIVO             base SQLite en ese archivo\n"
    "  --pg-config ARCHIVO          PostgreSQL: líneas clave=valor (host, port, dbname, user, password)\n"
    "  (ninguna)                    PostgreSQL según QUENDA_PG=\"host=… port=… dbname=… user=…\"\n"
    "                               y la contraseña en QUENDA_PG_PASSWORD\n"
    "                               (la del rol lector, reader_user, en QUENDA_PG_READER_PASSWORD)\n"
    "La contraseña de PostgreSQL nunca se da en la línea de órdenes.\n";

// `options` keeps repeats, so `--company 1 --company 2` leaves two entries; value() gives the last
// one inserted and values() gives them all, last first.
struct Arguments {
    QStringList positional;
    QMultiHash<QString, QString> options;
    QSet<QString> flags;
};

// Sorts the arguments from index `from` on, so the caller skips the program name and the order's
// own words. The two sets decide whether an option takes a value; a name in neither throws, which
// stops a mistyped option before the order does any work.
Arguments parse(const QStringList& args, int from, const QSet<QString>& valued, const QSet<QString>& flags) {
    Arguments a;
    for (int i = from; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg.startsWith(QStringLiteral("--"))) {
            QString name = arg.mid(2), value;
            const auto eq = name.indexOf(u'=');
            if (eq >= 0) {
                value = name.mid(eq + 1);
                name.truncate(eq);
            }
            if (flags.contains(name)) {
                a.flags.insert(name);
            } else if (valued.contains(name)) {
                // Without '=' the next argument is the value and ++i steps over it, so `--listen
                // HOST:1` leaves nothing in `positional`; as the last argument the option has no
                // value and throws.
                if (eq < 0) {
                    if (i + 1 >= args.size()) throw Exception(QStringLiteral("Falta el valor de --%1").arg(name));
                    value = args[++i];
                }
                a.options.insert(name, value);
            } else {
                throw Exception(QStringLiteral("Opción desconocida: %1").arg(arg));
            }
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// The first source present wins: --sqlite, then --pg-config, then the environment; with either
// option given, the QUENDA_PG variables are not read here.
DatabaseSettings databaseOf(const Arguments& a) {
    if (a.options.contains(QStringLiteral("sqlite"))) return DatabaseSettings::sqlite(a.options.value(QStringLiteral("sqlite")));
    if (a.options.contains(QStringLiteral("pg-config")))
        return DatabaseSettings::fromFile(a.options.value(QStringLiteral("pg-config")));
    const auto env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QUENDA_PG")))
        throw Exception(QStringLiteral("Indique la base de datos: --sqlite, --pg-config o la variable QUENDA_PG"));
    DatabaseSettings s = DatabaseSettings::fromConnectionString(env.value(QStringLiteral("QUENDA_PG")));
    if (env.contains(QStringLiteral("QUENDA_PG_PASSWORD"))) s.password = env.value(QStringLiteral("QUENDA_PG_PASSWORD"));
    if (env.contains(QStringLiteral("QUENDA_PG_READER_PASSWORD")))
        s.readerPassword = env.value(QStringLiteral("QUENDA_PG_READER_PASSWORD"));
    return s;
}

// Each order starts its set of valued options from this one, because databaseOf() can only see
// what parse() accepted.
const QSet<QString> kDatabaseOptions{QStringLiteral("sqlite"), QStringLiteral("pg-config")};

// Blanks inside or around the password are kept; only line ends are removed. End of input and an
// empty line both throw, so callers never get an empty password.
QString readSecretLine(QTextStream& in) {
    QString line = in.readLine();
    while (line.endsWith(u'\r') || line.endsWith(u'\n')) line.chop(1);
    if (line.isEmpty()) throw Exception(QStringLiteral("No se recibió ninguna contraseña por la entrada estándar"));
    return line;
}

// What `serve` needs of a SQLite file before it opens it: the file must be there (serve never
// creates one: that is init's job), be a SQLite database, and be readable and writable.
void checkServedSqliteFile(const DatabaseSettings& settings) {
    if (settings.kind != DatabaseSettings::Kind::Sqlite) return;
    const QString path = settings.sqliteFile;
    const QFileInfo info(path);
    if (!info.exists())
        throw Exception(QStringLiteral("La base %1 no existe: créela con 'quenda-appserver init --sqlite %1' "
                                       "(con --demo para los datos de demostración)")
                            .arg(path));
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se puede leer la base %1: revise la ruta y los permisos").arg(path));
    const QByteArray header = file.read(16);
    // The header is 16 bytes including a closing zero byte, so the length is given explicitly:
    // built from the literal alone, the array would stop at 15 bytes and never match. A file of
    // size 0 passes, since SQLite takes it as an empty database.
    if (info.size() > 0 && header != QByteArray("SQLite format 3\0", 16))
        throw Exception(QStringLiteral("El archivo %1 no es una base de datos SQLite").arg(path));
    // The folder counts too, because SQLite creates its journal files next to the database.
    if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable())
        throw Exception(QStringLiteral("La base %1 (o su carpeta) es de solo lectura: el servidor necesita escribir en "
                                       "ella; revise los permisos")
                            .arg(path));
}

// Runs until SIGINT or SIGTERM. The order of steps matters: the file check comes before the core
// gets the settings, the signal mask before the core and the server are created, and the schema
// check before start().
int serve(const QStringList& args, QTextStream& out) {
    QSet<QString> valued = kDatabaseOptions;
    valued += {QStringLiteral("listen"), QStringLiteral("tls-cert"), QStringLiteral("tls-key"), QStringLiteral("session-hours")};
    const Arguments a = parse(args, 2, valued, {});
    ServerOptions options;
    options.database = databaseOf(a);
    checkServedSqliteFile(options.database);
    // The lifetime is at least one hour: 0 or -5 becomes 1. Without the option the default of
    // ServerOptions stays.
    if (a.options.contains(QStringLiteral("session-hours")))
        options.sessionLifetimeHours = std::max(1, a.options.value(QStringLiteral("session-hours")).toInt());
    ListenOptions listen;
    listen.address = a.options.value(QStringLiteral("listen"), QStringLiteral("127.0.0.1:50051"));
    listen.tlsCertificateFile = a.options.value(QStringLiteral("tls-cert"));
    listen.tlsKeyFile = a.options.value(QStringLiteral("tls-key"));

    // SIGINT and SIGTERM are taken by one waiting thread; every other thread (gRPC's included)
    // has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of the thread that creates it, so this has to come before
    // anything that may start threads. sigwait() also needs the signals blocked; one that arrives
    // before the waiter runs stays pending and is picked up then.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ProcessRegistry registry;
    registerBuiltinProcesses(registry);
    auto core = std::make_shared<AppServerCore>(options, std::move(registry));
    SchemaMigrator migrator(core->database());
    const int current = migrator.currentVersion(), latest = migrator.latestVersion();
    // A newer schema is refused as well as an older one; serve itself never migrates.
    if (current != latest)
        throw Exception(QStringLiteral("El esquema está en la versión %1 y el servidor espera la %2: ejecute "
                                       "'quenda-appserver init' primero")
                            .arg(current)
                            .arg(latest));
    AppServer server(core);
    server.start(listen);
    out << QStringLiteral("quenda-appserver atiende en %1 (puerto %2%3), base %4\n")
               .arg(listen.address)
               .arg(server.port())
               .arg(listen.tlsCertificateFile.isEmpty() ? QString() : QStringLiteral(", TLS"))
               .arg(options.database.describe());
    // The stream is buffered: without the flush the line could stay unseen for as long as the
    // server runs.
    out.flush();
    // The waiter holds references to `stopSignals` and `server`, so it has to be joined before
    // they go out of scope; destroying a joinable std::thread would also end the process. It calls
    // shutdown() from its own thread while the main thread is held in server.wait().
    std::thread waiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.shutdown();
    });
    server.wait();
    waiter.join();
    out << QStringLiteral("quenda-appserver detenido\n");
    out.flush();
    return 0;
}

int init(const QStringList& args, QTextStream& in, QTextStream& out) {
    QSet<QString> valued = kDatabaseOptions;
    valued += {QStringLiteral("demo-user"), QStringLiteral("demo-employees")};
    const Arguments a = parse(args, 2, valued, {QStringLiteral("demo")});
    Database db(databaseOf(a));
    SchemaMigrator migrator(db);
    const int applied = migrator.migrate();
    out << QStringLiteral("Esquema en la versión %1 (%2 migraciones aplicadas)\n").arg(migrator.currentVersion()).arg(applied);
    if (a.flags.contains(QStringLiteral("demo"))) {
        DemoOptions demo;
        demo.userCode = a.options.value(QStringLiteral("demo-user"));
        if (a.options.contains(QStringLiteral("demo-employees"))) {
            bool ok = false;
            demo.employees = a.options.value(QStringLiteral("demo-employees")).toInt(&ok);
            // Both ends are allowed: "abc" fails through `ok`, 0 and 100001 through the range.
            // Without the option the default of DemoOptions stays.
            if (!ok || demo.employees < 1 || demo.employees > 100000)
                throw Exception(QStringLiteral("--demo-employees espera un número de empleados entre 1 y 100000"));
        }
        // Read before seeding, so a missing password throws before any demo data is written; the
        // migrations are already applied by then.
        if (!demo.userCode.isEmpty()) demo.userPassword = readSecretLine(in);
        const DemoSummary s = DemoData::seed(db, demo);
        if (s.seeded)
            out << QStringLiteral("Datos de demostración cargados: %1 movimientos del %2\n")
                       .arg(s.movements)
                       .arg(s.processDate.toString(QStringLiteral("dd/MM/yyyy")));
        else
            out << QStringLiteral("La base ya tiene empresas: no se cargaron datos de demostración\n");
        if (demo.userCode.isEmpty())
            out << QStringLiteral("Sin usuario de demostración. Para crearlo, repita con --demo-user CODIGO (la "
                                  "contraseña se lee de la entrada estándar), o:\n"
                                  "  quenda-appserver user add DEMO BASE\n"
                                  "  quenda-appserver user password DEMO BASE\n"
                                  "  quenda-appserver user grant DEMO --company 1 --company 2 --program QPyvorin BASE\n");
    }
    return 0;
}

// `user disable` / `user enable`: false when `command` is neither.
bool userAccess(const QString& command, UserAdmin& admin, const QString& code, QTextStream& out) {
    if (command == u"disable") {
        const int ended = admin.setEnabled(code, false);
        out << QStringLiteral("Usuario %1 desactivado (%2 sesiones cerradas)\n").arg(code.toUpper()).arg(ended);
        return true;
    }
    if (command == u"enable") {
        admin.setEnabled(code, true);
        out << QStringLiteral("Usuario %1 activado\n").arg(code.toUpper());
        return true;
    }
    return false;
}

// args[0] is the program, args[1] is "user" and args[2] the action, so the code and the options
// are parsed from index 3. Every action works on exactly one user code, which may stand before or
// after the options.
int user(const QStringList& args, QTextStream& in, QTextStream& out) {
    if (args.size() < 4) throw Exception(QStringLiteral("Falta la orden y el código del usuario"));
    const QString command = args[2];
    QSet<QString> valued = kDatabaseOptions;
    valued += {QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("company"), QStringLiteral("program")};
    const Arguments a = parse(args, 3, valued, {});
    if (a.positional.size() != 1) throw Exception(QStringLiteral("Indique un único código de usuario"));
    const QString code = a.positional.front();
    Database db(databaseOf(a));
    UserAdmin admin(db);
    if (command == u"add") {
        admin.addUser(code, a.options.value(QStringLiteral("name")), a.options.value(QStringLiteral("type"), QStringLiteral("U")));
        out << QStringLiteral("Usuario %1 registrado\n").arg(code.toUpper());
    } else if (command == u"password") {
        admin.setPassword(code, readSecretLine(in), PasswordHasher::kDefaultIterations);
        out << QStringLiteral("Contraseña de %1 cambiada\n").arg(code.toUpper());
    } else if (command == u"grant") {
        // values() runs from the last given to the first: `--company 1 --company 2` grants 2, then
        // 1. Each text must be a whole number, checked before its own grant.
        for (const QString& company : a.options.values(QStringLiteral("company"))) {
            bool ok = false;
            const int n = company.toInt(&ok);
            if (!ok) throw Exception(QStringLiteral("Empresa no válida: %1").arg(company));
            admin.grantCompany(code, n);
        }
        for (const QString& program : a.options.values(QStringLiteral("program"))) admin.grantProgram(code, program);
        out << QStringLiteral("Permisos de %1 actualizados\n").arg(code.toUpper());
    } else if (!userAccess(command, admin, code, out)) {
        throw Exception(QStringLiteral("Orden de usuario desconocida: %1").arg(command));
    }
    return 0;
}

}  // namespace

int runCommandLine(const QStringList& arguments, QTextStream& in, QTextStream& out, QTextStream& err) {
    // Tested first and anywhere among the arguments, so --version wins over --help and over an
    // order, and no database is needed.
    if (arguments.contains(QStringLiteral("--version"))) {
        out << QStringLiteral("quenda-appserver %1\n").arg(QCoreApplication::applicationVersion());
        return 0;
    }
    // With no order the usage goes to `err` with code 2; when asked for, it goes to `out` with
    // code 0, so that it can be piped.
    if (arguments.size() < 2 || arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        (arguments.size() < 2 ? err : out) << kUsage;
        return arguments.size() < 2 ? 2 : 0;
    }
    try {
        const QString command = arguments[1];
        if (command == u"serve") return serve(arguments, out);
        if (command == u"init") return init(arguments, in, out);
        if (command == u"user") return user(arguments, in, out);
        err << QStringLiteral("Orden desconocida: %1\n\n").arg(command) << kUsage;
        return 2;
    } catch (const Exception& e) {
        // An unknown first word gives 2 above; an unknown option or user action is thrown and
        // gives 1.
        err << QStringLiteral("quenda-appserver: %1\n").arg(e.message());
        return 1;
    }
}

}  // namespace quenda::server
