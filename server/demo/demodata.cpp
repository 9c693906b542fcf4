/*
 * Fills an empty schema with a small demonstration payroll for two companies. DemoData::seed stops
 * if a company already exists; otherwise it builds rows in memory, writes them table by table
 * through insertRows and commits them in one transaction. For each generated employee,
 * addMovements adds a balanced set of accounting movements, and a few of company 1's movements are
 * then spoiled on purpose. Column lists and row values are matched by position only, so a change
 * to one needs the same change to the other.
 */
#include "server/demo/demodata.h"

#include <QFile>
#include <QSqlQuery>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/database/transaction.h"
#include "server/security/useradmin.h"

// Q_INIT_RESOURCE declares a function of its own and must therefore be expanded outside any
// namespace, which is why this helper stands alone up here.
static void initDemoResources() { Q_INIT_RESOURCE(demo); }

namespace quenda::server {
namespace {

using Row = std::vector<Variant>;

// Inserts rows in batches of multi-row VALUES, so that PostgreSQL gets few round trips.
void insertRows(Database& db, const QString& table, const QStringList& columns, const std::vector<Row>& rows) {
    // Limits a statement to about 1500 placeholders: with the 26 movement columns a batch is 57
    // rows, or 1482 values. The list of columns must not be empty, since its size is the divisor.
    const int batch = std::max(1, 1500 / static_cast<int>(columns.size()));
    QSqlDatabase c = db.connection();
    const QString rowPlaceholders = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
    // With no rows the loop does not run and no statement is sent. A failure in a later batch
    // leaves the earlier ones inserted, so the caller needs an open transaction to undo them.
    for (std::size_t from = 0; from < rows.size(); from += static_cast<std::size_t>(batch)) {
        const std::size_t to = std::min(rows.size(), from + static_cast<std::size_t>(batch));
        QStringList values;
        for (std::size_t i = from; i < to; ++i) values.push_back(rowPlaceholders);
        QSqlQuery q(c);
        // The table and column names go into the SQL text as they are, so they must be fixed names
        // from the code; only the values are bound.
        prepareOrThrow(q,
                       QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(table, columns.join(u','), values.join(u',')),
                       QStringLiteral("Datos de demostración (%1)").arg(table));
        // Positions run on across the rows of a batch: with three columns, the second row starts
        // at position 3. Each row must therefore hold exactly one value per column.
        int position = 0;
        for (std::size_t i = from; i < to; ++i)
            for (const Variant& v : rows[i]) q.bindValue(position++, db.dialect().bindValue(v));
        execOrThrow(q, QStringLiteral("Datos de demostración (%1)").arg(table));
    }
}

// A small deterministic generator (linear congruential), so the demo is the same everywhere.
class Sequence {
public:
    explicit Sequence(quint32 seed) : state_(seed) {}
    quint32 next() {
        // The arithmetic is unsigned, so overflow wraps modulo 2^32 as the generator needs.
        state_ = state_ * 1664525u + 1013904223u;
        // Drops the eight lowest bits, which repeat with short periods in a generator modulo a
        // power of two. Results lie below 2^24.
        return state_ >> 8;
    }
    // Both ends are included: between(1, 5) adds a remainder of 0 to 4 to 1. high must not be
    // below low, or the divisor would be zero or wrap.
    int between(int low, int high) { return low + static_cast<int>(next() % static_cast<quint32>(high - low + 1)); }

private:
    quint32 state_;
};

// The cast does not check the range, so v must lie between -32768 and 32767.
Variant s16(int v) { return Variant::fromInt16(static_cast<std::int16_t>(v)); }
Variant text(const QString& s) { return Variant(s); }
Variant date(const QDate& d) { return Variant::fromDate(fromQDate(d)); }

const QStringList kFirstNames{
    QStringLiteral("ANA"),     QStringLiteral("CARLOS"),  QStringLiteral("MARIA"),  QStringLiteral("JOSE"),
    QStringLiteral("LUISA"),   QStringLiteral("ANDRES"),  QStringLiteral("PAULA"),  QStringLiteral("JORGE"),
    QStringLiteral("CAMILA"),  QStringLiteral("FELIPE"),  QStringLiteral("SOFIA"),  QStringLiteral("DIEGO"),
    QStringLiteral("VALERIA"), QStringLiteral("MATEO"),   QStringLiteral("LAURA"),  QStringLiteral("JUAN"),
    QStringLiteral("ELENA"),   QStringLiteral("RICARDO"), QStringLiteral("NATALIA"), QStringLiteral("SERGIO")};
const QStringList kLastNames{
    QStringLiteral("GOMEZ"),   QStringLiteral("RODRIGUEZ"), QStringLiteral("MARTINEZ"), QStringLiteral("LOPEZ"),
    QStringLiteral("GARCIA"),  QStringLiteral("PEREZ"),     QStringLiteral("SANCHEZ"),  QStringLiteral("RAMIREZ"),
    QStringLiteral("TORRES"),  QStringLiteral("FLOREZ"),    QStringLiteral("RIVERA"),   QStringLiteral("MORALES"),
    QStringLiteral("CASTRO"),  QStringLiteral("ORTIZ"),     QStringLiteral("VARGAS"),   QStringLiteral("ROJAS")};

// One kind of movement line. The weight is a fraction, so 0.04 means four per cent of the amount
// it applies to.
struct Concept {
    int code;
    const char* name;
    const char* account;
    double weight;  // share of the salary (debits) or of the total (credits)
};

// Fifteen earnings (debits) and fourteen deductions (credits); the net pay closes each document.
const Concept kEarnings[] = {
    {1, "SUELDO BASICO", "51050601", 1.0},       {2, "AUXILIO DE TRANSPORTE", "51052701", 0.08},
    {3, "HORAS EXTRA DIURNAS", "51051501", 0.05}, {4, "HORAS EXTRA NOCTURNAS", "51051502", 0.03},
    {5, "RECARGO NOCTURNO", "51051503", 0.02},    {6, "DOMINICALES", "51051504", 0.04},
    {7, "COMISIONES", "51051801", 0.06},          {8, "BONIFICACION", "51054801", 0.03},
    {9, "VIATICOS", "51054501", 0.02},            {10, "CESANTIAS", "51053001", 0.0833},
    {11, "INTERESES CESANTIAS", "51053301", 0.01}, {12, "PRIMA DE SERVICIOS", "51053601", 0.0833},
    {13, "VACACIONES", "51053901", 0.0417},       {14, "DOTACION", "51055101", 0.01},
    {15, "APORTES CAJA COMPENSACION", "51057201", 0.04}};
// The order and number of entries matter elsewhere: addMovements picks the third party by code up
// to 53, and seed finds rows by counting 30 per employee.
const Concept kDeductions[] = {
    {51, "SALUD EMPLEADO", "23700501", 0.04},        {52, "PENSION EMPLEADO", "23803001", 0.04},
    {53, "FONDO SOLIDARIDAD", "23803002", 0.01},     {54, "RETENCION EN LA FUENTE", "23650501", 0.02},
    {55, "CESANTIAS POR PAGAR", "25100101", 0.0733}, {56, "INTERESES CESANTIAS POR PAGAR", "25150101", 0.009},
    {57, "PRIMA POR PAGAR", "25200101", 0.0733},     {58, "VACACIONES POR PAGAR", "25250101", 0.0367},
    {59, "CAJA DE COMPENSACION", "23704501", 0.035}, {60, "EMBARGOS", "23704001", 0.005},
    {61, "LIBRANZAS", "23704002", 0.01},             {62, "COOPERATIVA", "23809501", 0.01},
    {63, "DOTACION POR PAGAR", "23359501", 0.009},   {64, "ANTICIPOS", "13300501", 0.01}};
// Lies outside the codes of both tables, so the closing line cannot be confused with an earning or
// a deduction.
constexpr int kNetPayConcept = 90;

// The row lambda in addMovements lists its 26 values in exactly this order, and seed overwrites
// some of them by index (9, 13, 14 and 16). Inserting a column in the middle shifts those indexes.
const QStringList kMovementColumns{
    QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA"), QStringLiteral("COD_EMPR"),
    QStringLiteral("COD_CONT"), QStringLiteral("FEC_PROC"), QStringLiteral("COD_IPRO"), QStringLiteral("CAM_RELA"),
    QStringLiteral("COD_CONC"), QStringLiteral("COD_CUEN"), QStringLiteral("SUB_CUE1"), QStringLiteral("TIP_CONT"),
    QStringLiteral("TIP_REGI"), QStringLiteral("VAL_TRAN"), QStringLiteral("NAT_TRAN"), QStringLiteral("COD_CCOS"),
    QStringLiteral("COD_TERC"), QStringLiteral("OBS_ERVA"), QStringLiteral("COD_CLAV"), QStringLiteral("MAN_SCME"),
    QStringLiteral("NRO_DOCU"), QStringLiteral("FEC_DOCU"), QStringLiteral("EST_MOVI"), QStringLiteral("COD_TCXP"),
    QStringLiteral("POR_DIST"), QStringLiteral("VAL_BASE")};

// The salary is kept in whole cents so that sums stay exact; amounts become doubles only when a
// row is built.
struct Employee {
    double code;
    QString name;
    int costCenter;
    qint64 salaryCents;
};

// Appends exactly 30 rows for one employee: 15 debits, 14 credits and the net pay. Debits and
// credits of the document add up to the same amount.
void addMovements(std::vector<Row>& rows, int company, const QDate& processDate, const Employee& e, int index) {
    // The index is padded to four digits, so employee 17 in April 2025 gets NOM202504-0017.
    // Numbering restarts for each company.
    const QString document = QStringLiteral("NOM%1-%2").arg(processDate.toString(QStringLiteral("yyyyMM"))).arg(index, 4, 10, QLatin1Char('0'));
    // The cast to an integer avoids the default format for doubles, which would print 11000007 as
    // 1.1e+07.
    const QString relation = QString::number(static_cast<qint64>(e.code));
    auto row = [&](const Concept& c, qint64 cents, const char* nature, double thirdParty, qint64 baseCents) {
        rows.push_back({text(QStringLiteral("DEMO")), date(processDate), text(QStringLiteral("A")), s16(company),
                        s16(1), date(processDate), s16(1), text(relation), s16(c.code),
                        text(QString::fromLatin1(c.account)), text(QString()), text(QStringLiteral("N")),
                        text(QStringLiteral("NM")), Variant(static_cast<double>(cents) / 100.0),
                        text(QString::fromLatin1(nature)), s16(e.costCenter), Variant(thirdParty),
                        text(QStringLiteral("%1 %2").arg(QString::fromLatin1(c.name), e.name).left(250)),
                        text(QStringLiteral("CL%1").arg(c.code)), text(QStringLiteral("N")), text(document),
                        date(processDate), text(QStringLiteral("P")), text(QString()), Variant(100.0),
                        Variant(static_cast<double>(baseCents) / 100.0)});
    };
    qint64 total = 0;
    for (const Concept& c : kEarnings) {
        // Salaries are multiples of 10000 cents and the weights have at most four decimals, so the
        // exact product is a whole number of cents and rounding only removes floating-point noise.
        const qint64 cents = static_cast<qint64>(std::llround(static_cast<double>(e.salaryCents) * c.weight));
        total += cents;
        row(c, cents, "D", e.code, 0);
    }
    qint64 deducted = 0;
    for (const Concept& c : kDeductions) {
        // Deductions are taken from the sum of all earnings, not from the salary. A salary of
        // 1300000.00 gives earnings of 2077790.00, and the 0.0733 share, 15230200.7 cents, rounds
        // to 15230201.
        const qint64 cents = static_cast<qint64>(std::llround(static_cast<double>(total) * c.weight));
        deducted += cents;
        // Codes 51, 52 and 53 map to third parties 800000001, 800000002 and 800000003, which seed
        // creates for each company. The other deductions stay with the employee.
        row(c, cents, "C", c.code <= 53 ? 800000001.0 + (c.code - 51) : e.code, e.salaryCents);
    }
    static const Concept net{kNetPayConcept, "NETO A PAGAR", "25050101", 0};
    // Taking the difference, rather than a share of its own, absorbs the rounding of the
    // deductions: credits = deducted + (total - deducted) = total. The deduction weights add up to
    // 0.3813, so the net stays positive.
    row(net, total - deducted, "C", 800000010.0, 0);
}

}  // namespace

// Needs an existing schema; running it again on a filled database changes nothing. An exception
// before the commit lets the Transaction destructor roll back the rows already inserted.
DemoSummary DemoData::seed(Database& db, const DemoOptions& options) {
    // Must run before the logo is opened below, because the ":/" path exists only once the
    // resource is registered.
    initDemoResources();
    DemoSummary summary;
    QSqlDatabase c = db.connection();
    {
        QSqlQuery q(c);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")) || !q.next())
            throw ServerError::internal(QStringLiteral("El esquema no existe: ejecute primero la creación del esquema"));
        // A single company row, demo or not, is enough to stop. The summary is returned before its
        // date and counts are filled in.
        if (q.value(0).toInt() > 0) return summary;
    }
    // Without a valid date in the options, the last day of the current month is used: on 10
    // February 2025 that is 28 February 2025.
    const QDate processDate = options.processDate.isValid()
                                  ? options.processDate
                                  : [] {
                                        // The date is read once, so year, month and day count
                                        // belong to the same month even if midnight passes
                                        // meanwhile.
                                        const QDate t = QDate::currentDate();
                                        return QDate(t.year(), t.month(), t.daysInMonth());
                                    }();
    summary.processDate = processDate;

    // Starts after the block above has closed its query, so that no read is left open on the
    // connection. insertRows fetches the connection again, and its rows belong to this transaction
    // only if db.connection() returns the same one.
    Transaction trx(c);
    QFile logoFile(QStringLiteral(":/quenda/demo/logo.png"));
    logoFile.open(QIODevice::ReadOnly);
    const QByteArray logo = logoFile.readAll();

    const QStringList companyColumns{QStringLiteral("cod_empr"), QStringLiteral("nom_empr"), QStringLiteral("emp_defa"),
                                     QStringLiteral("dir_empr"), QStringLiteral("tel_empr"), QStringLiteral("nit_empr"),
                                     QStringLiteral("nom_base"), QStringLiteral("ini_empr"), QStringLiteral("bmp_repo"),
                                     QStringLiteral("act_usua"), QStringLiteral("act_hora"), QStringLiteral("act_esta"),
                                     QStringLiteral("pai_empr"), QStringLiteral("COD_MONE")};
    // The numbers 1 and 2 given here are repeated by the loops below and by the grants at the end,
    // so a third company needs changes in all of them.
    insertRows(db, QStringLiteral("GN_EMPRE"), companyColumns,
               {{s16(1), text(QStringLiteral("SELVANOR DEMOSTRACION S.A.")), text(QStringLiteral("S")),
                 text(QStringLiteral("CALLE 10 # 43-25, MEDELLIN")), text(QStringLiteral("604 444 0000")),
                 Variant(900123456.0), text(QStringLiteral("QUENDA")), text(QStringLiteral("SDS")),
                 Variant::fromBinary(logo), text(QStringLiteral("DEMO")), date(processDate), text(QStringLiteral("A")),
                 s16(169), s16(1)},
                {s16(2), text(QStringLiteral("COMERCIALIZADORA ANDINA LTDA.")), text(QStringLiteral("N")),
                 text(QStringLiteral("CARRERA 7 # 71-21, BOGOTA")), text(QStringLiteral("601 555 0000")),
                 Variant(860765432.0), text(QStringLiteral("QUENDA")), text(QStringLiteral("CAL")), Variant::null(),
                 text(QStringLiteral("DEMO")), date(processDate), text(QStringLiteral("A")), s16(169), s16(1)}});

    // Both companies get the same codes. The generated movements use only code 1 of each list, so
    // that entry must stay for them to refer to an existing row.
    std::vector<Row> codes, processes;
    for (int company : {1, 2}) {
        codes.push_back({s16(company), s16(1), text(QStringLiteral("NOMINA MENSUAL"))});
        codes.push_back({s16(company), s16(2), text(QStringLiteral("PROVISIONES DE NOMINA"))});
        codes.push_back({s16(company), s16(3), text(QStringLiteral("SEGURIDAD SOCIAL"))});
        processes.push_back({s16(company), s16(1), text(QStringLiteral("Liquidacion mensual"))});
        processes.push_back({s16(company), s16(2), text(QStringLiteral("Liquidacion quincenal"))});
        processes.push_back({s16(company), s16(3), text(QStringLiteral("Vacaciones"))});
        processes.push_back({s16(company), s16(4), text(QStringLiteral("Prima de servicios"))});
    }
    insertRows(db, QStringLiteral("NM_NCCON"), {QStringLiteral("COD_EMPR"), QStringLiteral("COD_CONT"), QStringLiteral("NOM_CONT")}, codes);
    insertRows(db, QStringLiteral("NM_NCIPR"), {QStringLiteral("COD_EMPR"), QStringLiteral("COD_IPRO"), QStringLiteral("NOM_IPRO")}, processes);

    insertRows(db, QStringLiteral("NM_DBCON"),
               {QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA"), QStringLiteral("COD_EMPR"),
                QStringLiteral("USO_CONE"), QStringLiteral("SQL_MOTO"), QStringLiteral("CON_ADDR"), QStringLiteral("CON_DATB"),
                QStringLiteral("CON_USUA"), QStringLiteral("CON_PASS")},
               {{text(QStringLiteral("DEMO")), date(processDate), text(QStringLiteral("A")), s16(1), text(QStringLiteral("I")),
                 text(QStringLiteral("PG")), text(QStringLiteral("contabilidad.demo.local")), text(QStringLiteral("tarvo")),
                 text(QStringLiteral("interfaz")), text(QStringLiteral("clave-de-demostracion"))}});

    insertRows(db, QStringLiteral("GN_PROGR"), {QStringLiteral("COD_PROG"), QStringLiteral("NOM_PROG"), QStringLiteral("RUT_PROG")},
               {{text(QStringLiteral("QPyvorin")), text(QStringLiteral("Interfaz Contable TARVO")),
                 text(QStringLiteral("/opt/quenda/programas/libQPyvorin.so"))},
                {text(QStringLiteral("QTelvaro")), text(QStringLiteral("Códigos de contabilización")),
                 text(QStringLiteral("/opt/quenda/programas/libQTelvaro.so"))},
                {text(QStringLiteral("QTelmiso")), text(QStringLiteral("Identificaciones de proceso")),
                 text(QStringLiteral("/opt/quenda/programas/libQTelmiso.so"))}});

    insertRows(db, QStringLiteral("gn_paise"),
               {QStringLiteral("cod_pais"), QStringLiteral("nom_pais"), QStringLiteral("abr_pais"), QStringLiteral("ind_pais"),
                QStringLiteral("cod_mone"), QStringLiteral("act_usua"), QStringLiteral("act_hora"), QStringLiteral("act_esta")},
               {{s16(169), text(QStringLiteral("COLOMBIA")), text(QStringLiteral("COL")), Variant::fromInt32(57), s16(1),
                 text(QStringLiteral("DEMO")), date(processDate), text(QStringLiteral("A"))},
                {s16(218), text(QStringLiteral("ECUADOR")), text(QStringLiteral("ECU")), Variant::fromInt32(593), s16(2),
                 text(QStringLiteral("DEMO")), date(processDate), text(QStringLiteral("A"))},
                {s16(862), text(QStringLiteral("VENEZUELA")), text(QStringLiteral("VEN")), Variant::fromInt32(58), s16(3),
                 text(QStringLiteral("DEMO")), date(processDate), text(QStringLiteral("A"))}});
    std::vector<Row> divisions;
    // A zero marks a level that does not apply: (169, 5, 0, 0) names ANTIOQUIA, (169, 5, 1, 0)
    // MEDELLIN within it, and (169, 5, 1, 1) POPULAR within that.
    auto division = [&](int pais, int dpto, int mpio, int loca, const char* name) {
        divisions.push_back({s16(pais), s16(dpto), s16(mpio), s16(loca), text(QString::fromUtf8(name))});
    };
    division(169, 5, 0, 0, "ANTIOQUIA");
    division(169, 5, 1, 0, "MEDELLIN");
    division(169, 5, 1, 1, "POPULAR");
    division(169, 5, 1, 2, "SANTA CRUZ");
    division(169, 5, 1, 3, "MANRIQUE");
    division(169, 5, 88, 0, "BELLO");
    division(169, 5, 360, 0, "ITAGUI");
    division(169, 11, 0, 0, "BOGOTA D.C.");
    division(169, 11, 1, 0, "BOGOTA");
    division(169, 11, 1, 1, "USAQUEN");
    division(169, 11, 1, 2, "CHAPINERO");
    division(169, 11, 1, 3, "SANTA FE");
    division(169, 76, 0, 0, "VALLE DEL CAUCA");
    division(169, 76, 1, 0, "CALI");
    division(169, 76, 520, 0, "PALMIRA");
    division(862, 1, 0, 0, "DISTRITO CAPITAL");
    division(862, 1, 1, 0, "LIBERTADOR");
    insertRows(db, QStringLiteral("gn_divip"),
               {QStringLiteral("cod_pais"), QStringLiteral("cod_dpto"), QStringLiteral("cod_mpio"), QStringLiteral("cod_loca"),
                QStringLiteral("nom_mpio")},
               divisions);

    // One generator serves both companies. Adding or removing a draw, or changing the number of
    // employees of company 1, alters everything generated afterwards.
    Sequence random(20250430u);
    std::vector<Row> thirdParties, movements;
    int invalid = 0;
    for (int company : {1, 2}) {
        // Company 2 gets a fifteenth of the employees, rounded down but at least one: 150 gives
        // 10, and 10 gives 1.
        const int count = company == 1 ? options.employees : std::max(1, options.employees / 15);
        // These four codes are written again as constants in addMovements, for the first three
        // deductions and the net pay; both places must change together.
        thirdParties.push_back({s16(company), Variant(800000001.0), text(QStringLiteral("EPS SALUD DEMOSTRACION")), text(QStringLiteral("T"))});
        thirdParties.push_back({s16(company), Variant(800000002.0), text(QStringLiteral("FONDO DE PENSIONES DEMOSTRACION")), text(QStringLiteral("T"))});
        thirdParties.push_back({s16(company), Variant(800000003.0), text(QStringLiteral("FONDO DE SOLIDARIDAD PENSIONAL")), text(QStringLiteral("T"))});
        thirdParties.push_back({s16(company), Variant(800000010.0), text(QStringLiteral("BANCO DEMOSTRACION")), text(QStringLiteral("T"))});
        const std::size_t firstMovement = movements.size();
        for (int i = 1; i <= count; ++i) {
            Employee e;
            // The company is part of the code, so the first employee is 11000007 in company 1 and
            // 12000007 in company 2. Steps of 7 leave gaps between the codes.
            e.code = 10000000.0 + company * 1000000.0 + i * 7.0;
            e.name = QStringLiteral("%1 %2 %3")
                         .arg(kFirstNames[random.between(0, static_cast<int>(kFirstNames.size()) - 1)],
                              kLastNames[random.between(0, static_cast<int>(kLastNames.size()) - 1)],
                              kLastNames[random.between(0, static_cast<int>(kLastNames.size()) - 1)]);
            e.costCenter = random.between(1, 5);
            // Gives salaries from 1300000.00 to 9000000.00 in steps of 100.00. The cast comes
            // before the multiplication because 90000 * 10000 cents is already close to the limit
            // of an int, and any higher range could overflow it.
            e.salaryCents = static_cast<qint64>(random.between(13000, 90000)) * 10000;
            thirdParties.push_back({s16(company), Variant(e.code), text(e.name), text(QStringLiteral("E"))});
            addMovements(movements, company, processDate, e, i);
        }
        if (company == 1) {
            // Records the process must refuse: no account, an unknown nature, a zero and a negative
            // value, and a third party that does not exist.
            const int valueColumn = 13, natureColumn = 14, thirdColumn = 16, accountColumn = 9;
            // Finds a movement by employee number, counted from 1, and by its place among that
            // employee's 30 rows, counted from 0. The pointer goes into the vector, so it must not
            // be kept once more rows are added.
            auto at = [&](int employee, int conceptIndex) -> Row* {
                const std::size_t index = firstMovement + static_cast<std::size_t>((employee - 1) * 30 + conceptIndex);
                // With few employees the wanted row may not exist: for 100 employees, at(101, 8)
                // is index 3008 of 3000 and gives null. The test works because company 2's rows
                // have not been added yet.
                return index < movements.size() ? &movements[index] : nullptr;
            };
            // Row 16 * 30 + 4 = 484, the fifth earning of employee 17. The counter rises only when
            // the row exists, so the summary reports what was really altered.
            if (Row* r = at(17, 4)) { (*r)[accountColumn] = text(QString()); ++invalid; }
            if (Row* r = at(42, 6)) { (*r)[natureColumn] = text(QStringLiteral("X")); ++invalid; }
            if (Row* r = at(73, 2)) { (*r)[valueColumn] = Variant(0.0); ++invalid; }
            if (Row* r = at(101, 8)) { (*r)[valueColumn] = Variant(-12500.0); ++invalid; }
            // Place 20 lies past the 15 earnings, so this is the sixth deduction, code 56. No
            // third party inserted below has the code 999999999.
            if (Row* r = at(150, 20)) { (*r)[thirdColumn] = Variant(999999999.0); ++invalid; }
        }
    }
    insertRows(db, QStringLiteral("NM_TERCE"),
               {QStringLiteral("COD_EMPR"), QStringLiteral("COD_TERC"), QStringLiteral("NOM_TERC"), QStringLiteral("TIP_TERC")},
               thirdParties);
    insertRows(db, QStringLiteral("NM_NCMOV"), kMovementColumns, movements);
    // Counts the altered rows too. With 150 employees it is 150 * 30 + 10 * 30 = 4800, five of
    // them invalid.
    summary.movements = static_cast<int>(movements.size());
    summary.invalidMovements = invalid;

    // An empty user code means that no demo user is created. This runs before the commit, so an
    // exception thrown here also discards the demo rows.
    if (!options.userCode.isEmpty()) {
        UserAdmin admin(db);
        admin.addUser(options.userCode, QStringLiteral("Usuario de demostración"), QStringLiteral("A"));
        admin.setPassword(options.userCode, options.userPassword, options.passwordIterations);
        admin.grantCompany(options.userCode, 1);
        admin.grantCompany(options.userCode, 2);
        // These codes repeat the COD_PROG values inserted into GN_PROGR above and must match them
        // exactly.
        for (const QString& program : {QStringLiteral("QPyvorin"), QStringLiteral("QTelvaro"), QStringLiteral("QTelmiso")})
            admin.grantProgram(options.userCode, program);
    }
    trx.commit();
    // Set only after the commit has succeeded; commit() throws when the database refuses, so the
    // caller never receives a summary marked as seeded for rows that were rolled back.
    summary.seeded = true;
    return summary;
}

}  // namespace quenda::server
