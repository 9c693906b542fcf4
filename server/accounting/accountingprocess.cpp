#include "server/accounting/accountingprocess.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <optional>

#include "server/accounting/movementreader.h"
#include "server/accounting/movementvalidator.h"
#include "server/accounting/postingerrors.h"
#include "server/accounting/postinglot.h"
#include "server/accounting/progressregister.h"
#include "server/accounting/runlog.h"
#include "server/database/database.h"
#include "server/database/transaction.h"
#include "server/processes/processregistry.h"
#include "server/processes/variantarrays.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcPosting, "quenda.server.posting")

const QString kErrorText = QStringLiteral("El proceso terminó con errores. Por favor verifique el Log");
// The class identifier of the program's remote module, as its plug-in names it.
const QString kModuleGuid = QStringLiteral("{6B1D2C4E-0F3A-4B5C-9D7E-1A2B3C4D5E6F}");

struct Range {
    int first = 1;
    int last = 0;
};

// The thread's records; no range (or an empty one, a client without a copy of the records)
// means the whole run.
Range rangeOf(const ThreadMarkers& markers, int total) {
    if (!markers.present || (markers.idxMinimo <= 0 && markers.idxMaximo <= 0)) return {1, total};
    return {std::max(markers.idxMinimo, 1), markers.idxMaximo};
}

QString driverName(const SqlDialect& dialect) {
    return dialect.kind() == SqlDialect::Kind::Sqlite ? QStringLiteral("SQLITE") : QStringLiteral("PG");
}

double employeeCode(const Movement& m) { return m.relation.trimmed().toDouble(); }

// What the process form tells besides the records posted (<%REGPROC%>): the thread's records
// rejected by the checks and those it found posted by an earlier run.
void setOutcomeCounts(NamedValues& out, const PostingErrors& errors, int alreadyPosted) {
    int rejected = 0;
    for (const PostingErrors::Entry& e : errors.entries())
        if (e.recordNumber > 0) ++rejected;
    out.set(QStringLiteral("gInRegRech"), Variant::fromInt32(rejected));
    out.set(QStringLiteral("gInRegPrev"), Variant::fromInt32(alreadyPosted));
}

// Appends the thread's errors to GN_DLOGE; a failure is logged here and never fails the posting.
bool writeLogQuietly(const PostingErrors& errors, const QSqlDatabase& db, const SqlDialect& dialect,
                     const GnLibreState& state) {
    try {
        errors.writeLog(db, driverName(dialect), state);
        return true;
    } catch (const Exception& e) {
        qCWarning(lcPosting) << "error log of run" << state.gInRmtLogP << "not written:" << e.message();
        return false;
    }
}

// The run log records the thread's outcome; a failure to write it leaves the posting as it is.
void logThread(QSqlDatabase db, const SqlDialect& dialect, const RunLog::Key& key, const RunLog::ThreadCounts& counts,
               const PostingErrors& errors) {
    try {
        RunLog::addThread(db, dialect, key, counts, errors);
    } catch (const Exception& e) {
        qCWarning(lcPosting) << "run log of run" << key.runNumber << "not written:" << e.message();
    }
}

}  // namespace

