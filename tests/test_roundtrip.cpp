// Documents written with the library, read back by libxml2: the parser must
// give back exactly the tree, attributes and text that were written.
#include "random_document.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace {

// What an XML parser makes of literal line ends in text.
std::string normalize_line_ends(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n')
        i++;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Attribute values additionally turn each tab and line end into a space.
std::string normalize_attribute(const std::string &s)
{
  std::string out = normalize_line_ends(s);
  for (char &c : out)
    if (c == '\t' || c == '\n')
      c = ' ';
  return out;
}

std::string to_string(xmlChar *owned)
{
  std::string s = owned ? reinterpret_cast<const char *>(owned) : "";
  xmlFree(owned);
  return s;
}

bool is_blank(const xmlChar *text)
{
  for (; text && *text; text++)
    if (!g_ascii_isspace(*text))
      return false;
  return true;
}

void expect_same_tree(xmlNode *node, const Element &e)
{
  ASSERT_EQ(node->type, XML_ELEMENT_NODE);
  ASSERT_EQ(reinterpret_cast<const char *>(node->name), e.name);
  SCOPED_TRACE(e.name);

  size_t index = 0;
  for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next, index++) {
    ASSERT_LT(index, e.attributes.size());
    EXPECT_EQ(reinterpret_cast<const char *>(attribute->name), e.attributes[index].first);
    EXPECT_EQ(to_string(xmlGetProp(node, attribute->name)),
              normalize_attribute(e.attributes[index].second));
  }
  EXPECT_EQ(index, e.attributes.size());

  switch (e.kind) {
  case Element::Kind::Empty:
    EXPECT_EQ(node->children, nullptr);
    break;
  case Element::Kind::Text:
    for (xmlNode *child = node->children; child; child = child->next)
      EXPECT_EQ(child->type, XML_TEXT_NODE);
    EXPECT_EQ(to_string(xmlNodeGetContent(node)), normalize_line_ends(e.text));
    break;
  case Element::Kind::Container: {
    size_t child_index = 0;
    for (xmlNode *child = node->children; child; child = child->next) {
      if (child->type == XML_TEXT_NODE) {
        EXPECT_TRUE(is_blank(child->content)) << "only indentation between elements";
        continue;
      }
      ASSERT_LT(child_index, e.children.size());
      expect_same_tree(child, e.children[child_index++]);
    }
    EXPECT_EQ(child_index, e.children.size());
    break;
  }
  }
}

xmlDoc *parse(const std::string &xml)
{
  return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "written.xml", "UTF-8",
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

TEST(RoundTrip, LibxmlReadsBackWhatWasWritten)
{
  for (unsigned seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    const Element document = DocumentGenerator(seed).document();

    GString *str = g_string_new(nullptr);
    gint level = 0;
    ASSERT_TRUE(write_element(str, document, &level));
    EXPECT_EQ(level, 0);
    const std::string xml(str->str, str->len);
    g_string_free(str, TRUE);

    xmlDoc *doc = parse(xml);
    ASSERT_NE(doc, nullptr) << xml;
    expect_same_tree(xmlDocGetRootElement(doc), document);
    xmlFreeDoc(doc);
  }
}

TEST(RoundTrip, ExampleOutputIsWellFormed)
{
  gchar *argv[] = {const_cast<gchar *>(XML_TAG_EXAMPLE), const_cast<gchar *>("Notes & <links>"),
                   const_cast<gchar *>("First \"quoted\" post"),
                   const_cast<gchar *>("https://example.org/?a=1&b=2"),
                   const_cast<gchar *>("Second"), const_cast<gchar *>("https://example.org/it's"),
                   nullptr};
  gchar *out = nullptr;
  gint status = -1;
  GError *error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                           nullptr, &status, &error))
      << error->message;
  const std::string xml = out;
  g_free(out);
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << xml;

  xmlDoc *doc = parse(xml);
  ASSERT_NE(doc, nullptr) << xml;
  xmlNode *root = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "feed");
  EXPECT_NE(xml.find("<title>Notes &amp; &lt;links&gt;</title>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("href=\"https://example.org/?a=1&amp;b=2\""), std::string::npos) << xml;
  xmlFreeDoc(doc);
}

}  // namespace
