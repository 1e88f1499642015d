/* SPDX-License-Identifier: MIT */
/* Writes an Atom feed from the command line and prints it.
 *
 *   atom-feed FEED_TITLE [ENTRY_TITLE ENTRY_URL]...
 *
 * Without arguments it prints a small sample feed. Titles and URLs
 * may hold any text: the library escapes attribute values and
 * element text. */
#include <xml_tag.h>

#include <stdio.h>

static void write_entry(GString *xml, int *level, const char *title,
                        const char *url, const char *updated)
{
  xml_tag_start_element(xml, "entry", level, TRUE, FALSE, TRUE,
                        NULL);
  xml_tag_text_element(xml, "title", title, level);
  /* An open start tag, extended with one more attribute before it
   * is finished. */
  xml_tag_start_element(xml, "link", level, FALSE, FALSE, FALSE,
                        "rel", "alternate", NULL);
  xml_tag_append_key_value_attribute(xml, "href", url);
  xml_tag_append_end_element_tag(xml, level, TRUE, TRUE);
  xml_tag_text_element(xml, "id", url, level);
  xml_tag_text_element(xml, "updated", updated, level);
  xml_tag_end_element(xml, "entry", level, TRUE);
}

int main(int argc, char **argv)
{
  static const char *const sample[] = {
      "atom-feed",
      "Notes & <links>",
      "Escaping \"quotes\" & friends",
      "https://example.org/posts?id=1&lang=en",
      "Indentation, level by level",
      "https://example.org/posts?id=2&lang=en",
  };
  if (argc == 1) {
    argc = G_N_ELEMENTS(sample);
    argv = (char **)sample;
  }
  if (argc % 2 != 0) {
    fprintf(stderr,
            "usage: %s FEED_TITLE [ENTRY_TITLE ENTRY_URL]...\n",
            argv[0]);
    return 2;
  }

  GDateTime *now = g_date_time_new_now_utc();
  gchar *updated = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");
  g_date_time_unref(now);

  GString *xml =
      g_string_new("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  int level = 0;
  xml_tag_start_element(xml, "feed", &level, TRUE, FALSE, TRUE,
                        "xmlns", "http://www.w3.org/2005/Atom",
                        NULL);
  xml_tag_text_element(xml, "title", argv[1], &level);
  xml_tag_text_element(xml, "id", "urn:example:xml-tag:feed",
                       &level);
  xml_tag_text_element(xml, "updated", updated, &level);
  xml_tag_start_element(xml, "author", &level, TRUE, FALSE, TRUE,
                        NULL);
  xml_tag_text_element(xml, "name", "xml-tag", &level);
  xml_tag_end_element(xml, "author", &level, TRUE);
  for (int i = 2; i + 1 < argc; i += 2)
    write_entry(xml, &level, argv[i], argv[i + 1], updated);
  gboolean balanced =
      xml_tag_end_element(xml, "feed", &level, TRUE) && level == 0;

  fputs(xml->str, stdout);
  g_string_free(xml, TRUE);
  g_free(updated);
  return balanced ? 0 : 1;
}
