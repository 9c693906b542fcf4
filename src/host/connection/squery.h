#pragma once
// SQuery: a direct query on an SDatabase. Its SQL text carries ":NAME" parameters, which Params()
// lists and which are always bound, never spliced. Open() runs a SELECT and holds its rows as a
// data set (fields, cursor, locate…); ExecSQL() runs any other statement. Column types come from
// the driver: integers, floats, texts, date-times (ISO texts on SQLite are read as texts).
// Threading: the database's thread.

#include <QSqlQuery>
#include <QStringList>

#include "platform/data/dataset.h"
#include "platform/data/params.h"

namespace quenda {

class SDatabase;

class SQuery : public DataSet {
    Q_OBJECT

public:
    explicit SQuery(QObject* parent = nullptr) : DataSet(parent) {}

    SDatabase* Database() const { return database_; }
    void SetDatabase(SDatabase* database) { database_ = database; }

    // The statement as lines (joined with line breaks); setting it re-reads the parameters,
    // keeping the values of those whose names remain.
    const QStringList& SQL() const { return sql_; }
    void SetSQL(const QStringList& lines);
    void SetSQL(const QString& text) { SetSQL(QStringList{text}); }
    QString Text() const { return sql_.join(u'\n'); }

    quenda::Params& Params() { return params_; }
    Param& ParamByName(QStringView name) { return params_.ParamByName(name); }

    // Throws Exception with the database's message when the statement fails.
    void ExecSQL();
    int RowsAffected() const { return rowsAffected_; }

protected:
    void doOpen() override;

private:
    QSqlQuery execute();

    SDatabase* database_ = nullptr;
    QStringList sql_;
    quenda::Params params_;
    int rowsAffected_ = -1;
};

}  // namespace quenda
