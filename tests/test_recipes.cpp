// SPDX-License-Identifier: MIT
// The README's recipes: each example program's output, read back with
// libxml2, holds what its recipe promises. The streaming recipe is in
// test_streaming.cpp.
#include "parsed_document.h"
#include "spawn_argv.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

namespace {

// Runs example programs as child processes and checks the XML they print. run_example captures a
// program's standard output, Document parses it, and children picks out the elements whose
// attributes and text are compared. A failed run is reported without stopping the test, which goes
// on to parse whatever text was captured.
std::string run_example(const char *program)
{
  gchar *out = nullptr;
  gint status = 0;
  GError *error = nullptr;
  SpawnArgv argv({program});
  EXPECT_TRUE(g_spawn_sync(nullptr, argv.argv(), nullptr, G_SPAWN_DEFAULT,
                           nullptr, nullptr, &out, nullptr, &status, &error))
      << (error ? error->message : "");
  // When the program could not be started, status is still 0, so this check passes and only the
  // spawn failure is reported.
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << program << " failed";
  // out stays null after a failed spawn, and a std::string must not be built from a null pointer.
  std::string text = out ? out : "";
  g_free(out);
  g_clear_error(&error);
  return text;
}

// Looks at direct children only and keeps document order, so a title inside an item is not taken
// for the channel's own. The type check skips the whitespace text between elements.
std::vector<xmlNodePtr> children(xmlNodePtr node, const char *name)
{
  std::vector<xmlNodePtr> found;
  for (xmlNodePtr child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && name_of(child) == name)
      found.push_back(child);
  return found;
}

TEST(Recipes, ElementWithAttributesAndText)
{
  Document d(run_example(XML_TAG_EXAMPLE_DIR "/element-with-attributes-and-text"));
  ASSERT_NE(d.doc, nullptr);
  const auto guid = children(d.root(), "guid");
  ASSERT_EQ(guid.size(), 1u);
  EXPECT_EQ(attribute_of(guid[0], "isPermaLink"), "false");
  EXPECT_EQ(text_of(guid[0]), "urn:example:posts?id=1&lang=en");
  const auto content = children(d.root(), "content");
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(attribute_of(content[0], "type"), "html");
  // Parsing undoes one level of escaping, so the &amp; still here belongs to the HTML itself.
  EXPECT_EQ(text_of(content[0]), "<p>Fish &amp; chips</p>");
}

TEST(Recipes, DeclarationAndCommentComeFirst)
{
  const std::string text = run_example(XML_TAG_EXAMPLE_DIR "/declaration-and-comment");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the text begins with the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  Document d(text);
  ASSERT_NE(d.doc, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(d.doc->version), "1.0");
  EXPECT_STREQ(reinterpret_cast<const char *>(d.doc->encoding), "UTF-8");
  // libxml2 keeps the declaration in version and encoding, not as a node, so the first child is
  // the comment.
  xmlNodePtr first = d.doc->children;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->type, XML_COMMENT_NODE);
  EXPECT_EQ(text_of(first), " Written by xml-tag ");
  EXPECT_EQ(name_of(d.root()), "settings");
  const auto option = children(d.root(), "option");
  ASSERT_EQ(option.size(), 1u);
  EXPECT_EQ(attribute_of(option[0], "value"), "blue & green");
}

TEST(Recipes, RssFeedCarriesHtmlDescriptions)
{
  Document d(run_example(XML_TAG_EXAMPLE_DIR "/rss-feed"));
  ASSERT_NE(d.doc, nullptr);
  EXPECT_EQ(name_of(d.root()), "rss");
  EXPECT_EQ(attribute_of(d.root(), "version"), "2.0");
  const auto channel = children(d.root(), "channel");
  ASSERT_EQ(channel.size(), 1u);
  // at(0) throws when the title is absent, which fails the test instead of reading past an empty
  // vector.
  EXPECT_EQ(text_of(children(channel[0], "title").at(0)), "Notes & links");
  const auto items = children(channel[0], "item");
  ASSERT_EQ(items.size(), 2u);
  // A reader gets the HTML back exactly as the program had it.
  EXPECT_EQ(text_of(children(items[0], "description").at(0)),
            "<p>Served <em>hot</em>, with <a href=\"https://example.org/?a=1&b=2\">salt</a>.</p>");
  EXPECT_EQ(text_of(children(items[1], "description").at(0)),
            "<p>1 &lt; 2, and that&#39;s all.</p>");
  EXPECT_EQ(text_of(children(items[1], "title").at(0)), "Quotes \"inside\"");
  EXPECT_EQ(text_of(children(items[1], "guid").at(0)), "https://example.org/posts/2");
}

}  // namespace
