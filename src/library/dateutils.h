#pragma once
// The suite's date and time arithmetic on date-time numbers (days since 30 December 1899): day
// counts in the actual ("A") and the commercial ("C", 30-day months, 360-day years) calendars,
// adding days, weeks, months or years, month boundaries, Spanish month names, elapsed-time texts
// and stopwatches. Everything is a pure function safe on any thread, except the stopwatches: one
// table of 256 start times for the whole process, each slot atomic, so threads may start and
// read stopwatches concurrently (two threads sharing one slot simply see the latest start).
// Invalid dates and times raise ConvertError; invalid unit or action characters raise Exception.

#include <QChar>
#include <QString>
#include <QtGlobal>

#include "platform/format/datetime.h"
#include "platform/variant/variant.h"

namespace quenda {

// Divisible by 4, with no century rule (right for 1901 to 2099).
bool EsBisiesto(quint16 pWoAno);

quint16 Year(TDateTime pTDFecha);
quint16 Month(TDateTime pTDFecha);
quint16 Day(TDateTime pTDFecha);

// Month and year boundaries of the date, at midnight.
TDateTime PrimerDiaDelMes(TDateTime pDTFecha);
TDateTime UltimoDiaDelMes(TDateTime pDTFecha);
TDateTime EneroPrimero(TDateTime pDTFecha);
TDateTime DiciembreUltimo(TDateTime pDTFecha);

// A date from parts that may be out of range: months outside 1..12 move the year (13 is January
// of the next year, 0 December of the previous one), days past the end of February, April, June,
// September or November come back to its last day. Days 0 or above 31 raise ConvertError.
TDateTime EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia);

// Adds pSmCantidad units to the date, after one extra day when pBoAjusteUnDia is set. Units, in
// either case: "D" days, "S" weeks (both keep the time of day), "M" months, "A" or "Y" years (both
// by EncodeDateC, at midnight).
TDateTime SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                     bool pBoAjusteUnDia = false);

// As SumaAFecha; with days in the commercial calendar (pChTipoCalen "C") every 31st met on the way
// counts one more day.
TDateTime SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                           bool pBoAjusteUnDia, QChar pChTipoCalen);

// Commercial-calendar day corrections in place. ValidarLimFecCalCom: day 31 becomes 30, and the
// last day of February becomes 30. ValidarLimFecCalComInic: day 31 becomes 30.
void ValidarLimFecCalCom(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay);
void ValidarLimFecCalComInic(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay);

// Days between two dates, both included, by the first character of the calendar kind ("A" or "C";
// anything else gives 0). 16-bit result: very long spans wrap around.
// DiasEntre "A" ignores the order of the dates; DiasEntreConsol "A" is negative when the end comes
// first, and its "C" count keeps a February start day as it is.
qint16 DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString& pStTipoDeCalentario);
qint16 DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                       const QString& pStTipoDeCalentario);

// Adds to one part of the time of day ("H", "M", "S", "L" milliseconds, either case; others add
// nothing), carrying upwards. The date is dropped; 24 hours or more, or a negative part, raise
// ConvertError.
TDateTime SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo);

// "<days>D:<hours>H:<minutes>M:<seconds>S." for the span from start to end; each part negative
// for a negative span.
QString TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina);

// Stopwatch pByCronometro: action "I" stores and returns the current date-time as its start, "R"
// returns the time elapsed since its start (all starts are 0 at load). Other actions raise.
TDateTime Cronometro(quint8 pByCronometro, QChar pChAccion);
void IniciarCronometro(quint8 pByCronometro);
TDateTime GetTiempoCronometro(quint8 pByCronometro);

// "SEPTIEMBRE" for month 9 with pChTipo "C", "SEP" with any other character; "" outside 1..12.
QString NombreMes(qint16 pSmMes, QChar pChTipo);

// The date by the date-time pattern, the pattern taken in lower case.
QString FormatearFecha(TDateTime pTDFecha, const QString& pStFormato);

// True when the value converts to a date (unassigned does, as day 0; null does not). Errors other
// than a failed variant conversion reach the caller.
bool EsFecha(const Variant& pVrFecha);

}  // namespace quenda
