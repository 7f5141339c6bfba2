// The password value holds a salted one-way digest (Argon2id, in libsodium's
// "$argon2id$..." string form), never the password itself. A non-empty value
// not in that form is an old plain-text password and is compared as text.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>

namespace velmora {

// Work factors of a new digest; verification reads them from the stored string.
struct DigestCost {
  unsigned long long operations;
  std::size_t memory_bytes;

  static DigestCost interactive();  // the program's choice
  static DigestCost minimal();      // tests only: the cheapest libsodium accepts
};

class PasswordGuard {
 public:
  explicit PasswordGuard(DigestCost cost = DigestCost::interactive());

  // A fresh salted digest of the password; nullopt when the digest cannot be
  // computed (memory exhausted).
  std::optional<QString> digest(const QString& password) const;

  static bool is_digest(const QString& stored_value);

  // True when the entered text is the stored password (exact, case-sensitive).
  bool matches(const QString& stored_value, const QString& entered) const;

 private:
  DigestCost cost_;
};

}  // namespace velmora
