#pragma once

#include "base/clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <concepts>
#include <optional>

namespace vell {

// ASCII digits to Persian digits (U+06F0..U+06F9); every other code unit is kept.
QString toPersianDigits(const QString& text);
template <std::integral Number>
QString toPersianDigits(Number number) {
    return toPersianDigits(QString::number(number));
}

// Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits to ASCII digits; every
// other code unit is kept.
QString toLatinDigits(const QString& text);

// A date of the Solar Hijri calendar.
struct JalaliDate {
    int day = 1;
    int month = 1;
    int year = 1;
    friend bool operator==(const JalaliDate&, const JalaliDate&) = default;
};

// The arithmetic conversion over 33-year cycles. Gregorian years 1 to 9999 only; none for a
// date outside that range or one that does not exist (month 13, 30 February, an invalid QDate).
std::optional<JalaliDate> toJalali(int year, int month, int day);
std::optional<JalaliDate> toJalali(const QDate& gregorian);
inline std::optional<JalaliDate> toJalali(const QDateTime& time) { return toJalali(time.date()); }

// The name of Jalali month 1 to 12 ("فروردین" ... "اسفند"); empty outside that range.
QString jalaliMonthName(int month);

// "HH:MM" in Persian digits, 24-hour clock, from the fields the date-time holds.
QString clockLabel(const QDateTime& time);
// "امروز HH:MM", "دیروز HH:MM", or the Jalali day and month (and the year when it is not the
// current one) before the clock label. "Now" is the clock's time in local time; `time` is used
// as given. Empty for an invalid time.
QString dateLabel(const QDateTime& time, const Clock& clock = Clock::system());
// "M:SS" or "H:MM:SS" in Persian digits.
QString durationLabel(qint64 seconds);

}  // namespace vell
