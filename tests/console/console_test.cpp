#include <gtest/gtest.h>

#include "console/console.h"
#include "support/fake_host.h"

using testing_support::FakeHost;

TEST(Smoke, Builds) {
  FakeHost host;
  dxprint("AB", 1, 1, 7);
  EXPECT_EQ(testing_support::row_text(1, 1, 2), "AB");
}
