#pragma once
// The suite's number utilities: number tests, three rounding rules for amounts, number-to-text
// formatting for files and reports, fixed-width padding and the intersection of numeric ranges.
// Floating values are extended precision (long double). Pure functions of their arguments and the
// global format settings; safe on any thread.

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <array>

#include "platform/variant/variant.h"

namespace quenda {

// Rounding kinds of RedondearValor: to nearest with halves away from zero, up, down.
enum TTipoRedondeo { trNormal, trPorArriba, trPorAbajo };

// A numeric range: index 0 its lower bound, index 1 its upper bound.
using TArrayVar = std::array<Variant, 2>;

// True when the value converts to a double (a text under the format settings; unassigned counts
// as 0, a null does not). Never throws.
bool EsNumero(const Variant& pVrNumero);

// The value formatted by the float pattern when it is a number, otherwise Default.
QString FormatFloatDef(const QString& Format, const Variant& Value, long double Default);

// The number as the pattern shows it, read back: "0.00" rounds to two decimals. A pattern whose
// text does not read back as a number (thousands separators) raises ConvertError.
long double FormatearFloat(const QString& pStFormato, long double pExNumero);

// The general text form (15 significant digits, no grouping) with a point as decimal separator.
QString FStFormatearFlotante(long double PExValFlot);

// The whole digits, pStSeparador and pSmDecimales decimal digits (rounded to nearest, halves to
// even); a zero fraction is the single digit 0: 2.75 gives "2,75", 2.05 "2,05", 5 "5,0" with
// separator "," and 2 decimals. A fraction that rounds up to a whole unit carries into the whole
// digits (2.999 gives "3,0"); a negative number is its magnitude's text after "-"; with 0 or
// fewer decimals the result is the number rounded to a whole, without separator.
QString FormatearNumero(long double pExNumero, const QString& pStSeparador, qint16 pSmDecimales);

// The text brought to pSmLongitud characters: a longer one cut on the right (pChTruncamiento "D")
// or on the left ("I"), a shorter one filled with pChRelleno on the left (pChJustificacion "D",
// text justified right) or on the right ("I"). Any other direction character gives "".
QString CorregirLongitud(qint16 pSmLongitud, const QString& pStCadena, QChar pChTruncamiento,
                         QChar pChRelleno, QChar pChJustificacion);

// Rounds to a multiple of 10^pSmPotenciaDiez (the power in single precision), halves up; a
// negative number is always cut toward zero.
long double RedondearFloat(long double pExNumero, qint16 pSmPotenciaDiez);

// Rounds to a multiple of pNumeroDeRedondeo by the kind; a multiple stays as it is. A negative
// number is rounded by its magnitude (trPorArriba away from zero, trPorAbajo toward it).
// A step of 0 raises MathError.
long double RedondearValor(long double pNumeroARedondear, qint32 pNumeroDeRedondeo,
                           TTipoRedondeo pTipoRedondeo);

// Two-decimal rounding that looks at the third and fourth decimals: 1.2344 gives 1.23, 1.2346
// and 1.2349 give 1.24.
long double RedondearVenez(long double pExNumero);

// The intersection of two ranges compared as Variants: (greater lower bound, smaller upper bound),
// or two nulls when the ranges do not meet. A shared end point is a one-value intersection.
TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                          const Variant& pVrRango2Izq, const Variant& pVrRango2Der);

}  // namespace quenda
