// SPDX-License-Identifier: MIT
// The library allocates nothing itself when no value or text needs escaping:
// only the GString's own growth allocates. Whatever it allocates during a
// call is freed by the end of that call.
#include "allocation_counter.h"
#include "xml_tag.h"

#include <gtest/gtest.h>

namespace {

// Writes one record; @note is the only text that may need escaping.
void write_record(GString *str, gint *level, const char *note)
{
  xml_tag_start_element(str, "record", level, TRUE, FALSE, TRUE, "id", "42", "kind", "book",
                        "ref", "ref-000042", NULL);
  xml_tag_start_element(str, "open", level, FALSE, FALSE, FALSE, NULL);
  xml_tag_append_key_value_attribute(str, "state", "tab\tline\ncr\r");
  xml_tag_append_end_element_tag(str, level, TRUE, TRUE);
  xml_tag_text_element(str, "name", "Record number 42", level);
  xml_tag_text_element(str, "note", note, level);
  xml_tag_end_element(str, "record", level, TRUE);
}

size_t allocations_writing(const char *note)
{
  GString *str = g_string_sized_new(1 << 16);
  gint level = 1;
  const size_t before = heap_allocations();
  for (int i = 0; i < 100; i++)
    write_record(str, &level, note);
  const size_t allocations = heap_allocations() - before;
  EXPECT_EQ(level, 1);
  g_string_free(str, TRUE);
  return allocations;
}

TEST(Allocations, NoneWhenNothingNeedsEscaping)
{
  EXPECT_EQ(allocations_writing("plain printable ASCII, digits 0-9 and punctuation!?"), 0u);
}

TEST(Allocations, EscapingStillGoesThroughGlib)
{
  // The counter sees GLib's escaped copy, so it would see the library's own.
  EXPECT_GE(allocations_writing("needs & escaping"), 100u);
  EXPECT_GE(allocations_writing("caf\xC3\xA9"), 100u);
}

// Each call that escapes, run on a string that has to grow.
TEST(Allocations, EveryCallFreesWhatItAllocated)
{
  const struct {
    const char *what;
    void (*call)(GString *, gint *);
  } calls[] = {
      {"start tag",
       [](GString *s, gint *l) {
         xml_tag_start_element(s, "e", l, TRUE, FALSE, TRUE, "a", "x & y", "b", "caf\xC3\xA9", NULL);
       }},
      {"attribute",
       [](GString *s, gint *) { xml_tag_append_key_value_attribute(s, "k", "<v>\x01"); }},
      {"text element", [](GString *s, gint *l) { xml_tag_text_element(s, "t", "a \"&\" b", l); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.what);
    GString *str = g_string_new(NULL);
    gint level = 0;
    for (int i = 0; i < 100; i++) {
      const long live = heap_blocks_live();
      const size_t allocations = heap_allocations();
      c.call(str, &level);
      EXPECT_EQ(heap_blocks_live(), live) << "call " << i << " left a block allocated";
      ASSERT_GT(heap_allocations(), allocations) << "the counter saw no escaped copy";
    }
    g_string_free(str, TRUE);
  }
}

}  // namespace
