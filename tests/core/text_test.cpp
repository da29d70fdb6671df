/*
 * Pins the exact output of the text helpers: digit conversion both ways, Gregorian to Jalali
 * dates, month names, and clock, duration and date labels. The tests share no state and can run in
 * any order. Input and expected text are written out side by side, so a change in wording, spacing
 * or padding fails here. Labels that depend on the current day take a ManualClock, which keeps the
 * results the same whenever the tests run.
 */
#include "core/text.h"

#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(Text, PersianDigits) {
    EXPECT_EQ(toPersianDigits(2026), QStringLiteral("۲۰۲۶"));
    EXPECT_EQ(toPersianDigits(-3), QStringLiteral("-۳"));
    EXPECT_EQ(toPersianDigits(0), QStringLiteral("۰"));
    EXPECT_EQ(toPersianDigits(QStringLiteral("09:05")), QStringLiteral("۰۹:۰۵"));
    EXPECT_EQ(toPersianDigits(QStringLiteral("v1.2 ab")), QStringLiteral("v۱.۲ ab"));
    // Persian letters, Persian digits, Arabic-Indic digits (٣٤) and Latin letters pass through
    // unchanged; the mapping applies to ASCII digits.
    const QString untouched = QStringLiteral("سلام ۱۲ ٣٤ x");
    EXPECT_EQ(toPersianDigits(untouched), untouched);
}

TEST(Text, LatinDigits) {
    EXPECT_EQ(toLatinDigits(QStringLiteral("۰۱۲۳۴۵۶۷۸۹")), QStringLiteral("0123456789"));
    EXPECT_EQ(toLatinDigits(QStringLiteral("٠١٢٣٤٥٦٧٨٩")), QStringLiteral("0123456789"));
    EXPECT_EQ(toLatinDigits(QStringLiteral("کد: ۱2٣-45 ok")), QStringLiteral("کد: 123-45 ok"));
    EXPECT_EQ(toLatinDigits(QString()), QString());
    EXPECT_EQ(toLatinDigits(toPersianDigits(QStringLiteral("0912 345 6789"))), QStringLiteral("0912 345 6789"));
}

TEST(Text, JalaliConversion) {
    struct Case {
        QDate gregorian;
        JalaliDate jalali;
    };
    // The Jalali side is written day, month, year, the reverse of QDate. The first rows sit on
    // both sides of a year boundary, where an off-by-one would show: {2024, 3, 19} is 29/12/1402
    // and the next day is 1/1/1403.
    const Case cases[] = {
        {{2024, 3, 19}, {29, 12, 1402}}, {{2024, 3, 20}, {1, 1, 1403}},   // Nowruz 1403
        {{2025, 3, 20}, {30, 12, 1403}}, {{2025, 3, 21}, {1, 1, 1404}},   // 1403 is a leap year
        {{2023, 3, 21}, {1, 1, 1402}},   {{2023, 3, 20}, {29, 12, 1401}}, // 1401 is not
        {{2022, 3, 21}, {1, 1, 1401}},   {{2021, 3, 20}, {30, 12, 1399}}, // 1399 is
        {{2024, 9, 21}, {31, 6, 1403}},  {{2024, 9, 22}, {1, 7, 1403}},   // end of the 31-day months
        {{2024, 10, 21}, {30, 7, 1403}}, {{2024, 10, 22}, {1, 8, 1403}},
        {{2000, 1, 1}, {11, 10, 1378}},  {{2024, 2, 29}, {10, 12, 1402}},
        {{1979, 2, 11}, {22, 11, 1357}}, {{2026, 12, 15}, {24, 9, 1405}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toJalali(c.gregorian), c.jalali) << c.gregorian.toString(Qt::ISODate).toStdString();
    }
}

