// SPDX-License-Identifier: MIT
// Behaviour of the five functions: bytes appended, level before and after,
// result, precondition reports and escaping.
#include "glib_growth.h"
#include "log_capture.h"
#include "xml_tag.h"
#if XML_TAG_GUARDED_HEAP
#include "guarded_heap.h"
#endif

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Result = std::optional<gboolean>;  // nullopt for the functions returning void
using Call = std::function<Result(GString *, gint *)>;

// One row of a case table, run many times by run_case() on strings of different lengths. The text
// in expected is what the call appends, without the prefix already in the string. A result of
// FALSE has a second meaning: it marks the call as refused, which turns on the check that no byte
// of the allocation changes.
struct WriteCase {
  const char *what;
  std::optional<gint> level_before;  // nullopt: the call gets a NULL level pointer
  Call call;
  std::string expected;
  // Must hold a value whenever level_before does, because run_case() dereferences it then without
  // asking.
  std::optional<gint> level_after;
  Result result;
};

Result none() { return std::nullopt; }

// A buffer already holding text the library must leave alone, @prefix_length
// bytes of it, in a string allocated for kCapacity bytes; the library copies
// in place what fits and has GLib grow the string for the rest.
constexpr gsize kCapacity = 256;

// The string together with a copy of what it held before the call. run_case() frees str when it
// has finished its checks, so a Buffer serves for one run.
struct Buffer {
  GString *str;
  std::string prefix;
};

// Builds a string of exactly prefix_length bytes with kCapacity - 1 - prefix_length bytes still
// free before the NUL. The length must not exceed 255, or the appends here would already grow the
// string and the later check on the allocation would start from a wrong size.
Buffer buffer_with_prefix(gsize prefix_length)
{
  // GLib adds a byte for the NUL to the size asked for, so 255 gives an allocation of 256.
  GString *str = g_string_sized_new(kCapacity - 1);
  EXPECT_EQ(str->allocated_len, kCapacity);
  // The letters run through the alphabet and start again, so a prefix that was shifted or partly
  // overwritten differs from the saved copy.
  for (gsize i = 0; i < prefix_length; i++)
    g_string_append_c(str, static_cast<char>('a' + i % 26));
  return {str, str->str};
}

// Makes one call on one prepared string and checks everything it may have touched: prefix,
// appended text, NUL, allocated size, level, result and log. It takes over the string and frees it
// at the end.
void run_case(const WriteCase &c, const Buffer &buffer)
{
  // The 0 is a mere placeholder when level_before is empty: the call then gets a NULL pointer and
  // the variable is not compared afterwards.
  gint level = c.level_before.value_or(0);
  gint *indent = c.level_before ? &level : nullptr;

  // A refused call writes nothing at all, not even the NUL: the whole
  // allocation is kept, with a mark in the NUL's place, to compare.
  const bool refused = c.result == Result(FALSE);
  // Holds the whole allocation as it was before a refused call, the unused bytes behind the text
  // included.
  std::string allocation;
  if (refused) {
    // Starts at the NUL itself, so the string has no terminator during the call. A library that
    // put back even a harmless NUL at the end would replace a '#' and fail the comparison.
    memset(buffer.str->str + buffer.str->len, '#',
           buffer.str->allocated_len - buffer.str->len);
    allocation.assign(buffer.str->str, buffer.str->allocated_len);
  }

  // Created after the string has been prepared, so that the records checked below come from the
  // call and not from the setup.
  LogCapture log;
  const Result result = c.call(buffer.str, indent);

  if (refused) {
    EXPECT_EQ(std::string(buffer.str->str, buffer.str->allocated_len), allocation)
        << "a refused call wrote to the string";
    // The mark has served its purpose; the strlen() and NUL checks below need a terminated string
    // again.
    buffer.str->str[buffer.str->len] = '\0';
  }
  const std::string all(buffer.str->str, buffer.str->len);
  // Has to stop the test on failure: substr() below throws when its start lies beyond the end of
  // the text.
  ASSERT_GE(all.size(), buffer.prefix.size());
  EXPECT_EQ(all.substr(0, buffer.prefix.size()), buffer.prefix) << "earlier content changed";
  EXPECT_EQ(all.substr(buffer.prefix.size()), c.expected);
  // Strictly less, because the NUL takes one byte too: with 256 bytes allocated the text can have
  // at most 255.
  EXPECT_LT(buffer.str->len, buffer.str->allocated_len) << "no room left for the NUL";
  // Holds the library to GLib's growth as well as to the right text: the size expected is computed
  // from the starting capacity and the final length, whichever way the library reached that
  // length.
  EXPECT_EQ(buffer.str->allocated_len, glib_allocation(kCapacity, buffer.str->len))
      << "grew otherwise than GLib's appends would";
#if XML_TAG_GUARDED_HEAP
  EXPECT_TRUE(guarded_heap_intact(buffer.str->str)) << "wrote past the end of the allocation";
#endif
  EXPECT_EQ(buffer.str->str[buffer.str->len], '\0') << "terminating NUL misplaced";
  // Compares the length the string claims with the one found by scanning, which would stop early
  // at a NUL copied into the middle.
  EXPECT_EQ(strlen(buffer.str->str), buffer.str->len) << "NUL inside the text";
  EXPECT_EQ(result, c.result);
  if (c.level_before) {
    EXPECT_EQ(level, *c.level_after);
  }
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.records().empty()) << log.records().front().message;
  g_string_free(buffer.str, TRUE);
}

