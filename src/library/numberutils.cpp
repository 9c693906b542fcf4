/*
 * Rounds, formats and pads numbers, and intersects ranges. The work is done in long double, but
 * several steps narrow to double or float on purpose or because the formatter takes a double, and
 * that affects the last digits. FormatearNumero builds on CorregirLongitud for its leading zeros,
 * and it shares the single-precision power of ten with RedondearFloat. The rounding functions
 * treat halves and negative numbers differently, so one cannot stand in for another.
 */
#include "library/numberutils.h"

#include <cmath>
#include <exception>

#include "platform/core/errors.h"
#include "platform/format/textformat.h"

namespace quenda {

namespace {

// 10 to the power, kept in single precision as the suite's rounding always did.
long double singlePowerOfTen(int exponent) {
    // Powers from 0 to 10 are exact in a float; negative ones are not, so 10^-2 is slightly off
    // 0.01 and results scaled by it carry that difference.
    return static_cast<float>(std::pow(10.0L, exponent));
}

// Format 'f' with 0 decimals avoids exponents; whole numbers above 2^53 may lose their last digits
// in the double.
QString wholeDigits(long double value) {
    return QString::number(static_cast<double>(value), 'f', 0);
}

}  // namespace

bool EsNumero(const Variant& pVrNumero) {
    // The conversion is tried only for its exception; its result is dropped.
    try {
        (void)pVrNumero.toDouble();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString FormatFloatDef(const QString& Format, const Variant& Value, long double Default) {
    const double number = EsNumero(Value) ? Value.toDouble() : static_cast<double>(Default);
    return formatFloat(Format, number);
}

long double FormatearFloat(const QString& pStFormato, long double pExNumero) {
    return strToFloat(formatFloat(pStFormato, static_cast<double>(pExNumero)));
}

QString FStFormatearFlotante(long double PExValFlot) {
    QString text = floatToStr(static_cast<double>(PExValFlot));
    // The text has no grouping, so the first comma can only be the decimal separator.
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0)
        text[comma] = u'.';
    return text;
}

QString FormatearNumero(long double pExNumero, const QString& pStSeparador, qint16 pSmDecimales) {
    // Working on the magnitude makes truncation and carry the same for both signs; the sign is put
    // back at the end.
    const long double magnitude = std::fabs(pExNumero);
    long double whole = std::trunc(magnitude);
    long double decimals = 0;
    QString text;
    if (pSmDecimales <= 0) {
        // Halves go to the even neighbour in the default rounding mode: 2.5 gives "2", 3.5 gives
        // "4".
        whole = std::nearbyint(magnitude);
        text = wholeDigits(whole);
    } else {
        const long double scale = singlePowerOfTen(pSmDecimales);
        decimals = std::nearbyint((magnitude - whole) * scale);
        // 2.999 with 2 decimals gives 99.9, rounded to 100, which does not fit two digits: whole
        // becomes 3 and decimals 0.
        if (decimals >= scale) {
            whole += 1;
            decimals -= scale;
        }
        QString decimalText = wholeDigits(decimals);
        // 2.05 yields the digits "5", which must be padded to "05" or it would read as 2.5.
        if (decimals != 0)
            decimalText = CorregirLongitud(pSmDecimales, decimalText, u'D', u'0', u'D');
        text = wholeDigits(whole) + pStSeparador + decimalText;
    }
    // Keeps -0.001 with 2 decimals from appearing as "-0,0".
    const bool shownAsZero = whole == 0 && decimals == 0;
    return (pExNumero < 0 && !shownAsZero) ? u'-' + text : text;
}

QString CorregirLongitud(qint16 pSmLongitud, const QString& pStCadena, QChar pChTruncamiento,
                         QChar pChRelleno, QChar pChJustificacion) {
    // A negative length counts as 0.
    const qsizetype length = qMax<qsizetype>(0, pSmLongitud);
    if (pStCadena.size() == length)
        return pStCadena;
    // "12345" cut to 3 gives "123" with D and "345" with I.
    if (pStCadena.size() > length) {
        if (pChTruncamiento == u'D')
            return pStCadena.left(length);
        if (pChTruncamiento == u'I')
            return pStCadena.right(length);
        return QString();
    }
    // "7" brought to 3 with fill 0 gives "007" with D and "700" with I.
    const QString fill(length - pStCadena.size(), pChRelleno);
    if (pChJustificacion == u'D')
        return fill + pStCadena;
    if (pChJustificacion == u'I')
        return pStCadena + fill;
    return QString();
}

long double RedondearFloat(long double pExNumero, qint16 pSmPotenciaDiez) {
    const long double power = singlePowerOfTen(pSmPotenciaDiez);
    const long double quotient = pExNumero / power;
    const long double whole = std::trunc(quotient);
    // For a negative number the difference is zero or negative and never reaches 0.5: with power
    // 1, 15 gives 20 but -17 gives -10.
    const long double rounded = (quotient - whole >= 0.5L) ? whole + 1 : whole;
    return rounded * power;
}

long double RedondearValor(long double pNumeroARedondear, qint32 pNumeroDeRedondeo,
                           TTipoRedondeo pTipoRedondeo) {
    if (pNumeroDeRedondeo == 0) {
        throw MathError(pNumeroARedondear == 0
                            ? QStringLiteral("Operación de punto flotante no válida")
                            : QStringLiteral("División de punto flotante por cero"));
    }
    // Narrowing to double drops residue beyond double precision, which could otherwise make
    // trPorArriba go up a whole step.
    const double quotient = static_cast<double>(pNumeroARedondear / pNumeroDeRedondeo);
    const double magnitude = std::fabs(quotient);
    const double whole = std::trunc(magnitude);
    const double fraction = magnitude - whole;
    double rounded = magnitude;
    // A step of 50 on 120 gives the quotient 2.4: trNormal and trPorAbajo return 100, trPorArriba
    // 150.
    if (fraction > 0) {
        switch (pTipoRedondeo) {
            case trNormal:
                rounded = fraction >= 0.5 ? whole + 1 : whole;
                break;
            case trPorArriba:
                rounded = whole + 1;
                break;
            case trPorAbajo:
                rounded = whole;
                break;
        }
    }
    return static_cast<long double>(pNumeroDeRedondeo) * std::copysign(rounded, quotient);
}

long double RedondearVenez(long double pExNumero) {
    long double number = pExNumero;
    const long double whole = std::trunc(number);
    const long double cents = (number - whole) * 100;
    const double centsFraction = static_cast<double>(cents - std::trunc(cents));
    // Halves to the even neighbour: the class library's rounding in the default FPU mode.
    const double thirdDecimal = std::nearbyint(centsFraction * 10);
    // 1.2346 leaves 0.46 of a cent, 4.6 rounds to 5, and the number becomes 1.24; 1.2344 gives 4
    // and stays unchanged for the step below.
    if (thirdDecimal >= 5)
        number = whole + (std::trunc(cents) + 1) / 100;
    const long double hundred = 100.0L;
    const long double scaled = number * hundred;
    const long double scaledWhole = std::trunc(scaled);
    // Doubling the remainder adds a cent from one half on. This also repairs a 1.24 that scales to
    // just under 124, and it is the step that rounds negative numbers: -1.237 gives -1.24.
    return (scaledWhole + std::trunc((scaled - scaledWhole) * 2)) / hundred;
}

TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                          const Variant& pVrRango2Izq, const Variant& pVrRango2Der) {
    const Variant& lower = (pVrRango1Izq > pVrRango2Izq) ? pVrRango1Izq : pVrRango2Izq;
    const Variant& upper = (pVrRango1Der < pVrRango2Der) ? pVrRango1Der : pVrRango2Der;
    // Ranges 1 to 5 and 3 to 8 give 3 to 5; 1 to 2 and 3 to 4 give lower 3 above upper 2, hence
    // two nulls.
    if (lower <= upper)
        return {lower, upper};
    return {Variant::null(), Variant::null()};
}

}  // namespace quenda