TEST(Text, JalaliOfAnInvalidDateIsNone) {
    struct Case {
        int year, month, day;
    };
    // Covers zero, negative and too large months and days, days missing from their month, and
    // years outside 1 to 9999.
    const Case invalid[] = {
        {2024, 0, 10}, {2024, 13, 10}, {2024, -1, 1}, {2024, 5, 0}, {2024, 5, 32}, {2024, 4, 31},
        {2024, 2, 30}, {2023, 2, 29},  {0, 5, 10},    {-50, 5, 10}, {10000, 1, 1},  {2024, 1000000, 1},
    };
    for (const Case& c : invalid) {
        EXPECT_EQ(toJalali(c.year, c.month, c.day), std::nullopt) << c.year << "-" << c.month << "-" << c.day;
    }
    // QDate(2023, 2, 29) builds an invalid QDate rather than rolling over to 1 March, so the QDate
    // overload has to report none as well.
    EXPECT_EQ(toJalali(QDate()), std::nullopt);
    EXPECT_EQ(toJalali(QDate(2023, 2, 29)), std::nullopt);
    EXPECT_EQ(toJalali(QDateTime()), std::nullopt);
    // The edges of the accepted range still convert.
    EXPECT_EQ(toJalali(2024, 2, 29), (JalaliDate{10, 12, 1402}));
    EXPECT_TRUE(toJalali(1, 1, 1).has_value());
    EXPECT_TRUE(toJalali(9999, 12, 31).has_value());
    EXPECT_EQ(dateLabel(QDateTime()), QString());
}

TEST(Text, MonthNamesUsePersianYeh) {
    EXPECT_EQ(jalaliMonthName(1), QStringLiteral("فروردین"));
    EXPECT_EQ(jalaliMonthName(12), QStringLiteral("اسفند"));
    // U+064A is the Arabic yeh and U+06CC the Persian one. They can look alike on screen but
    // compare as different, so month 6 is checked by code point.
    EXPECT_FALSE(jalaliMonthName(6).contains(QChar(0x064A)));
    EXPECT_TRUE(jalaliMonthName(6).contains(QChar(0x06CC)));
    EXPECT_TRUE(jalaliMonthName(0).isEmpty());
}

TEST(Text, ClockAndDurationLabels) {
    EXPECT_EQ(clockLabel(QDateTime(QDate(2024, 1, 1), QTime(9, 5, 59))), QStringLiteral("۰۹:۰۵"));
    EXPECT_EQ(clockLabel(QDateTime(QDate(2024, 1, 1), QTime(0, 0))), QStringLiteral("۰۰:۰۰"));
    EXPECT_EQ(clockLabel(QDateTime(QDate(2024, 1, 1), QTime(23, 59))), QStringLiteral("۲۳:۵۹"));
    // Hours appear from 3600 seconds on and the leading unit is not padded: 3661 is 1 h 1 min 1 s,
    // so ۱:۰۱:۰۱, while 59 keeps a zero minute as ۰:۵۹.
    const std::pair<qint64, const char*> durations[] = {
        {0, "۰:۰۰"},        {59, "۰:۵۹"},       {60, "۱:۰۰"},         {3599, "۵۹:۵۹"},
        {3600, "۱:۰۰:۰۰"}, {3661, "۱:۰۱:۰۱"}, {36000, "۱۰:۰۰:۰۰"},
    };
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(durationLabel(seconds), QString::fromUtf8(text)) << seconds;
    }
}

TEST(Text, DateLabelsAgainstAFixedClock) {
    const auto local = [](int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min)); };
    struct Case {
        QDateTime now;
        QDateTime time;
        const char* label;
    };
    // The year is printed when the Jalali year differs from that of `now`. On 22 March 2024 it is
    // 1403, so 18 March falls in 1402 and shows its year though only four days old.
    const Case cases[] = {
        {local(2024, 10, 5, 18, 0), local(2024, 10, 5, 9, 5), "امروز ۰۹:۰۵"},
        // Calendar days, not 24-hour periods.
        {local(2024, 10, 6, 0, 1), local(2024, 10, 5, 23, 59), "دیروز ۲۳:۵۹"},
        {local(2024, 9, 24, 12, 0), local(2024, 9, 22, 14, 30), "۱ مهر ۱۴:۳۰"},
        {local(2024, 10, 5, 12, 0), local(2000, 1, 1, 14, 30), "۱۱ دی ۱۳۷۸ ۱۴:۳۰"},
        // A later day never reads as today.
        {local(2024, 10, 5, 12, 0), local(2024, 10, 6, 8, 0), "۱۵ مهر ۰۸:۰۰"},
        // Another Jalali year, a few days back across Nowruz.
        {local(2024, 3, 22, 12, 0), local(2024, 3, 18, 7, 0), "۲۸ اسفند ۱۴۰۲ ۰۷:۰۰"},
    };
    for (const Case& c : cases) {
        test::ManualClock clock(c.now);
        EXPECT_EQ(dateLabel(c.time, clock), QString::fromUtf8(c.label)) << c.time.toString(Qt::ISODate).toStdString();
    }
}

}  // namespace
}  // namespace vell