// Runs each case on an empty buffer and on buffers whose free space ends at
// every point of the case's output, and past it, so that each append meets
// the end of the allocation.
void run_cases(const std::vector<WriteCase> &cases)
{
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.what);
    const gsize longest_prefix = kCapacity - 1;
    // The shortest prefix leaves two bytes more than the output needs. For "<e/>", 4 bytes, it is
    // 255 - 4 - 2 = 249, so prefixes 249 to 255 run: 251 fits exactly and 252 is the first that
    // must grow. The test before the subtraction keeps the unsigned result from wrapping round
    // when the output is longer than the buffer; the sweep then starts at 0.
    const gsize shortest_prefix =
        c.expected.size() + 2 > longest_prefix ? 0 : longest_prefix - c.expected.size() - 2;
    // The longest prefix, 255 bytes, leaves room for nothing but the NUL, so the first byte
    // written already needs more memory.
    for (gsize prefix = shortest_prefix; prefix <= longest_prefix; prefix++) {
      SCOPED_TRACE("prefix of " + std::to_string(prefix) + " bytes");
      run_case(c, buffer_with_prefix(prefix));
    }
    SCOPED_TRACE("empty buffer");
    run_case(c, buffer_with_prefix(0));
  }
}

// The three flags after the level pointer say, in this order, whether the tag is finished, whether
// it is finished with '/>' and whether a line break follows. The level goes up by one just where a
// tag is finished with a plain '>', since that is the case in which an element is left open around
// what comes next.
TEST(StartElement, WritesTagsAttributesAndLevel)
{
  run_cases({
      {"whole start tag raises the level", 0,
       [](GString *s, gint *l) -> Result {
         return xml_tag_start_element(s, "root", l, TRUE, FALSE, TRUE, "version", "1", NULL);
       },
       "<root version=\"1\">\n", 1, TRUE},
      {"self-closing tag keeps the level and escapes values", 1,
       [](GString *s, gint *l) -> Result {
         return xml_tag_start_element(s, "item", l, TRUE, TRUE, TRUE, "a", "x<y", NULL);
       },
       "  <item a=\"x&lt;y\"/>\n", 1, TRUE},
      {"NULL value in the middle is skipped", 0,
       [](GString *s, gint *l) -> Result {
         // A NULL in a value's place drops that pair and reading goes on with the next key, so "c"
         // is still written.
         return xml_tag_start_element(s, "e", l, TRUE, FALSE, FALSE, "a", "1", "b", NULL, "c",
                                      "3", NULL);
       },
       "<e a=\"1\" c=\"3\">", 1, TRUE},
      {"NULL values first and last are skipped", 0,
       [](GString *s, gint *l) -> Result {
         // The two NULLs at the end do different work: the first is the value of "c" and drops it,
         // the second stands in a key's place and ends the list. Without the second the call would
         // read past its arguments.
         return xml_tag_start_element(s, "e", l, TRUE, TRUE, FALSE, "a", NULL, "b", "2", "c",
                                      NULL, NULL);
       },
       "<e b=\"2\"/>", 0, TRUE},
      {"only NULL values leave no attribute", 0,
       [](GString *s, gint *l) -> Result {
         // The space belongs to the attribute it precedes, so with all pairs dropped none is left
         // before '/>'.
         return xml_tag_start_element(s, "e", l, TRUE, TRUE, FALSE, "a", NULL, "b", NULL, NULL);
       },
       "<e/>", 0, TRUE},
      {"NULL key ends the list", 0,
       [](GString *s, gint *l) -> Result {
         // Here the NULL falls in a key's place, and what follows it is not looked at, well-formed
         // pairs included.
         return xml_tag_start_element(s, "e", l, TRUE, TRUE, FALSE, "a", "1", NULL, "ignored",
                                      "b", "2", NULL);
       },
       "<e a=\"1\"/>", 0, TRUE},
      {"empty attribute list", 0,
       [](GString *s, gint *l) -> Result {
         // The closing NULL is needed even without attributes, because a variadic function cannot
         // tell how many arguments it was given.
         return xml_tag_start_element(s, "e", l, TRUE, FALSE, TRUE, NULL);
       },
       "<e>\n", 1, TRUE},
      {"many pairs keep their order", 0,
       [](GString *s, gint *l) -> Result {
         // Twelve pairs with a gap: k4 has a NULL value, so the output goes from k3 straight to
         // k5, and the escaped "&" of k11 shows that values late in a long list are treated like
         // the first.
         return xml_tag_start_element(s, "m", l, TRUE, TRUE, FALSE, "k0", "0", "k1", "1", "k2",
                                      "2", "k3", "3", "k4", NULL, "k5", "5", "k6", "6", "k7",
                                      "7", "k8", "8", "k9", "9", "k10", "10", "k11", "&", NULL);
       },
       "<m k0=\"0\" k1=\"1\" k2=\"2\" k3=\"3\" k5=\"5\" k6=\"6\" k7=\"7\" k8=\"8\" k9=\"9\" "
       "k10=\"10\" k11=\"&amp;\"/>",
       0, TRUE},
      {"level 3 indents six spaces", 3,
       [](GString *s, gint *l) -> Result {
         // Two spaces for each level, taken from the level before the tag raises it: 3 gives 6
         // spaces and the level ends at 4.
         return xml_tag_start_element(s, "deep", l, TRUE, FALSE, FALSE, NULL);
       },
       "      <deep>", 4, TRUE},
      {"level 16 indents 32 spaces", 16,
       [](GString *s, gint *l) -> Result {
         return xml_tag_start_element(s, "e", l, TRUE, FALSE, FALSE, NULL);
       },
       std::string(32, ' ') + "<e>", 17, TRUE},
      {"level 17 indents 34 spaces", 17,
       [](GString *s, gint *l) -> Result {
         return xml_tag_start_element(s, "e", l, TRUE, FALSE, FALSE, "a", "1", NULL);
       },
       std::string(34, ' ') + "<e a=\"1\">", 18, TRUE},
      {"a long name, a long key and an escaped value before more attributes", 0,
       [](GString *s, gint *l) -> Result {
         // The temporary strings live until the end of the full expression, hence until the call
         // has returned, so the pointers from c_str() stay valid for the library.
         return xml_tag_start_element(s, std::string(70, 'n').c_str(), l, TRUE, TRUE, FALSE,
                                      std::string(70, 'k').c_str(), "v&1", "k", "2", NULL);
       },
       "<" + std::string(70, 'n') + " " + std::string(70, 'k') + "=\"v&amp;1\" k=\"2\"/>", 0,
       TRUE},
      {"NULL level: no indentation, no counting", std::nullopt,
       [](GString *s, gint *l) -> Result {
         return xml_tag_start_element(s, "e", l, TRUE, FALSE, TRUE, "a", "1", NULL);
       },
       "<e a=\"1\">\n", std::nullopt, TRUE},
      {"negative level writes nothing", -1,
       [](GString *s, gint *l) -> Result {
         // The level stays at -1. A refused start tag leaves it alone, unlike a refused end tag,
         // which still lowers it.
         return xml_tag_start_element(s, "e", l, TRUE, FALSE, TRUE, "a", "1", NULL);
       },
       "", -1, FALSE},
      {"open tag ignores the finishing flags", 1,
       [](GString *s, gint *l) -> Result {
         // With the first flag FALSE the tag stays open for more attributes: neither '/>' nor the
         // line break is written although both are asked for, and the level waits for the call
         // that finishes the tag.
         return xml_tag_start_element(s, "open", l, FALSE, TRUE, TRUE, "a", "1", NULL);
       },
       "  <open a=\"1\"", 1, TRUE},
      {"names and keys are written unescaped", 0,
       [](GString *s, gint *l) -> Result {
         // Only the value goes through the escaping. A name or key that is not valid XML comes out
         // as it was passed, so its spelling is up to the caller.
         return xml_tag_start_element(s, "n&m", l, TRUE, TRUE, FALSE, "a<b", "\"", NULL);
       },
       "<n&m a<b=\"&quot;\"/>", 0, TRUE},
      {"any non-zero flag counts as TRUE", 0,
       [](GString *s, gint *l) -> Result {
         // gboolean is a plain integer, so callers can pass other values than 0 and 1. A
         // comparison with TRUE inside the library would take 2 for false and leave this tag open.
         return xml_tag_start_element(s, "e", l, 2, -1, 7, NULL);
       },
       "<e/>\n", 0, TRUE},
      {"any non-zero close_tag and newline count as TRUE", 0,
       [](GString *s, gint *l) -> Result {
         return xml_tag_start_element(s, "e", l, -3, 0, 2, NULL);
       },
       "<e>\n", 1, TRUE},
  });
}

