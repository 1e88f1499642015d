// SPDX-License-Identifier: MIT
// When the GLib in use escapes differently from the library, the library
// leaves escaping to GLib. This program provides its own
// g_markup_escape_text(), which spells the apostrophe "&#39;" as older GLib
// did; the library takes GLib's functions from the process, so it calls this
// one, finds that it differs, and must write what it returns.
#include "log_capture.h"
#include "xml_tag.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#if XML_TAG_COUNTS_ALLOCATIONS
#include "allocation_counter.h"
#endif

extern "C" gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  using Escape = gchar *(*)(const gchar *, gssize);
  static const Escape glibs = reinterpret_cast<Escape>(dlsym(RTLD_NEXT, "g_markup_escape_text"));
  gchar *escaped = glibs(text, length);
  if (!escaped)
    return nullptr;
  gchar **pieces = g_strsplit(escaped, "&apos;", -1);
  g_free(escaped);
  gchar *respelled = g_strjoinv("&#39;", pieces);
  g_strfreev(pieces);
  return respelled;
}

namespace {

std::string written(void (*write)(GString *))
{
  GString *str = g_string_new(NULL);
  write(str);
  std::string text(str->str, str->len);
  g_string_free(str, TRUE);
  return text;
}

TEST(EscapingFallback, WritesWhatThisGlibWrites)
{
  EXPECT_EQ(written([](GString *s) { xml_tag_text_element(s, "t", "it's <1> & \x01", nullptr); }),
            "<t>it&#39;s &lt;1&gt; &amp; &#x1;</t>\n");
  EXPECT_EQ(written([](GString *s) { xml_tag_append_key_value_attribute(s, "k", "'\"'"); }),
            " k=\"&#39;&quot;&#39;\"");
  EXPECT_EQ(written([](GString *s) {
              xml_tag_start_element(s, "e", nullptr, TRUE, TRUE, FALSE, "a", "x'y", NULL);
            }),
            "<e a=\"x&#39;y\"/>");
}

TEST(EscapingFallback, NullTextIsStillReportedTwice)
{
  LogCapture log;
  EXPECT_EQ(written([](GString *s) { xml_tag_text_element(s, "t", nullptr, nullptr); }),
            "<t></t>\n");
  EXPECT_EQ(log.records().size(), 2u);
}

#if XML_TAG_COUNTS_ALLOCATIONS
TEST(EscapingFallback, EveryCallFreesGlibsCopy)
{
  GString *str = g_string_sized_new(1 << 16);
  xml_tag_text_element(str, "t", "warm-up", nullptr);
  for (int i = 0; i < 100; i++) {
    const long live = heap_blocks_live();
    const size_t allocations = heap_allocations();
    xml_tag_text_element(str, "t", "a & b", nullptr);
    xml_tag_append_key_value_attribute(str, "k", "'");
    ASSERT_GT(heap_allocations(), allocations) << "GLib's copies were not counted";
    ASSERT_EQ(heap_blocks_live(), live) << "call " << i << " left GLib's copy allocated";
  }
  g_string_free(str, TRUE);
}
#endif

}  // namespace
