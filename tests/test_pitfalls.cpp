// SPDX-License-Identifier: MIT
// What the README's "Escaping" and "The indentation level" warn about,
// shown through libxml2, so that the warnings stay true.
#include "parsed_document.h"
#include "xml_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes <doc><t>TEXT</t><a v="VALUE"/></doc>.
std::string document_with(const char *text, const char *value)
{
  GString *xml = g_string_new(NULL);
  xml_tag_start_element(xml, "doc", nullptr, TRUE, FALSE, FALSE, NULL);
  xml_tag_text_element(xml, "t", text, nullptr);
  xml_tag_start_element(xml, "a", nullptr, TRUE, TRUE, FALSE, "v", value, NULL);
  xml_tag_end_element(xml, "doc", nullptr, FALSE);
  std::string document(xml->str, xml->len);
  g_string_free(xml, TRUE);
  return document;
}

// What libxml2, an XML 1.0 parser, reads: the text of <t> and the value of
// v, or nothing when it rejects the document.
struct Read {
  bool accepted;
  std::string text, value;
};

Read read_back(const std::string &document)
{
  const Document d(document);
  if (!d.doc)
    return {false, "", ""};
  xmlNodePtr t = xmlFirstElementChild(d.root());
  return {true, text_of(t), attribute_of(xmlNextElementSibling(t), "v")};
}

TEST(Pitfalls, TextThatIsNotUtf8MakesTheDocumentUnreadable)
{
  const char latin1[] = "caf\xE9";
  ASSERT_FALSE(g_utf8_validate(latin1, -1, nullptr));
  EXPECT_FALSE(read_back(document_with(latin1, latin1)).accepted);

  gchar *converted = g_convert(latin1, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
  ASSERT_NE(converted, nullptr);
  Read read = read_back(document_with(converted, converted));
  EXPECT_TRUE(read.accepted);
  EXPECT_EQ(read.text, "caf\xC3\xA9");
  g_free(converted);

  gchar *made_valid = g_utf8_make_valid("caf\xE9 \xC3", -1);
  read = read_back(document_with(made_valid, made_valid));
  EXPECT_TRUE(read.accepted);
  EXPECT_EQ(read.value, "caf\xEF\xBF\xBD \xEF\xBF\xBD");
  g_free(made_valid);
}

// Valid UTF-8 is not always valid XML: g_utf8_validate() takes the
// noncharacters U+FFFE and U+FFFF, which XML forbids.
TEST(Pitfalls, Utf8ThatXmlForbidsMakesTheDocumentUnreadable)
{
  for (const char *noncharacter : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
    const std::string text = std::string("a") + noncharacter + "z";
    ASSERT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr));
    EXPECT_FALSE(read_back(document_with(text.c_str(), "v")).accepted);
    EXPECT_FALSE(read_back(document_with("t", text.c_str())).accepted);
  }
}

// GMarkup's text callback, collecting the text of <t>.
void collect_text(GMarkupParseContext *context, const gchar *text, gsize length,
                  gpointer collected, GError **)
{
  if (g_strcmp0(g_markup_parse_context_get_element(context), "t") == 0)
    static_cast<std::string *>(collected)->append(text, length);
}

TEST(Pitfalls, ControlCharactersBecomeReferencesXml10Rejects)
{
  const std::string document = document_with("a\x01z", "b\x1F");
  EXPECT_NE(document.find("<t>a&#x1;z</t>"), std::string::npos) << document;
  EXPECT_NE(document.find("v=\"b&#x1f;\""), std::string::npos) << document;
  EXPECT_FALSE(read_back(document).accepted) << "libxml2 read " << document;

  // GLib's own parser takes the references back.
  GMarkupParser parser{};
  parser.text = collect_text;
  std::string collected;
  GMarkupParseContext *context =
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &collected, nullptr);
  EXPECT_TRUE(g_markup_parse_context_parse(context, document.data(),
                                           static_cast<gssize>(document.size()), nullptr));
  EXPECT_TRUE(g_markup_parse_context_end_parse(context, nullptr));
  g_markup_parse_context_free(context);
  EXPECT_EQ(collected, "a\x01z");

  // Removing them first, as an XML 1.0 reader needs.
  gchar *cleaned = g_strdup("a\x01z");
  g_strdelimit(cleaned, "\x01", ' ');
  EXPECT_TRUE(read_back(document_with(cleaned, cleaned)).accepted);
  g_free(cleaned);
}

