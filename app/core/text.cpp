/*
 * Builds the Persian text shown for times, dates and durations. A Gregorian date becomes a running
 * day count, which is then divided back into a Solar Hijri year, month and day. dateLabel joins
 * the parts: it chooses today, yesterday or a Jalali date and ends with the clock label. Nothing
 * here keeps state.
 */
#include "core/text.h"

namespace vell {

namespace {

constexpr char16_t persianZero = 0x06F0;
constexpr char16_t arabicIndicZero = 0x0660;

const char16_t* const monthNames[12] = {
    u"فروردین", u"اردیبهشت", u"خرداد", u"تیر", u"مرداد", u"شهریور",
    u"مهر",     u"آبان",     u"آذر",   u"دی",  u"بهمن",  u"اسفند",
};

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString toPersianDigits(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u >= u'0' && u <= u'9') ch = QChar(char16_t(persianZero + (u - u'0')));
    }
    return out;
}

QString toLatinDigits(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u >= persianZero && u <= persianZero + 9) ch = QChar(char16_t(u'0' + (u - persianZero)));
        else if (u >= arabicIndicZero && u <= arabicIndicZero + 9) ch = QChar(char16_t(u'0' + (u - arabicIndicZero)));
    }
    return out;
}

std::optional<JalaliDate> toJalali(int year, int month, int day) {
    static constexpr int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The month indexes the table, and the arithmetic holds only for positive years.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    // The first of a month always exists, so its length can be asked for before the day is known
    // to be good: 29 February passes for 2024 and fails for 2023.
    if (day > QDate(year, month, 1).daysInMonth()) return std::nullopt;
    const qint64 gy = year;
    const int gm = month;
    const qint64 gd = day;
    // The table counts February as 28 days, so a leap day enters through gy2, from March on: (gy2
    // + 3) / 4 is 506 in February 2024 and 507 in March.
    const qint64 gy2 = gm > 2 ? gy + 1 : gy;
    qint64 days = 355666 + 365 * gy + (gy2 + 3) / 4 - (gy2 + 99) / 100 + (gy2 + 399) / 400 + gd + before[gm - 1];
    // A 33-year cycle has 12053 days, a four-year block 1461. For 20 March 2024 the count is
    // 1094997: 90 cycles give year 1375 and leave 10227, exactly 7 blocks, so the result is day 1
    // of month 1, 1403.
    qint64 jy = -1595 + 33 * (days / 12053);
    days %= 12053;
    jy += 4 * (days / 1461);
    days %= 1461;
    // The first year of a block has 366 days, numbered 0 to 365. Taking off that extra day lets
    // the rest divide by 365: 366 becomes day 0 of the second year.
    if (days > 365) {
        jy += (days - 1) / 365;
        days = (days - 1) % 365;
    }
    JalaliDate out;
    // Six months of 31 days fill 0 to 185: 185 is day 31 of month 6, 186 is day 1 of month 7.
    if (days < 186) {
        out.month = int(1 + days / 31);
        out.day = int(1 + days % 31);
    } else {
        out.month = int(7 + (days - 186) / 30);
        out.day = int(1 + (days - 186) % 30);
    }
    out.year = int(jy);
    return out;
}

std::optional<JalaliDate> toJalali(const QDate& gregorian) {
    if (!gregorian.isValid()) return std::nullopt;
    return toJalali(gregorian.year(), gregorian.month(), gregorian.day());
}

QString jalaliMonthName(int month) {
    if (month < 1 || month > 12) return {};
    return QString::fromUtf16(monthNames[month - 1]);
}

QString clockLabel(const QDateTime& time) {
    const QTime t = time.time();
    return toPersianDigits(twoDigits(t.hour())) + QLatin1Char(':') + toPersianDigits(twoDigits(t.minute()));
}

QString dateLabel(const QDateTime& time, const Clock& clock) {
    if (!time.isValid()) return {};
    const QDateTime now = clock.now().toLocalTime();
    // Counts calendar dates, not hours: 23:59 seen at 00:01 is yesterday. A future date gives a
    // negative count and takes the Jalali form.
    const qint64 days = time.date().daysTo(now.date());
    if (days == 0) return QStringLiteral("امروز ") + clockLabel(time);
    if (days == 1) return QStringLiteral("دیروز ") + clockLabel(time);
    const std::optional<JalaliDate> j = toJalali(time.date());
    if (!j) return clockLabel(time);
    const std::optional<JalaliDate> today = toJalali(now.date());
    QString out = toPersianDigits(j->day) + QLatin1Char(' ') + jalaliMonthName(j->month);
    if (!today || j->year != today->year) out += QLatin1Char(' ') + toPersianDigits(j->year);
    return out + QLatin1Char(' ') + clockLabel(time);
}

QString durationLabel(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    QString out;
    // The leading field is not padded: 75 seconds give 1:15 and 3661 give 1:01:01, before the
    // digits are swapped.
    if (h == 0) out = QString::number(m) + QLatin1Char(':') + twoDigits(int(s));
    else out = QString::number(h) + QLatin1Char(':') + twoDigits(int(m)) + QLatin1Char(':') + twoDigits(int(s));
    return toPersianDigits(out);
}

}  // namespace vell
