#pragma once
// TsvLogErrores: the errors and warnings of one run, one record each in an in-memory table
// (Fecha, Tipo, Clave, Mensaje, Parametros, Entorno, Modulo). Records come from local code
// (AddError, AddWarning, each also written as a trace line) and as XML from the server and from
// finished worker threads (AppendErrors). The XML exchange form is the table's data packet, the
// same text the server sends. ShowErrors lists the records in a text file and opens it in the
// text editor.
//
// Owned by its trace log (TsvDevLog), which may be absent; the log's secrets are masked in the
// records it adds and in the listing. Threading: not synchronised; used by its trace log's
// thread. Lists cross threads only as XML text.

#include <QObject>
#include <QString>

#include <memory>

namespace quenda {

class MemTable;
class TsvDevLog;

class TsvLogErrores : public QObject {
    Q_OBJECT

public:
    // Column widths of the error record, in characters; longer values are cut to them.
    static constexpr int kAnchoTipo = 25;
    static constexpr int kAnchoClave = 250;
    static constexpr int kAnchoTexto = 4000;  // Mensaje, Parametros, Modulo
    static constexpr int kAnchoEntorno = 5;

    // pSvDevLog: the trace log this one belongs to (not owned); nullptr for none.
    TsvLogErrores(QObject* aOwner, TsvDevLog* pSvDevLog);
    ~TsvLogErrores() override;

    // Adds a record of type "ERROR" / "WARNING" and traces its short form. Never throws: a
    // failure traces "TIPO: (key) message PARAMS = parameters" instead.
    TsvLogErrores& AddError(const QString& pMensaje, const QString& pClave = QString(),
                            const QString& pParametros = QString(),
                            const QString& pModulo = QString());
    TsvLogErrores& AddWarning(const QString& pMensaje, const QString& pClave = QString(),
                              const QString& pParametros = QString(),
                              const QString& pModulo = QString());
    // Merges an XML list: an empty log takes its content and layout, a log with records gets
    // its records appended by field name. An empty text, "NULL" and unreadable text add nothing.
    TsvLogErrores& AppendErrors(const QString& pXML);

    // The whole table as XML; empty when it has no records.
    QString GetXMLErrors() const;
    bool HayErrorOAviso() const;
    bool HayErrores();
    bool HayWarnings();

    // Writes the records (only those of type pTipo, trimmed and upper-cased, when given) in the
    // long form to pNombreArchivo, or beside the trace file as "<trace>.ERR", or to
    // "<base>/Tmp/ERRORS_<yyyymmddhhnnss>.ERR", and opens it in the text editor. No records, no
    // file. File errors reach the caller (Exception).
    TsvLogErrores& ShowErrors(const QString& pNombreArchivo = QString(),
                              const QString& pTipo = QString());

    // Empties the table, recreating it with the error layout when it is not open.
    TsvLogErrores& Clear();

    // "Tipo: [Modulo] (Clave) Mensaje PARAMS = Parametros" of the current record.
    QString ShortForm() const;
    // "[Fecha] [Entorno] " + the short form, of the current record.
    QString LongForm() const;

    // The records, for reading (the error list of a run is shown from here).
    MemTable& Tabla() { return *FcdsErrores; }
    const MemTable& Tabla() const { return *FcdsErrores; }

private:
    TsvLogErrores& addRecord(const QString& pTipo, const QString& pMensaje, const QString& pClave,
                             const QString& pParametros, const QString& pModulo);
    bool hayTipo(const QString& pTipo);
    void restrictToType(const QString& pTipo);
    void removeRestriction();
    void createTable();
    QString masked(const QString& text) const;

    TsvDevLog* FsvDevLog;
    std::unique_ptr<MemTable> FcdsErrores;
};

}  // namespace quenda
