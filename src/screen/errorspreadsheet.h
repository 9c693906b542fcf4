#pragma once
// ErrorSpreadsheet: the error list of a posting run as a spreadsheet a user can sort and filter:
// one row per error, with the record number, the movement's document, employee, concept,
// nature, account and cost centre, and the message, each in a column of its own. It reads the
// error list packet the server returns ("gSlErrores": REG_ERRO, MSG_ERRO), whose messages name
// the record as "Registro N (document / employee / concept / nature / account / cost centre):
// message"; a message that names no record fills only the message column.
//
// Plain functions; any thread.

#include <QString>
#include <QStringList>

#include <vector>

namespace quenda {

struct ErrorRow {
    int record = 0;  // 0: an error of the run, not of a record
    QString document;
    QString employee;
    QString conceptCode;
    QString nature;
    QString account;
    QString costCentre;
    QString message;
};

class ErrorSpreadsheet {
public:
    // The rows of an error list packet, in its order. Throws DataPacketError for a malformed one.
    static std::vector<ErrorRow> rowsOf(const QString& errorListPacket);
    static ErrorRow rowOf(const QString& message);

    // Writes the rows to an XLSX file (replacing it), a header row first. Throws Exception with
    // the Spanish message when the file cannot be written.
    static void write(const std::vector<ErrorRow>& rows, const QString& fileName);

    static QStringList headers();
};

}  // namespace quenda
