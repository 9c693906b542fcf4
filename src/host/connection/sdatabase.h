#pragma once
// SDatabase: a direct database connection on QtSql for the library's own queries: SQLite (a file)
// or PostgreSQL. DriverName() is the identifier that statements choose their variant by: "SQLITE"
// or "PG". On SQLite the connection gets a CHR(code) function, which PostgreSQL has built in.
// Threading: the thread that opened it; queries on it run on that thread.

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace quenda {

class SDatabase : public QObject {
    Q_OBJECT

public:
    explicit SDatabase(QObject* parent = nullptr);
    ~SDatabase() override;

    // "SQLITE" or "PG" (any letter case when set).
    QString DriverName() const { return driverName_; }
    void SetDriverName(const QString& driver);
    QString DatabaseName() const { return databaseName_; }  // SQLite: the file
    void SetDatabaseName(const QString& name) { databaseName_ = name; }
    QString Server() const { return server_; }
    void SetServer(const QString& host) { server_ = host; }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }
    QString UserName() const { return userName_; }
    void SetUserName(const QString& user) { userName_ = user; }
    void SetPassword(const QString& password) { password_ = password; }

    // Throws Exception with the driver's message when the connection cannot be opened.
    bool Connected() const;
    void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // The QtSql connection (open or not); for SQuery.
    QSqlDatabase connection() const;

signals:
    void afterConnect();

private:
    QString connectionName_;
    QString driverName_ = QStringLiteral("SQLITE");
    QString databaseName_, server_, userName_, password_;
    int port_ = 5432;
};

}  // namespace quenda
