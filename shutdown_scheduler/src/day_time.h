// Moments as day numbers: days counted from 1899-12-30 00:00 local time, the
// fraction being the time of day (0.5 = 12:00:00). The stored shutdown time and
// every comparison of the main form use this form.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace velmora {

using DayNumber = double;

inline constexpr double kMsPerDay = 86400000.0;
inline constexpr double kHoursPerDay = 24.0;
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kSecondsPerDay = 86400.0;

// Number of bytes of the stored time value (an IEEE 754 double, little-endian).
inline constexpr int kStoredTimeBytes = 8;

DayNumber to_day_number(const QDateTime& local_time);

// The moment rounded to the millisecond, as local time.
QDateTime from_day_number(DayNumber moment);

// "YYYY-MM-DD HH:MM:SS" (milliseconds dropped).
QString format_moment(DayNumber moment);

// Reads "YYYY-MM-DD HH:MM:SS" back; nullopt when the text is not in that form.
std::optional<DayNumber> parse_moment(QStringView text);

// Reads "HH:MM:SS" as a day fraction; nullopt when malformed or out of range.
std::optional<DayNumber> parse_time_of_day(QStringView text);

// The time-of-day part (fraction) of a moment and its whole days.
DayNumber time_of_day(DayNumber moment);
DayNumber whole_days(DayNumber moment);

// Hours, minutes and seconds of the time-of-day part of a span of days; a
// negative span is taken by its magnitude. Whole days are not counted.
struct ClockParts {
  int hours;
  int minutes;
  int seconds;
};
ClockParts clock_parts_of_span(DayNumber span);

QByteArray encode_stored_time(DayNumber value);
// nullopt unless the value is exactly kStoredTimeBytes long.
std::optional<DayNumber> decode_stored_time(const QByteArray& bytes);

}  // namespace velmora
