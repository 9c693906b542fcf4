#include "library/dateutils.h"

#include <atomic>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/format/textformat.h"

namespace quenda {

namespace {

constexpr qint64 kMSecsPerDayInt = 86400000;

// The unit letters are compared in ASCII upper case only, as the suite always did.
char16_t asciiUpper(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') ? char16_t(u - (u'a' - u'A')) : u;
}

qint64 spanInMSecs(TDateTime start, TDateTime end) {
    // Rounded to the millisecond, the resolution of a date-time: a span built from exact times
    // (90 s, one day) must not lose a unit to the binary representation of the fraction.
    return std::llround((end - start) * kMSecsPerDay);
}

// Unsigned 16-bit fields, because the ValidarLim functions correct them in place through quint16
// references.
struct DateWords {
    quint16 year = 0, month = 0, day = 0;
};

DateWords decodeWords(TDateTime value) {
    const DateParts parts = decodeDate(value);
    return {quint16(parts.year), quint16(parts.month), quint16(parts.day)};
}

quint16 lastDayOfFebruary(quint16 year) {
    return quint16(daysInMonth(year, 2));
}

int commercialDifference(const DateWords& start, const DateWords& end) {
    return 360 * (end.year - start.year) + 30 * (end.month - start.month) + (end.day - start.day);
}

// The commercial count of DiasEntre (startAsInic false) and DiasEntreConsol (startAsInic true).
qint16 commercialDaysBetween(TDateTime startDate, TDateTime endDate, bool startAsInic) {
    DateWords start = decodeWords(startDate);
    DateWords end = decodeWords(endDate);
    // The consolidated count turns a start day 31 into 30 and nothing else. The plain count leaves
    // a February start alone, except in the February pair below, where the start has to become 30
    // too.
    auto correctStart = [&](bool inFebruaryBranch) {
        if (startAsInic)
            ValidarLimFecCalComInic(start.year, start.month, start.day);
        else if (inFebruaryBranch || start.month != 2)
            ValidarLimFecCalCom(start.year, start.month, start.day);
    };

    // Start on the last day of February, end one day short of it, as from 28 February 2023 to 28
    // February 2024. Without this case the end would stay 28, since February 2024 ends on the
    // 29th.
    const bool februaryPair = start.month == 2 && end.month == 2 &&
                              start.day == lastDayOfFebruary(start.year) &&
                              end.day == lastDayOfFebruary(end.year) - 1;
    if (februaryPair) {
        // Moved onto the last day so that ValidarLimFecCalCom turns it into 30. In the plain count
        // both days are then 30 and the example gives 360, a whole commercial year, with no
        // inclusive day added.
        ++end.day;
        correctStart(true);
        ValidarLimFecCalCom(end.year, end.month, end.day);
        return static_cast<qint16>(commercialDifference(start, end));
    }
    correctStart(false);
    ValidarLimFecCalCom(end.year, end.month, end.day);
    // The extra 1 includes both ends: 1 January to 31 March has its end corrected to 30, giving 60
    // + 29 + 1 = 90.
    return static_cast<qint16>(commercialDifference(start, end) + 1);
}

// One start time per stopwatch for the whole process; zero (never started) at load.
std::atomic<double> gStopwatchStarts[256];

const char16_t* const kMonthNames[12] = {u"ENERO",      u"FEBRERO", u"MARZO",     u"ABRIL",
                                         u"MAYO",       u"JUNIO",   u"JULIO",     u"AGOSTO",
                                         u"SEPTIEMBRE", u"OCTUBRE", u"NOVIEMBRE", u"DICIEMBRE"};
const char16_t* const kShortMonthNames[12] = {u"ENE", u"FEB", u"MAR", u"ABR", u"MAY", u"JUN",
                                              u"JUL", u"AGO", u"SEP", u"OCT", u"NOV", u"DIC"};

}  // namespace

bool EsBisiesto(quint16 pWoAno) {
    return pWoAno % 4 == 0;
}

quint16 Year(TDateTime pTDFecha) {
    return decodeWords(pTDFecha).year;
}

quint16 Month(TDateTime pTDFecha) {
    return decodeWords(pTDFecha).month;
}

quint16 Day(TDateTime pTDFecha) {
    return decodeWords(pTDFecha).day;
}

TDateTime PrimerDiaDelMes(TDateTime pDTFecha) {
    const DateParts parts = decodeDate(pDTFecha);
    return encodeDate(parts.year, parts.month, 1);
}

TDateTime UltimoDiaDelMes(TDateTime pDTFecha) {
    // SumaAFecha clamps the day, so 31 January lands on the last of February and not in March; the
    // first of that month less one day is 31 January again.
    return PrimerDiaDelMes(SumaAFecha(1, u'm', pDTFecha, false)) - 1;
}

TDateTime EneroPrimero(TDateTime pDTFecha) {
    return encodeDate(decodeDate(pDTFecha).year, 1, 1);
}

TDateTime DiciembreUltimo(TDateTime pDTFecha) {
    return encodeDate(decodeDate(pDTFecha).year, 12, 31);
}

TDateTime EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) {
    int year = pSmAno;
    int month = pSmMes;
    int day = pSmDia;
    // Chosen once from the sign of the month: 14 becomes month 2 of the next year, while -13
    // becomes -1 and then 11, two years back.
    const int step = month > 0 ? 1 : -1;
    while (month < 1 || month > 12) {
        year += step;
        month -= 12 * step;
    }
    // Days up to 31 are clamped here; a 0 or a 32 passes through unchanged for encodeDate to
    // reject.
    switch (month) {
        case 2:
            if (day >= 29 && day <= 31)
                day = EsBisiesto(quint16(year)) ? 29 : 28;
            break;
        case 4:
        case 6:
        case 9:
        case 11:
            if (day == 31)
                day = 30;
            break;
        default:
            break;
    }
    return encodeDate(year, month, day);
}

