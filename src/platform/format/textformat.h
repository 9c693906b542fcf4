#pragma once
// Number and date-time formatting and parsing by the class library's rules, under FormatSettings.
// Pure functions of their arguments and the global settings; safe on any thread.

#include <QString>

#include "platform/format/datetime.h"
#include "platform/format/formatsettings.h"

namespace quenda {

// Float patterns: "0" digit always written, "#" digit written when significant, "." the decimal
// point, "," anywhere before it turns thousands grouping on, "E+0" / "e-00" scientific, quoted
// literals, up to three ";" sections (positive;negative;zero). Rounds half away from zero to the
// digits the pattern shows. An empty pattern gives the general form (floatToStr).
QString formatFloat(const QString& pattern, double value,
                    const FormatSettings& settings = FormatSettings::global());

// General form: up to 15 significant digits (7 for singles), no grouping, scientific beyond them.
QString floatToStr(double value, const FormatSettings& settings = FormatSettings::global());
QString singleToStr(float value, const FormatSettings& settings = FormatSettings::global());
// Currency scaled by 10,000: up to four decimals, none when whole.
QString currToStr(qint64 scaled, const FormatSettings& settings = FormatSettings::global());

// Text to number: optional blanks, sign, digits, the decimal separator, an exponent. No grouping.
bool tryStrToFloat(const QString& text, double& out,
                   const FormatSettings& settings = FormatSettings::global());
double strToFloat(const QString& text,  // throws ConvertError naming the text
                  const FormatSettings& settings = FormatSettings::global());
bool tryStrToInt64(const QString& text, qint64& out);  // decimal or $hex, optional sign and blanks

// Date-time patterns: y yy yyyy, m mm mmm mmmm, d dd ddd dddd, ddddd (short date), c (short date +
// long time), h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm, "/" date separator, ":" time
// separator, quoted literals. Letters in either case; "m" right after an hour means minutes.
QString formatDateTime(const QString& pattern, TDateTime value,
                       const FormatSettings& settings = FormatSettings::global());
QString dateToStr(TDateTime value, const FormatSettings& settings = FormatSettings::global());
QString timeToStr(TDateTime value, const FormatSettings& settings = FormatSettings::global());
// Short date, then the long time when the value has a time of day.
QString dateTimeToStr(TDateTime value, const FormatSettings& settings = FormatSettings::global());

// Text to date and time in the order of the short date format (day, month, year for
// "dd/mm/yyyy"), the date separator, two-digit years in the current century window, and an
// optional time "h:n[:s[.z]]" with optional AM/PM. Also accepts ISO "yyyy-mm-dd[ hh:nn:ss]".
bool tryStrToDateTime(const QString& text, TDateTime& out,
                      const FormatSettings& settings = FormatSettings::global());
TDateTime strToDateTime(const QString& text,  // throws ConvertError naming the text
                        const FormatSettings& settings = FormatSettings::global());
TDateTime strToDate(const QString& text,
                    const FormatSettings& settings = FormatSettings::global());

}  // namespace quenda
