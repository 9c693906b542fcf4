/*
 * Builds the database settings from a SQLite path, a connection string or a settings file, and
 * renders them as one line for messages. Both PostgreSQL readers start from the struct's defaults,
 * cut their input into key and value pairs and hand each pair to one shared function, so they
 * accept the same keys. A repeated key overwrites the earlier value, while an unknown key or a bad
 * port throws.
 */
#include "server/database/databasesettings.h"

#include <QFile>
#include <QRegularExpression>

#include "platform/core/errors.h"

namespace quenda::server {
namespace {

void applyKey(DatabaseSettings& s, const QString& key, const QString& value) {
    const QString k = key.trimmed().toLower();
    if (k == u"host" || k == u"hostaddr") {
        s.host = value;
    } else if (k == u"port") {
        bool ok = false;
        s.port = value.toInt(&ok);
        // Text such as "54x" clears ok, and a number such as 70000 parses but is out of range;
        // both are refused.
        if (!ok || s.port <= 0 || s.port > 65535)
            throw Exception(QStringLiteral("Puerto de PostgreSQL no válido: %1").arg(value));
    } else if (k == u"dbname" || k == u"database") {
        s.databaseName = value;
    } else if (k == u"user") {
        s.user = value;
    } else if (k == u"password") {
        s.password = value;
    } else if (k == u"reader_user") {
        s.readerUser = value;
    } else if (k == u"reader_password") {
        s.readerPassword = value;
    } else if (k == u"options") {
        s.connectOptions = value;
    } else {
        throw Exception(QStringLiteral("Clave desconocida en la conexión de PostgreSQL: %1").arg(key));
    }
}

}  // namespace

DatabaseSettings DatabaseSettings::sqlite(const QString& file) {
    DatabaseSettings s;
    s.kind = Kind::Sqlite;
    s.sqliteFile = file;
    return s;
}

DatabaseSettings DatabaseSettings::fromConnectionString(const QString& text) {
    DatabaseSettings s;
    s.kind = Kind::Postgres;
    s.databaseName = QStringLiteral("quenda");
    // A value is either quoted, and may then hold blanks, or runs to the next blank: "host = db1
    // user='a b'" yields host with db1 and user with a b.
    static const QRegularExpression pair(QStringLiteral(R"((\w+)\s*=\s*('([^']*)'|\S+))"));
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Group 3 is null only when the value was unquoted, so a quoted empty value stays empty
        // instead of becoming two quote marks.
        const QString value = m.captured(3).isNull() ? m.captured(2) : m.captured(3);
        applyKey(s, m.captured(1), value);
    }
    return s;
}

DatabaseSettings DatabaseSettings::fromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Exception(QStringLiteral("No se pudo leer el archivo de conexión %1").arg(path));
    DatabaseSettings s;
    s.kind = Kind::Postgres;
    s.databaseName = QStringLiteral("quenda");
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Only a leading '#' makes a comment; further along the line it belongs to the value.
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const auto eq = line.indexOf(u'=');
        // This catches both a missing '=' (-1) and an empty key (0). Since the first '=' splits
        // the line, "options=a=b" gives the value "a=b".
        if (eq <= 0) throw Exception(QStringLiteral("Línea no válida en %1: %2").arg(path, line));
        applyKey(s, line.left(eq), line.mid(eq + 1).trimmed());
    }
    return s;
}

QString DatabaseSettings::describe() const {
    if (kind == Kind::Sqlite) return QStringLiteral("SQLite %1").arg(sqliteFile);
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host).arg(port).arg(databaseName);
}

}  // namespace quenda::server
