// SPDX-License-Identifier: MIT
// Levels at the top of the int range, for real: each writes 4 GiB of
// indentation, so these run under the CTest label "large" only.
#include "xml_tag.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(LargeLevels, TextElementAtIntMaxKeepsTheLevel)
{
  if (sizeof(gsize) < 8)
    GTEST_SKIP() << "4 GiB of indentation does not fit in a string with a 32-bit gsize";
  const gsize indentation = 2 * static_cast<gsize>(INT_MAX);
  const char element[] = "<t>a &amp; b</t>\n";
  GString *xml = g_string_sized_new(indentation + sizeof element);
  int level = INT_MAX;

  EXPECT_TRUE(xml_tag_text_element(xml, "t", "a & b", &level));
  EXPECT_EQ(level, INT_MAX);
  ASSERT_EQ(xml->len, indentation + strlen(element));
  EXPECT_EQ(strspn(xml->str, " "), indentation);
  EXPECT_STREQ(xml->str + indentation, element);
  g_string_free(xml, TRUE);
}

}  // namespace
