#pragma once
// TsvDevLog: the developers' trace of one process run. Time-stamped lines kept in memory, written
// only in debug mode, saved to "<local data>/Selvanor/Quenda/Wrk/<program>.log" (UTF-8 with a
// byte-order mark, CR LF line ends) for a developer to read. Debug mode comes from the owner's
// configuration, the debug menu (diag/devlogmenu.h) or a one-shot request file "<program>.bgr"
// beside the trace file. The log also fronts the run's error and warning log (TsvLogErrores),
// which it creates and owns.
//
// Passwords never reach a line: every line passes the log's SecretFilter, so register the
// session's password with RegistrarSecreto() before anything that may carry it is traced;
// password-named parameters, fields and array elements are masked without registration.
//
// Threading: not synchronised and no shared state. Each worker thread owns its remote function
// client and so its own log; text of another thread's log arrives only as text (AttachLog,
// AppendErrors). Only the file operations touch shared resources (the file system).

#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "diag/secretfilter.h"
#include "platform/variant/variant.h"

namespace quenda {

class DataSet;
class Params;
class TsvLogErrores;

// Where the code runs; chooses the line prefixes ("[CLI …]", "[SRV …]").
enum TTipoEntorno { teNoDefinido = 0, teCliente = 1, teServidor = 2 };

class TsvDevLog : public QObject {
    Q_OBJECT

public:
    explicit TsvDevLog(QObject* pOwner = nullptr);
    ~TsvDevLog() override;

    // ---- Properties (the setters only store; they return the log so that calls chain)
    const QString& CodPrograma() const { return FCodPrograma; }
    TsvDevLog& SetCodPrograma(const QString& pValor);
    TTipoEntorno Entorno() const { return FEntorno; }
    TsvDevLog& SetEntorno(TTipoEntorno pValor);
    bool DebugMode() const { return FDebugMode; }
    TsvDevLog& SetDebugMode(bool pValor);
    const QString& Archivo() const { return FArchivo; }
    TsvDevLog& SetArchivo(const QString& pValor);
    int Nivel() const { return FNivel; }
    TsvDevLog& SetNivel(int Value);
    int Profundidad() const { return FProfundidad; }
    TsvDevLog& SetProfundidad(int pValor);  // a negative depth is stored as 0
    QChar CaracterProfundidad() const { return FCaracterProfundidad; }
    TsvDevLog& SetCaracterProfundidad(QChar pValor);

    // ---- Writing lines (all silent while debug mode is off, except AddNear on a non-empty list)
    // The first line after an empty list is the header: "[CLI] yyyy-mm-dd hh:nn:ss" (client),
    // "[SRV] …" (server) or the bare date-time; entries are "[CLI hh:nn:ss] " + indentation +
    // text, "[SRV hh:nn:ss] " + …, or "[hh:nn:ss]" + indentation + text.
    TsvDevLog& Add(const QString& pTexto);
    // pTexto + " = " + the value: doubles as FmtValor, anything else as its text.
    TsvDevLog& Add(const QString& pTexto, const Variant& pValor);
    // "#,##0.##" under the format settings: grouping, at most two decimals.
    static QString FmtValor(double pValor);
    // Appends " " + pTexto to the last line (in any mode); on an empty list, Add(indent + pTexto).
    TsvDevLog& AddNear(const QString& pTexto);
    TsvDevLog& AddNear(const QString& pTexto, const Variant& pValor);
    // The same, only when Nivel() >= pNivel.
    TsvDevLog& AddLvl(const QString& pTexto, int pNivel);
    TsvDevLog& AddLvl(const QString& pTexto, int pNivel, const Variant& pValor);
    TsvDevLog& AddNearLvl(const QString& pTexto, int pNivel);
    TsvDevLog& AddNearLvl(const QString& pTexto, int pNivel, const Variant& pValor);
    TsvDevLog& SetLog(const QString& pTexto);
    TsvDevLog& Entra(const QString& pModulo);  // "Entra a: [module]"
    TsvDevLog& Sale(const QString& pModulo);   // "Sale de: [module]"
    // pCuantos empty lines.
    TsvDevLog& AddBreak(int pCuantos = 1);
    // A separator line of pVeces copies of pSeparador; with pVeces 0 it underlines the last
    // entry's text (and over-lines it too with pTop). An empty separator gives one empty line.
    TsvDevLog& AddBreak(const QString& pSeparador, int pVeces = 0, bool pTop = false);
    // Inserts another log's text verbatim, after one empty line, followed by one empty line.
    TsvDevLog& AttachLog(const QString& pTexto);
    // The name, then one "   i = element" line per element; a scalar as "name = value".
    TsvDevLog& AttachOleArrayToLog(const QString& pNombre, const Variant& pVariant);
    // The title, then one "i = element" line per element (indented twice); never throws.
    TsvDevLog& PrintOleVariant(const Variant& pParams, const QString& pTitulo);
    // "TParams:" then one line per parameter: name, a blank, the value. Nothing for nullptr.
    TsvDevLog& PrintParams(const Params* pParams);
    // One "field = value" line per field of the current record.
    TsvDevLog& PrintCurrentRecord(const DataSet* pDataset);

