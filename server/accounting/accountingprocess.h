#pragma once
// The accounting interface's posting on the application server, program "QPyvorin": the process
// function "Procesar" that one worker thread of a run calls for its range of movement records,
// and the program's "&CerrarProceso", which closes the run's lot.
//
// "Procesar" claims the run's lot (counting the thread as begun), reads the range, checks each
// record, and posts the valid ones that no other run posted (all of them with "gBoRepMarc") into
// the run's lot: a line per record, and the record marked posted. On PostgreSQL each record is
// read once, locked, and checked and posted in the same pass; on SQLite the checking comes first
// and takes no write lock, and the posting then reads the records again. The posting runs in one
// transaction when the client asks for one ("<%__TRX%>" = "1"), so that a failed or cancelled
// range leaves nothing of it in the lot, and otherwise in transactions of kChunk records. A
// record that another run posts at the same time is posted by one of the two only. The thread
// counts as finished in its last transaction; "&CerrarProceso" closes a lot with a thread that
// began and did not finish as interrupted ("I"). The progress row advances while records are
// checked; errors go to GN_DLOGE, the error list and the answer. Neither the progress row nor
// the log can fail the posting. With "gBoValidar" the run only checks: the same errors, counts and
// totals, and nothing written to the lot or the movements. Every run leaves its row in the run log
// (runlog.h).
//
// Threading: the functions run on the thread that serves the call, with that thread's
// connection; the threads of one run share nothing but the database rows.

#include <functional>

#include "server/processes/processcontext.h"

namespace quenda::server {

class ProcessRegistry;

// Test seams: called on the serving thread at fixed points of a call.
struct PostingHooks {
    // After each posted chunk, inside the posting transaction, with the records posted so far
    // (given to the lot, which writes them in batches, at the latest before each commit).
    std::function<void(ProcessContext&, int posted)> afterChunk;
    // Before the posting transaction begins (none is open): after the checking where it comes
    // first (SQLite, and a dry run), after the claim on PostgreSQL.
    std::function<void(ProcessContext&)> afterChecking;
};

class AccountingProcess {
public:
    static constexpr int kChunk = 500;
    // Records per read and per written batch of a PostgreSQL thread in one transaction.
    static constexpr int kLongBlock = 2000;
    static inline const QString kProgram = QStringLiteral("QPyvorin");
    static inline const QString kModuleName = QStringLiteral("QPyvorin.QPyvorinDmr");

    static ProcessResult procesar(ProcessContext& context, const PostingHooks& hooks = {});
    static ProcessResult cerrarProceso(ProcessContext& context);

    // The run log (see runlog.h). "&UltimaEjecucion" [run number]: the caller's latest run (of
    // that run number when given) as "gSlHistoria" (one row), its error list "gSlErrores" and its
    // log text "gStTextoLog"; nothing when there is none. "&HistorialEjecuciones" [count]: the
    // company's last runs, newest first, as "gSlHistoria".
    static inline const QString kLastRun = QStringLiteral("&UltimaEjecucion");
    static inline const QString kRunHistory = QStringLiteral("&HistorialEjecuciones");
    static ProcessResult ultimaEjecucion(ProcessContext& context);
    static ProcessResult historialEjecuciones(ProcessContext& context);

    // Registers both functions for the program, and the program's served module.
    static void registerIn(ProcessRegistry& registry, PostingHooks hooks = {});
};

}  // namespace quenda::server
