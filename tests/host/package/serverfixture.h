#pragma once
// The embedded application server on a fresh SQLite file with the demo data, for the whole test
// program (seeding takes a moment), and the load globals of a plug-in that logs in to it.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "host/connection/embeddedserver.h"
#include "host/package/hostglobals.h"

namespace quenda::testing {

inline const QString kUser = QStringLiteral("ADMIN");
inline const QString kPassword = QStringLiteral("prueba-9F3k");

class EmbeddedServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<QTemporaryDir>();
        EmbeddedServerOptions options;
        options.databaseFile = dir_->filePath(QStringLiteral("quenda.db"));
        options.demoUser = kUser;
        options.demoPassword = kPassword;
        server_ = std::make_unique<EmbeddedServer>(options);
        // A third party whose name carries a quote, for the query-by-example tests.
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(options.databaseFile);
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery insert(db);
            ASSERT_TRUE(insert.exec(QStringLiteral(
                "INSERT INTO NM_TERCE (COD_EMPR, COD_TERC, NOM_TERC, TIP_TERC) "
                "VALUES (1, 999001, 'O''Brien & Cía', 'N'), (1, 999002, 'OBrien', 'N')")))
                << insert.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    }
    void TearDown() override {
        server_.reset();
        dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<EmbeddedServer> server_;
};

// The globals a load function writes for the embedded server and the demo user.
inline void setLoadGlobals(const QString& company = QStringLiteral("1")) {
    clearHostGlobals();
    gStProtocolo = QStringLiteral("DCOM");
    gStAliasCnx = QStringLiteral("DBQuenda");
    gStParSrv.clear();
    gStParUsu = kUser;
    gStParPas = kPassword;
    gStParEmp = company;
    gStServerGUID.clear();
    gStServerName = QStringLiteral("Quenda.AppServer");
    gStNombProg = QStringLiteral("QPyvorin");
}

}  // namespace quenda::testing
