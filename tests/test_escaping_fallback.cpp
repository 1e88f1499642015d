// SPDX-License-Identifier: MIT
// A program may define g_markup_escape_text() itself, to escape more than
// GLib does; the library takes GLib's functions from the process, so it
// calls that one, and must then leave every value and text to it. This
// program's escaper also escapes U+2028 and U+2029, as programs do that
// embed XML in JavaScript, and otherwise escapes as GLib does: it differs
// only where the library's own check of its escaping never looks.
#include "log_capture.h"
#include "xml_tag.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#if XML_TAG_COUNTS_ALLOCATIONS
#include "allocation_counter.h"
#endif

namespace {

std::atomic<int> escaper_calls{0};

// Where the escaper appends a note of its own, as an escaper that logs into
// the document would, and how much filler follows it.
GString *escaper_appends_to = nullptr;
gsize escaper_filler = 0;

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

extern "C" gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  using Escape = gchar *(*)(const gchar *, gssize);
  static const Escape glibs = reinterpret_cast<Escape>(dlsym(RTLD_NEXT, "g_markup_escape_text"));
  escaper_calls++;
  if (escaper_appends_to) {
    EXPECT_EQ(strlen(escaper_appends_to->str), escaper_appends_to->len)
        << "the string is not whole when the escaper runs";
    g_string_append(escaper_appends_to, "[escaper]");
    for (gsize i = 0; i < escaper_filler; i++)
      g_string_append_c(escaper_appends_to, '.');
  }
  gchar *escaped = glibs(text, length);
  if (!escaped)
    return nullptr;
  std::string respelled = replaced(escaped, "\xe2\x80\xa8", "&#x2028;");
  respelled = replaced(respelled, "\xe2\x80\xa9", "&#x2029;");
  g_free(escaped);
  return g_strdup(respelled.c_str());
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

TEST(EscapingFallback, FollowsTheProgramsEscaperForEveryValue)
{
  const int before = escaper_calls;
  EXPECT_EQ(written([](GString *s) {
              xml_tag_start_element(s, "e", nullptr, TRUE, TRUE, FALSE, "a", "1\xe2\x80\xa8", "b",
                                    "2", "c", "\xe2\x80\xa9", NULL);
            }),
            "<e a=\"1&#x2028;\" b=\"2\" c=\"&#x2029;\"/>");
  EXPECT_EQ(escaper_calls - before, 3) << "one call per value, none for names and keys";
  EXPECT_EQ(written([](GString *s) { xml_tag_text_element(s, "t", "a\xe2\x80\xa8" "b", nullptr); }),
            "<t>a&#x2028;b</t>\n");
  EXPECT_EQ(escaper_calls - before, 4);
  EXPECT_EQ(written([](GString *s) {
              xml_tag_append_key_value_attribute(s, "k", "\xe2\x80\xa9 & x");
            }),
            " k=\"&#x2029; &amp; x\"");
  EXPECT_EQ(escaper_calls - before, 5);
}

TEST(EscapingFallback, TheEscaperMayAppendToTheStringBeingWritten)
{
  for (gsize filler : {gsize(0), gsize(5000)}) {
    for (gsize size : {gsize(8), gsize(1 << 16)}) {
      SCOPED_TRACE("filler " + std::to_string(filler) + ", string of " + std::to_string(size));
      GString *str = g_string_sized_new(size);
      escaper_appends_to = str;
      escaper_filler = filler;
      int level = 1;
      xml_tag_text_element(str, "t", "a<b", &level);
      xml_tag_start_element(str, "e", &level, TRUE, TRUE, TRUE, "k", "v\xe2\x80\xa8", NULL);
      escaper_appends_to = nullptr;
      const std::string note = "[escaper]" + std::string(filler, '.');
      // Where GLib's own appends put it: after what was written before the
      // escaper was called, before the escaped copy.
      EXPECT_EQ(std::string(str->str, str->len),
                "  <t>" + note + "a&lt;b</t>\n  <e k=\"" + note + "v&#x2028;\"/>\n");
      EXPECT_EQ(level, 1);
      g_string_free(str, TRUE);
    }
  }
}

TEST(EscapingFallback, NullTextIsStillReportedTwice)
{
  LogCapture log;
  EXPECT_EQ(written([](GString *s) { xml_tag_text_element(s, "t", nullptr, nullptr); }),
            "<t></t>\n");
  EXPECT_EQ(log.records().size(), 2u);
}

#if XML_TAG_COUNTS_ALLOCATIONS
TEST(EscapingFallback, EveryCallFreesTheEscapersCopy)
{
  GString *str = g_string_sized_new(1 << 16);
  xml_tag_text_element(str, "t", "warm-up", nullptr);
  for (int i = 0; i < 100; i++) {
    const long live = heap_blocks_live();
    const size_t allocations = heap_allocations();
    xml_tag_text_element(str, "t", "a & b", nullptr);
    xml_tag_append_key_value_attribute(str, "k", "\xe2\x80\xa8");
    ASSERT_GT(heap_allocations(), allocations) << "the escaper's copies were not counted";
    ASSERT_EQ(heap_blocks_live(), live) << "call " << i << " left the escaper's copy allocated";
  }
  g_string_free(str, TRUE);
}
#endif

}  // namespace
