#pragma once
// The records a thread could not post, and the three forms in which the run reports them: the
// error list "gSlErrores" the process form loads (a data packet of REG_ERRO, MSG_ERRO), the
// error and warning list of the remote call ("<%XMLERRORS%>", the client's error log layout)
// and the server's error log GN_DLOGE (one row per thread, written with the general library's
// direct log). One thread.

#include <QSqlDatabase>
#include <QString>

#include <vector>

#include "library/gnlibrestate.h"

namespace quenda::server {

class PostingErrors {
public:
    struct Entry {
        int recordNumber = 0;  // 0 for an error of the run rather than of a record
        QString key;
        QString message;
    };

    void add(int recordNumber, const QString& key, const QString& message);
    bool empty() const { return entries_.empty(); }
    int size() const { return int(entries_.size()); }
    const std::vector<Entry>& entries() const { return entries_; }

    // "Registro 17 (NOM… / … ): message"
    static QString text(const Entry& e);

    QString errorListPacket() const;  // gSlErrores
    QString xmlErrors() const;        // <%XMLERRORS%>
    // Appends the errors to GN_DLOGE on `db` ("SQLITE" or "PG" as `driver`) under `state`'s key.
    void writeLog(const QSqlDatabase& db, const QString& driver, GnLibreState state) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace quenda::server
