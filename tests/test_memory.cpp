// SPDX-License-Identifier: MIT
// The string's memory: arguments that point into the string being written,
// growth exactly as GLib's appends grow, a string sized for its document
// that never moves, and output that ends at or near the end of the
// allocation. In plain builds the guarded heap makes overruns and reads of a
// moved string visible without valgrind or AddressSanitizer.
#include "glib_growth.h"
#include "log_capture.h"
#include "glib_writer.h"
#include "random_document.h"
#include "xml_tag.h"
#if XML_TAG_GUARDED_HEAP
#include "guarded_heap.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// What a call left behind, to compare with the same call on copies.
struct Outcome {
  std::string text;
  gsize allocated;
  gint level;
  std::optional<gboolean> result;

  bool operator==(const Outcome &o) const
  {
    return text == o.text && allocated == o.allocated && level == o.level && result == o.result;
  }
};

std::ostream &operator<<(std::ostream &out, const Outcome &o)
{
  return out << "\"" << o.text << "\" (allocated " << o.allocated << ", level " << o.level
             << ")";
}

void expect_heap_intact(const GString *str)
{
#if XML_TAG_GUARDED_HEAP
  EXPECT_TRUE(guarded_heap_intact(str->str)) << "wrote past the end of the allocation";
#else
  (void)str;
#endif
}

// --- Arguments pointing into the string ------------------------------------

using Result = std::optional<gboolean>;
// A call with one of its string arguments replaced by @arg.
using CallWith = std::function<Result(GString *, gint *, const char *arg)>;

// A value long enough, with enough to escape, to make a tight string grow
// before the argument after it is read.
const std::string kLongValue = std::string(100, 'v') + "&<>\"'" + std::string(100, 'w');

struct Slot {
  const char *what;
  CallWith call;
};

const std::vector<Slot> &slots()
{
  static const std::vector<Slot> all = {
      {"start tag name",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_start_element(s, a, l, TRUE, FALSE, TRUE, "k", "v&", NULL);
       }},
      {"start tag key",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_start_element(s, "e", l, TRUE, FALSE, TRUE, a, "v", NULL);
       }},
      {"start tag value",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_start_element(s, "e", l, TRUE, TRUE, TRUE, "k", a, NULL);
       }},
      {"start tag value after a long one",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_start_element(s, "e", l, FALSE, FALSE, FALSE, "k", kLongValue.c_str(),
                                      "k2", a, NULL);
       }},
      {"start tag key after a long value",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_start_element(s, "e", l, TRUE, TRUE, FALSE, "k", kLongValue.c_str(), a,
                                      "v", NULL);
       }},
      {"attribute key",
       [](GString *s, gint *, const char *a) -> Result {
         xml_tag_append_key_value_attribute(s, a, "v<");
         return std::nullopt;
       }},
      {"attribute value",
       [](GString *s, gint *, const char *a) -> Result {
         xml_tag_append_key_value_attribute(s, "k", a);
         return std::nullopt;
       }},
      {"end tag name",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_end_element(s, a, l, TRUE);
       }},
      {"text element name",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_text_element(s, a, "x & y", l);
       }},
      {"text element text",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_text_element(s, "t", a, l);
       }},
      {"text element name, then a long text",
       [](GString *s, gint *l, const char *a) -> Result {
         return xml_tag_text_element(s, a, kLongValue.c_str(), l);
       }},
  };
  return all;
}

// Where in the string an argument points: on entry it reads as a copy of
// what is there, and a pointer into the free space after the NUL reads as
// an empty string.
struct Place {
  const char *what;
  bool embedded_nul;  // the string holds a NUL before its end
  std::function<const char *(GString *)> pick;
  bool in_free_space = false;
};

const std::vector<Place> &places()
{
  static const std::vector<Place> all = {
      {"at its start", false, [](GString *s) -> const char * { return s->str; }},
      {"in its middle", false, [](GString *s) -> const char * { return s->str + s->len / 2; }},
      {"at its end (empty)", false, [](GString *s) -> const char * { return s->str + s->len; }},
      {"at a NUL-terminated piece kept before its end", true,
       [](GString *s) -> const char * { return s->str; }},
      {"at a NUL-terminated piece in its middle", true,
       [](GString *s) -> const char * { return s->str + 3; }},
      {"into the free space after the NUL", false,
       [](GString *s) -> const char * { return s->str + s->len + 1; }, true},
  };
  return all;
}

