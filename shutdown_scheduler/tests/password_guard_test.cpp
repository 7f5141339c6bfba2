/*
 * Checks that digests of one password differ from call to call yet all verify, and that a stored
 * value outside digest form is compared as plain text. Both tests use the minimal digest cost and
 * go through matches(), which takes the stored value first and the entered text second.
 */
#include "password_guard.h"

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace velmora {
namespace {

TEST(PasswordGuard, DigestsAreSaltedAndVerify) {
  PasswordGuard guard(DigestCost::minimal());
  std::optional<QString> first = guard.digest(QStringLiteral("secret密码"));
  std::optional<QString> second = guard.digest(QStringLiteral("secret密码"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_FALSE(first->contains(QStringLiteral("secret")));
  // The two digests differ, yet each must accept the password by itself. A changed letter case and
  // a null QString must both be refused.
  for (const QString& stored : {*first, *second}) {
    EXPECT_TRUE(PasswordGuard::is_digest(stored));
    EXPECT_TRUE(guard.matches(stored, QStringLiteral("secret密码")));
    EXPECT_FALSE(guard.matches(stored, QStringLiteral("Secret密码")));
    EXPECT_FALSE(guard.matches(stored, QString()));
  }
}

TEST(PasswordGuard, PlainValuesAreComparedAsText) {
  PasswordGuard guard(DigestCost::minimal());
  struct Case {
    const char* stored;
    const char* entered;
    bool matches;
  };
  // Plain text has to match exactly: a capital letter or one trailing space is enough to fail.
  const Case cases[] = {
      {"old", "old", true},
      {"old", "Old", false},
      {"old", "old ", false},
      // In digest form but damaged: nothing matches, not even the text itself.
      {"$argon2id$nonsense", "$argon2id$nonsense", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guard.matches(QString::fromUtf8(c.stored), QString::fromUtf8(c.entered)), c.matches)
        << c.stored << " / " << c.entered;
  }
}

}  // namespace
}  // namespace velmora