// The function takes no level, hence the empty level in these rows. Its output begins with a
// space, which lets calls follow one another directly behind an open tag.
TEST(AppendKeyValueAttribute, AppendsOneEscapedAttribute)
{
  run_cases({
      {"value is escaped", std::nullopt,
       [](GString *s, gint *) {
         xml_tag_append_key_value_attribute(s, "k", "v<\"&>");
         return none();
       },
       " k=\"v&lt;&quot;&amp;&gt;\"", std::nullopt, std::nullopt},
      {"key is not escaped", std::nullopt,
       [](GString *s, gint *) {
         xml_tag_append_key_value_attribute(s, "a<b", "1");
         return none();
       },
       " a<b=\"1\"", std::nullopt, std::nullopt},
      {"empty value", std::nullopt,
       [](GString *s, gint *) {
         // An empty value is a value: the attribute is written with nothing between the quotes,
         // where a NULL value in the list of a start tag would drop the pair.
         xml_tag_append_key_value_attribute(s, "k", "");
         return none();
       },
       " k=\"\"", std::nullopt, std::nullopt},
  });
}

// The two flags choose '/>' over '>' and add a line break. As for a start tag written in one call,
// '>' raises the level and '/>' does not.
TEST(AppendEndElementTag, FinishesOpenTags)
{
  run_cases({
      {"'>' raises the level", 3,
       [](GString *s, gint *l) {
         xml_tag_append_end_element_tag(s, l, FALSE, FALSE);
         return none();
       },
       ">", 4, std::nullopt},
      {"'/>' keeps the level", 3,
       [](GString *s, gint *l) {
         xml_tag_append_end_element_tag(s, l, TRUE, TRUE);
         return none();
       },
       "/>\n", 3, std::nullopt},
      {"NULL level with a line break", std::nullopt,
       [](GString *s, gint *l) {
         xml_tag_append_end_element_tag(s, l, FALSE, TRUE);
         return none();
       },
       ">\n", std::nullopt, std::nullopt},
      {"the sign of the level is not looked at", -5,
       [](GString *s, gint *l) {
         // This function returns nothing and so has no way to refuse; it counts from -5 to -4 and
         // writes its '>' all the same.
         xml_tag_append_end_element_tag(s, l, FALSE, FALSE);
         return none();
       },
       ">", -4, std::nullopt},
      {"a level at INT_MAX stays there", INT_MAX,
       [](GString *s, gint *l) {
         // One more would overflow a signed int, which is undefined behaviour in C, so the count
         // stops at the top of the range.
         xml_tag_append_end_element_tag(s, l, FALSE, TRUE);
         return none();
       },
       ">\n", INT_MAX, std::nullopt},
      {"any non-zero self_closing and newline count as TRUE", 3,
       [](GString *s, gint *l) {
         xml_tag_append_end_element_tag(s, l, 2, -1);
         return none();
       },
       "/>\n", 3, std::nullopt},
      {"a zero self_closing with a newline of 4", 3,
       [](GString *s, gint *l) {
         xml_tag_append_end_element_tag(s, l, 0, 4);
         return none();
       },
       ">\n", 4, std::nullopt},
  });
}