// A string of @len bytes holding markup characters, allocated for
// @allocated bytes, with a NUL at byte 11 if @embedded_nul.
GString *string_of(gsize len, gsize allocated, bool embedded_nul)
{
  GString *s = g_string_sized_new(allocated - 1);
  EXPECT_EQ(s->allocated_len, allocated);
  static const char pattern[] = "hello & <world> \"q\" 'a' ";
  for (gsize i = 0; i < len; i++)
    g_string_append_c(s, pattern[i % (sizeof pattern - 1)]);
  if (embedded_nul)
    s->str[11] = '\0';
  // The free space holds a string of its own, which must not be read.
  if (len + 1 < allocated) {
    memset(s->str + len + 1, 'F', allocated - len - 2);
    s->str[allocated - 1] = '\0';
  }
  return s;
}

Outcome outcome_of(GString *s, gint level, Result result)
{
  Outcome o{std::string(s->str, s->len), s->allocated_len, level, result};
  EXPECT_EQ(s->str[s->len], '\0') << "terminating NUL misplaced";
  expect_heap_intact(s);
  g_string_free(s, TRUE);
  return o;
}

TEST(Aliasing, ArgumentsPointingIntoTheStringReadAsCopiesMadeOnEntry)
{
  // Lengths for a string of 128 bytes: room for 0, 1, 3 and 27 more bytes,
  // then strings with room to spare.
  struct Shape {
    gsize len, allocated;
  };
  const Shape shapes[] = {{127, 128}, {126, 128}, {124, 128}, {100, 128}, {40, 1 << 20},
                          {600, 4096}};
  for (const Slot &slot : slots()) {
    for (const Place &place : places()) {
      for (const Shape &shape : shapes) {
        if (place.in_free_space && shape.len + 1 >= shape.allocated)
          continue;
        SCOPED_TRACE(std::string(slot.what) + " " + place.what + ", " +
                     std::to_string(shape.len) + " of " + std::to_string(shape.allocated) +
                     " bytes");
        GString *own = string_of(shape.len, shape.allocated, place.embedded_nul);
        GString *other = string_of(shape.len, shape.allocated, place.embedded_nul);
        const char *arg = place.pick(own);
        gchar *copy = place.in_free_space ? g_strdup("") : g_strdup(arg);

        gint own_level = 1, other_level = 1;
        LogCapture log;
        const Result own_result = slot.call(own, &own_level, arg);
        const Result other_result = slot.call(other, &other_level, copy);
        EXPECT_TRUE(log.records().empty()) << log.records().front().message;
        g_free(copy);
        EXPECT_EQ(outcome_of(own, own_level, own_result),
                  outcome_of(other, other_level, other_result));
      }
    }
  }
}

// An argument may lie right after the string's allocation, as malloc may
// place one there: it is the caller's own string, not one in the string.
TEST(Aliasing, AnArgumentRightAfterTheAllocationIsNotInTheString)
{
  constexpr gsize kAllocated = 4096;
  const char value[] = "after & <the> allocation";
  for (const Slot &slot : slots()) {
    SCOPED_TRACE(slot.what);
    char *block = static_cast<char *>(g_malloc(kAllocated + sizeof value));
    memcpy(block + kAllocated, value, sizeof value);
    GString *own = g_string_new(NULL);
    g_free(own->str);
    own->str = block;
    own->str[0] = '\0';
    own->allocated_len = kAllocated;
    GString *other = g_string_sized_new(kAllocated - 1);
    ASSERT_EQ(other->allocated_len, kAllocated);

    gint own_level = 1, other_level = 1;
    const Result own_result = slot.call(own, &own_level, block + kAllocated);
    const Result other_result = slot.call(other, &other_level, value);
    ASSERT_EQ(own->str, block) << "the string moved, which this test does not allow for";
    EXPECT_EQ(std::string(own->str, own->len), std::string(other->str, other->len));
    EXPECT_EQ(own_level, other_level);
    EXPECT_EQ(own_result, other_result);
    g_string_free(own, TRUE);
    g_string_free(other, TRUE);
  }
}

// --- Growth ----------------------------------------------------------------

struct GrowthPiece {
  const char *what;
  std::function<void(GString *, gint *)> write;
};

