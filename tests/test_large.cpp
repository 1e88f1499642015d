// SPDX-License-Identifier: MIT
// Levels at the top of the int range, for real: each writes 4 GiB of
// indentation, so these run under the CTest label "large" only.
#include "glib_writer.h"
#include "xml_tag.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// A text element at INT_MAX on every path: the quick path's room, the
// full function for a text that points into the string, and a string that
// must grow to hold the indentation.
TEST(LargeLevels, TextElementAtIntMaxKeepsTheLevel)
{
  if (sizeof(gsize) < 8)
    GTEST_SKIP() << "4 GiB of indentation does not fit in a string with a 32-bit gsize";
  const gsize indentation = kIndentWidth * static_cast<gsize>(INT_MAX);
  const std::string text = "a & b";
  const std::string element = "<t>a &amp; b</t>\n";
  struct Case {
    const char *what;
    gsize reserved;       // the string's size when the call begins
    bool text_in_string;  // the text points into the string
  };
  const Case cases[] = {
      {"room for all of it", indentation + 64, false},
      {"the text in the string", indentation + 64, true},
      {"a string that must grow", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GString *xml = g_string_sized_new(c.reserved);
    const std::string before = c.text_in_string ? text : "";
    g_string_append(xml, before.c_str());
    int level = INT_MAX;

    EXPECT_TRUE(xml_tag_text_element(xml, "t", c.text_in_string ? xml->str : text.c_str(), &level));
    EXPECT_EQ(level, INT_MAX);
    ASSERT_EQ(xml->len, before.size() + indentation + element.size());
    EXPECT_EQ(strspn(xml->str + before.size(), " "), indentation);
    EXPECT_EQ(std::string(xml->str + before.size() + indentation), element);
    g_string_free(xml, TRUE);
  }
}

}  // namespace