// A tag built in steps must match one written in a single call. The order matters: open the tag,
// append attributes, then finish it once; the indentation comes from the first call and the change
// of level from the last.
TEST(OpenStartTag, IsExtendedAndFinishedLater)
{
  run_cases({
      {"open, two attributes, then '>'", 1,
       [](GString *s, gint *l) {
         // The open call leaves the level at 1. It becomes 2 when the '>' is written by the last
         // call of this case.
         xml_tag_start_element(s, "item", l, FALSE, FALSE, FALSE, "id", "7", NULL);
         xml_tag_append_key_value_attribute(s, "kind", "x\"y");
         xml_tag_append_key_value_attribute(s, "k", "v");
         xml_tag_append_end_element_tag(s, l, FALSE, TRUE);
         return none();
       },
       "  <item id=\"7\" kind=\"x&quot;y\" k=\"v\">\n", 2, std::nullopt},
      {"open, one attribute, then '/>'", 1,
       [](GString *s, gint *l) {
         xml_tag_start_element(s, "item", l, FALSE, FALSE, FALSE, NULL);
         xml_tag_append_key_value_attribute(s, "a", "1");
         xml_tag_append_end_element_tag(s, l, TRUE, TRUE);
         return none();
       },
       "  <item a=\"1\"/>\n", 1, std::nullopt},
  });
}

TEST(EndElement, WritesEndTagsAndLowersTheLevel)
{
  run_cases({
      {"indented end tag", 2,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, TRUE); },
       "  </root>\n", 1, TRUE},
      {"unindented end tag", 1,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, FALSE); },
       "</root>\n", 0, TRUE},
      {"NULL level ignores do_indent", std::nullopt,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, TRUE); },
       "</root>\n", std::nullopt, TRUE},
      {"name is not escaped", 1,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "a&b", l, TRUE); },
       "</a&b>\n", 0, TRUE},
      {"level 0 is unbalanced: FALSE, level lowered", 0,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, TRUE); },
       "", -1, FALSE},
      {"a negative level keeps falling", -1,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, TRUE); },
       "", -2, FALSE},
      {"a level at INT_MIN stays there", INT_MIN,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, TRUE); },
       "", INT_MIN, FALSE},
      {"any non-zero do_indent counts as TRUE", 2,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, 2); },
       "  </root>\n", 1, TRUE},
      {"level 17 indents 32 spaces", 17,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "e", l, TRUE); },
       std::string(32, ' ') + "</e>\n", 16, TRUE},
      {"level 18 indents 34 spaces", 18,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "e", l, TRUE); },
       std::string(34, ' ') + "</e>\n", 17, TRUE},
      {"a long name", 1,
       [](GString *s, gint *l) -> Result {
         return xml_tag_end_element(s, std::string(70, 'n').c_str(), l, TRUE);
       },
       "</" + std::string(70, 'n') + ">\n", 0, TRUE},
      {"a level at INT_MAX is lowered", INT_MAX,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, FALSE); },
       "</root>\n", INT_MAX - 1, TRUE},
      {"a level at INT_MIN stays there without do_indent too", INT_MIN,
       [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "root", l, FALSE); },
       "", INT_MIN, FALSE},
  });
}

// Around the quick path's short indentation (16 levels), an end tag that is
// not indented writes no spaces however deep it is.
TEST(EndElement, WithoutDoIndentNoLevelIndents)
{
  std::vector<WriteCase> cases;
  std::deque<std::string> names;
  for (gint level = 15; level <= 20; level++)
    cases.push_back({names.emplace_back("level " + std::to_string(level)).c_str(), level,
                     [](GString *s, gint *l) -> Result { return xml_tag_end_element(s, "e", l, FALSE); },
                     "</e>\n", level - 1, TRUE});
  run_cases(cases);
}

