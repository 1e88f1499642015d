// SPDX-License-Identifier: MIT
// Strings are read in aligned blocks (or byte by byte in portable builds):
// whatever a string's length and alignment, and wherever it ends, every
// function that takes a string writes it exactly, and reads nothing that
// could fault. Each string here ends with its NUL as the last byte before an
// unmapped page.
#include "xml_tag.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Two pages, the second unmapped; strings are placed to end at the first's end.
class GuardedPage {
public:
  GuardedPage()
  {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    EXPECT_NE(pages, MAP_FAILED);
    base_ = static_cast<char *>(pages);
    EXPECT_EQ(munmap(base_ + page_, page_), 0);
  }
  ~GuardedPage() { munmap(base_, page_); }

  // Copies @text so that its NUL is the last byte before the unmapped page.
  const char *place(const std::string &text)
  {
    char *start = base_ + page_ - text.size() - 1;
    text.copy(start, text.size());
    start[text.size()] = '\0';
    return start;
  }

private:
  size_t page_ = 0;
  char *base_ = nullptr;
};

std::string escaped(const char *text)
{
  gchar *e = g_markup_escape_text(text, -1);
  std::string s = e;
  g_free(e);
  return s;
}

// The strings written to: a new one, which has room for none of the element
// functions' quick paths, and one with room for all of them.
struct Target {
  const char *what;
  gsize size;
};

const Target targets[] = {{"a new string", 0}, {"a string with room", 1024}};

std::string taken(GString *str)
{
  std::string s(str->str, str->len);
  g_string_free(str, TRUE);
  return s;
}

// Every argument that takes a string, given @s; returns what was written to
// @str, which it frees, and what should have been.
struct Use {
  const char *what;
  std::string (*write)(GString *str, const char *s);
  std::string (*expect)(const char *s);
};

const Use uses[] = {
    {"start tag name",
     [](GString *str, const char *s) {
       xml_tag_start_element(str, s, nullptr, TRUE, FALSE, TRUE, NULL);
       return taken(str);
     },
     [](const char *s) { return "<" + std::string(s) + ">\n"; }},
    {"key and value in the attribute list",
     [](GString *str, const char *s) {
       xml_tag_start_element(str, "e", nullptr, TRUE, TRUE, FALSE, s, s, NULL);
       return taken(str);
     },
     [](const char *s) { return "<e " + std::string(s) + "=\"" + escaped(s) + "\"/>"; }},
    {"key and value of one attribute",
     [](GString *str, const char *s) {
       xml_tag_append_key_value_attribute(str, s, s);
       return taken(str);
     },
     [](const char *s) { return " " + std::string(s) + "=\"" + escaped(s) + "\""; }},
    {"end tag name",
     [](GString *str, const char *s) {
       xml_tag_end_element(str, s, nullptr, FALSE);
       return taken(str);
     },
     [](const char *s) { return "</" + std::string(s) + ">\n"; }},
    {"text element name and text",
     [](GString *str, const char *s) {
       xml_tag_text_element(str, s, s, nullptr);
       return taken(str);
     },
     [](const char *s) {
       return "<" + std::string(s) + ">" + escaped(s) + "</" + std::string(s) + ">\n";
     }},
};

TEST(Scanning, StringsEndingBeforeAnUnmappedPage)
{
  // Plain text, markup, controls, and 0xC2 pairs that are and are not
  // escaped, so that every kind of stop falls at every offset.
  static const char pattern[] =
      "plain text abc<&>\"'\x01\x1f\x7f\t\n\r\xc2\x80\xc2\x85\xc2\xa0\xd0\x96\xe4\xb8\xad";
  const std::string source(pattern);
  GuardedPage page;
  for (const Target &target : targets) {
    SCOPED_TRACE(target.what);
    for (const Use &use : uses) {
      SCOPED_TRACE(use.what);
      for (size_t length = 0; length <= 80; length++) {
        for (size_t offset = 0; offset < source.size(); offset += 7) {
          std::string text;
          while (text.size() < length)
            text += source[(offset + text.size()) % source.size()];
          const char *s = page.place(text);
          ASSERT_EQ(use.write(g_string_sized_new(target.size), s), use.expect(s))
              << "length " << length << ", offset " << offset;
        }
      }
    }
  }
}

TEST(Scanning, PlainStringsOfEveryLengthAndAlignment)
{
  // Runs longer than one block, starting at every alignment.
  std::string buffer(64 + 300, 'x');
  for (size_t start = 0; start < 64; start++) {
    for (size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 255u}) {
      std::string text = buffer.substr(0, length);
      text[length / 2] = '&';
      char *copy = g_strdup_printf("%*s%s", static_cast<int>(start), "", text.c_str());
      const char *s = copy + start;
      for (const Target &target : targets)
        ASSERT_EQ(uses[4].write(g_string_sized_new(target.size), s), uses[4].expect(s))
            << target.what << ", start " << start << ", length " << length;
      g_free(copy);
    }
  }
}

// A name is read in blocks from its alignment: one of 33 to 47 bytes that
// starts early in its 16-byte block spans three blocks, one that starts
// late in it four. Every name of 1 to 64 bytes at every place of a 64-byte
// block, in every argument that takes one, with plain bytes after its NUL
// that a read past it would copy.
TEST(Scanning, NamesOfEveryLengthAtEveryAlignment)
{
  alignas(64) char buffer[64 + 64 + 16];
  for (size_t start = 0; start < 64; start++) {
    for (size_t length = 1; length <= 64; length++) {
      memset(buffer, 'Z', sizeof buffer);
      for (size_t i = 0; i < length; i++)
        buffer[start + i] = static_cast<char>('a' + i % 26);
      buffer[start + length] = '\0';
      const char *s = buffer + start;
      for (const Target &target : targets)
        for (const Use &use : uses)
          ASSERT_EQ(use.write(g_string_sized_new(target.size), s), use.expect(s))
              << use.what << ", " << target.what << ", start " << start << ", length " << length;
    }
  }
}

// The string grows through GLib, by what is written, so it ends exactly as
// large as GLib's own appends leave it.
TEST(Scanning, StringGrowsAsGlibsAppendsGrowIt)
{
  for (gsize length : {gsize(10), gsize(100), gsize(1000), gsize(100000)}) {
    const std::string text(length, 'x');
    GString *str = g_string_sized_new(0);
    GString *glibs = g_string_sized_new(0);
    xml_tag_text_element(str, "t", text.c_str(), nullptr);
    const std::string element = "<t>" + text + "</t>\n";
    g_string_append(glibs, element.c_str());
    EXPECT_STREQ(str->str, glibs->str);
    EXPECT_EQ(str->allocated_len, glibs->allocated_len) << "for " << length << " bytes";
    g_string_free(str, TRUE);
    g_string_free(glibs, TRUE);
  }
}

}  // namespace
