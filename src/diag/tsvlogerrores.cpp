/*
 * Records errors and warnings as rows of an in-memory table, exchanges them as XML text with other
 * logs and writes them to a file for viewing. AddError() and AddWarning() share addRecord(), which
 * stores a row and then sends its short form to the trace log, if there is one. Questions about
 * one type work by filtering the shared table for a moment, so the filter must be removed again
 * before anything else reads it. ShortForm() and LongForm() take no record: they render the row
 * the table currently stands on. Failures while recording, receiving or checking types are
 * absorbed, and a table left closed by a failed load is rebuilt.
 */
#include "diag/tsvlogerrores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "diag/logpaths.h"
#include "diag/tsvdevlog.h"
#include "platform/data/memtable.h"
#include "util/files.h"
#include "util/folders.h"
#include "util/textfunctions.h"

namespace quenda {

namespace {

// Stored types are upper case, and the filters compare against these same texts, so both sides
// must keep to one spelling.
const QString kError = QStringLiteral("ERROR");
const QString kWarning = QStringLiteral("WARNING");

QString fieldText(const DataSet& table, const QString& name) {
    // A missing column reads as empty text. That can happen because AppendErrors() may load a
    // received list along with its own columns.
    const Field* field = table.FindField(name);
    return field ? field->AsString() : QString();
}

// The parts the renderings share: "[Modulo] ", "(Clave) ", " PARAMS = Parametros".
QString moduloPart(const QString& modulo) {
    return modulo.isEmpty() ? QString() : u'[' + modulo + QStringLiteral("] ");
}
QString clavePart(const QString& clave) {
    return clave.isEmpty() ? QString() : u'(' + clave + QStringLiteral(") ");
}
QString parametrosPart(const QString& parametros) {
    return parametros.isEmpty() ? QString() : QStringLiteral(" PARAMS = ") + parametros;
}

// A text literal of the filter language: quotes inside are doubled.
QString quoted(const QString& text) {
    QString inner = text;
    // For example, a'b becomes 'a''b', so a quote in the text cannot end the literal early.
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

}  // namespace

// The trace log is not owned and may be null; text is then stored unmasked and no trace lines are
// sent. When TsvDevLog creates this object it is itself still under construction, so the pointer
// is only stored here.
TsvLogErrores::TsvLogErrores(QObject* aOwner, TsvDevLog* pSvDevLog)
    : QObject(aOwner), FsvDevLog(pSvDevLog), FcdsErrores(std::make_unique<MemTable>()) {
    FcdsErrores->setObjectName(QStringLiteral("cdsErrores"));
    createTable();
}

TsvLogErrores::~TsvLogErrores() = default;

void TsvLogErrores::createTable() {
    MemTable& table = *FcdsErrores;
    // Closing and clearing the definitions first makes this usable as a repair as well as for the
    // first setup. Whatever records the table held are lost.
    table.Close();
    table.FieldDefs().Clear();
    table.FieldDefs().Add(QStringLiteral("Fecha"), FieldType::DateTime);
    table.FieldDefs().Add(QStringLiteral("Tipo"), FieldType::String, kAnchoTipo);
    table.FieldDefs().Add(QStringLiteral("Clave"), FieldType::String, kAnchoClave);
    table.FieldDefs().Add(QStringLiteral("Mensaje"), FieldType::String, kAnchoTexto);
    table.FieldDefs().Add(QStringLiteral("Parametros"), FieldType::String, kAnchoTexto);
    table.FieldDefs().Add(QStringLiteral("Entorno"), FieldType::String, kAnchoEntorno);
    table.FieldDefs().Add(QStringLiteral("Modulo"), FieldType::String, kAnchoTexto);
    table.CreateDataSet();
}

QString TsvLogErrores::masked(const QString& text) const {
    return FsvDevLog ? FsvDevLog->Secretos().apply(text) : text;
}

TsvLogErrores& TsvLogErrores::AddError(const QString& pMensaje, const QString& pClave,
                                       const QString& pParametros, const QString& pModulo) {
    return addRecord(kError, pMensaje, pClave, pParametros, pModulo);
}

TsvLogErrores& TsvLogErrores::AddWarning(const QString& pMensaje, const QString& pClave,
                                         const QString& pParametros, const QString& pModulo) {
    return addRecord(kWarning, pMensaje, pClave, pParametros, pModulo);
}

TsvLogErrores& TsvLogErrores::addRecord(const QString& pTipo, const QString& pMensaje,
                                        const QString& pClave, const QString& pParametros,
                                        const QString& pModulo) {
    MemTable& table = *FcdsErrores;
    try {
        // The environment stays null without a trace log, while a log with an undefined
        // environment gives an empty text.
        Variant entorno = Variant::null();
        if (FsvDevLog) {
            switch (FsvDevLog->Entorno()) {
                case teCliente:
                    entorno = Variant("CLI");
                    break;
                case teServidor:
                    entorno = Variant("SRV");
                    break;
                case teNoDefinido:
                    entorno = Variant(QString());
                    break;
            }
        }
        // Append() opens a new row that exists only as an edit until Post(); the fields must be
        // set between the two.
        table.Append();
        table.FieldByName(u"Fecha").SetValue(Variant::fromDate(now()));
        table.FieldByName(u"Tipo").SetValue(Variant(pTipo.trimmed().toUpper()));
        table.FieldByName(u"Clave").SetValue(Variant(masked(pClave)));
        table.FieldByName(u"Parametros").SetValue(Variant(masked(pParametros)));
        table.FieldByName(u"Mensaje").SetValue(Variant(masked(pMensaje)));
        table.FieldByName(u"Entorno").SetValue(entorno);
        table.FieldByName(u"Modulo").SetValue(Variant(pModulo));
        table.Post();
        // After Post() the new row is the current one, so ShortForm() describes exactly this
        // record.
        if (FsvDevLog)
            FsvDevLog->Add(ShortForm());
    } catch (...) {
        // Recording an error must never raise another one: the record becomes a trace line.
        try {
            // A row left half filled is discarded, so that it neither lingers in the table nor
            // gets in the way of the next Append().
            if (table.State() == DataSetState::Insert || table.State() == DataSetState::Edit)
                table.Cancel();
        } catch (...) {
        }
        // The original arguments are used because the row may be gone; Add() masks the whole line
        // itself.
        if (FsvDevLog)
            FsvDevLog->Add(pTipo + QStringLiteral(": ") + clavePart(pClave) + pMensaje +
                           parametrosPart(pParametros));
    }
    return *this;
}

TsvLogErrores& TsvLogErrores::AppendErrors(const QString& pXML) {
    if (pXML.isEmpty())
        return *this;
    // The word NULL, in any case, is how a sender says it has no errors, so it is not parsed as
    // XML.
    const bool sinErrores = pXML.compare(QStringLiteral("NULL"), Qt::CaseInsensitive) == 0;
    MemTable& table = *FcdsErrores;
    // An empty table simply takes over the received list, columns included. If loading fails, the
    // table is left closed and createTable() gives it back its standard columns.
    if (!table.Active() || table.IsEmpty()) {
        if (!sinErrores) {
            try {
                table.Close();
                table.SetXMLData(pXML);
                if (!table.Active())
                    table.Open();
            } catch (...) {
                // An unreadable list adds nothing; the table is recreated below.
            }
        }
        if (!table.Active())
            createTable();
        return *this;
    }
    if (sinErrores)
        return *this;

    // The text is parsed into a separate table first, so an unreadable list returns without having
    // touched the existing records.
    MemTable received;
    try {
        received.SetXMLData(pXML);
    } catch (...) {
        return *this;
    }
    if (!received.Active() || received.IsEmpty())
        return *this;

    // Arrival order: the received records follow the existing ones, their fields matched by
    // name; columns the table lacks are dropped.
    table.CheckBrowseMode();
    // Must be matched by EnableControls() below. The catch-all in between swallows any exception,
    // so that call is reached on failure as well.
    table.DisableControls();
    try {
        for (received.First(); !received.Eof(); received.Next()) {
            table.Append();
            for (Field* target : table.Fields()) {
                if (const Field* source = received.FindField(target->FieldName()))
                    target->SetValue(source->Value());
            }
            table.Post();
        }
    } catch (...) {
        // When a record fails midway, the rows already posted stay, the unfinished one is
        // cancelled and the remaining received ones are not added.
        try {
            if (table.State() != DataSetState::Browse && table.Active())
                table.Cancel();
        } catch (...) {
        }
    }
    table.EnableControls();
    if (!table.Active())
        createTable();
    return *this;
}

QString TsvLogErrores::GetXMLErrors() const {
    // No records gives an empty string, which AppendErrors() on the receiving side ignores.
    if (!HayErrorOAviso())
        return QString();
    return FcdsErrores->XMLData();
}

bool TsvLogErrores::HayErrorOAviso() const {
    return FcdsErrores->Active() && !FcdsErrores->IsEmpty();
}

bool TsvLogErrores::HayErrores() {
    return hayTipo(kError);
}

bool TsvLogErrores::HayWarnings() {
    return hayTipo(kWarning);
}

// Filters the table to one type and asks whether a row is left. The first check has to come before
// the filter, since IsEmpty() then counts only matching rows. The removal stands after the try
// block, so it runs whether or not the filter could be applied.
bool TsvLogErrores::hayTipo(const QString& pTipo) {
    if (!HayErrorOAviso())
        return false;
    bool found = false;
    try {
        restrictToType(pTipo);
        found = !FcdsErrores->IsEmpty();
    } catch (...) {
        found = false;  // a list without a type column holds no typed records
    }
    removeRestriction();
    return found;
}

void TsvLogErrores::restrictToType(const QString& pTipo) {
    // The condition is replaced only while filtering is off, then switched on complete. For kError
    // it reads TIPO = 'ERROR'.
    FcdsErrores->SetFiltered(false);
    FcdsErrores->SetFilter(QStringLiteral("TIPO = ") + quoted(pTipo));
    FcdsErrores->SetFiltered(true);
}

void TsvLogErrores::removeRestriction() {
    // The guard in ShowErrors() calls this from its destructor, where an escaping exception would
    // end the program.
    try {
        FcdsErrores->SetFiltered(false);
        FcdsErrores->SetFilter(QString());
    } catch (...) {
    }
}

TsvLogErrores& TsvLogErrores::ShowErrors(const QString& pNombreArchivo, const QString& pTipo) {
    if (!HayErrorOAviso())
        return *this;
    MemTable& table = *FcdsErrores;
    // Declared before the filter is set, so the table is unfiltered again on each way out: the
    // early return, the normal end and an exception from the file calls.
    struct RestrictionGuard {
        TsvLogErrores* log;
        ~RestrictionGuard() { log->removeRestriction(); }
    } guard{this};

    // Brought to the stored spelling, so " error " selects the ERROR records. An empty type leaves
    // the table unfiltered.
    if (!pTipo.isEmpty())
        restrictToType(pTipo.trimmed().toUpper());
    // Tested again because the filter may have left no rows; no file is then written or opened.
    if (table.IsEmpty())
        return *this;

    QString path = pNombreArchivo;
    if (path.isEmpty()) {
        if (FsvDevLog && !FsvDevLog->Archivo().isEmpty()) {
            // The list lands beside the trace file under the same name: "prog.log" gives
            // "prog.ERR". Without a trace path, a time-stamped name in the temporary folder is
            // used.
            path = CambiarExtension(FsvDevLog->Archivo(), QStringLiteral(".ERR"));
        } else {
            path = RutaDatosLocales(
                QString::fromUtf16(kSubRutaTemporales) + QStringLiteral("ERRORS_") +
                    FormatearFechaHora(now(), false, true, true) + QStringLiteral(".ERR"),
                true);
        }
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);

    QStringList lines;
    // LongForm() reads the current row, so moving the table is what selects the record. Masking
    // again covers records that AppendErrors() stored as received and secrets registered after a
    // record was added.
    for (table.First(); !table.Eof(); table.Next()) lines.append(masked(LongForm()));
    writeTextLines(path, lines, false);
    AbrirArchivo(path, true);
    return *this;
}

TsvLogErrores& TsvLogErrores::Clear() {
    // A closed table has no rows to empty, so it is rebuilt instead.
    if (!FcdsErrores->Active())
        createTable();
    else
        FcdsErrores->EmptyDataSet();
    return *this;
}

QString TsvLogErrores::ShortForm() const {
    const MemTable& table = *FcdsErrores;
    if (!HayErrorOAviso())
        return QString();
    // Empty parts vanish with their brackets. Type ERROR, module Ventas, key 12, message "Sin
    // stock" and parameters "id=3" give "ERROR: [Ventas] (12) Sin stock PARAMS = id=3"; with only
    // the message it is "ERROR: Sin stock".
    return fieldText(table, QStringLiteral("Tipo")) + QStringLiteral(": ") +
           moduloPart(fieldText(table, QStringLiteral("Modulo"))) +
           clavePart(fieldText(table, QStringLiteral("Clave"))) +
           fieldText(table, QStringLiteral("Mensaje")) +
           parametrosPart(fieldText(table, QStringLiteral("Parametros")));
}

QString TsvLogErrores::LongForm() const {
    const MemTable& table = *FcdsErrores;
    if (!HayErrorOAviso())
        return QString();
    const QString entorno = fieldText(table, QStringLiteral("Entorno"));
    // The date comes first, then the environment if there is one, so a client record starts
    // "[date] [CLI] ERROR: ".
    return u'[' + fieldText(table, QStringLiteral("Fecha")) + QStringLiteral("] ") +
           (entorno.isEmpty() ? QString() : u'[' + entorno + QStringLiteral("] ")) + ShortForm();
}

}  // namespace quenda