// Start tag, text and end tag come from one call on one line. The level sets the indentation and
// is then left as it was, since the element is already closed.
TEST(TextElement, WritesAWholeElementAndKeepsTheLevel)
{
  run_cases({
      {"escaped text at level 1", 1,
       [](GString *s, gint *l) -> Result { return xml_tag_text_element(s, "title", "a & b", l); },
       "  <title>a &amp; b</title>\n", 1, TRUE},
      {"NULL level", std::nullopt,
       [](GString *s, gint *l) -> Result { return xml_tag_text_element(s, "title", "x", l); },
       "<title>x</title>\n", std::nullopt, TRUE},
      {"negative level writes nothing", -1,
       [](GString *s, gint *l) -> Result { return xml_tag_text_element(s, "title", "x", l); },
       "", -1, FALSE},
      {"empty text", 0,
       [](GString *s, gint *l) -> Result { return xml_tag_text_element(s, "e", "", l); },
       "<e></e>\n", 0, TRUE},
      {"line breaks are kept, quotes escaped", 2,
       [](GString *s, gint *l) -> Result {
         // The line break in the text is followed directly by the text's next character:
         // indentation goes before the element and not into its content, where it would change the
         // data.
         return xml_tag_text_element(s, "p", "1<2>0\n\"q\"\t'", l);
       },
       "    <p>1&lt;2&gt;0\n&quot;q&quot;\t&apos;</p>\n", 2, TRUE},
      {"level 16 indents 32 spaces", 16,
       [](GString *s, gint *l) -> Result { return xml_tag_text_element(s, "t", "x", l); },
       std::string(32, ' ') + "<t>x</t>\n", 16, TRUE},
      {"level 17 indents 34 spaces", 17,
       [](GString *s, gint *l) -> Result { return xml_tag_text_element(s, "t", "x", l); },
       std::string(34, ' ') + "<t>x</t>\n", 17, TRUE},
      {"a name longer than 32 bytes", 0,
       [](GString *s, gint *l) -> Result {
         return xml_tag_text_element(s, std::string(40, 'n').c_str(), "x", l);
       },
       "<" + std::string(40, 'n') + ">x</" + std::string(40, 'n') + ">\n", 0, TRUE},
      {"a name longer than 64 bytes", 0,
       [](GString *s, gint *l) -> Result {
         return xml_tag_text_element(s, std::string(70, 'n').c_str(), "x", l);
       },
       "<" + std::string(70, 'n') + ">x</" + std::string(70, 'n') + ">\n", 0, TRUE},
      {"a text longer than 64 bytes", 0,
       [](GString *s, gint *l) -> Result {
         // The one character that needs escaping comes after 70 that do not, so a long plain
         // stretch must be copied whole before the escape is written.
         return xml_tag_text_element(s, "t", (std::string(70, 'x') + "&").c_str(), l);
       },
       "<t>" + std::string(70, 'x') + "&amp;</t>\n", 0, TRUE},
  });
}

TEST(Documents, NestAndIndent)
{
  run_cases({
      {"the overview document", 0,
       [](GString *s, gint *l) {
         // The && chain skips the later calls that return a result once one has failed. The two
         // calls returning void are outside it and run regardless.
         bool ok = xml_tag_start_element(s, "root", l, TRUE, FALSE, TRUE, "version", "1", NULL);
         ok = ok && xml_tag_text_element(s, "title", "a & b", l);
         ok = ok && xml_tag_start_element(s, "item", l, FALSE, FALSE, FALSE, "id", "7", NULL);
         xml_tag_append_key_value_attribute(s, "kind", "x\"y");
         // Finishing with '/>' keeps the level at 1, so the end tag below lowers it to 0 and is
         // written without indentation, level with its start tag.
         xml_tag_append_end_element_tag(s, l, TRUE, TRUE);
         ok = ok && xml_tag_end_element(s, "root", l, TRUE);
         return Result(ok);
       },
       "<root version=\"1\">\n"
       "  <title>a &amp; b</title>\n"
       "  <item id=\"7\" kind=\"x&quot;y\"/>\n"
       "</root>\n",
       0, TRUE},
      {"two levels of nesting", 0,
       [](GString *s, gint *l) {
         // The level goes 0, 1, 2 through the two start tags, which gives the texts 4 spaces; the
         // end tags bring it back to 1 and 0 and are indented by 2 spaces and none.
         bool ok = xml_tag_start_element(s, "doc", l, TRUE, FALSE, TRUE, NULL);
         ok = ok && xml_tag_start_element(s, "list", l, TRUE, FALSE, TRUE, NULL);
         ok = ok && xml_tag_text_element(s, "a", "first", l);
         ok = ok && xml_tag_text_element(s, "b", "second", l);
         ok = ok && xml_tag_end_element(s, "list", l, TRUE);
         ok = ok && xml_tag_end_element(s, "doc", l, TRUE);
         return Result(ok);
       },
       "<doc>\n  <list>\n    <a>first</a>\n    <b>second</b>\n  </list>\n</doc>\n", 0, TRUE},
      {"an unbalanced end tag blocks later start tags", 0,
       [](GString *s, gint *l) {
         // The two end tags take the level from 0 to -1 and -2, each returning FALSE. The debt is
         // remembered in the level, so the start tag and the text element after them are refused
         // too and leave it at -2.
         EXPECT_FALSE(xml_tag_end_element(s, "x", l, TRUE));
         EXPECT_FALSE(xml_tag_end_element(s, "x", l, TRUE));
         EXPECT_FALSE(xml_tag_start_element(s, "y", l, TRUE, FALSE, TRUE, NULL));
         EXPECT_FALSE(xml_tag_text_element(s, "z", "t", l));
         // FALSE makes run_case() treat all four calls together as refused, so none of them may
         // have touched a byte of the string.
         return Result(FALSE);
       },
       "", -2, FALSE},
  });
}

