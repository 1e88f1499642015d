// SPDX-License-Identifier: MIT
// An argument that points into the string being written costs its own
// bytes, whatever the string's size. Where program code may run in the
// middle of a call (GLib's report of a NULL name, a program's own escaper)
// the library keeps a copy of the arguments in the string, and otherwise it
// copies such an argument before appending it: neither copies the string.
// Each case writes into a 1 MiB and a 16 MiB string with room to spare, so
// that the string's own growth allocates nothing, and checks what was
// written, that the bytes allocated do not grow with the string, and that
// no block asked for is larger than the argument and its NUL, but for
// GLib's own (its report's message, its escaper's result).
// Built twice: with OWN_ESCAPER the program defines g_markup_escape_text(),
// which the library then calls for every value and text.
#include "allocation_counter.h"
#include "log_capture.h"
#include "xml_tag.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#ifdef OWN_ESCAPER
extern "C" gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  using Escape = gchar *(*)(const gchar *, gssize);
  static const Escape glibs = reinterpret_cast<Escape>(dlsym(RTLD_NEXT, "g_markup_escape_text"));
  return glibs(text, length);
}
#endif

namespace {

struct Case {
  const char *what;
  // The string's text: @head, filler up to the string's size, @tail.
  std::string head, tail;
  // Writes with an argument that points into @s; its argument's length.
  std::function<void(GString *s)> write;
  gsize argument_length;
  // What the call appends, and whether GLib reports a NULL argument.
  std::string written;
  bool reported;
};

struct Measured {
  std::string written;
  size_t bytes;
  size_t largest;
};

Measured measure(const Case &c, gsize size)
{
  GString *s = g_string_sized_new(2 * size);
  g_string_append_len(s, c.head.data(), (gssize)c.head.size());
  const std::string filler(size - c.head.size() - c.tail.size(), 'f');
  g_string_append_len(s, filler.data(), (gssize)filler.size());
  g_string_append_len(s, c.tail.data(), (gssize)c.tail.size());
  const gsize before = s->len;
  const gsize allocated = s->allocated_len;
  Measured m;
  {
    LogCapture log;
    const size_t bytes = heap_bytes_requested();
    heap_forget_largest();
    c.write(s);
    m.bytes = heap_bytes_requested() - bytes;
    m.largest = heap_largest_request();
    EXPECT_EQ(log.records().size(), c.reported ? 1u : 0u);
  }
  EXPECT_EQ(s->allocated_len, allocated) << "the string grew";
  m.written.assign(s->str + before, s->len - before);
  g_string_free(s, TRUE);
  return m;
}

TEST(ArgumentCopies, CostTheArgumentNotTheString)
{
  const Case cases[] = {
      {"a short piece at offset 0", std::string("abc\0", 4), "",
       [](GString *s) { xml_tag_text_element(s, "t", s->str, NULL); }, 3, "<t>abc</t>\n", false},
      {"the string's last 3 bytes as a text", "", "xyz",
       [](GString *s) { xml_tag_text_element(s, "t", s->str + s->len - 3, NULL); }, 3,
       "<t>xyz</t>\n", false},
      {"the string's last 3 bytes as a name", "", "xyz",
       [](GString *s) { xml_tag_text_element(s, s->str + s->len - 3, "a & b", NULL); }, 3,
       "<xyz>a &amp; b</xyz>\n", false},
      {"a value after a NULL name", "", "xyz",
       [](GString *s) {
         xml_tag_start_element(s, NULL, NULL, TRUE, FALSE, FALSE, "k", s->str + s->len - 3, NULL);
       },
       3, "< k=\"xyz\">", true},
      {"a key and a value in the string after a NULL name", std::string("key\0", 4), "v&w",
       [](GString *s) {
         xml_tag_start_element(s, NULL, NULL, TRUE, FALSE, FALSE, "a", "1", s->str,
                               s->str + s->len - 3, NULL);
       },
       3, "< a=\"1\" key=\"v&amp;w\">", true},
      {"an attribute's value at offset 0", std::string("v<w\0", 4), "",
       [](GString *s) { xml_tag_append_key_value_attribute(s, "k", s->str); }, 3,
       " k=\"v&lt;w\"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Once first: the process's first call, and first report, allocate
    // once for good.
    measure(c, 1 << 20);
    const Measured small = measure(c, 1 << 20);
    const Measured large = measure(c, 16 << 20);
    EXPECT_EQ(small.written, c.written);
    EXPECT_EQ(large.written, c.written);
    EXPECT_EQ(large.bytes, small.bytes) << "the bytes allocated grow with the string";
    EXPECT_LT(large.bytes, 4096u);
#ifndef OWN_ESCAPER
    // Without a report's message, the library's copy is all there is.
    if (!c.reported) {
      EXPECT_LE(large.largest, c.argument_length + 1);
    }
#endif
  }
}

}  // namespace