// A call for each place a call writes a long piece, at level 1.
std::vector<GrowthPiece> growth_pieces()
{
  static const std::string long_name(300, 'n'), plain(300, 'p'), markup(100, '&');
  return {
      {"start tag name", [&](GString *s, gint *l) {
         xml_tag_start_element(s, long_name.c_str(), l, TRUE, FALSE, TRUE, NULL);
       }},
      {"key", [&](GString *s, gint *l) {
         xml_tag_start_element(s, "e", l, TRUE, TRUE, TRUE, long_name.c_str(), "v", NULL);
       }},
      {"plain value", [&](GString *s, gint *) {
         xml_tag_append_key_value_attribute(s, "k", plain.c_str());
       }},
      {"value to escape", [&](GString *s, gint *) {
         xml_tag_append_key_value_attribute(s, "k", markup.c_str());
       }},
      {"end tag name", [&](GString *s, gint *l) {
         xml_tag_end_element(s, long_name.c_str(), l, TRUE);
       }},
      {"text element name", [&](GString *s, gint *l) {
         xml_tag_text_element(s, long_name.c_str(), "t", l);
       }},
      {"plain text", [&](GString *s, gint *l) { xml_tag_text_element(s, "t", plain.c_str(), l); }},
      {"text to escape", [&](GString *s, gint *l) {
         xml_tag_text_element(s, "t", markup.c_str(), l);
       }},
      {"deep indentation", [&](GString *s, gint *) {
         gint deep = 300;
         xml_tag_text_element(s, "t", "x", &deep);
       }},
  };
}

// A piece longer than the room left, in every place a call writes one,
// grows the string to exactly what GLib's appends would.
TEST(Growth, APieceLongerThanTheRoomLeftGrowsAsGlibsAppendsWould)
{
  for (const GrowthPiece &piece : growth_pieces()) {
    for (const gsize allocated : {gsize(256), gsize(1024)}) {
      for (const gsize room : {gsize(0), gsize(1), gsize(7), gsize(33)}) {
        SCOPED_TRACE(std::string(piece.what) + ", " + std::to_string(room) + " of " +
                     std::to_string(allocated) + " bytes left");
        GString *str = g_string_sized_new(allocated - 1);
        ASSERT_EQ(str->allocated_len, allocated);
        const std::string filler(allocated - 1 - room, 'x');
        g_string_append(str, filler.c_str());
        gint level = 1;
        piece.write(str, &level);
        EXPECT_EQ(str->allocated_len, glib_allocation(allocated, str->len))
            << str->len << " bytes written";
        expect_heap_intact(str);
        g_string_free(str, TRUE);
      }
    }
  }
}

// What @piece writes, at level 1, into a string of its own.
gsize bytes_written_alone(const GrowthPiece &piece)
{
  GString *alone = g_string_new(NULL);
  gint level = 1;
  piece.write(alone, &level);
  const gsize written = alone->len;
  g_string_free(alone, TRUE);
  return written;
}

// A call that grows the string and leaves it one byte short of a power of
// two, or one or two bytes either side of that, its last piece a fragment of
// several bytes or a reference: its NUL takes the allocation's last byte, or
// the next power of two is needed, as with GLib's appends.
TEST(Growth, ACallEndingNextToAPowerOfTwo)
{
  for (const GrowthPiece &piece : growth_pieces()) {
    const gsize written = bytes_written_alone(piece);
    gint level = 1;
    int grown = 0;
    for (const gsize power : {gsize(512), gsize(1024), gsize(2048)}) {
      for (const gsize end : {power - 3, power - 2, power - 1, power, power + 1}) {
        SCOPED_TRACE(std::string(piece.what) + ", ending at " + std::to_string(end));
        if (end < written)
          continue;
        // A prefix the string was grown for by GLib; only where that leaves
        // too little room for the call does the call grow it.
        GString *str = g_string_new(NULL);
        const std::string filler(end - written, 'x');
        g_string_append(str, filler.c_str());
        const gsize allocated = str->allocated_len;
        if (allocated - 1 - str->len >= written) {
          g_string_free(str, TRUE);
          continue;
        }
        grown++;
        level = 1;
        piece.write(str, &level);
        ASSERT_EQ(str->len, end);
        EXPECT_EQ(str->allocated_len, glib_allocation(allocated, str->len));
        expect_heap_intact(str);
        g_string_free(str, TRUE);
      }
    }
    EXPECT_GE(grown, 5) << piece.what << ": too few calls had to grow the string";
  }
}

