// SPDX-License-Identifier: MIT
// Documents written with the library, read back by libxml2: the parser must
// give back exactly the tree, attributes and text that were written.
#include "random_document.h"
#include "spawn_argv.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace {

// Checks written XML by parsing it again, first for 300 seeded documents compared as whole trees,
// then for the output of an example program. Both tests go through parse, which returns null for
// malformed input and leaves the caller to free the document.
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
    // Each start tag raises the level and its end tag lowers it, so a balanced document ends where
    // it began.
    EXPECT_EQ(level, 0);
    const std::string xml(str->str, str->len);
    g_string_free(str, TRUE);

    xmlDoc *doc = parse(xml);
    ASSERT_NE(doc, nullptr) << xml;
    EXPECT_EQ(tree_difference(xmlDocGetRootElement(doc), document), "") << xml;
    xmlFreeDoc(doc);
  }
}

TEST(RoundTrip, ExampleOutputIsWellFormed)
{
  SpawnArgv argv({XML_TAG_EXAMPLE, "Notes & <links>", "First \"quoted\" post",
                  "https://example.org/?a=1&b=2", "Second", "https://example.org/it's"});
  gchar *out = nullptr;
  gint status = -1;
  GError *error = nullptr;
  // The streamed message is evaluated only when the assertion fails, by which time GLib has set
  // error, so the null pointer is not read on success.
  ASSERT_TRUE(g_spawn_sync(nullptr, argv.argv(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                           nullptr, &status, &error))
      << error->message;
  const std::string xml = out;
  g_free(out);
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << xml;

  xmlDoc *doc = parse(xml);
  ASSERT_NE(doc, nullptr) << xml;
  xmlNode *root = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "feed");
  // The raw text is searched because parsing would turn the references back into plain characters
  // and hide whether they were escaped.
  EXPECT_NE(xml.find("<title>Notes &amp; &lt;links&gt;</title>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("href=\"https://example.org/?a=1&amp;b=2\""), std::string::npos) << xml;
  xmlFreeDoc(doc);
}

}  // namespace