ProcessResult AccountingProcess::procesar(ProcessContext& context, const PostingHooks& hooks) {
    const Session& session = context.session();
    const ThreadMarkers& markers = context.markers();
    const PostingParameters params = PostingParameters::from(context.params());
    Database& database = context.database();
    QSqlDatabase db = database.connection();
    const SqlDialect& dialect = database.dialect();
    const qint16 company = qint16(session.company);
    const int threadId = markers.present ? markers.threadId : 1;
    const int runId = context.runId();
    const RunLog::Key runKey{company, runId, session.user, kProgram};
    RunLog::open(db, dialect, runKey, params);
    RunLog::ThreadCounts postable;  // what a dry run would post

    // On PostgreSQL a posting reads each record once, locked, inside its transaction: it checks
    // and posts in the same pass. On SQLite, where the posting transaction holds the database's
    // only write lock, the records are checked first without it, and read again under it to be
    // posted. Either way the posting's statements take the line values from the rows themselves,
    // which are read without them. A dry run only checks.
    const bool onePass = dialect.kind() == SqlDialect::Kind::Postgres && !params.checkOnly;
    // A thread that reads and posts in one transaction on PostgreSQL does so in long blocks: each
    // statement carries more records, and the database's cost per statement weighs less. A thread
    // that commits every chunk reads no further than a chunk at a time (rows read ahead of a
    // commit lose their lock with it and are read again).
    const int block = onePass && markers.trx ? kLongBlock : kChunk;
    MovementReader reader(db, dialect, company, params, MovementReader::Options{onePass, false, block});
    const int total = reader.countRun();
    const Range range = rangeOf(markers, total);
    auto forEachMovement = [&](const std::function<bool(Movement&&)>& visit) {
        if (!markers.xmlData.isEmpty())
            reader.readPacket(markers.xmlData, range.first, visit);
        else
            reader.readRange(range.first, range.last, visit);
    };

    const MovementValidator validator(db, company);
    // The progress row is written on the side connection, in statements of its own, so that the
    // poller sees it at once; it never fails the posting.
    ProgressRegister progress(database.sideConnection(), dialect, {company, runId, session.user, kProgram}, total,
                              markers.progressBuffer);
    PostingErrors errors;
    int examined = 0, alreadyPosted = 0, otherCompany = 0, posted = 0, committed = 0, lineBase = 0, takenByOthers = 0;
    bool cancelled = false;
    QString progressRelation;  // the employee the progress row names, looked up once per employee
    double progressCode = 0;
    QString progressName;

    // Counts and checks one record; true when it is to be posted.
    auto check = [&](const Movement& m) {
        ++examined;
        if (m.relation != progressRelation) {
            progressRelation = m.relation;
            progressCode = employeeCode(m);
            progressName = validator.thirdPartyName(progressCode);
        }
        progress.advance(progressCode, progressName);
        if (m.company != company) {
            ++otherCompany;
        } else if (const auto problem = validator.problem(m)) {
            errors.add(m.recordNumber, m.keyText(), *problem);
        } else if (m.posted() && !params.reprocessMarked) {
            ++alreadyPosted;
        } else {
            return true;
        }
        return false;
    };
    // Between records: true when the run was asked to stop.
    auto stopRequested = [&] {
        if (examined % 64 == 0 && context.cancelRequested()) cancelled = true;
        return cancelled;
    };

    QElapsedTimer clock;
    clock.start();
    qint64 checkingMs = 0;
    try {
        // The claim comes first: from here on, a thread that stops before its end leaves the
        // run's lot to be closed as interrupted. A dry run claims no lot: it writes nothing.
        PostingLot lot(db, dialect, company, params, block);
        if (!params.checkOnly) {
            lot.claim(runId, session.user, total);
            lineBase = lot.lineBase();
        } else {
            RunLog::checkLotChoice(db, dialect, company, params);
        }
        if (!onePass) {
            progress.flush(QStringLiteral("Validando movimientos"));
            // Checking: no write lock is held here, so a cancellation request and the other
            // threads' progress get through at once even on SQLite.
            forEachMovement([&](Movement&& m) {
                if (stopRequested()) return false;
                if (check(m)) postable.addPostable(m);
                return true;
            });
        }

        checkingMs = clock.restart();
        if (!cancelled && hooks.afterChecking) hooks.afterChecking(context);
        if (!cancelled && context.cancelRequested()) cancelled = true;
        if (!cancelled && !params.checkOnly) {
            progress.flush(QStringLiteral("Contabilizando lote %1").arg(params.lotName));
            // Posting: under the transaction, the records are read (again, on SQLite); a record
            // that another run marks at the same time is left to that run by the marking
            // (PostingLot).
            std::optional<Transaction> trx(std::in_place, db);
            int inChunk = 0;
            forEachMovement([&](Movement&& m) {
                if (onePass) {
                    if (stopRequested()) return false;
                    if (!check(m)) return true;
                } else if (m.company != company || validator.problem(m) || (m.posted() && !params.reprocessMarked)) {
                    return true;
                }
                lot.post(m, threadId, session.user);
                ++posted;
                if (++inChunk < kChunk) return true;
                inChunk = 0;
                if (hooks.afterChunk) hooks.afterChunk(context, posted);
                if (context.cancelRequested()) {
                    cancelled = true;
                    return false;
                }
                if (!markers.trx) {
                    lot.flush();
                    trx->commit();
                    committed = lot.written();
                    reader.discardReadAhead();
                    trx.emplace(db);
                }
                return true;
            });
            if (!cancelled) lot.flush();
            if (!cancelled && context.cancelRequested()) cancelled = true;
            if (cancelled) {
                trx->rollback();
                posted = committed;
            } else {
                lot.finishThread(examined);
                trx->commit();
                posted = lot.written();
                takenByOthers = lot.takenByOthers();
            }
        }
    } catch (const Exception& e) {
        // The transaction has rolled back; what was found so far still reaches the log.
        qCWarning(lcPosting) << "posting of run" << runId << "thread" << threadId << "failed:" << e.message();
        errors.add(0, QString(), e.message());
        ProcessResult failed;
        failed.code = 1;
        failed.errorText = e.message();
        progress.flush(QStringLiteral("Proceso interrumpido"));
        writeLogQuietly(errors, db, dialect,
                        GnLibreState{company, true, session.user, kProgram, params.processDate, runId, threadId});
        NamedValues out;
        out.set(QStringLiteral("gSlErrores"), Variant(errors.errorListPacket()));
        setOutcomeCounts(out, errors, alreadyPosted);
        failed.dataOut = makeParameterArray(out);
        failed.xmlErrors = errors.xmlErrors();
        failed.processedRecords = committed;
        RunLog::ThreadCounts counts;
        counts.examined = examined;
        counts.posted = committed;
        counts.rejected = errors.size();
        counts.alreadyPosted = alreadyPosted;
        counts.failed = true;
        counts.summary = QStringLiteral("Hilo %1: %2").arg(threadId).arg(e.message());
        logThread(db, dialect, runKey, counts, errors);
        return failed;
    }

    if (params.checkOnly) posted = postable.posted;
    ProcessResult r;
    r.processedRecords = posted;
    r.cancelled = cancelled;
    progress.flush(cancelled ? QStringLiteral("Proceso cancelado") : QStringLiteral("Proceso terminado"));
    // The posting stands whether or not its log could be written: the answer carries the errors.
    const bool logged = writeLogQuietly(
        errors, db, dialect, GnLibreState{company, !errors.empty(), session.user, kProgram, params.processDate, runId, threadId});
    NamedValues out;
    setOutcomeCounts(out, errors, alreadyPosted);
    if (!errors.empty()) {
        out.set(QStringLiteral("gSlErrores"), Variant(errors.errorListPacket()));
        r.errorText = kErrorText;
        r.code = 1;
        r.xmlErrors = errors.xmlErrors();
    }
    r.dataOut = makeParameterArray(out);
    r.textLog = QStringLiteral("%14 hilo %1, registros %2 a %3: revisados %4, contabilizados %5, "
                               "con errores %6, ya contabilizados %7, de otras empresas %8%9%15. Lote %10 (base de línea %11). "
                               "Tiempos: revisión %12 ms, contabilización %13 ms.")
                    .arg(threadId)
                    .arg(range.first)
                    .arg(range.last)
                    .arg(examined)
                    .arg(posted)
                    .arg(errors.size())
                    .arg(alreadyPosted)
                    .arg(otherCompany)
                    .arg(cancelled ? QStringLiteral(", cancelado") : QString())
                    .arg(params.lotName)
                    .arg(lineBase)
                    .arg(checkingMs)
                    .arg(clock.elapsed())
                    .arg(params.checkOnly ? QStringLiteral("Validación (sin contabilizar)") : QStringLiteral("Contabilización"))
                    .arg(takenByOthers > 0 ? QStringLiteral(", contabilizados a la vez por otro proceso %1").arg(takenByOthers)
                                           : QString());
    if (!logged) r.textLog += QStringLiteral(" No se pudo escribir el registro de errores del servidor.");
    RunLog::ThreadCounts counts = params.checkOnly ? postable : RunLog::ThreadCounts{};
    counts.examined = examined;
    counts.posted = posted;
    counts.rejected = errors.size();
    counts.alreadyPosted = alreadyPosted + takenByOthers;
    counts.cancelled = cancelled;
    counts.summary = r.textLog;
    logThread(db, dialect, runKey, counts, errors);
    return r;
}