// A string made around a buffer of the program's, as g_string_new_take()
// (GLib 2.78) makes one, whose allocation is its buffer's size.
GString *string_with_allocation(gsize allocated)
{
  GString *str = g_string_new(NULL);
  g_free(str->str);
  str->str = (gchar *)g_malloc(allocated);
  str->str[0] = '\0';
  str->allocated_len = allocated;
  return str;
}

// An allocation need not be a power of two, so a call's last piece of
// several bytes may be the one that grows the string, and end it one byte
// short of a power of two: from every allocation in which the call's start
// fits, the string ends with that power, its NUL in the last byte, as with
// GLib's appends.
TEST(Growth, ALastPieceEndingOneShortOfAPowerOfTwoFromAnyAllocation)
{
  for (const GrowthPiece &piece : growth_pieces()) {
    const gsize written = bytes_written_alone(piece);
    gint level = 1;
    for (const gsize end : {gsize(511), gsize(1023)}) {
      if (end < written)
        continue;
      const std::string filler(end - written, 'x');
      for (gsize allocated = filler.size() + 1; allocated <= end; allocated++) {
        SCOPED_TRACE(std::string(piece.what) + ", ending at " + std::to_string(end) + " from " +
                     std::to_string(allocated) + " bytes");
        GString *str = string_with_allocation(allocated);
        g_string_append(str, filler.c_str());
        ASSERT_EQ(str->allocated_len, allocated);
        level = 1;
        piece.write(str, &level);
        ASSERT_EQ(str->len, end);
        ASSERT_EQ(str->allocated_len, glib_allocation(allocated, str->len));
        expect_heap_intact(str);
        g_string_free(str, TRUE);
      }
    }
  }
}

// Random calls of every function, with arguments drawn from random
// documents, on strings of random sizes: after every call the string is as
// large as GLib's own appends would leave it.
TEST(Growth, EveryCallGrowsTheStringAsGlibsAppendsWould)
{
  std::mt19937 random(7);
  auto pick = [&random](int max) { return std::uniform_int_distribution<int>(0, max)(random); };
  DocumentGenerator words(11);
  for (int sequence = 0; sequence < 2000; sequence++) {
    GString *str = g_string_sized_new(pick(300));
    gint level = pick(3);
    for (int call = 0; call < 24; call++) {
      const gsize allocated = str->allocated_len;
      const std::string name = words.name(), key = words.name();
      const std::string text = pick(8) == 0 ? std::string(pick(400), '&') : words.text();
      gint *indent = pick(3) == 0 ? nullptr : &level;
      switch (pick(4)) {
      case 0:
        xml_tag_start_element(str, name.c_str(), indent, pick(1), pick(1), pick(1), key.c_str(),
                              text.c_str(), NULL);
        break;
      case 1:
        xml_tag_append_key_value_attribute(str, key.c_str(), text.c_str());
        break;
      case 2:
        xml_tag_append_end_element_tag(str, indent, pick(1), pick(1));
        break;
      case 3:
        xml_tag_end_element(str, name.c_str(), indent, pick(1));
        break;
      default:
        xml_tag_text_element(str, name.c_str(), text.c_str(), indent);
        break;
      }
      ASSERT_EQ(str->allocated_len, glib_allocation(allocated, str->len))
          << "sequence " << sequence << ", call " << call << ": " << allocated << " bytes, then "
          << str->len << " written";
      if (level < 0 || level > 20)
        level = pick(3);
    }
    expect_heap_intact(str);
    g_string_free(str, TRUE);
  }
}

// A caller who sizes the string for the whole document finds that it never
// moves and never grows.
TEST(Growth, AStringSizedForItsDocumentNeverMoves)
{
  for (unsigned seed = 0; seed < 20; seed++) {
    const Element document = DocumentGenerator(seed).document();
    GString *measure = g_string_new(nullptr);
    gint level = 0;
    ASSERT_TRUE(write_element(measure, document, &level));
    const gsize length = measure->len;
    g_string_free(measure, TRUE);

    // g_string_sized_new() rounds up: fill what it adds, so that the
    // document just fits, its NUL in the last byte.
    GString *str = g_string_sized_new(length);
    const gsize prefix = str->allocated_len - 1 - length;
    const std::string spaces(prefix, ' ');
    g_string_append(str, spaces.c_str());
    const char *const where = str->str;
    const gsize allocated = str->allocated_len;
    level = 0;
    ASSERT_TRUE(write_element(str, document, &level));
    EXPECT_EQ(str->len, allocated - 1);
    EXPECT_EQ(str->str, where) << "seed " << seed << ": the string moved";
    EXPECT_EQ(str->allocated_len, allocated) << "seed " << seed;
    expect_heap_intact(str);
    g_string_free(str, TRUE);
  }
}

