// Where the scheduler keeps its shutdown time and password: an INI file under
// the user's configuration directory (organisation "Brenmoor", application
// "Menvara", so $XDG_CONFIG_HOME/Brenmoor/Menvara.ini).
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

#include "day_time.h"

namespace velmora {

inline constexpr char kOrganisation[] = "Brenmoor";
inline constexpr char kApplication[] = "Menvara";
inline constexpr char kTimeValueName[] = "VelmoraTime";
// One value under two spellings: read as "PassWord", written as "Password".
// Names are matched without regard to case, so both reach the same value.
inline constexpr char kPasswordReadName[] = "PassWord";
inline constexpr char kPasswordWriteName[] = "Password";

enum class StoredTimeState { missing, valid, malformed };

struct StoredTime {
  StoredTimeState state = StoredTimeState::missing;
  DayNumber value = 0.0;  // valid only when state is valid
};

// The opened settings key. Every write is flushed to the file at once.
class SettingsKey {
 public:
  explicit SettingsKey(std::unique_ptr<QSettings> settings);

  // The time value is binary data of exactly 8 bytes (a little-endian IEEE 754
  // double day fraction); any other kind or length is malformed.
  StoredTime read_time() const;
  // False when the value did not reach the file (it cannot be written).
  [[nodiscard]] bool write_time(DayNumber time_of_day);

  // Empty when no password value exists.
  QString read_password() const;
  // Replaces the value under whatever case it was stored; empty removes the
  // password. False when the value did not reach the file.
  [[nodiscard]] bool write_password(const QString& value);

 private:
  QString find_key(const char* name) const;
  bool flushed() const;

  std::unique_ptr<QSettings> settings_;
};

class SettingsStore {
 public:
  // The user's settings file.
  SettingsStore();
  // A given INI file (tests, tools).
  explicit SettingsStore(QString ini_path);

  // nullopt when the file cannot be created or written (the key cannot be opened).
  std::optional<SettingsKey> open() const;

  QString file_name() const;

 private:
  std::unique_ptr<QSettings> make_settings() const;

  QString ini_path_;  // empty: the user's settings file
};

}  // namespace velmora
