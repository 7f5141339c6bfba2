/*
 * Keeps the shutdown time and the password in an INI file through QSettings. SettingsStore::open()
 * checks that the file is usable and hands its QSettings to a SettingsKey, which owns it from then
 * on. Reads and writes there look names up through find_key(), and each write ends in flushed(),
 * whose result the caller gets.
 */
#include "settings_store.h"

#include <QMetaType>
#include <QVariant>

namespace velmora {

SettingsKey::SettingsKey(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

QString SettingsKey::find_key(const char* name) const {
  const QString wanted = QString::fromLatin1(name);
  for (const QString& key : settings_->childKeys()) {
    // Returns the spelling found in the file, since value() and remove() may need the exact case.
    if (key.compare(wanted, Qt::CaseInsensitive) == 0) return key;
  }
  return {};
}

StoredTime SettingsKey::read_time() const {
  QString key = find_key(kTimeValueName);
  if (key.isEmpty()) return {};
  QVariant value = settings_->value(key);
  // QSettings marks byte arrays in an INI file, so a time typed in by hand as plain text comes
  // back as a string and counts as malformed.
  if (value.typeId() != QMetaType::QByteArray) return {StoredTimeState::malformed, 0.0};
  std::optional<DayNumber> time = decode_stored_time(value.toByteArray());
  if (!time) return {StoredTimeState::malformed, 0.0};
  return {StoredTimeState::valid, *time};
}

// QSettings keeps a value it could not save in memory and only sets its
// status, so every write checks that the file took it.
bool SettingsKey::flushed() const {
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

bool SettingsKey::write_time(DayNumber time_of_day) {
  QString existing = find_key(kTimeValueName);
  // Where keys are case-sensitive, setValue() would add a second entry beside the old spelling,
  // and find_key() might then return the old one.
  if (!existing.isEmpty() && existing != QLatin1String(kTimeValueName)) settings_->remove(existing);
  settings_->setValue(QLatin1String(kTimeValueName), encode_stored_time(time_of_day));
  return flushed();
}

QString SettingsKey::read_password() const {
  QString key = find_key(kPasswordReadName);
  if (key.isEmpty()) return {};
  return settings_->value(key).toString();
}

bool SettingsKey::write_password(const QString& value) {
  // Searches again after each removal, as "PASSWORD" and "password" can stand side by side and
  // read_password() takes the first match.
  for (QString key = find_key(kPasswordWriteName); !key.isEmpty();
       key = find_key(kPasswordWriteName)) {
    settings_->remove(key);
  }
  settings_->setValue(QLatin1String(kPasswordWriteName), value);
  return flushed();
}

SettingsStore::SettingsStore() = default;

SettingsStore::SettingsStore(QString ini_path) : ini_path_(std::move(ini_path)) {}

std::unique_ptr<QSettings> SettingsStore::make_settings() const {
  if (ini_path_.isEmpty()) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QLatin1String(kOrganisation), QLatin1String(kApplication));
  }
  return std::make_unique<QSettings>(ini_path_, QSettings::IniFormat);
}

std::optional<SettingsKey> SettingsStore::open() const {
  auto settings = make_settings();
  // isWritable() creates the folders on the way, as opening a key with
  // creation allowed does.
  if (settings->status() != QSettings::NoError || !settings->isWritable()) return std::nullopt;
  return SettingsKey(std::move(settings));
}

QString SettingsStore::file_name() const {
  // A temporary QSettings works out the path, so this needs no successful open().
  return make_settings()->fileName();
}

}  // namespace velmora