    // ---- Depth
    TsvDevLog& SubirProfundidad(int pValor = 1);
    TsvDevLog& BajarProfundidad(int pValor = 1);  // never below 0
    // The indentation: the depth character repeated twice the depth.
    QString getCarcaterProfundidad() const;

    // ---- Reading and clearing
    QString GetLog() const;  // every line followed by CR LF
    QString Text() const { return GetLog(); }
    bool HayLog() const { return !FlstLOG.isEmpty(); }
    const QStringList& Lineas() const { return FlstLOG; }
    TsvDevLog& Clear(bool pBoclearErrors);
    TsvDevLog& ClearErrors();
    TsvDevLog& ClearLog() { return Clear(true); }

    // ---- Secrets
    // Masks pStSecreto in every later line of this log (and in records this log's error log
    // adds). The owner registers the session's password before it traces anything.
    TsvDevLog& RegistrarSecreto(const QString& pStSecreto);
    const SecretFilter& Secretos() const { return secrets_; }

    // ---- File and viewer
    // CodPrograma := code; Archivo := "<base>/Wrk/" + trimmed code + ".log" (folder created).
    TsvDevLog& setRutaArchivo(const QString& pStCodProg);
    // With a trace file path set: when "<Archivo without extension>.bgr" exists, deletes it and
    // switches debug mode on.
    TsvDevLog& CheckDebugRequest();
    // In debug mode with lines: writes them to "<base>/Wrk/<code>.log" (and makes that Archivo)
    // or, without a code, to Archivo. Appending leaves one empty line after the old content.
    // File errors reach the caller (Exception).
    TsvDevLog& GuardarLog(const QString& pStCodProg, bool pAppend);
    // In debug mode, opens the trace file (when it exists) with its associated program.
    TsvDevLog& ShowLog();
    // The debug menu's "Log File" command: opens Archivo when it exists, else
    // "<base>/Wrk/<CodPrograma>.log" when that exists; otherwise throws Exception
    // "No se ha definido nombre de archivo o no existe archivo en la ruta especificada".
    void AbrirArchivoLog() const;

    // ---- The error and warning log
    TsvLogErrores& LogErrores() { return *FsvLogErrores; }
    const TsvLogErrores& LogErrores() const { return *FsvLogErrores; }
    TsvDevLog& AddError(const QString& pMensaje, const QString& pClave = QString(),
                        const QString& pParametros = QString(), const QString& pModulo = QString());
    TsvDevLog& AddWarning(const QString& pMensaje, const QString& pClave = QString(),
                          const QString& pParametros = QString(),
                          const QString& pModulo = QString());
    TsvDevLog& AppendErrors(const QString& pXML);
    bool HayErrorOAviso() const;
    bool HayErrores();
    bool HayWarnings();
    QString GetXMLErrors() const;
    TsvDevLog& ShowErrors(const QString& pNombreArchivo = QString(),
                          const QString& pTipo = QString());

private:
    void appendLine(const QString& line);
    QString entryLine(const QString& pTexto) const;
    QString headerLine() const;
    QString valueText(const QString& name, const Variant& value) const;

    std::unique_ptr<TsvLogErrores> FsvLogErrores;
    QStringList FlstLOG;
    TTipoEntorno FEntorno = teNoDefinido;
    bool FDebugMode = false;
    QString FArchivo;
    int FNivel = 0;
    QString FCodPrograma;
    int FProfundidad = 0;
    QChar FCaracterProfundidad = u' ';
    SecretFilter secrets_;
};

}  // namespace quenda
