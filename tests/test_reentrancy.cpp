// SPDX-License-Identifier: MIT
// A program's log handler runs in the middle of a call when GLib reports a
// NULL argument, and may append to the very string being written, as a
// program that logs into the document it writes does. The string must then
// be whole when the handler sees it, and the handler's text must land where
// it lands when the same calls are made with GLib's own appends. Each case
// here makes its calls once through the library and once through a writer
// made of GLib's appends alone, with a handler that appends the report to
// the string, briefly or at length (so that the string moves), and compares
// the two strings and levels.
#include "glib_writer.h"
#include "xml_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The string the handler appends to, and how much filler follows each report.
GString *logged_into = nullptr;
gsize filler = 0;

void append_report(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
  if (!logged_into)
    return;
  // Reads the string as a program would, up to its NUL.
  const std::string before = logged_into->str;
  EXPECT_EQ(before.size(), logged_into->len) << "the string is not whole in the handler";
  g_string_append_printf(logged_into, "[%s]", message);
  for (gsize i = 0; i < filler; i++)
    g_string_append_c(logged_into, '.');
}

// Every report each of the five functions can make on a string that exists,
// with the library's call and GLib's: each writes into @str at @level and
// returns what it returns (TRUE for the functions that return nothing).
struct Case {
  const char *what;
  gboolean (*library)(GString *str, int *level);
  gboolean (*glib)(GString *str, int *level);
};

const Case cases[] = {
    {"start tag, NULL name",
     [](GString *s, int *l) { return xml_tag_start_element(s, NULL, l, TRUE, FALSE, TRUE, "a", "1<", NULL); },
     [](GString *s, int *l) { return GlibWriter::start(s, NULL, l, TRUE, TRUE, {{"a", "1<"}}); }},
    {"open start tag, NULL name",
     [](GString *s, int *l) { return xml_tag_start_element(s, NULL, l, FALSE, FALSE, FALSE, "a", "1", NULL); },
     [](GString *s, int *l) { return GlibWriter::start(s, NULL, l, FALSE, FALSE, {{"a", "1"}}); }},
    {"attribute, NULL key",
     [](GString *s, int *) -> gboolean { xml_tag_append_key_value_attribute(s, NULL, "v"); return TRUE; },
     [](GString *s, int *) -> gboolean { GlibWriter::attribute(s, NULL, "v"); return TRUE; }},
    {"attribute, NULL value",
     [](GString *s, int *) -> gboolean { xml_tag_append_key_value_attribute(s, "k", NULL); return TRUE; },
     [](GString *s, int *) -> gboolean { GlibWriter::attribute(s, "k", NULL); return TRUE; }},
    {"end tag, NULL name",
     [](GString *s, int *l) { return xml_tag_end_element(s, NULL, l, TRUE); },
     [](GString *s, int *l) { return GlibWriter::end(s, NULL, l, TRUE); }},
    {"text element, NULL name",
     [](GString *s, int *l) { return xml_tag_text_element(s, NULL, "a & b", l); },
     [](GString *s, int *l) { return GlibWriter::text(s, NULL, "a & b", l); }},
    {"text element, NULL text",
     [](GString *s, int *l) { return xml_tag_text_element(s, "t", NULL, l); },
     [](GString *s, int *l) { return GlibWriter::text(s, "t", NULL, l); }},
    {"text element, NULL name and text",
     [](GString *s, int *l) { return xml_tag_text_element(s, NULL, NULL, l); },
     [](GString *s, int *l) { return GlibWriter::text(s, NULL, NULL, l); }},
    {"text element, long text after a NULL name",
     [](GString *s, int *l) {
       return xml_tag_text_element(s, NULL, "a long text & more, past every block of the shortcut; "
                                            "<and> \"quoted\" words", l);
     },
     [](GString *s, int *l) {
       return GlibWriter::text(s, NULL, "a long text & more, past every block of the shortcut; "
                                        "<and> \"quoted\" words", l);
     }},
};

struct Written {
  std::string text;
  int level;
  gboolean result;
};

// Makes @call on a string that already holds @prefix, at level 2, with the
// handler appending to it, and returns the string, level and result.
Written write_logged(gboolean (*call)(GString *, int *), const std::string &prefix, gsize size)
{
  GString *str = g_string_sized_new(size);
  g_string_append(str, prefix.c_str());
  int level = 2;
  logged_into = str;
  const GLogFunc previous = g_log_set_default_handler(append_report, nullptr);
  const gboolean result = call(str, &level);
  g_log_set_default_handler(previous, nullptr);
  logged_into = nullptr;
  Written w{std::string(str->str, str->len), level, result};
  EXPECT_EQ(strlen(str->str), str->len) << "the string's NUL is not at its length";
  g_string_free(str, TRUE);
  return w;
}

TEST(Reentrancy, ALogHandlerAppendingToTheStringSeesItWholeAndKeepsItsPlace)
{
  const std::string prefix = "<doc>\n";
  for (const Case &c : cases) {
    for (gsize appended : {gsize(0), gsize(5000)}) {
      // A string with room for everything, and one that the call must grow.
      for (gsize size : {gsize(16), gsize(1 << 16)}) {
        SCOPED_TRACE(std::string(c.what) + ", filler " + std::to_string(appended) +
                     ", string of " + std::to_string(size));
        filler = appended;
        const Written library = write_logged(c.library, prefix, size);
        const Written glib = write_logged(c.glib, prefix, size);
        EXPECT_EQ(library.text, glib.text);
        EXPECT_EQ(library.level, glib.level);
        EXPECT_EQ(library.result, glib.result);
        EXPECT_NE(library.text.find("assertion"), std::string::npos) << "no report reached the handler";
      }
    }
  }
  filler = 0;
}

}  // namespace