ProcessResult AccountingProcess::cerrarProceso(ProcessContext& context) {
    const Variant& data = context.dataIn();
    const int runId = data.arrayLength() > 0 ? data.at(0).toInt() : context.runId();
    Database& database = context.database();
    const qint16 company = qint16(context.session().company);
    const RunLog::Key runKey{company, runId, context.session().user, kProgram};
    const std::optional<RunLog::Record> running = RunLog::running(database.connection(), database.dialect(), runKey);
    // A dry run claimed no lot, and closes none that an earlier run of the session left open.
    const QList<LotTotals> lots = running && running->checkOnly
                                      ? QList<LotTotals>{}
                                      : PostingLot::closeRun(database.connection(), database.dialect(), company, runId);
    if (std::any_of(lots.begin(), lots.end(), [](const LotTotals& t) { return t.interrupted(); }))
        ProgressRegister::markInterrupted(database.connection(), company, runId, kProgram);
    ProcessResult r;
    QStringList log;
    NamedValues out;
    for (const LotTotals& t : lots) {
        log << QStringLiteral("Lote %1 cerrado: débitos %2, créditos %3, diferencia %4, líneas %5, estado %6.")
                   .arg(t.lotName)
                   .arg(t.debit, 0, 'f', 2)
                   .arg(t.credit, 0, 'f', 2)
                   .arg(t.debit - t.credit, 0, 'f', 2)
                   .arg(t.lines)
                   .arg(t.state);
        if (out.size() == 0) {
            out.set(QStringLiteral("gStNumLote"), Variant(t.lotName));
            out.set(QStringLiteral("gDoTotDebi"), Variant(t.debit));
            out.set(QStringLiteral("gDoTotCred"), Variant(t.credit));
            out.set(QStringLiteral("gInCanLine"), Variant::fromInt32(t.lines));
            out.set(QStringLiteral("gStEstLote"), Variant(t.state));
        }
    }
    try {
        if (const auto ended = RunLog::finish(database.connection(), database.dialect(), runKey, lots)) {
            out.set(QStringLiteral("gInNumEjec"), Variant::fromInt32(ended->number));
            log << QStringLiteral("Ejecución %1: %2.").arg(ended->number).arg(ended->stateText());
        }
    } catch (const Exception& e) {
        qCWarning(lcPosting) << "run log of run" << runId << "not closed:" << e.message();
    }
    r.dataOut = makeParameterArray(out);
    r.textLog = log.join(QStringLiteral("\r\n"));
    return r;
}

