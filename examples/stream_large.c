/* SPDX-License-Identifier: MIT */
/* Streams a large document to a file in bounded memory:
 *
 *   stream-large RECORDS FILE
 *
 * Each record is appended to one GString; whenever the string
 * passes a threshold it is written out and emptied with
 * g_string_truncate(), which keeps its allocation for the records
 * that follow. */
#include <xml_tag.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { FLUSH_THRESHOLD = 64 * 1024 };

static gboolean flush(GString *xml, FILE *out)
{
  gboolean written = fwrite(xml->str, 1, xml->len, out) == xml->len;
  g_string_truncate(xml, 0);
  return written;
}

int main(int argc, char **argv)
{
  if (argc != 3) {
    fprintf(stderr, "usage: %s RECORDS FILE\n", argv[0]);
    return 2;
  }
  char *end;
  errno = 0;
  unsigned long long records = strtoull(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0') {
    fprintf(stderr, "%s: not a record count: %s\n", argv[0],
            argv[1]);
    return 2;
  }
  FILE *out = fopen(argv[2], "w");
  if (!out) {
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2],
            strerror(errno));
    return 1;
  }

  GString *xml = g_string_sized_new(FLUSH_THRESHOLD * 2);
  int level = 0;
  gboolean ok = TRUE;
  g_string_append(xml,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  xml_tag_start_element(xml, "records", &level, TRUE, FALSE, TRUE,
                        NULL);
  for (unsigned long long i = 0; i < records && ok; i++) {
    char id[24];
    snprintf(id, sizeof id, "%llu", i);
    xml_tag_start_element(xml, "record", &level, TRUE, FALSE, TRUE,
                          "id", id, NULL);
    xml_tag_text_element(xml, "name", "Record & its <name>",
                         &level);
    xml_tag_text_element(xml, "note", "streamed, then truncated",
                         &level);
    xml_tag_end_element(xml, "record", &level, TRUE);
    if (xml->len >= FLUSH_THRESHOLD)
      ok = flush(xml, out);
  }
  ok = xml_tag_end_element(xml, "records", &level, TRUE) && ok;
  ok = flush(xml, out) && ok;
  ok = fclose(out) == 0 && ok;
  g_string_free(xml, TRUE);
  if (!ok)
    fprintf(stderr, "%s: %s: write failed\n", argv[0], argv[2]);
  return ok ? 0 : 1;
}