// --- The end of the allocation ---------------------------------------------

// Every function with strings of every length up to a few blocks, plain and
// to be escaped, written so that the output ends at each byte from well
// before the end of the allocation to past it. Some strings go on for many
// blocks of the widest scan (64 bytes): long texts are copied in runs of
// blocks with nothing to escape, and a run may end at a block of the
// longest references. Past the lengths taken one by one, a text and a value
// of every seventh length, which meets every offset in a 64-byte block, up
// to 1,200 bytes (but under valgrind, which is too slow for them). The guarded heap
// catches any byte written past the allocation or read from a string that
// moved.
TEST(EndOfAllocation, OutputEndingAtEveryByteNearTheEnd)
{
  const struct {
    std::string kind;
    gsize every_length, longest;
  } kinds[] = {{"n", 420, 1200},
               {std::string(96, 'n') + std::string(32, '"'), 420, 1200},
               {"a&", 72, 200},
               {"\"", 72, 200},
               {"\xc2\x80", 72, 200},
               {"\x01", 72, 200}};
  for (const auto &[kind, every_length, all_lengths] : kinds) {
#if XML_TAG_UNDER_VALGRIND
    const gsize longest = every_length;
#else
    const gsize longest = all_lengths;
#endif
    for (gsize length = 0; length <= longest; length += length < every_length ? 1 : 7) {
      std::string piece;
      while (piece.size() < length)
        piece += kind;
      piece.resize(length);
      // A name or key is copied as given, so it may hold anything but NUL.
      const std::string name = "n" + piece;
      gchar *escaped = g_markup_escape_text(piece.c_str(), -1);
      const std::string e = escaped;
      g_free(escaped);
      escaped = g_markup_escape_text(name.c_str(), -1);
      const std::string escaped_name = escaped;
      g_free(escaped);
      // Each call is made at the deepest level whose indentation, of 32
      // spaces, the quick paths write in one store, where their checks for
      // room are tightest, and, with plain strings, at a level past it, whose
      // indentation they write in a loop of such stores.
      // Plain strings after a short name at levels 0 and 15 too: no
      // indentation, and the longest one store short of 32 spaces (but
      // under valgrind, which is too slow for them).
#if XML_TAG_UNDER_VALGRIND
      const std::vector<gint> depths =
          kind == "n" ? std::vector<gint>{16, 40} : std::vector<gint>{16};
#else
      const std::vector<gint> depths =
          kind == "n" ? std::vector<gint>{0, 15, 16, 40} : std::vector<gint>{16};
#endif
      // Past the lengths taken one by one, only the calls whose strings run
      // on for many blocks, a text and a value after a short name, at level
      // 16: the other calls' pieces around the string are the same at
      // every length.
      const bool long_string = length > every_length;
      for (const gint depth : depths) {
      if (long_string && depth != 16)
        continue;
      const std::string indent(kIndentWidth * depth, ' ');
      struct Call {
        const char *what;
        std::function<void(GString *, gint *)> call;
        std::string expected;
        gint level;
      };
      std::vector<Call> calls;
      if (depth >= 16)
        calls = {
          {"start tag",
           [&](GString *s, gint *l) {
             xml_tag_start_element(s, name.c_str(), l, TRUE, FALSE, TRUE, name.c_str(),
                                   piece.c_str(), NULL);
           },
           indent + "<" + name + " " + name + "=\"" + e + "\">\n", depth},
          // A name that fills the shortcut, and the tag's end right after it.
          {"start tag, no attributes",
           [&](GString *s, gint *l) {
             xml_tag_start_element(s, name.c_str(), l, TRUE, FALSE, TRUE, NULL);
           },
           indent + "<" + name + ">\n", depth},
          // The longest key and value of the shortcut, 63 bytes each, come
          // in the same call.
          {"start tag, key and value the same",
           [&](GString *s, gint *l) {
             xml_tag_start_element(s, "e", l, TRUE, TRUE, TRUE, name.c_str(), name.c_str(), NULL);
           },
           indent + "<e " + name + "=\"" + escaped_name + "\"/>\n", depth},
          {"attribute",
           [&](GString *s, gint *) {
             xml_tag_append_key_value_attribute(s, name.c_str(), piece.c_str());
           },
           " " + name + "=\"" + e + "\"", depth},
          {"end tag", [&](GString *s, gint *l) { xml_tag_end_element(s, name.c_str(), l, TRUE); },
           indent + "</" + name + ">\n", depth + 1},
          {"text element",
           [&](GString *s, gint *l) { xml_tag_text_element(s, name.c_str(), piece.c_str(), l); },
           indent + "<" + name + ">" + e + "</" + name + ">\n", depth},
      };
      // A value and a text after a short name (and key), of one byte and of
      // 31, which leave the quick paths' widest shortcuts the most of their
      // room, at every level swept.
      for (const std::string &short_name : {std::string("t"), std::string(31, 't')}) {
        calls.push_back({"start tag, short name and key",
                         [&, short_name](GString *s, gint *l) {
                           xml_tag_start_element(s, short_name.c_str(), l, TRUE, FALSE, TRUE,
                                                 short_name.c_str(), piece.c_str(), NULL);
                         },
                         indent + "<" + short_name + " " + short_name + "=\"" + e + "\">\n",
                         depth});
        calls.push_back({"attribute, short key",
                         [&, short_name](GString *s, gint *) {
                           xml_tag_append_key_value_attribute(s, short_name.c_str(), piece.c_str());
                         },
                         " " + short_name + "=\"" + e + "\"", depth});
        calls.push_back({"text element, short name",
                         [&, short_name](GString *s, gint *l) {
                           xml_tag_text_element(s, short_name.c_str(), piece.c_str(), l);
                         },
                         indent + "<" + short_name + ">" + e + "</" + short_name + ">\n", depth});
      }
      // A text read from the string itself, which takes a path of its own
      // and may leave less room than the shortcut's, before the name after
      // it is copied.
      if (kind == "n" && depth >= 16)
        calls.push_back({"text element, its text the end of the string",
                         [&](GString *s, gint *l) {
                           xml_tag_text_element(s, "t", s->str + s->len - length, l);
                         },
                         indent + "<t>" + std::string(length, 'p') + "</t>\n", depth});
      if (long_string)
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const Call &call) {
                                     return strcmp(call.what, "text element, short name") != 0 &&
                                            strcmp(call.what, "attribute, short key") != 0;
                                   }),
                    calls.end());
      for (const Call &call : calls) {
        // The room swept goes well past the output, and past the most any
        // call asks for at once (a text element's indentation, name, text
        // and end tag, each string on the shortcut of four 16-byte blocks:
        // about 230 bytes).
        const gsize most_room = std::max<gsize>(call.expected.size() + 140, 300 + indent.size());
        // Room for the 'p's before the output to be at least as long as a
        // string taken from them.
        gsize capacity = 512;
        while (capacity < most_room + length)
          capacity *= 2;
        const std::string filler(capacity, 'p');
        for (gsize room = 0; room < most_room; room++) {
          GString *str = g_string_sized_new(capacity - 1);
          ASSERT_EQ(str->allocated_len, capacity);
          g_string_append_len(str, filler.data(), (gssize)(capacity - 1 - room));
          gint level = call.level;
          call.call(str, &level);
          const std::string written(str->str + capacity - 1 - room,
                                    str->len - (capacity - 1 - room));
          ASSERT_EQ(written, call.expected)
              << call.what << ", " << length << " bytes of \"" << kind << "\", room " << room;
          ASSERT_EQ(str->allocated_len, glib_allocation(capacity, str->len))
              << call.what << ", room " << room;
          ASSERT_EQ(str->str[str->len], '\0');
          expect_heap_intact(str);
          g_string_free(str, TRUE);
        }
      }
      }
    }
  }
}

#if XML_TAG_GUARDED_HEAP
// The guard the tests above rely on does see a byte written just past a
// string's allocation.
TEST(GuardedHeap, SeesAWritePastAString)
{
  GString *str = g_string_sized_new(100);
  char *past = str->str + str->allocated_len;
  EXPECT_TRUE(guarded_heap_intact(str->str));
  *past = 'x';
  EXPECT_FALSE(guarded_heap_intact(str->str));
  *past = static_cast<char>(kGuardByte);
  EXPECT_TRUE(guarded_heap_intact(str->str));
  g_string_free(str, TRUE);
}
#endif

}  // namespace
