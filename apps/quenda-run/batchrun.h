#pragma once
// BatchRun: one quenda-run against the application server, through the plug-in's own modules:
// it logs in as the host would (the process form's creation), creates the general library
// module, the process data module and the process form (offscreen), sets the choice on the form
// (date, accounting code, process identification, lot name and remark, proposed as the form
// proposes them when not given), reads the movements through the form's query and presses the
// form's Accept (or Validar for a dry run). The form's remote process client does the run; the
// run log on the server gives the outcome. History lists the run log.
//
// Ownership: owns the modules it creates through the host's application object and releases
// them in the plug-in's order; the embedded server and the host application object belong to
// main() and must outlive it. Threading: the user-interface thread.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

#include "platform/variant/variant.h"
#include "runoptions.h"
#include "screen/errorspreadsheet.h"

namespace quenda {
class TsvParametros;
}

namespace quenda::batch {

class BatchMessageService;
class InterruptWatcher;

// The outcome of a run as the run log holds it.
struct RunOutcome {
    bool ran = false;  // false: no movements to run
    bool dryRun = false;
    int logNumber = 0;
    int runNumber = 0;
    QString state;  // the run log's state letter
    QString stateText;
    int threads = 0;
    int examined = 0;
    int posted = 0;  // would be posted, on a dry run
    int rejected = 0;
    int alreadyPosted = 0;
    double debit = 0;
    double credit = 0;
    QString lotName;
    QString lotRemark;
    QString processDate;  // yyyy-MM-dd
    int accountingCode = 0;
    int processId = 0;
    QString elapsed;
    QString message;  // what the form told
    bool cancelled = false;
    // The process client ended in error (a thread that failed, an instance that went away), even
    // when the run log, which only finished threads write, reads as complete.
    bool failed = false;
    std::vector<ErrorRow> errors;
    QString errorsPdf, errorsXlsx;  // the files written

    int exitStatus() const;
    QString text() const;  // the report for a person
    QJsonObject json() const;
};

class BatchRun {
public:
    // Logs in and creates the modules. Throws LoginFailed when the server cannot be reached or
    // refuses the login, Exception for anything else.
    BatchRun(const RunOptions& options, const QString& password, BatchMessageService& messages);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Sets the choice and runs. Throws BadInput for a choice the server does not know (nothing
    // has run then).
    RunOutcome run(InterruptWatcher& interrupts);
    // The next run is a dry run (Validar) or a posting (Accept).
    void setDryRun(bool dryRun) { options_.dryRun = dryRun; }

    // The company's last runs, newest first, as a JSON array and as a table for a person.
    QJsonArray historyJson() const;
    QString historyText() const;

private:
    void choose();
    // Calls a process function of the program; throws Exception with the server's text.
    std::unique_ptr<TsvParametros> callProgram(const QString& function, const Variant& dataIn) const;
    void readOutcome(RunOutcome& outcome) const;
    void writeErrorFiles(RunOutcome& outcome) const;

    RunOptions options_;
    BatchMessageService& messages_;
};

}  // namespace quenda::batch