ProcessResult AccountingProcess::ultimaEjecucion(ProcessContext& context) {
    const Variant& data = context.dataIn();
    const int runNumber = data.arrayLength() > 0 && !data.at(0).isUnset() ? data.at(0).toInt() : 0;
    Database& database = context.database();
    const Session& session = context.session();
    const auto last = RunLog::latest(database.connection(), database.dialect(), qint16(session.company), kProgram,
                                     session.user, runNumber);
    NamedValues out;
    if (last) {
        out.set(QStringLiteral("gSlHistoria"), Variant(RunLog::historyPacket({*last})));
        PostingErrors errors;
        for (const PostingErrors::Entry& e : last->errors) errors.add(e.recordNumber, e.key, e.message);
        out.set(QStringLiteral("gSlErrores"), Variant(errors.errorListPacket()));
        out.set(QStringLiteral("gStTextoLog"), Variant(last->text));
    }
    ProcessResult r;
    r.dataOut = makeParameterArray(out);
    return r;
}

ProcessResult AccountingProcess::historialEjecuciones(ProcessContext& context) {
    const Variant& data = context.dataIn();
    const int limit = data.arrayLength() > 0 && !data.at(0).isUnset() ? data.at(0).toInt() : 20;
    Database& database = context.database();
    NamedValues out;
    out.set(QStringLiteral("gSlHistoria"),
            Variant(RunLog::historyPacket(RunLog::history(database.connection(), database.dialect(),
                                                          qint16(context.session().company), kProgram,
                                                          std::clamp(limit, 1, 1000)))));
    ProcessResult r;
    r.dataOut = makeParameterArray(out);
    return r;
}

void AccountingProcess::registerIn(ProcessRegistry& registry, PostingHooks hooks) {
    registry.add(kProgram, QStringLiteral("Procesar"),
                 [hooks = std::move(hooks)](ProcessContext& c) { return procesar(c, hooks); });
    registry.add(kProgram, QStringLiteral("&CerrarProceso"), [](ProcessContext& c) { return cerrarProceso(c); });
    registry.add(kProgram, kLastRun, [](ProcessContext& c) { return ultimaEjecucion(c); });
    registry.add(kProgram, kRunHistory, [](ProcessContext& c) { return historialEjecuciones(c); });
    registry.addModule({kModuleName, kModuleGuid});
}

}  // namespace quenda::server
