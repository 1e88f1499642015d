// SPDX-License-Identifier: MIT
// The library allocates nothing itself, whether or not values and texts need
// escaping: only the GString's own growth allocates, and not once it has
// room. test_escaping_fallback.cpp checks the calls that leave escaping to
// GLib free what GLib allocated.
#include "allocation_counter.h"
#include "xml_tag.h"

#include <gtest/gtest.h>

#include <string>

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
  // The first escaping call of the process compares the library's escaping
  // with GLib's, which allocates GLib's copy of the probe once.
  write_record(str, &level, note);
  g_string_truncate(str, 0);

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

TEST(Allocations, NoneWhenValuesAndTextsNeedEscaping)
{
  EXPECT_EQ(allocations_writing("needs & escaping, \"quoted\" <markup> it's \x01"), 0u);
  EXPECT_EQ(allocations_writing("caf\xC3\xA9 \xC2\x80 \xD0\x9F\xD1\x80\xD0\xB8"), 0u);
  // Every kind of character the library escapes itself: one it got wrong
  // would make it leave escaping to GLib, which allocates.
  EXPECT_EQ(allocations_writing("\x01\x08\x0b\x0c\x0e\x1f\x7f\xC2\x80\xC2\x84\xC2\x85\xC2\x86"
                                "\xC2\x9f\xC2<\xC2"),
            0u);
}

// The counter does see allocations, so that the tests above can fail: a
// string of 128 bytes grows to take 300.
TEST(Allocations, CounterSeesTheStringGrow)
{
  GString *str = g_string_sized_new(64);
  xml_tag_text_element(str, "t", "the probe, once per process", nullptr);
  g_string_truncate(str, 0);
  const std::string longer(300, 'x');
  const size_t allocations_before = heap_allocations();
  const long live_before = heap_blocks_live();
  xml_tag_text_element(str, "t", longer.c_str(), nullptr);
  const size_t allocations = heap_allocations() - allocations_before;
  const long live = heap_blocks_live() - live_before;
  EXPECT_GT(allocations, 0u);
  EXPECT_EQ(live, 0) << "growing the string is not a new block";
  g_string_free(str, TRUE);
}

}  // namespace
