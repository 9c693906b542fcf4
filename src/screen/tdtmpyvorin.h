#pragma once
// TDtmPyvorin: the process data module behind the accounting-interface form. It owns the server
// data sets the screen shows or edits (movements, process identifications, accounting codes,
// company, the user's parameter record, connection settings for the notes), the in-memory error
// list of the last run with its report frxRepProc and the report's export filters, and applies
// the process-date change rule.
//
// The server data sets read through the form's connection, bound by BindConnection once the
// form exists. The module owns its data sets (Qt children), the report, its sources and the
// filters. Threading: user-interface thread only.

#include <QObject>
#include <QString>

#include <memory>

#include "platform/data/clientdataset.h"
#include "platform/format/datetime.h"
#include "platform/variant/variant.h"

namespace quenda {

class DataSetReportSource;
class PdfExportFilter;
class Report;
class RtfExportFilter;
class SClientDataSet;
class SDCOMConnection;
class XlsxExportFilter;

class TDtmPyvorin : public QObject {
    Q_OBJECT

public:
    explicit TDtmPyvorin(QObject* parent = nullptr);
    ~TDtmPyvorin() override;

    // The process date in effect; writing runs the date-change rule.
    TDateTime gDtFecProc() const { return FDtFecProc; }
    void SetgDtFecProc(TDateTime value);

    void BindConnection(SDCOMConnection* connection);

    QString gStNombProg;
    QString gStCodUsua;
    qint16 gSmCodCont = 0;
    qint16 gSmCodIpro = 0;
    QString gStNumLote;
    QString gStObserva;
    bool gBoRepMarc = false;
    bool gBoEnvData = false;
    bool gBoIniDebug = false;
    bool gBoBandLog = false;

    SClientDataSet* QryQBE = nullptr;
    SClientDataSet* QryNmNcipr = nullptr;
    SClientDataSet* QryNmNCcon = nullptr;
    SClientDataSet* QryGnEmpre = nullptr;
    SClientDataSet* CdsParametros = nullptr;
    SClientDataSet* QryNmDbcon = nullptr;
    ClientDataSet* cdsProcErrors = nullptr;

    // The process report over cdsProcErrors and QryGnEmpre, and the filters its preview offers.
    Report& frxRepProc() const { return *frxRepProc_; }
    PdfExportFilter& frxPDFExport() const { return *frxPDFExport_; }
    RtfExportFilter& frxRTFExport() const { return *frxRTFExport_; }
    XlsxExportFilter& frxXLSExport() const { return *frxXLSExport_; }

    // Report value handler: the variable name compared in upper case.
    void frxRepProcGetValue(const QString& VarName, Variant& Value) const;

    void DataModuleCreate();

private:
    void CdsParametrosNewRecord(DataSet& dataSet);
    void CdsParametrosBeforePost(DataSet& dataSet);
    void etiquetarMovimientos(DataSet& dataSet);
    void crearReporte();

    TDateTime FDtFecProc = 0;
    std::unique_ptr<Report> frxRepProc_;
    std::unique_ptr<DataSetReportSource> frxDtsProcErrors_;
    std::unique_ptr<DataSetReportSource> frxDtsGnEmpre_;
    std::unique_ptr<PdfExportFilter> frxPDFExport_;
    std::unique_ptr<RtfExportFilter> frxRTFExport_;
    std::unique_ptr<XlsxExportFilter> frxXLSExport_;
};

}  // namespace quenda
