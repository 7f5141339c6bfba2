/*
 * Converts moments between QDateTime, text, stored bytes and a day number, a double that counts
 * days from 1899-12-30 with the time of day as its fraction: 1.5 is noon on 1899-12-31. Both
 * conversions out of a day number go through split, which rounds to whole milliseconds. The
 * parsers and the decoder return nullopt for input of the wrong form.
 */
#include "day_time.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace velmora {
namespace {

// Julian day number of 1899-12-30, day 0 of the day-number count.
const qint64 kEpochJulianDay = QDate(1899, 12, 30).toJulianDay();
constexpr qint64 kWholeDayMs = 86400000;

struct SplitMoment {
  qint64 day;
  qint64 ms_of_day;
};

// floor keeps the time part from going negative before day 0: -0.25 gives day -1 and 64800000 ms,
// which is 18:00.
SplitMoment split(DayNumber moment) {
  double days = std::floor(moment);
  qint64 ms = std::llround((moment - days) * kMsPerDay);
  qint64 day = static_cast<qint64>(days);
  // A fraction within half a millisecond of 1 rounds to 86400000, which QTime cannot hold, so it
  // becomes 0 on the next day.
  if (ms >= kWholeDayMs) {  // rounding reached midnight
    ms -= kWholeDayMs;
    ++day;
  }
  return {day, ms};
}

// toInt alone would also accept a sign or spaces, such as "+1".
bool all_digits(QStringView text) {
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

DayNumber to_day_number(const QDateTime& local_time) {
  // A value in UTC or another zone is first turned into the local date and time of the same
  // instant.
  const QDateTime local = local_time.toLocalTime();
  double day = static_cast<double>(local.date().toJulianDay() - kEpochJulianDay);
  return day + local.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime from_day_number(DayNumber moment) {
  SplitMoment parts = split(moment);
  QDate date = QDate::fromJulianDay(kEpochJulianDay + parts.day);
  QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts.ms_of_day));
  return QDateTime(date, time);
}

QString format_moment(DayNumber moment) {
  // Date and time are written separately: as one local QDateTime, a moment
  // inside the hour skipped when clocks go forward is invalid and would print
  // as an empty text.
  SplitMoment parts = split(moment);
  QDate date = QDate::fromJulianDay(kEpochJulianDay + parts.day);
  QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts.ms_of_day));
  return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
         time.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<DayNumber> parse_moment(QStringView text) {
  // 0123456789012345678
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ') {
    return std::nullopt;
  }
  QStringView year = text.mid(0, 4), month = text.mid(5, 2), day = text.mid(8, 2);
  if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return std::nullopt;
  QDate date(year.toInt(), month.toInt(), day.toInt());
  // The eight characters after the space follow the same rules as a time on its own.
  std::optional<DayNumber> time = parse_time_of_day(text.mid(11));
  // isValid turns down days that do not exist, such as 30 February.
  if (!date.isValid() || !time) return std::nullopt;
  return static_cast<double>(date.toJulianDay() - kEpochJulianDay) + *time;
}

std::optional<DayNumber> parse_time_of_day(QStringView text) {
  if (text.size() != 8 || text[2] != u':' || text[5] != u':') return std::nullopt;
  QStringView h = text.mid(0, 2), m = text.mid(3, 2), s = text.mid(6, 2);
  if (!all_digits(h) || !all_digits(m) || !all_digits(s)) return std::nullopt;
  int hours = h.toInt(), minutes = m.toInt(), seconds = s.toInt();
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  // 12:30:15 gives (750 * 60 + 15) * 1000 = 45015000 ms.
  qint64 ms = ((hours * 60 + minutes) * 60 + seconds) * qint64{1000};
  return ms / kMsPerDay;
}

DayNumber time_of_day(DayNumber moment) {
  // For a negative moment this still counts forward from midnight: -0.25 gives 0.75, in line with
  // split.
  return moment - std::floor(moment);
}

DayNumber whole_days(DayNumber moment) {
  return std::floor(moment);
}

ClockParts clock_parts_of_span(DayNumber span) {
  double magnitude = std::fabs(span);
  // Sign and whole days are dropped, so -1.25 gives 6 hours. The remainder turns a fraction that
  // rounds up to a full day into 0.
  qint64 ms = std::llround((magnitude - std::floor(magnitude)) * kMsPerDay) % kWholeDayMs;
  qint64 seconds = ms / 1000;
  return {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
          static_cast<int>(seconds % 60)};
}

QByteArray encode_stored_time(DayNumber value) {
  // The bytes go lowest first whatever the machine's own order: 1.0 is stored as six zero bytes,
  // then F0 and 3F.
  auto bits = std::bit_cast<std::uint64_t>(value);
  QByteArray bytes(kStoredTimeBytes, '\0');
  for (int i = 0; i < kStoredTimeBytes; ++i) {
    bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
  return bytes;
}

std::optional<DayNumber> decode_stored_time(const QByteArray& bytes) {
  if (bytes.size() != kStoredTimeBytes) return std::nullopt;
  std::uint64_t bits = 0;
  for (int i = 0; i < kStoredTimeBytes; ++i) {
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    bits |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

}  // namespace velmora
