/*
 * Holds a compact text description of each table and turns it, once per process, into typed column
 * definitions. The constructor splits each row of the static array into key names and columns,
 * parses the column codes and records the table's position under its upper-case name. Lookups then
 * read only these finished structures, which nothing changes after construction, so they need no
 * lock and the table pointers they return stay valid. The order of the rows matters, because a
 * search for a column across all tables stops at the first match.
 */
#include "server/database/schemacatalog.h"

namespace quenda::server {
namespace {

// Column codes: F<n> fixed text, S<n> text, I2 16-bit, I4 32-bit, R8 float, T date-time,
// M memo, B binary, L Boolean.
struct TableSpec {
    const char* name;
    // Separated by commas without blanks: the names are split but not trimmed, so a blank would
    // become part of the name.
    const char* key;
    // Each entry is a name, exactly one blank and a code; a second blank would leave the code
    // empty and stop the program in parseColumn.
    const char* columns;
};

// Long column lists are adjacent literals that the compiler joins, so each piece but the last must
// end with a comma. Without it, "CHK_CODI F1" and "COD_MONE I2" would merge into a single column
// CHK_CODI with the code "F1COD_MONE": its size would read as 0 and COD_MONE would vanish, with no
// error raised.
const TableSpec kTables[] = {
    {"GN_EMPRE", "cod_empr",
     "cod_empr I2,nom_empr F80,emp_defa F1,dir_empr F60,tel_empr F30,nit_empr R8,nom_base F8,"
     "ini_empr F10,bmp_repo B,act_usua F8,act_hora T,act_esta F1,rif_empr F20,num_segu F20,"
     "num_ince F13,pai_empr I2,TIP_ENTI F1,IND_ESTA F1,GRU_EMPR F1,MAN_VIST F1,CHK_CODI F1,"
     "COD_MONE I2,COD_EMSE I2,COD_DIFL I2"},
    {"NM_NCIPR", "COD_EMPR,COD_IPRO", "COD_EMPR I2,COD_IPRO I2,NOM_IPRO F40"},
    {"NM_NCCON", "COD_EMPR,COD_CONT", "COD_EMPR I2,COD_CONT I2,NOM_CONT F40"},
    {"NM_NCMOV", "COD_EMPR,FEC_PROC,COD_IPRO,COD_CONT,NRO_DOCU,CAM_RELA,COD_CONC,NAT_TRAN,COD_CUEN,COD_CCOS",
     "ACT_USUA F8,ACT_HORA T,ACT_ESTA F1,COD_EMPR I2,COD_CONT I2,FEC_PROC T,COD_IPRO I2,CAM_RELA F20,"
     "COD_CONC I2,COD_CUEN F30,SUB_CUE1 F20,SUB_CUE2 F20,SUB_CUE3 F20,SUB_CUE4 F20,SUB_CUE5 F20,"
     "TIP_CONT F1,TIP_REGI F2,VAL_TRAN R8,NAT_TRAN F1,COD_CCOS I2,COD_TERC R8,OBS_ERVA F250,"
     "COD_CLAV F15,MAN_SCME F1,NRO_DOCU F20,FEC_DOCU T,EST_MOVI F1,CCO_RELA F30,COD_TREL F30,"
     "CAM_ADI1 F20,CAM_ADI2 F20,CAM_ADI3 F20,CAM_ADI4 F20,CAM_ADI5 F20,CAM_ADI6 F20,CAM_ADI7 F20,"
     "CAM_ADI8 F20,CAM_ADI9 F20,CAM_AD10 F20,COD_TCXP F2,POR_DIST R8,VAL_BASE R8"},
    {"NM_DBCON", "COD_EMPR,USO_CONE",
     "ACT_USUA F8,ACT_HORA T,ACT_ESTA F1,COD_EMPR I2,USO_CONE F1,SQL_MOTO F20,CON_ADDR F60,"
     "CON_DATB F40,CON_USUA F40,CON_PASS F40"},
    {"GN_PARPR", "COD_EMPR,COD_USUA,COD_PROG",
     "COD_EMPR I2,COD_USUA S20,COD_PROG S8,FEC_PROC T,COD_CONT I4,COD_IPRO I4,COD_DEBU L,BAN_DLOG L"},
    {"GN_RGPRO", "COD_EMPR,RMT_IPRO,COD_USUA,COD_PROG,RES_RGPR",
     "RMT_IPRO I4,COD_EMPR I2,COD_EMPL R8,NOM_EMPL S128,NRO_REGI I4,COD_USUA S8,COD_PROG S8,"
     "RES_RGPR S1,DES_RGPR S255,FEC_RGPR T,NUM_RGPR R8"},
    {"GN_DLOGE", "COD_EMPR,RMT_LOGP,COD_USUA,COD_PROG,RMT_THRD,RMT_ERRO",
     "ACT_USUA S8,ACT_HORA T,ACT_ESTA F1,COD_EMPR I2,RMT_LOGP I4,COD_USUA F8,COD_PROG F8,FEC_PROC T,"
     "RMT_ERRO I4,RMT_THRD I4,TXT_ERRO M"},
    {"GN_LOGPR", "COD_EMPR,RMT_LOGP,COD_USUA,COD_PROG",
     "ACT_USUA S8,ACT_HORA T,ACT_ESTA F1,COD_EMPR I2,RMT_LOGP I4,COD_USUA F8,COD_PROG F8,FEC_PROC T,"
     "HOR_INIC T,HOR_FINA T,TXT_LOGP M,RMT_SESI I4,EST_LOGP S1,IND_VALI I2,IND_CANC I2,IND_FALL I2,COD_CONT I2,COD_IPRO I2,"
     "NUM_LOTE S15,OBS_LOTE S250,NUM_HILO I4,CAN_REVI I4,CAN_CONT I4,CAN_ERRO I4,CAN_PREV I4,TOT_DEBI R8,"
     "TOT_CRED R8,LIS_ERRO M"},
    {"GN_PROGR", "COD_PROG", "COD_PROG F8,NOM_PROG S60,RUT_PROG S255"},
    {"GN_CORMT", "COD_EMPR,NOM_TABL", "COD_EMPR I2,NOM_TABL S30,RMT_MAXI I4"},
    {"GN_DLOGF", "COD_EMPR,RMT_FLAG",
     "ACT_USUA S8,ACT_HORA T,ACT_ESTA F1,COD_EMPR I2,RMT_LOGP I4,COD_USUA S8,COD_PROG S8,FEC_PROC T,"
     "RMT_FLAG I4,TXT_FLAG M"},
    {"gn_paise", "cod_pais",
     "cod_pais I2,nom_pais S40,abr_pais S8,ind_pais I4,cod_mone I2,act_usua S8,act_hora T,act_esta S1"},
    {"gn_divip", "cod_pais,cod_dpto,cod_mpio,cod_loca",
     "cod_pais I2,cod_dpto I2,cod_mpio I2,cod_loca I2,nom_mpio S30"},
    {"GN_USUAR", "COD_USUA", "COD_USUA F8,NOM_USUA S60,TIP_USUA F1,HAS_PASS S255,IND_ACTI L"},
    {"GN_USEMP", "COD_USUA,COD_EMPR", "COD_USUA F8,COD_EMPR I2"},
    {"GN_USPRG", "COD_USUA,COD_PROG", "COD_USUA F8,COD_PROG F8"},
    {"GN_SESIO", "RMT_SESI",
     "RMT_SESI I4,COD_USUA F8,COD_EMPR I2,COD_PROG F8,TOK_HASH S64,DIR_IPCL S64,FEC_INIC T,"
     "FEC_VENC T,IND_CANC L,FEC_CIER T"},
    {"NM_TERCE", "COD_EMPR,COD_TERC", "COD_EMPR I2,COD_TERC R8,NOM_TERC S128,TIP_TERC F1"},
    {"CT_LOTEC", "COD_EMPR,NUM_LOTE",
     "COD_EMPR I2,NUM_LOTE F15,OBS_LOTE S250,FEC_PROC T,COD_CONT I2,COD_IPRO I2,RMT_LOGP I4,"
     "COD_USUA F8,EST_LOTE F1,TOT_DEBI R8,TOT_CRED R8,CAN_LINE I4,ACT_HORA T,LIN_BASE I4,FEC_CIER T,"
     "HIL_INIC I4,HIL_FINA I4,REG_TOTA I4,REG_REVI I4"},
    {"CT_LOTED", "COD_EMPR,NUM_LOTE,NUM_LINE",
     "COD_EMPR I2,NUM_LOTE F15,NUM_LINE I4,RMT_THRD I4,NRO_DOCU F20,FEC_DOCU T,CAM_RELA F20,"
     "COD_CONC I2,COD_CUEN F30,SUB_CUE1 F20,SUB_CUE2 F20,SUB_CUE3 F20,SUB_CUE4 F20,SUB_CUE5 F20,"
     "COD_CCOS I2,COD_TERC R8,NAT_TRAN F1,VAL_TRAN R8,VAL_BASE R8,OBS_ERVA S250"},
};

// Turns one entry into a field definition: "NOM_EMPL S128" becomes a String of size 128, and
// "VAL_TRAN R8" a Float whose size stays at its default, since only the text types store one.
FieldDef parseColumn(const QString& column) {
    const auto parts = column.trimmed().split(u' ');
    FieldDef f;
    f.name = parts.value(0);
    const QString code = parts.value(1);
    // Codes without digits, such as T or M, give 0 here, which their cases never use.
    const int size = code.mid(1).toInt();
    // An empty code is mapped to '?', so that it reaches the default case rather than indexing an
    // empty string.
    switch (code.isEmpty() ? u'?' : code[0].unicode()) {
    case u'F': f.type = FieldType::FixedChar; f.size = size; break;
    case u'S': f.type = FieldType::String; f.size = size; break;
    // Here the number picks the type: I2 is 16-bit, and any other size falls to Integer.
    case u'I': f.type = size == 2 ? FieldType::SmallInt : FieldType::Integer; break;
    case u'R': f.type = FieldType::Float; break;
    case u'T': f.type = FieldType::DateTime; break;
    case u'M': f.type = FieldType::Memo; break;
    case u'B': f.type = FieldType::Blob; break;
    case u'L': f.type = FieldType::Boolean; break;
    // The table text is compiled in, so a bad code is a programming mistake; qFatal ends the
    // process the first time the catalog is built.
    default: qFatal("schema catalog: bad column code %s", qPrintable(column));
    }
    return f;
}

}  // namespace

std::optional<FieldDef> TableDef::column(QStringView columnName) const {
    for (const FieldDef& f : columns)
        if (f.name.compare(columnName, Qt::CaseInsensitive) == 0) return f;
    return std::nullopt;
}

SchemaCatalog::SchemaCatalog() {
    for (const TableSpec& table : kTables) {
        TableDef t;
        t.name = QString::fromLatin1(table.name);
        t.key = QString::fromLatin1(table.key).split(u',');
        for (const QString& c : QString::fromLatin1(table.columns).split(u',')) t.columns.push_back(parseColumn(c));
        // The size before the push is the index the table is about to get. An index stays right
        // when the list reallocates while growing, where a pointer would not. Upper-casing here
        // and in table() makes the lookup ignore case, so gn_paise is found under GN_PAISE, while
        // its definition keeps the original spelling.
        byName_.insert(t.name.toUpper(), static_cast<int>(tables_.size()));
        tables_.push_back(std::move(t));
    }
}

const SchemaCatalog& SchemaCatalog::instance() {
    // Built on first use; C++ guarantees that threads arriving together wait for a single
    // construction.
    static const SchemaCatalog catalog;
    return catalog;
}

const TableDef* SchemaCatalog::table(QStringView name) const {
    const auto it = byName_.constFind(name.toString().toUpper());
    return it == byName_.cend() ? nullptr : &tables_[*it];
}

// Tables may declare the same column differently, and the earliest row in kTables wins: COD_CONT
// comes back as the 16-bit type of NM_NCCON, although GN_PARPR declares it as I4. Moving rows can
// therefore change the type reported here.
std::optional<FieldDef> SchemaCatalog::anyColumn(QStringView name) const {
    for (const TableDef& t : tables_)
        if (auto c = t.column(name)) return c;
    return std::nullopt;
}

}  // namespace quenda::server
