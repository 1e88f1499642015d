// SPDX-License-Identifier: MIT
// The README's recipes: each example program's output, read back with
// libxml2, holds what its recipe promises.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

std::string run_example(const char *program)
{
  gchar *out = nullptr;
  gint status = 0;
  GError *error = nullptr;
  const gchar *argv[] = {program, nullptr};
  EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT,
                           nullptr, nullptr, &out, nullptr, &status, &error))
      << (error ? error->message : "");
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << program << " failed";
  std::string text = out ? out : "";
  g_free(out);
  g_clear_error(&error);
  return text;
}

// The parsed document, or nullptr when libxml2 rejects it.
struct Document {
  xmlDocPtr doc;
  explicit Document(const std::string &text)
      : doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "recipe.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING))
  {
  }
  ~Document() { xmlFreeDoc(doc); }
  xmlNodePtr root() const { return xmlDocGetRootElement(doc); }
};

std::string name_of(xmlNodePtr node) { return reinterpret_cast<const char *>(node->name); }

std::string text_of(xmlNodePtr node)
{
  xmlChar *content = xmlNodeGetContent(node);
  std::string text = reinterpret_cast<const char *>(content);
  xmlFree(content);
  return text;
}

std::string attribute_of(xmlNodePtr node, const char *name)
{
  xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
  if (!value)
    return "(none)";
  std::string text = reinterpret_cast<const char *>(value);
  xmlFree(value);
  return text;
}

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
  EXPECT_EQ(text_of(content[0]), "<p>Fish &amp; chips</p>");
}

TEST(Recipes, DeclarationAndCommentComeFirst)
{
  const std::string text = run_example(XML_TAG_EXAMPLE_DIR "/declaration-and-comment");
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  Document d(text);
  ASSERT_NE(d.doc, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(d.doc->version), "1.0");
  EXPECT_STREQ(reinterpret_cast<const char *>(d.doc->encoding), "UTF-8");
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

// Runs stream-large and returns its peak resident memory in KiB.
long stream_large(const char *records, const std::string &path)
{
  const char *program = XML_TAG_EXAMPLE_DIR "/stream-large";
  char *const argv[] = {const_cast<char *>(program), const_cast<char *>(records),
                        const_cast<char *>(path.c_str()), nullptr};
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  struct rusage usage {};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stream-large failed";
  return usage.ru_maxrss;
}

TEST(Recipes, LargeDocumentStreamsInBoundedMemory)
{
  gchar *directory = g_dir_make_tmp("xml-tag-stream-XXXXXX", nullptr);
  ASSERT_NE(directory, nullptr);
  const std::string path = std::string(directory) + "/records.xml";
  const long records = 850000;

  // A child's peak also counts the pages it shared with this process before
  // it started the program, so the empty document gives the baseline.
  const long empty_peak_kib = stream_large("0", path);
  const long peak_kib = stream_large(std::to_string(records).c_str(), path);
  GStatBuf file{};
  ASSERT_EQ(g_stat(path.c_str(), &file), 0);
  EXPECT_GE(file.st_size, 100L * 1000 * 1000) << "the document should be at least 100 MB";
  EXPECT_LT(peak_kib - empty_peak_kib, 1024) << "peak resident memory grew by more than 1 MiB";
  EXPECT_LT(peak_kib, 16 * 1024) << "peak resident memory above 16 MiB";

  // libxml2's streaming reader reads it whole, and every record is there.
  xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(reader, nullptr);
  long seen = 0, out_of_order = 0;
  int step;
  while ((step = xmlTextReaderRead(reader)) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT ||
        !xmlStrEqual(xmlTextReaderConstName(reader), BAD_CAST "record"))
      continue;
    xmlChar *id = xmlTextReaderGetAttribute(reader, BAD_CAST "id");
    if (!id || std::to_string(seen) != reinterpret_cast<const char *>(id))
      out_of_order++;
    xmlFree(id);
    seen++;
  }
  EXPECT_EQ(step, 0) << "libxml2 stopped on an error";
  xmlFreeTextReader(reader);
  EXPECT_EQ(seen, records);
  EXPECT_EQ(out_of_order, 0) << "records missing their id or out of order";

  g_remove(path.c_str());
  g_rmdir(directory);
  g_free(directory);
}

}  // namespace