// DEL and the C1 controls also become references, which XML 1.0 allows.
TEST(Pitfalls, DelAndC1ControlsBecomeReferencesXml10Accepts)
{
  const std::string document = document_with("a\x7Fz", "b\xC2\x80\xC2\x9F");
  EXPECT_NE(document.find("<t>a&#x7f;z</t>"), std::string::npos) << document;
  EXPECT_NE(document.find("v=\"b&#x80;&#x9f;\""), std::string::npos) << document;
  const Read read = read_back(document);
  ASSERT_TRUE(read.accepted) << document;
  EXPECT_EQ(read.text, "a\x7Fz");
  EXPECT_EQ(read.value, "b\xC2\x80\xC2\x9F");
}

// Every end tag ends its line, so in mixed content the text after a child
// element begins with a line feed that the reader keeps.
TEST(Pitfalls, MixedContentGainsALineFeedAfterEachChild)
{
  GString *xml = g_string_new(NULL);
  xml_tag_start_element(xml, "p", nullptr, TRUE, FALSE, FALSE, NULL);
  g_string_append(xml, "Fish ");
  xml_tag_text_element(xml, "em", "and", nullptr);
  g_string_append(xml, " chips");
  xml_tag_end_element(xml, "p", nullptr, FALSE);
  const Document d(std::string(xml->str, xml->len));
  g_string_free(xml, TRUE);
  ASSERT_TRUE(d.doc);
  EXPECT_EQ(text_of(d.root()), "Fish and\n chips");
}

TEST(Pitfalls, LineEndsAndTabsInValuesComeBackAsSpaces)
{
  const Read read = read_back(document_with("1\t2\n3\r4\r\n5", "1\t2\n3\r4"));
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.value, "1 2 3 4") << "attribute-value normalisation";
  EXPECT_EQ(read.text, "1\t2\n3\n4\n5") << "line-end normalisation in text";
}

TEST(Pitfalls, ValuesKeepLineEndsWhenWrittenAsCharacterReferences)
{
  // The caller escapes the value itself, writes tab, line feed and carriage
  // return as references, and appends the attribute to an open start tag.
  const char value[] = "1\t2\n3\r4 & 5";
  GString *xml = g_string_new(NULL);
  xml_tag_start_element(xml, "doc", nullptr, TRUE, FALSE, FALSE, NULL);
  xml_tag_text_element(xml, "t", "", nullptr);
  xml_tag_start_element(xml, "a", nullptr, FALSE, FALSE, FALSE, NULL);
  gchar *escaped = g_markup_escape_text(value, -1);
  g_string_append(xml, " v=\"");
  for (const gchar *c = escaped; *c; c++) {
    if (*c == '\t' || *c == '\n' || *c == '\r')
      g_string_append_printf(xml, "&#%d;", *c);
    else
      g_string_append_c(xml, *c);
  }
  g_string_append_c(xml, '"');
  g_free(escaped);
  xml_tag_append_end_element_tag(xml, nullptr, TRUE, FALSE);
  xml_tag_end_element(xml, "doc", nullptr, FALSE);

  const Read read = read_back(std::string(xml->str, xml->len));
  g_string_free(xml, TRUE);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.value, value);
}

TEST(Pitfalls, FinishingARefusedStartTagRaisesANegativeLevel)
{
  GString *xml = g_string_new("<doc>\n");
  int level = 0;
  EXPECT_FALSE(xml_tag_end_element(xml, "extra", &level, TRUE));
  EXPECT_EQ(level, -1);

  // Ignoring the FALSE: the attribute and the end of the tag are written
  // without their start, and the level comes back up to 0.
  EXPECT_FALSE(xml_tag_start_element(xml, "item", &level, FALSE, FALSE, FALSE, NULL));
  xml_tag_append_key_value_attribute(xml, "id", "7");
  xml_tag_append_end_element_tag(xml, &level, FALSE, TRUE);
  EXPECT_EQ(level, 0);
  EXPECT_STREQ(xml->str, "<doc>\n id=\"7\">\n");
  EXPECT_TRUE(xml_tag_text_element(xml, "title", "written as if nothing had happened", &level));

  // Checking it: nothing more is written and the level stays negative.
  g_string_assign(xml, "<doc>\n");
  level = -1;
  if (xml_tag_start_element(xml, "item", &level, FALSE, FALSE, FALSE, NULL)) {
    xml_tag_append_key_value_attribute(xml, "id", "7");
    xml_tag_append_end_element_tag(xml, &level, FALSE, TRUE);
  }
  EXPECT_EQ(level, -1);
  EXPECT_STREQ(xml->str, "<doc>\n");
  g_string_free(xml, TRUE);
}

}  // namespace
