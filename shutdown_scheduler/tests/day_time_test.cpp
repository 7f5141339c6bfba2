/*
 * Pins down the conversions between calendar moments, texts, day fractions and stored bytes. Most
 * tests run tables of inputs with expected results and print the failing input; the clock-change
 * test also switches the time zone for its duration.
 */
#include "day_time.h"

#include <gtest/gtest.h>

#include "qt_printers.h"
#include "scoped_time_zone.h"

namespace velmora {
namespace {

TEST(DayTime, DayNumbersCountFromTheLastDaysOf1899) {
  struct Case {
    QDateTime moment;
    double day_number;
  };
  // The whole part counts days and the fraction is the time of day: noon on 1 January 1900 is two
  // days and a half after 30 December 1899, and 18:00 is 18 / 24 = 0.75.
  const Case cases[] = {
      {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
      {QDateTime(QDate(1900, 1, 1), QTime(12, 0)), 2.5},
      {QDateTime(QDate(2026, 3, 10), QTime(18, 0)), 46091.75},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(to_day_number(c.moment), c.day_number) << c.moment.toString().toStdString();
    EXPECT_EQ(from_day_number(c.day_number), c.moment);
  }
}

TEST(DayTime, FormatDropsMillisecondsAndParseReadsItBack) {
  DayNumber moment = to_day_number(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59, 999)));
  EXPECT_EQ(format_moment(moment), "2026-03-10 23:59:59");
  std::optional<DayNumber> back = parse_moment(u"2026-03-10 23:59:59");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(format_moment(*back), "2026-03-10 23:59:59");
  // The text lost 999 ms, so the value read back may be lower by just under a second, which is the
  // tolerance here.
  EXPECT_NEAR(*back, moment, 1.0 / kSecondsPerDay);
}

TEST(DayTime, MomentsAroundClockChangesAreShownAsTheyStand) {
  // In Berlin the clocks skip from 02:00 to 03:00 on 2026-03-29 and repeat
  // 02:00 to 03:00 on 2026-10-25; the day numbers are wall-clock readings.
  testing::ScopedTimeZone berlin("Europe/Berlin");
  // The first three readings do not exist in Berlin and the fourth occurs twice, so a conversion
  // through local time could shift them by an hour. The last is the first reading after the gap.
  for (const char16_t* text :
       {u"2026-03-29 02:00:00", u"2026-03-29 02:30:00", u"2026-03-29 02:59:59",
        u"2026-10-25 02:30:00", u"2026-03-29 03:00:00"}) {
    std::optional<DayNumber> moment = parse_moment(text);
    ASSERT_TRUE(moment.has_value()) << QString::fromUtf16(text).toStdString();
    EXPECT_EQ(format_moment(*moment), QString::fromUtf16(text));
  }
}

TEST(DayTime, MalformedTextsAreRefused) {
  // In order: empty, hour 24, 30 February, a "T" separator, a one-digit month, a letter in the
  // seconds, and minute 60 with a trailing space.
  const char16_t* bad_moments[] = {u"",
                                   u"2026-03-10 24:00:00",
                                   u"2026-02-30 10:00:00",
                                   u"2026-03-10T10:00:00",
                                   u"2026-3-10 10:00:00",
                                   u"2026-03-10 10:00:0x",
                                   u"2026-03-10 10:60:00 "};
  for (const char16_t* text : bad_moments) {
    EXPECT_FALSE(parse_moment(text).has_value()) << QString::fromUtf16(text).toStdString();
  }
  EXPECT_FALSE(parse_time_of_day(u"10:00").has_value());
  EXPECT_FALSE(parse_time_of_day(u"-1:00:00").has_value());
  EXPECT_DOUBLE_EQ(*parse_time_of_day(u"12:00:00"), 0.5);
}

TEST(DayTime, SpanPartsShowTheTimeOfDayOfTheMagnitude) {
  struct Case {
    double span_seconds;
    ClockParts parts;
  };
  // Fractions are cut, not rounded: 7199.75 s stays 1:59:59 rather than 2:00:00. The sign is
  // dropped: -3725 s is 3600 + 120 + 5, so 1:02:05.
  const Case cases[] = {
      {7199.75, {1, 59, 59}},
      {-0.3, {0, 0, 0}},
      {-3725.0, {1, 2, 5}},
      {86400.0 + 61.0, {0, 1, 1}},  // whole days are not shown
  };
  for (const Case& c : cases) {
    ClockParts parts = clock_parts_of_span(c.span_seconds / kSecondsPerDay);
    EXPECT_EQ(parts.hours, c.parts.hours) << c.span_seconds;
    EXPECT_EQ(parts.minutes, c.parts.minutes) << c.span_seconds;
    EXPECT_EQ(parts.seconds, c.parts.seconds) << c.span_seconds;
  }
}

TEST(DayTime, StoredTimeIsALittleEndianDoubleOfEightBytes) {
  // 0.5 is 0x3FE0000000000000 as a double; with the lowest byte first, e0 3f comes last.
  const QByteArray half = QByteArray::fromHex("000000000000e03f");
  EXPECT_EQ(encode_stored_time(0.5), half);
  EXPECT_EQ(decode_stored_time(half), 0.5);
  // Has no exact binary form, so equality after the round trip shows that no bits are lost.
  double odd = 0.6180339887;
  EXPECT_EQ(decode_stored_time(encode_stored_time(odd)), odd);
  // One byte short and one byte long are both refused.
  EXPECT_FALSE(decode_stored_time(half.left(7)).has_value());
  EXPECT_FALSE(decode_stored_time(half + '\0').has_value());
}

}  // namespace
}  // namespace velmora
