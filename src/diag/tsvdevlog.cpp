/*
 * Keeps a program's trace as a list of lines in memory and saves, opens or hands it over as text
 * on request. The methods that trace values turn them into text, mask those whose name marks them
 * as secret and pass the result to Add(), which drops it unless debug mode is on, puts a header
 * before the first line and applies the secret filter. AddNear(), AddBreak() and AttachLog()
 * change the list directly. The depth setting indents the entries that follow it. Errors and
 * warnings go to an owned TsvLogErrores, whose newly added records come back as trace lines
 * through Add().
 */
#include "diag/tsvdevlog.h"

#include <QFile>
#include <QFileInfo>

#include "diag/logpaths.h"
#include "diag/tsvlogerrores.h"
#include "platform/data/dataset.h"
#include "platform/data/params.h"
#include "platform/format/textformat.h"
#include "util/files.h"
#include "util/folders.h"
#include "util/textfunctions.h"

namespace quenda {

namespace {

// The width of "[CLI hh:nn:ss] " and "[SRV hh:nn:ss] ": separators under an entry start after it.
constexpr int kAnchoPrefijo = 15;

// The value as text for a trace line: unset values are empty; what has no text form (an array)
// is described rather than failing the trace.
QString textOf(const Variant& value) {
    if (value.isUnset())
        return QString();
    try {
        return value.toString();
    } catch (const Exception&) {
        return value.describe();
    }
}

// The code is trimmed here, so a blank-padded code names the same file as the bare one.
// setRutaArchivo() asks for the folder to be created because a save may follow; AbrirArchivoLog()
// only looks for a file and passes false.
QString wrkLogPath(const QString& codPrograma, bool crearCarpeta) {
    return RutaDatosLocales(QString::fromUtf16(kSubRutaTrazas), crearCarpeta) +
           codPrograma.trimmed() + QStringLiteral(".log");
}

}  // namespace

// The error log gets no Qt parent because the unique_ptr already owns it; a parent would be a
// second owner. It receives this log while the other members are not yet constructed, so its
// constructor may store the pointer but must not call through it.
TsvDevLog::TsvDevLog(QObject* pOwner)
    : QObject(pOwner), FsvLogErrores(std::make_unique<TsvLogErrores>(nullptr, this)) {}

// Defined here, where TsvLogErrores is a complete type; the header only forward-declares it, and
// the unique_ptr needs the full type to delete it.
TsvDevLog::~TsvDevLog() = default;

// ---- Properties

TsvDevLog& TsvDevLog::SetCodPrograma(const QString& pValor) {
    FCodPrograma = pValor;
    return *this;
}

TsvDevLog& TsvDevLog::SetEntorno(TTipoEntorno pValor) {
    FEntorno = pValor;
    return *this;
}

TsvDevLog& TsvDevLog::SetDebugMode(bool pValor) {
    FDebugMode = pValor;
    return *this;
}

TsvDevLog& TsvDevLog::SetArchivo(const QString& pValor) {
    FArchivo = pValor;
    return *this;
}

TsvDevLog& TsvDevLog::SetNivel(int Value) {
    FNivel = Value;
    return *this;
}

TsvDevLog& TsvDevLog::SetProfundidad(int pValor) {
    // The clamp keeps the repeat count in getCarcaterProfundidad() from going negative, whichever
    // setter or step changed the depth.
    FProfundidad = pValor < 0 ? 0 : pValor;
    return *this;
}

TsvDevLog& TsvDevLog::SetCaracterProfundidad(QChar pValor) {
    FCaracterProfundidad = pValor;
    return *this;
}

// ---- Lines

void TsvDevLog::appendLine(const QString& line) {
    // The filter sees the finished line, prefix and indentation included, so callers can pass raw
    // text.
    FlstLOG.append(secrets_.apply(line));
}

QString TsvDevLog::headerLine() const {
    const QString stamp = FormatearFechaHora(now(), true, true, true);
    switch (FEntorno) {
        case teCliente:
            return QStringLiteral("[CLI] ") + stamp;
        case teServidor:
            return QStringLiteral("[SRV] ") + stamp;
        case teNoDefinido:
            break;
    }
    return stamp;
}

QString TsvDevLog::entryLine(const QString& pTexto) const {
    // Only the third argument differs from headerLine(): entries carry the time without the date.
    const QString stamp = FormatearFechaHora(now(), true, false, true);
    const QString indent = getCarcaterProfundidad();
    switch (FEntorno) {
        case teCliente:
            return QStringLiteral("[CLI ") + stamp + QStringLiteral("] ") + indent + pTexto;
        case teServidor:
            return QStringLiteral("[SRV ") + stamp + QStringLiteral("] ") + indent + pTexto;
        case teNoDefinido:
            break;
    }
    // There is no blank after the bracket here, so this prefix is 10 characters wide, against 15
    // for the client and server ones.
    return u'[' + stamp + u']' + indent + pTexto;
}

// Formats first and masks last, so the name decides whatever path produced the text. An empty
// value stays empty even under a secret name, which lets the reader see that nothing was set.
QString TsvDevLog::valueText(const QString& name, const Variant& value) const {
    QString text;
    if (value.type() == VarType::Double) {
        try {
            text = FmtValor(value.toDouble());
        } catch (const Exception&) {
            text = textOf(value);
        }
    } else {
        text = textOf(value);
    }
    if (!text.isEmpty() && SecretFilter::isSecretName(name))
        return SecretFilter::mask();
    return text;
}

TsvDevLog& TsvDevLog::Add(const QString& pTexto) {
    if (!FDebugMode)
        return *this;
    // An empty list means a new trace, so the first entry produces two lines, the header and
    // itself. After Clear() the next entry writes a fresh header.
    if (FlstLOG.isEmpty())
        appendLine(headerLine());
    appendLine(entryLine(pTexto));
    return *this;
}

TsvDevLog& TsvDevLog::Add(const QString& pTexto, const Variant& pValor) {
    // The value is converted before the one-argument Add() looks at debug mode, so the conversion
    // runs even when the line is then dropped.
    return Add(pTexto + QStringLiteral(" = ") + valueText(pTexto, pValor));
}

QString TsvDevLog::FmtValor(double pValor) {
    return formatFloat(QStringLiteral("#,##0.##"), pValor);
}

TsvDevLog& TsvDevLog::AddNear(const QString& pTexto) {
    // With no line to extend, the text becomes a normal entry. The indentation given here adds to
    // the one entryLine() puts in: at depth 2 the text starts after 8 depth characters, not 4.
    if (FlstLOG.isEmpty())
        return Add(getCarcaterProfundidad() + pTexto);
    // The joined line is filtered again as a whole, so a registered secret that only becomes
    // complete across the join is seen too.
    FlstLOG.last() = secrets_.apply(FlstLOG.last() + u' ' + pTexto);
    return *this;
}

TsvDevLog& TsvDevLog::AddNear(const QString& pTexto, const Variant& pValor) {
    return AddNear(pTexto + QStringLiteral(" = ") + valueText(pTexto, pValor));
}

TsvDevLog& TsvDevLog::AddLvl(const QString& pTexto, int pNivel) {
    return FNivel >= pNivel ? Add(pTexto) : *this;
}

TsvDevLog& TsvDevLog::AddLvl(const QString& pTexto, int pNivel, const Variant& pValor) {
    // The level is compared first, so a value above the current level is not even converted to
    // text.
    return FNivel >= pNivel ? Add(pTexto, pValor) : *this;
}

TsvDevLog& TsvDevLog::AddNearLvl(const QString& pTexto, int pNivel) {
    return FNivel >= pNivel ? AddNear(pTexto) : *this;
}

TsvDevLog& TsvDevLog::AddNearLvl(const QString& pTexto, int pNivel, const Variant& pValor) {
    return FNivel >= pNivel ? AddNear(pTexto, pValor) : *this;
}

TsvDevLog& TsvDevLog::SetLog(const QString& pTexto) {
    return Add(pTexto);
}

TsvDevLog& TsvDevLog::Entra(const QString& pModulo) {
    // Neither Entra() nor Sale() changes the depth; a caller that wants the module's lines
    // indented pairs them with SubirProfundidad() and BajarProfundidad().
    return Add(QStringLiteral("Entra a: [") + pModulo + u']');
}

TsvDevLog& TsvDevLog::Sale(const QString& pModulo) {
    const QString modulo = pModulo.isEmpty() ? QStringLiteral("<Módulo no Especificado>") : pModulo;
    return Add(QStringLiteral("Sale de: [") + modulo + u']');
}

TsvDevLog& TsvDevLog::AddBreak(int pCuantos) {
    if (!FDebugMode)
        return *this;
    for (int i = 0; i < pCuantos; ++i) FlstLOG.append(QString());
    return *this;
}

// With pVeces 0 the width comes from the last line. After "[CLI 10:20:30] Total" at depth 0, the
// size is 20 and the skip 15, so "-" gives 15 blanks and 5 dashes, right under "Total". The count
// is of repetitions, so a two-character separator draws a line twice as wide as the text.
TsvDevLog& TsvDevLog::AddBreak(const QString& pSeparador, int pVeces, bool pTop) {
    if (!FDebugMode)
        return *this;
    if (pSeparador.isEmpty()) {
        FlstLOG.append(QString());
        return *this;
    }
    QString indent;
    int count = pVeces;
    if (pVeces == 0) {
        if (FlstLOG.isEmpty()) {
            count = 1;
        } else {
            const QString& last = FlstLOG.last();
            // The rule subtracts the client and server prefix width even for the shorter
            // prefix of an undefined environment, as the traces have always been drawn.
            if (last.startsWith(u'[')) {
                const int skip = 2 * FProfundidad + kAnchoPrefijo;
                indent = QString(skip, u' ');
                count = int(last.size()) - skip;
            } else {
                // A line without a bracketed prefix, such as attached text or an earlier
                // separator, is underlined over its full length from the first column.
                count = int(last.size());
            }
        }
    }
    // The count falls to zero or below when the last line is no longer than the skip; the new line
    // then holds just the indentation.
    const QString line = indent + (count > 0 ? pSeparador.repeated(count) : QString());
    // The upper line must go in before the lower one is appended, while the entry is still the
    // last element and size() - 1 is its index.
    if (pVeces == 0 && pTop && !FlstLOG.isEmpty())
        FlstLOG.insert(FlstLOG.size() - 1, line);
    FlstLOG.append(line);
    return *this;
}

TsvDevLog& TsvDevLog::AttachLog(const QString& pTexto) {
    if (!FDebugMode || pTexto.isEmpty())
        return *this;
    const QString attached = getCarcaterProfundidad() + pTexto;
    // The lone CR after the old lines' CR LF leaves one empty line before the attached text.
    const QString text = FlstLOG.isEmpty() ? attached : GetLog() + u'\r' + attached;
    // The whole trace is split and filtered anew, old lines included. An old entry whose text held
    // a line break becomes several list elements, and a secret registered after a line was written
    // is masked in it now. Only the first attached line carries the current indentation.
    QStringList lines = splitLines(text);
    for (QString& line : lines) line = secrets_.apply(line);
    FlstLOG = std::move(lines);
    return AddBreak(QString(), 1, false);
}

TsvDevLog& TsvDevLog::AttachOleArrayToLog(const QString& pNombre, const Variant& pVariant) {
    if (!FDebugMode || pVariant.isUnset())
        return *this;
    const bool allSecret = SecretFilter::isSecretName(pNombre);
    const int length = pVariant.arrayLength();
    if (length > 0) {
        // Elements can be secret on their own even when the array's name is not, so the flags are
        // worked out over the whole array and then read by index.
        const std::vector<bool> secret = SecretFilter::secretElements(pVariant);
        Add(pNombre);
        for (int i = 0; i < length; ++i) {
            QString text = textOf(pVariant.at(i));
            if ((allSecret || secret[std::size_t(i)]) && !text.isEmpty())
                text = SecretFilter::mask();
            // The text is wrapped in a string Variant, so Add() takes it as it is; numbers inside
            // an array therefore do not get the FmtValor() format.
            Add(QStringLiteral("   ") + QString::number(i), Variant(text));
        }
    } else {
        // Scalars and empty arrays end up here. No masking is needed before the call, because
        // Add() checks pNombre itself.
        Add(pNombre, Variant(textOf(pVariant)));
    }
    return *this;
}

TsvDevLog& TsvDevLog::PrintOleVariant(const Variant& pParams, const QString& pTitulo) {
    try {
        // The title goes out before the check for an unset value, so an unset value or an empty
        // array still leaves its title in the trace.
        Add(pTitulo);
        if (pParams.isUnset())
            return *this;
        const QString indent = getCarcaterProfundidad();
        const bool allSecret = SecretFilter::isSecretName(pTitulo);
        if (pParams.isArray()) {
            const std::vector<bool> secret = SecretFilter::secretElements(pParams);
            for (int i = 0; i < pParams.arrayLength(); ++i) {
                QString text = textOf(pParams.at(i));
                // The masking is done here because the one-argument Add() receives no name to
                // judge by.
                if ((allSecret || secret[std::size_t(i)]) && !text.isEmpty())
                    text = SecretFilter::mask();
                Add(indent + QString::number(i) + QStringLiteral(" = ") + text);
            }
        } else {
            QString text = textOf(pParams);
            if (allSecret && !text.isEmpty())
                text = SecretFilter::mask();
            Add(indent + QStringLiteral("0 = ") + text);
        }
    } catch (...) {
        // A trace of a value must never break the code that traces it.
    }
    return *this;
}

TsvDevLog& TsvDevLog::PrintParams(const Params* pParams) {
    if (!pParams)
        return *this;
    Add(QStringLiteral("TParams:"));
    const QString indent = getCarcaterProfundidad();
    for (const Param& param : *pParams) {
        QString text = textOf(param.Value());
        if (!text.isEmpty() && SecretFilter::isSecretName(param.Name()))
            text = SecretFilter::mask();
        Add(indent + param.Name() + u' ' + text);
    }
    return *this;
}

TsvDevLog& TsvDevLog::PrintCurrentRecord(const DataSet* pDataset) {
    // The order matters: the pointer is tested before it is used, and the record count is asked
    // only of an open data set.
    if (!pDataset || !pDataset->Active() || pDataset->IsEmpty())
        return Add(QStringLiteral(" < DataSet sin registros >"));
    // Going through the two-argument Add() gives each field the number format and the masking by
    // field name.
    for (const Field* field : pDataset->Fields()) Add(field->FieldName(), field->Value());
    return *this;
}

// ---- Depth

TsvDevLog& TsvDevLog::SubirProfundidad(int pValor) {
    return SetProfundidad(FProfundidad + pValor);
}

TsvDevLog& TsvDevLog::BajarProfundidad(int pValor) {
    // At depth 1, a step of 3 gives -2, which is stored as 0; a following SubirProfundidad(1) then
    // leads to depth 1, not back to -1.
    return SetProfundidad(FProfundidad - pValor);
}

QString TsvDevLog::getCarcaterProfundidad() const {
    return QString(2 * FProfundidad, FCaracterProfundidad);
}

// ---- Reading and clearing

QString TsvDevLog::GetLog() const {
    QString text;
    // The last line gets its CR LF too; AttachLog() counts on that when it joins new text with a
    // single CR.
    for (const QString& line : FlstLOG) text += line + QStringLiteral("\r\n");
    return text;
}

TsvDevLog& TsvDevLog::Clear(bool pBoclearErrors) {
    // Only the lines go. Debug mode, depth, level, file path and registered secrets stay as they
    // were.
    FlstLOG.clear();
    if (pBoclearErrors)
        ClearErrors();
    return *this;
}

TsvDevLog& TsvDevLog::ClearErrors() {
    FsvLogErrores->Clear();
    return *this;
}

TsvDevLog& TsvDevLog::RegistrarSecreto(const QString& pStSecreto) {
    // Lines already in the list are not revisited here, which is why registration has to come
    // before tracing.
    secrets_.addSecret(pStSecreto);
    return *this;
}

// ---- Files

TsvDevLog& TsvDevLog::setRutaArchivo(const QString& pStCodProg) {
    // The code is kept as given, blanks included; wrkLogPath() trims it each time a path is built.
    FCodPrograma = pStCodProg;
    FArchivo = wrkLogPath(pStCodProg, true);
    return *this;
}

TsvDevLog& TsvDevLog::CheckDebugRequest() {
    if (FArchivo.trimmed().isEmpty())
        return *this;
    const QString request = CambiarExtension(FArchivo, QStringLiteral(".bgr"));
    // A trace file "prog.log" is paired with "prog.bgr". Finding no request leaves the mode
    // unchanged, so this call never switches debug mode off.
    if (QFileInfo::exists(request)) {
        QFile::remove(request);  // a request that cannot be deleted still counts
        FDebugMode = true;
    }
    return *this;
}

TsvDevLog& TsvDevLog::GuardarLog(const QString& pStCodProg, bool pAppend) {
    // The lines stay in the list after a save, so a second call in append mode writes them again
    // unless Clear() came between.
    if (!FDebugMode || FlstLOG.isEmpty())
        return *this;
    QString fullPath;
    if (!pStCodProg.isEmpty()) {
        // Relative to the base folder, which AgregarTextoArchivo joins with a separator.
        AgregarTextoArchivo(GetLog(),
                            QStringLiteral("Wrk/") + pStCodProg.trimmed() + QStringLiteral(".log"),
                            pAppend, fullPath, true, true);
        // Reached only when the write did not throw, so Archivo names a file that was written, and
        // ShowLog() and CheckDebugRequest() work from it afterwards.
        FArchivo = fullPath;
    } else if (!FArchivo.isEmpty()) {
        AgregarTextoArchivo(GetLog(), FArchivo, pAppend, fullPath, false, true);
    }
    return *this;
}

TsvDevLog& TsvDevLog::ShowLog() {
    if (FDebugMode && !FArchivo.isEmpty() && QFileInfo::exists(FArchivo))
        AbrirArchivo(FArchivo, false);
    return *this;
}

// Unlike ShowLog(), this ignores debug mode and reports a missing file with an exception, since a
// user's command needs an answer. The fallback path is used for this call only; Archivo does not
// change.
void TsvDevLog::AbrirArchivoLog() const {
    if (!FArchivo.isEmpty() && QFileInfo::exists(FArchivo)) {
        AbrirArchivo(FArchivo, false);
        return;
    }
    const QString porPrograma = wrkLogPath(FCodPrograma, false);
    if (QFileInfo::exists(porPrograma)) {
        AbrirArchivo(porPrograma, false);
        return;
    }
    throw Exception(QStringLiteral(
        "No se ha definido nombre de archivo o no existe archivo en la ruta especificada"));
}

// ---- Error log front

TsvDevLog& TsvDevLog::AddError(const QString& pMensaje, const QString& pClave,
                               const QString& pParametros, const QString& pModulo) {
    // The record is kept whether or not debug mode is on; only the trace line it sends back
    // depends on the mode.
    FsvLogErrores->AddError(pMensaje, pClave, pParametros, pModulo);
    return *this;
}

TsvDevLog& TsvDevLog::AddWarning(const QString& pMensaje, const QString& pClave,
                                 const QString& pParametros, const QString& pModulo) {
    FsvLogErrores->AddWarning(pMensaje, pClave, pParametros, pModulo);
    return *this;
}

TsvDevLog& TsvDevLog::AppendErrors(const QString& pXML) {
    FsvLogErrores->AppendErrors(pXML);
    return *this;
}

bool TsvDevLog::HayErrorOAviso() const {
    return FsvLogErrores->HayErrorOAviso();
}

bool TsvDevLog::HayErrores() {
    // Not const, unlike HayErrorOAviso(), because the check puts a temporary filter on the error
    // table.
    return FsvLogErrores->HayErrores();
}

bool TsvDevLog::HayWarnings() {
    return FsvLogErrores->HayWarnings();
}

QString TsvDevLog::GetXMLErrors() const {
    return FsvLogErrores->GetXMLErrors();
}

TsvDevLog& TsvDevLog::ShowErrors(const QString& pNombreArchivo, const QString& pTipo) {
    FsvLogErrores->ShowErrors(pNombreArchivo, pTipo);
    return *this;
}

}  // namespace quenda