TDateTime SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha, bool pBoAjusteUnDia) {
    // The extra day goes in before the units, which matters for months: 28 February 2023 plus one
    // month becomes 1 March and then 1 April, not 29 March.
    const TDateTime date = pBoAjusteUnDia ? pTDFecha + 1 : pTDFecha;
    switch (asciiUpper(pChUnidad)) {
        case u'D':
            return date + pSmCantidad;
        case u'S':
            return date + 7 * pSmCantidad;
        case u'M': {
            const DateParts parts = decodeDate(date);
            return EncodeDateC(qint16(parts.year), qint16(parts.month + pSmCantidad),
                               qint16(parts.day));
        }
        case u'A':
        case u'Y': {
            const DateParts parts = decodeDate(date);
            return EncodeDateC(qint16(parts.year + pSmCantidad), qint16(parts.month),
                               qint16(parts.day));
        }
        default:
            throw Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
}

TDateTime SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                           bool pBoAjusteUnDia, QChar pChTipoCalen) {
    // The unit is accepted in either case, but the calendar letter has to be an upper-case C;
    // otherwise the plain addition applies.
    if (asciiUpper(pChUnidad) != u'D' || pChTipoCalen != u'C')
        return SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);

    const TDateTime date = pBoAjusteUnDia ? pTDFecha + 1 : pTDFecha;
    // Every 31st between the date and the target, both included, is one more day in the
    // direction of travel: the commercial month has no day 31.
    const int direction = pSmCantidad < 0 ? -1 : 1;
    int thirtyFirsts = 0;
    // Runs one step past the quantity so that the target is tested too, and a quantity of 0 still
    // tests the date itself. For 30 January plus 2 the days tested are 30, 31 and 1, so one 31st
    // is found and the result is 2 February.
    for (int offset = 0; offset != pSmCantidad + direction; offset += direction) {
        if (Day(date + offset) == 31)
            ++thirtyFirsts;
    }
    return date + pSmCantidad + direction * thirtyFirsts;
}

void ValidarLimFecCalCom(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) {
    if (pWoMonth != 2) {
        if (pWoDay == 31)
            pWoDay = 30;
    } else if (pWoDay == lastDayOfFebruary(pWoYear)) {
        // In a leap year 28 February keeps its number, as the last day is then the 29th.
        pWoDay = 30;
    }
}

void ValidarLimFecCalComInic(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) {
    Q_UNUSED(pWoYear);
    Q_UNUSED(pWoMonth);
    if (pWoDay == 31)
        pWoDay = 30;
}

