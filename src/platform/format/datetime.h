#pragma once
// The date-time number: a double counting days from 30 December 1899, whose fraction is the time
// of day (for negative numbers the fraction's magnitude is the time). All conversions between it and
// calendar parts, QDate and QDateTime live here. Pure functions, safe on any thread.

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace quenda {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;

struct DateParts {
    int year = 0, month = 0, day = 0;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool isGregorianLeapYear(int year);
int daysInMonth(int year, int month);  // 0 for a month outside 1..12

// Throws ConvertError for parts outside the calendar (year 1..9999).
TDateTime encodeDate(int year, int month, int day);
bool tryEncodeDate(int year, int month, int day, TDateTime& out);
// Throws ConvertError for hour ≥ 24, minute or second ≥ 60, msec ≥ 1000 or a negative part.
TDateTime encodeTime(int hour, int minute, int second, int msec);
bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);

DateParts decodeDate(TDateTime value);
TimeParts decodeTime(TDateTime value);  // milliseconds rounded, as the class library does
int dayOfWeek(TDateTime value);          // 1 = Sunday … 7 = Saturday

TDateTime dateOf(TDateTime value);  // midnight of the same day
TDateTime timeOf(TDateTime value);  // the time of day alone

TDateTime fromQDate(const QDate& date);
TDateTime fromQDateTime(const QDateTime& dateTime);  // local time, as it reads
QDate toQDate(TDateTime value);
QDateTime toQDateTime(TDateTime value);

TDateTime now();
TDateTime today();

}  // namespace quenda