// Negative levels are refused by their sign, however large they are: with a
// 32-bit gsize, twice a level near G_MININT wraps round to a small width.
TEST(Levels, EveryNegativeLevelIsRefused)
{
  // Three calls at eight levels give 24 cases. The levels near G_MININT are those whose doubled
  // value looks harmless in 32 bits: G_MININT wraps to 0, G_MININT + 8 to 16 and G_MININT + 17 to
  // 34. Code that tested the computed width instead of the sign would indent and write.
  std::vector<WriteCase> cases;
  // The cases keep bare pointers to these names. Adding to the end of a deque leaves its elements
  // where they are, whereas a growing vector would move them and leave the pointers dangling. The
  // deque must also outlive the run_cases() call below.
  std::deque<std::string> names;
  const auto named = [&names](const std::string &name) { return names.emplace_back(name).c_str(); };
  for (const gint level : {G_MININT, G_MININT + 1, G_MININT + 8, G_MININT + 16, G_MININT + 17,
                           -17, -16, -1}) {
    const std::string at = " at " + std::to_string(level);
    cases.push_back({named("start tag" + at), level,
                     [](GString *s, gint *l) -> Result {
                       return xml_tag_start_element(s, "a", l, TRUE, FALSE, TRUE, "k", "v", NULL);
                     },
                     "", level, FALSE});
    cases.push_back({named("text element with a long name" + at), level,
                     [](GString *s, gint *l) -> Result {
                       return xml_tag_text_element(s, "a-name-longer-than-two-blocks-of-sixteen",
                                                   "t", l);
                     },
                     "", level, FALSE});
    cases.push_back({named("end tag" + at), level,
                     [](GString *s, gint *l) -> Result {
                       // Refused like the other two, but it still counts down, except at G_MININT,
                       // where there is nothing lower to go to.
                       return xml_tag_end_element(s, "a", l, TRUE);
                     },
                     "", level == G_MININT ? G_MININT : level - 1, FALSE});
  }
  run_cases(cases);
}

// With a 32-bit gsize the indentation for a level near G_MAXINT, some 4 GiB
// of spaces, does not fit in any string: the call stops the program with
// GLib's own error, as g_string_append_c() would (that an addition would
// overflow, or its assertion on the size to grow to), instead of writing
// past the string.
TEST(Levels, AnIndentationNoStringCanHoldStopsWithGlibsError)
{
  if (sizeof(gsize) > 4)
    GTEST_SKIP() << "with a 64-bit gsize every level's indentation fits (test_large writes it)";
  // Twice G_MAXINT is 4294967294, two short of what 32 bits can count to. With the "x" already in
  // the string and the tag still to come, the total no longer fits, and the same holds one level
  // lower.
  for (const gint level : {G_MAXINT, G_MAXINT - 1}) {
    SCOPED_TRACE(level);
    // The statement runs in a child process, so stopping the program ends the child alone, and the
    // string needs no freeing here. The pattern is matched against what the child printed, and any
    // one of the three messages will do.
    EXPECT_DEATH(
        {
          GString *s = g_string_new("x");
          gint l = level;
          xml_tag_text_element(s, "t", "a", &l);
        },
        "would overflow|g_nearest_pow|failed to allocate");
    EXPECT_DEATH(
        {
          GString *s = g_string_new("x");
          gint l = level;
          xml_tag_start_element(s, "t", &l, TRUE, FALSE, TRUE, NULL);
        },
        "would overflow|g_nearest_pow|failed to allocate");
  }
}

// --- Precondition reports -------------------------------------------------

struct PreconditionCase {
  // One call with a NULL argument that the library itself must catch, and the exact report it has
  // to make.
  const char *what;
  std::function<Result(GString *, gint *)> call;
  bool pass_buffer;  // FALSE: the call is given a NULL buffer
  Result result;
  const char *message;
};

