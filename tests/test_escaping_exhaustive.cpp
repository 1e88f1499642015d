// SPDX-License-Identifier: MIT
// Every string of one to three bytes, through an attribute value and through
// element text, comes out exactly as g_markup_escape_text() writes it. About
// 16.6 million strings: run under the CTest label "large". And every string
// of one or two bytes at each of the 64 places of a 64-byte block, where the
// scans' aligned blocks begin and end at different bytes of it. Element
// functions write both into a new string, which has no room for their quick
// paths, and into one with room.
#include "xml_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(EscapingExhaustive, EveryStringOfOneToThreeBytes)
{
  GString *value = g_string_new(NULL);
  GString *text = g_string_new(NULL);
  GString *roomy_value = g_string_sized_new(1024);
  GString *roomy_text = g_string_sized_new(1024);
  long mismatches = 0;
  unsigned char s[4] = {0, 0, 0, 0};
  for (int a = 1; a < 256; a++) {
    for (int b = 0; b < 256; b++) {
      for (int c = 0; c < 256; c++) {
        // Each string once: a zero byte ends it, so shorter ones come with
        // b or c zero and nothing after a zero.
        if ((b == 0 && c != 0))
          continue;
        s[0] = static_cast<unsigned char>(a);
        s[1] = static_cast<unsigned char>(b);
        s[2] = static_cast<unsigned char>(c);
        const char *input = reinterpret_cast<const char *>(s);
        gchar *expected = g_markup_escape_text(input, -1);
        const size_t n = strlen(expected);

        g_string_truncate(value, 0);
        xml_tag_append_key_value_attribute(value, "k", input);
        g_string_truncate(text, 0);
        xml_tag_text_element(text, "t", input, nullptr);
        g_string_truncate(roomy_value, 0);
        xml_tag_start_element(roomy_value, "e", nullptr, FALSE, FALSE, FALSE, "k", input, NULL);
        g_string_truncate(roomy_text, 0);
        xml_tag_text_element(roomy_text, "t", input, nullptr);
        const bool same = value->len == n + 5 && memcmp(value->str + 4, expected, n) == 0 &&
                          text->len == n + 8 && memcmp(text->str + 3, expected, n) == 0 &&
                          roomy_value->len == n + 7 &&
                          memcmp(roomy_value->str + 6, expected, n) == 0 &&
                          strcmp(roomy_text->str, text->str) == 0;
        if (!same && mismatches++ < 10)
          ADD_FAILURE() << "differs for bytes " << a << " " << b << " " << c << ": value "
                        << value->str << ", text " << text->str << ", in a start tag "
                        << roomy_value->str << ", text with room " << roomy_text->str
                        << ", GLib " << expected;
        g_free(expected);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  g_string_free(value, TRUE);
  g_string_free(text, TRUE);
  g_string_free(roomy_value, TRUE);
  g_string_free(roomy_text, TRUE);
}

TEST(EscapingExhaustive, EveryStringOfOneOrTwoBytesAtEveryPlaceInABlock)
{
  constexpr size_t kPlaces = 64;
  // The string, its NUL, then bytes a scan would stop at were it to read on.
  alignas(kPlaces) char block[3 * kPlaces];
  memset(block, '&', sizeof block);
  GString *out = g_string_new(NULL);
  GString *roomy = g_string_sized_new(1024);
  long mismatches = 0;
  for (int a = 1; a < 256; a++) {
    for (int b = 0; b < 256; b++) {
      const char pair[3] = {static_cast<char>(a), static_cast<char>(b), 0};
      gchar *escaped = g_markup_escape_text(pair, -1);
      const std::string expected = std::string(" ") + pair + "=\"" + escaped + "\"";
      const std::string element =
          std::string("<") + pair + ">" + escaped + "</" + pair + ">\n<e" + expected;
      g_free(escaped);
      for (size_t place = 0; place < kPlaces; place++) {
        char *input = block + kPlaces + place;
        memcpy(input, pair, 3);
        g_string_truncate(out, 0);
        // The key is copied unchanged, the value escaped.
        xml_tag_append_key_value_attribute(out, input, input);
        if (expected != out->str && mismatches++ < 10)
          ADD_FAILURE() << "differs for bytes " << a << " " << b << " at " << place << ": "
                        << out->str << ", expected " << expected;
        // The name and text of an element, and key and value in a start tag.
        g_string_truncate(roomy, 0);
        xml_tag_text_element(roomy, input, input, nullptr);
        xml_tag_start_element(roomy, "e", nullptr, FALSE, FALSE, FALSE, input, input, NULL);
        if (element != roomy->str && mismatches++ < 10)
          ADD_FAILURE() << "differs for bytes " << a << " " << b << " at " << place << ": "
                        << roomy->str << ", expected " << element;
        memset(input, '&', 3);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  g_string_free(out, TRUE);
  g_string_free(roomy, TRUE);
}

}  // namespace