qint16 DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString& pStTipoDeCalentario) {
    if (pStTipoDeCalentario.isEmpty())
        return 0;
    switch (pStTipoDeCalentario.front().unicode()) {
        case u'A': {
            // Made positive before the division, so swapped dates give the same count: 1 to 3
            // January is 2 whole days plus 1, or 3.
            const qint64 span = std::llabs(spanInMSecs(pDTFechaIni, pDTFechaFin));
            return static_cast<qint16>(span / kMSecsPerDayInt + 1);
        }
        case u'C':
            return commercialDaysBetween(pDTFechaIni, pDTFechaFin, false);
        default:
            return 0;
    }
}

qint16 DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                       const QString& pStTipoDeCalentario) {
    if (pStTipoDeCalentario.isEmpty())
        return 0;
    switch (pStTipoDeCalentario.front().unicode()) {
        case u'A': {
            // The inclusive day is added with the sign kept: an end one day before the start gives
            // 0, two days before gives -1.
            const qint64 span = spanInMSecs(pDTFechaIni, pDTFechaFin) + kMSecsPerDayInt;
            return static_cast<qint16>(span / kMSecsPerDayInt);  // toward zero
        }
        case u'C':
            return commercialDaysBetween(pDTFechaIni, pDTFechaFin, true);
        default:
            return 0;
    }
}

TDateTime SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) {
    const TimeParts parts = decodeTime(pTDTiempo);
    int hour = parts.hour;
    int minute = parts.minute;
    int second = parts.second;
    int msec = parts.msec;
    switch (asciiUpper(pChUnidad)) {
        case u'H':
            hour += pSmCantidad;
            break;
        case u'M':
            minute += pSmCantidad;
            break;
        case u'S':
            second += pSmCantidad;
            break;
        case u'L':
            msec += pSmCantidad;
            break;
        default:
            break;
    }
    // Carries run from the smallest part upwards because each can overfill the next: 10:59:30 plus
    // 45 seconds has second 75, then minute 60, and ends as 11:00:15. Hours are not wrapped.
    if (msec > 999) {
        second += msec / 1000;
        msec %= 1000;
    }
    if (second > 59) {
        minute += second / 60;
        second %= 60;
    }
    if (minute > 59) {
        hour += minute / 60;
        minute %= 60;
    }
    return encodeTime(hour, minute, second, msec);
}

QString TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) {
    qint64 rest = spanInMSecs(pDtHorInic, pDtHorFina);
    // Division and remainder truncate toward zero, so the parts share the span's sign: -90 seconds
    // gives 0D:0H:-1M:-30S. Leftover milliseconds are dropped.
    const qint64 days = rest / kMSecsPerDayInt;
    rest %= kMSecsPerDayInt;
    const qint64 hours = rest / 3600000;
    rest %= 3600000;
    const qint64 minutes = rest / 60000;
    rest %= 60000;
    const qint64 seconds = rest / 1000;
    return QStringLiteral("%1D:%2H:%3M:%4S.").arg(days).arg(hours).arg(minutes).arg(seconds);
}

// Action letters match in upper case only. The quint8 index spans exactly the 256 slots, so it
// needs no range check. Reading leaves the start in place, so a stopwatch can be read repeatedly.
TDateTime Cronometro(quint8 pByCronometro, QChar pChAccion) {
    if (pChAccion == u'I') {
        const TDateTime start = now();
        gStopwatchStarts[pByCronometro].store(start);
        return start;
    }
    if (pChAccion == u'R')
        return now() - gStopwatchStarts[pByCronometro].load();
    throw Exception(QStringLiteral("Accion inválida para la función Cronometro"));
}

void IniciarCronometro(quint8 pByCronometro) {
    Cronometro(pByCronometro, u'I');
}

TDateTime GetTiempoCronometro(quint8 pByCronometro) {
    return Cronometro(pByCronometro, u'R');
}

QString NombreMes(qint16 pSmMes, QChar pChTipo) {
    if (pSmMes < 1 || pSmMes > 12)
        return QString();
    const auto& names = pChTipo == u'C' ? kMonthNames : kShortMonthNames;
    return QString::fromUtf16(names[pSmMes - 1]);
}

QString FormatearFecha(TDateTime pTDFecha, const QString& pStFormato) {
    return formatDateTime(pStFormato.toLower(), pTDFecha);
}

bool EsFecha(const Variant& pVrFecha) {
    try {
        (void)pVrFecha.toDate();
        return true;
    } catch (const VariantError&) {
        return false;
    }
}

}  // namespace quenda
