/* SPDX-License-Identifier: MIT */
/* Writes an RSS 2.0 feed whose item descriptions carry HTML and
 * prints it. The HTML is element text like any other: the library
 * escapes it, and a feed reader unescapes it and renders the HTML.
 */
#include <xml_tag.h>

#include <stdio.h>

/* Builds the feed in one GString from a fixed table, nesting the items in channel and channel in
   rss, then prints it. The writing calls share one level counter, so each start needs its matching
   end, innermost first. */
struct item {
  const char *title, *link, *description_html, *published;
};

/* The descriptions are HTML not yet escaped for XML: the second one's &lt; goes out as &amp;lt;,
   and a reader's single unescape gives back &lt;. */
static const struct item items[] = {
    {"Fish & chips", "https://example.org/posts/1",
     "<p>Served <em>hot</em>, with <a "
     "href=\"https://example.org/?a=1&b=2\">salt</a>.</p>",
     "Mon, 21 Dec 2026 09:00:00 +0000"},
    {"Quotes \"inside\"", "https://example.org/posts/2",
     "<p>1 &lt; 2, and that&#39;s all.</p>",
     "Tue, 22 Dec 2026 09:00:00 +0000"},
};

int main(void)
{
  GString *xml =
      g_string_new("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  int level = 0;
  xml_tag_start_element(xml, "rss", &level, TRUE, FALSE, TRUE,
                        "version", "2.0", NULL);
  xml_tag_start_element(xml, "channel", &level, TRUE, FALSE, TRUE,
                        NULL);
  xml_tag_text_element(xml, "title", "Notes & links", &level);
  xml_tag_text_element(xml, "link", "https://example.org/", &level);
  xml_tag_text_element(xml, "description",
                       "What is new on example.org", &level);
  for (size_t i = 0; i < G_N_ELEMENTS(items); i++) {
    xml_tag_start_element(xml, "item", &level, TRUE, FALSE, TRUE,
                          NULL);
    xml_tag_text_element(xml, "title", items[i].title, &level);
    xml_tag_text_element(xml, "link", items[i].link, &level);
    xml_tag_text_element(xml, "description",
                         items[i].description_html, &level);
    /* Without an isPermaLink attribute RSS takes the guid as a permalink, so the link fits here,
       but no two items may share one. */
    xml_tag_text_element(xml, "guid", items[i].link, &level);
    xml_tag_text_element(xml, "pubDate", items[i].published,
                         &level);
    xml_tag_end_element(xml, "item", &level, TRUE);
  }
  xml_tag_end_element(xml, "channel", &level, TRUE);
  /* The && makes the end call update level before it is compared; failure still prints the text
     but exits with 1. */
  gboolean balanced =
      xml_tag_end_element(xml, "rss", &level, TRUE) && level == 0;
  fputs(xml->str, stdout);
  g_string_free(xml, TRUE);
  return balanced ? 0 : 1;
}
