// The cookie jar: up to eight, oldest first, each given out once.
#include <gtest/gtest.h>

#include "sync/nts/nts_cookie_jar.h"

namespace zv {
namespace {

TEST(NtsCookieJar, GivesEachCookieOnceOldestFirst) {
  NtsCookieJar jar;
  jar.Add("one");
  jar.Add("two");
  EXPECT_EQ(jar.Take(), "one");
  EXPECT_EQ(jar.Take(), "two");
  EXPECT_FALSE(jar.Take());
  EXPECT_TRUE(jar.Empty());
}

TEST(NtsCookieJar, HoldsAtMostEight) {
  NtsCookieJar jar;
  for (int i = 0; i < 10; ++i) jar.Add(std::string(1, static_cast<char>('a' + i)));
  EXPECT_EQ(jar.Size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(jar.Take(), std::string(1, static_cast<char>('a' + i)));
  EXPECT_FALSE(jar.Take());
}

TEST(NtsCookieJar, EmptyCookieIsNotKept) {
  NtsCookieJar jar;
  jar.Add("");
  EXPECT_TRUE(jar.Empty());
}

TEST(NtsCookieJar, PlaceholdersRefillTheJar) {
  NtsCookieJar jar;
  for (int i = 0; i < 8; ++i) jar.Add("c");
  jar.Take();
  EXPECT_EQ(jar.Wanted(), 0);  // the reply's one cookie fills it
  for (int i = 0; i < 7; ++i) jar.Take();
  EXPECT_EQ(jar.Wanted(), 7);  // the last cookie sent: seven more asked for
}

TEST(NtsCookieJar, ClearForgetsAll) {
  NtsCookieJar jar;
  jar.Add("a");
  jar.Add("b");
  jar.Clear();
  EXPECT_TRUE(jar.Empty());
  EXPECT_FALSE(jar.Take());
}

}  // namespace
}  // namespace zv