// A failed check must end the call at once: one report, no change to the string or the level, and
// FALSE from the functions that return a result.
TEST(Preconditions, ReportOnceWithThePlainFunctionName)
{
  const std::vector<PreconditionCase> cases = {
      {"start_element str",
       [](GString *, gint *l) -> Result {
         return xml_tag_start_element(nullptr, "e", l, TRUE, FALSE, TRUE, "a", "1", NULL);
       },
       false, FALSE, "xml_tag_start_element: assertion 'str' failed"},
      {"attribute str",
       [](GString *, gint *) {
         xml_tag_append_key_value_attribute(nullptr, "k", "v");
         return none();
       },
       false, std::nullopt, "xml_tag_append_key_value_attribute: assertion 'str' failed"},
      {"attribute key",
       [](GString *s, gint *) {
         xml_tag_append_key_value_attribute(s, nullptr, "v");
         return none();
       },
       true, std::nullopt, "xml_tag_append_key_value_attribute: assertion 'key' failed"},
      {"attribute value",
       [](GString *s, gint *) {
         xml_tag_append_key_value_attribute(s, "k", nullptr);
         return none();
       },
       true, std::nullopt, "xml_tag_append_key_value_attribute: assertion 'value' failed"},
      {"attribute key before value",
       [](GString *s, gint *) {
         // With both arguments NULL just the key is reported: the checks run in order and the
         // first failure returns.
         xml_tag_append_key_value_attribute(s, nullptr, nullptr);
         return none();
       },
       true, std::nullopt, "xml_tag_append_key_value_attribute: assertion 'key' failed"},
      {"end_element_tag str",
       [](GString *, gint *l) {
         xml_tag_append_end_element_tag(nullptr, l, FALSE, TRUE);
         return none();
       },
       false, std::nullopt, "xml_tag_append_end_element_tag: assertion 'str' failed"},
      {"end_element str",
       [](GString *, gint *l) -> Result { return xml_tag_end_element(nullptr, "e", l, TRUE); },
       false, FALSE, "xml_tag_end_element: assertion 'str' failed"},
      {"text_element str",
       [](GString *, gint *l) -> Result { return xml_tag_text_element(nullptr, "e", "t", l); },
       false, FALSE, "xml_tag_text_element: assertion 'str' failed"},
  };

  for (const PreconditionCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Created even for the cases that pass a NULL buffer, so that the same checks on content and
    // level can follow all of them.
    GString *str = g_string_new("kept");
    gint level = 2;
    Result result;
    {
      // The inner block limits the capture to the call and the checks on its records.
      LogCapture log;
      result = c.call(c.pass_buffer ? str : nullptr, &level);
      // Stops the test when nothing was logged, as front() on an empty list is undefined.
      ASSERT_EQ(log.records().size(), 1u);
      const LogRecord &report = log.records().front();
      // The library's own reports carry no log domain. This tells them apart from GLib's, which
      // the next test expects under "GLib".
      EXPECT_FALSE(report.has_domain) << report.domain;
      EXPECT_EQ(report.level, G_LOG_LEVEL_CRITICAL);
      EXPECT_EQ(report.message, c.message);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(str->str, "kept");
    EXPECT_EQ(level, 2);
    g_string_free(str, TRUE);
  }
}

// A NULL name or text is not checked by the library: GLib's own functions
// report it, and the markup is written without it.
struct GlibReportCase {
  const char *what;
  std::function<gboolean(GString *, gint *)> call;
  std::string expected;
  // Added to the starting level of 1, so 0 means the level must come back unchanged.
  gint level_change;
  size_t reports;
};

// Unlike the checks above, a NULL here does not end the call: the brackets, attributes and line
// break are still written, the level still moves and the result is TRUE. The number of reports is
// part of the behaviour and is compared exactly.
TEST(Preconditions, NullNamesAndTextsAreLeftToGlib)
{
  const std::vector<GlibReportCase> cases = {
      {"start tag without a name",
       [](GString *s, gint *l) {
         // The missing name leaves "<" directly followed by the attribute's own space, and the
         // level still rises to 2. The name is written once, hence one report.
         return xml_tag_start_element(s, nullptr, l, TRUE, FALSE, TRUE, "a", "1", NULL);
       },
       "  < a=\"1\">\n", 1, 1},
      {"end tag without a name",
       [](GString *s, gint *) { return xml_tag_end_element(s, nullptr, nullptr, TRUE); },
       "</>\n", 0, 1},
      {"text element without text",
       [](GString *s, gint *l) { return xml_tag_text_element(s, "title", nullptr, l); },
       "  <title></title>\n", 0, 2},
      {"text element without name or text",
       [](GString *s, gint *l) { return xml_tag_text_element(s, nullptr, nullptr, l); },
       "  <></>\n", 0, 4},
  };

  for (const GlibReportCase &c : cases) {
    SCOPED_TRACE(c.what);
    GString *str = g_string_new(nullptr);
    gint level = 1;
    const gint level_before = level;
    gboolean result;
    {
      LogCapture log;
      result = c.call(str, &level);
      // A text element writes its name twice, in the start and the end tag, so a NULL name gives
      // two reports. A NULL text gives two of its own, which makes four when both are missing.
      ASSERT_EQ(log.records().size(), c.reports);
      for (const LogRecord &report : log.records()) {
        EXPECT_EQ(report.domain, "GLib");
        EXPECT_EQ(report.level, G_LOG_LEVEL_CRITICAL);
      }
    }
    EXPECT_TRUE(result);
    EXPECT_EQ(std::string(str->str, str->len), c.expected);
    EXPECT_EQ(level, level_before + c.level_change);
    g_string_free(str, TRUE);
  }
}

// --- Escaping ---------------------------------------------------------------

std::string glib_escaped(const std::string &text)
{
  // The -1 tells GLib to read up to the NUL, so a text with a NUL inside would be cut there. The
  // result is a fresh allocation, copied into a std::string before it is freed.
  gchar *escaped = g_markup_escape_text(text.c_str(), -1);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

// Writes @text as an attribute value and as element text, and checks both
// against GLib's own escaping of it.
void expect_escaped_as_glib(const std::string &text)
{
  const std::string escaped = glib_escaped(text);
  GString *str = g_string_new(nullptr);

  xml_tag_append_key_value_attribute(str, "k", text.c_str());
  EXPECT_EQ(std::string(str->str, str->len), " k=\"" + escaped + "\"");

  // Empties the string but keeps its memory, so that the comparison below sees the element alone.
  g_string_truncate(str, 0);
  ASSERT_TRUE(xml_tag_text_element(str, "t", text.c_str(), nullptr));
  EXPECT_EQ(std::string(str->str, str->len), "<t>" + escaped + "</t>\n");

  g_string_free(str, TRUE);
}

TEST(Escaping, MatchesGlibForEveryByteValue)
{
  // Starts at 1 because a zero byte would end the C string instead of being escaped.
  for (int byte = 1; byte <= 0xFF; byte++) {
    SCOPED_TRACE(byte);
    const char c = static_cast<char>(byte);
    expect_escaped_as_glib(std::string(1, c));
    expect_escaped_as_glib(std::string("a") + c + "b");
    // 0xC2 is the first byte of the two-byte sequences for U+0080 to U+00BF, so the meaning of the
    // byte after it changes: 0xC2 0x80 is a control character and becomes "&#x80;", while 0xC2
    // 0xA0 is a no-break space and stays. Followed by a byte outside that range, 0xC2 is a stray
    // one.
    expect_escaped_as_glib(std::string("\xC2") + c);
  }
}

TEST(Escaping, MatchesGlibForTheSpecialCharacters)
{
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a & b", "a &amp; b"},     {"x\"y", "x&quot;y"},       {"1<2>0", "1&lt;2&gt;0"},
      {"line\nbreak", "line\nbreak"}, {"tab\tcr\r", "tab\tcr\r"}, {"", ""},
  };
  for (const auto &[text, escaped] : cases) {
    SCOPED_TRACE(text);
    // Pins GLib's own output to a written-out string first. The comparison with the library alone
    // would also pass if both were to change in the same way.
    EXPECT_EQ(glib_escaped(text), escaped);
    expect_escaped_as_glib(text);
  }
}

