/*
 * Checks how an Error gathers context as it is wrapped and printed, and how Result and Status hold
 * either success or such an Error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/result.h"

namespace velko {
namespace {

TEST(Error, DisplayShowsContextThenEveryCause) {
  Error root("Permission denied (os error 13)");
  Error mid = root.wrap("Könyvtár létrehozása sikertelen: /x/data");
  Error top = mid.wrap("indítás");
  EXPECT_EQ(top.context(), "indítás");
  ASSERT_EQ(top.causes().size(), 2u);
  EXPECT_EQ(top.causes()[0], "Könyvtár létrehozása sikertelen: /x/data");
  // The parts are joined with a colon and a blank, outermost first, so the error made first is
  // printed last.
  EXPECT_EQ(top.display(), "indítás: Könyvtár létrehozása sikertelen: /x/data: Permission denied (os error 13)");
  EXPECT_EQ(Error("egyedül").display(), "egyedül");
}

TEST(Error, FromErrnoCarriesSystemText) {
  Error e = Error::from_errno("settings.json írása: /p", ENOENT);
  EXPECT_EQ(e.context(), "settings.json írása: /p");
  ASSERT_EQ(e.causes().size(), 1u);
  // The wording comes from the system, so just a part of it is matched.
  EXPECT_NE(e.causes()[0].find("No such file"), std::string::npos);
  EXPECT_NE(e.causes()[0].find("os error 2"), std::string::npos);
}

TEST(Result, HoldsValueOrError) {
  Result<int> ok = 5;
  Result<int> bad = Error("rossz");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "rossz");
  // A Status made without an argument means success.
  Status s;
  EXPECT_TRUE(s.ok());
  Status f = Error("hiba");
  EXPECT_FALSE(f.ok());
}

}  // namespace
}  // namespace velko
