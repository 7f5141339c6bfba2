/*
 * Hashes passwords through libsodium and checks entries against a stored value. The salt and the
 * cost travel inside the digest string, so matches() takes nothing from cost_, which affects new
 * digests alone.
 */
#include "password_guard.h"

#include <sodium.h>

#include <QByteArray>
#include <stdexcept>

namespace velmora {

DigestCost DigestCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

DigestCost DigestCost::minimal() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

PasswordGuard::PasswordGuard(DigestCost cost) : cost_(cost) {
  // sodium_init() returns 1 when the library is already initialised, so a second guard passes; a
  // negative result alone means failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::optional<QString> PasswordGuard::digest(const QString& password) const {
  QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  // The length counts UTF-8 bytes, not characters: "é" is 2. The output ends with a zero byte,
  // which fromLatin1() below relies on.
  if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                        cost_.operations, cost_.memory_bytes) != 0) {
    return std::nullopt;
  }
  return QString::fromLatin1(out);
}

bool PasswordGuard::is_digest(const QString& stored_value) {
  return stored_value.startsWith(QLatin1String(crypto_pwhash_STRPREFIX));
}

bool PasswordGuard::matches(const QString& stored_value, const QString& entered) const {
  if (!is_digest(stored_value)) return stored_value == entered;
  QByteArray stored = stored_value.toLatin1();
  QByteArray utf8 = entered.toUtf8();
  return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                  static_cast<unsigned long long>(utf8.size())) == 0;
}

}  // namespace velmora