TEST(Escaping, MatchesGlibForRandomStrings)
{
  // A fixed seed repeats the same strings on each run with the same standard library, so the index
  // in the trace is enough to find a failing one again.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> length(0, 48);
  std::uniform_int_distribution<int> any_byte(1, 0xFF);
  std::uniform_int_distribution<int> code_point(1, 0x10FFFF);

  for (int i = 0; i < 3000; i++) {
    // Two strings grow side by side: one of arbitrary bytes, which is mostly not valid UTF-8, and
    // one of whole encoded characters, to cover both broken and well-formed input.
    std::string bytes;
    std::string utf8;
    for (int n = length(random); n > 0; n--) {
      bytes += static_cast<char>(any_byte(random));
      gunichar u = code_point(random);
      // Surrogates are not characters of their own and have no valid UTF-8 form, so they are
      // replaced to keep this string well-formed.
      if (u >= 0xD800 && u <= 0xDFFF)
        u = 'x';
      // g_unichar_to_utf8() may need up to 6 bytes and adds no NUL; the count it returns tells
      // append() how much of the buffer to take.
      char buffer[6];
      utf8.append(buffer, g_unichar_to_utf8(u, buffer));
    }
    SCOPED_TRACE(i);
    expect_escaped_as_glib(bytes);
    expect_escaped_as_glib(utf8);
  }
}

// --- Hostile input ------------------------------------------------------------

TEST(HostileInput, LongValuesAndTextsEscapeAsGlib)
{
  // 24 MiB of markup characters, control characters, multi-byte UTF-8,
  // invalid sequences and plain text.
  const std::string piece = "plain text & <markup> \"quoted\" 'single'\x01\x1F\x7F\t\r\n"
                            "\xC2\x80\xC2\x9F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC2";
  std::string text;
  // Adds whole pieces until 25165824 bytes are reached, so the text may run over by part of a
  // piece. Each piece ends in a lone 0xC2, which meets the "p" of the next one and, in the last,
  // the end of the text.
  while (text.size() < (24u << 20))
    text += piece;
  expect_escaped_as_glib(text);
}

TEST(HostileInput, NamesAndKeysPassEveryByteUnchanged)
{
  for (int byte = 1; byte <= 0xFF; byte++) {
    SCOPED_TRACE(byte);
    // The 0xC2 at the end of the name stands right before the space, '=' or '>' that the library
    // writes next. Code that took it for the start of a two-byte character would swallow or alter
    // that markup.
    const std::string name = std::string("n") + static_cast<char>(byte) + "\xC2";
    GString *str = g_string_new(nullptr);

    ASSERT_TRUE(xml_tag_start_element(str, name.c_str(), nullptr, TRUE, TRUE, FALSE,
                                      name.c_str(), "v", NULL));
    ASSERT_TRUE(xml_tag_end_element(str, name.c_str(), nullptr, FALSE));
    ASSERT_TRUE(xml_tag_text_element(str, name.c_str(), "", nullptr));
    // The name appears five times, as element name in both elements and as key, and must be the
    // same bytes in all of these places, even where the byte tested is '<', '&' or a quotation
    // mark.
    EXPECT_EQ(std::string(str->str, str->len),
              "<" + name + " " + name + "=\"v\"/></" + name + ">\n<" + name + "></" + name + ">\n");
    g_string_free(str, TRUE);
  }
}

}  // namespace
