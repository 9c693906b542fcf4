/*
 * Converts between the day-count number and calendar dates, times of day, QDate and QDateTime.
 * Encoding checks the parts and does the arithmetic directly; the try functions report bad parts
 * by returning false, and their throwing twins wrap them. Decoding into parts or Qt types goes
 * through split(), so date and time share one rounding to milliseconds.
 */
#include "platform/format/datetime.h"

#include <cmath>

#include "platform/core/errors.h"

namespace quenda {

namespace {
const QDate kEpoch(1899, 12, 30);

// Whole days and the time of day in milliseconds, the way the class library splits a value:
// the integer part counts days, the fraction's magnitude is the time.
void split(TDateTime value, qint64& days, qint64& msecs) {
    // trunc() goes towards zero, so -1.25 splits into day -1 and the magnitude 0.25, which is
    // 06:00.
    days = static_cast<qint64>(std::trunc(value));
    msecs = std::llround(std::fabs(value - static_cast<double>(days)) * kMSecsPerDay);
    // Rounding can reach a full day: 1.9999999999 gives 86400000 ms, which becomes day 2 at
    // midnight. This keeps msecs below one day, as QTime and the hour in decodeTime() need.
    if (msecs >= static_cast<qint64>(kMSecsPerDay)) {
        msecs = 0;
        days += value >= 0 ? 1 : -1;
    }
}
}  // namespace

bool isGregorianLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Checked before the table is indexed with month - 1.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isGregorianLeapYear(year) ? 29 : days[month - 1];
}

bool tryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month))
        return false;
    // Days of the proleptic Gregorian calendar counted from 1 March of year 0, in whole
    // 400-year cycles (the count QDate keeps, without its calendar lookup: packets and queries
    // read a date for every row).
    const int y = year - (month <= 2 ? 1 : 0);
    // Starting the year in March puts 29 February last, so it shifts no other month. y is at least
    // 0 here, so the divisions round down.
    const int cycle = y / 400;
    const int yearOfCycle = y - cycle * 400;
    // The 153/5 step yields month starts counted from March: 0, 31, 61 for March, April, May.
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfCycle = yearOfCycle * 365 + yearOfCycle / 4 - yearOfCycle / 100 + dayOfYear;
    constexpr int kEpochDays = 693899;  // 30 December 1899 in that count
    // 1 January 1900 gives 4 * 146097 + 109513 - 693899 = 2.
    out = static_cast<double>(cycle * 146097 + dayOfCycle - kEpochDays);
    return true;
}

TDateTime encodeDate(int year, int month, int day) {
    TDateTime result = 0;
    if (!tryEncodeDate(year, month, day, result))
        throw ConvertError(QStringLiteral("Argumento inválido para codificar la fecha (año %1, mes %2, día %3)")
                               .arg(year)
                               .arg(month)
                               .arg(day));
    return result;
}

bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        msec < 0 || msec >= 1000)
        return false;
    out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

TDateTime encodeTime(int hour, int minute, int second, int msec) {
    TDateTime result = 0;
    if (!tryEncodeTime(hour, minute, second, msec, result))
        throw ConvertError(
            QStringLiteral("Argumento inválido para codificar la hora (%1:%2:%3.%4)")
                .arg(hour)
                .arg(minute)
                .arg(second)
                .arg(msec));
    return result;
}

DateParts decodeDate(TDateTime value) {
    qint64 days = 0, msecs = 0;
    split(value, days, msecs);
    const QDate date = kEpoch.addDays(days);
    return {date.year(), date.month(), date.day()};
}

TimeParts decodeTime(TDateTime value) {
    qint64 days = 0, msecs = 0;
    split(value, days, msecs);
    TimeParts t;
    t.msec = static_cast<int>(msecs % 1000);
    msecs /= 1000;
    t.second = static_cast<int>(msecs % 60);
    msecs /= 60;
    t.minute = static_cast<int>(msecs % 60);
    t.hour = static_cast<int>(msecs / 60);
    return t;
}

int dayOfWeek(TDateTime value) {
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0, so it comes out as 1 and
    // Saturday as 7.
    return toQDate(value).dayOfWeek() % 7 + 1;
}

TDateTime dateOf(TDateTime value) {
    // Cuts the fraction off without the rounding to milliseconds that split() does.
    return std::trunc(value);
}

TDateTime timeOf(TDateTime value) {
    return std::fabs(value - std::trunc(value));
}

TDateTime fromQDate(const QDate& date) {
    return static_cast<double>(kEpoch.daysTo(date));
}

TDateTime fromQDateTime(const QDateTime& dateTime) {
    const double days = static_cast<double>(kEpoch.daysTo(dateTime.date()));
    const double time = dateTime.time().msecsSinceStartOfDay() / kMSecsPerDay;
    // Before the epoch the time is subtracted: 29 December 1899, 06:00, is -1 - 0.25 = -1.25,
    // which split() reads back.
    return days >= 0 ? days + time : days - time;
}

QDate toQDate(TDateTime value) {
    qint64 days = 0, msecs = 0;
    split(value, days, msecs);
    return kEpoch.addDays(days);
}

QDateTime toQDateTime(TDateTime value) {
    qint64 days = 0, msecs = 0;
    split(value, days, msecs);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

TDateTime now() {
    return fromQDateTime(QDateTime::currentDateTime());
}

TDateTime today() {
    return fromQDate(QDate::currentDate());
}

}  // namespace quenda
