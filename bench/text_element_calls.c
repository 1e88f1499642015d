/* SPDX-License-Identifier: MIT */
/* Writes CALLS text elements of SIZE bytes of text each, plain or with one
 * byte in eight to escape, into one reused string, so that the instructions
 * of one text element can be counted from outside as the difference of two
 * runs (bench/arm64-instructions.sh). Built on the test-only build, it
 * scans with the body XML_TAG_TEST_BODY names.
 * Usage: text-element-calls CALLS plain|escaped SIZE */
#include "xml_tag.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
  if (argc != 4 || (strcmp(argv[2], "plain") != 0 && strcmp(argv[2], "escaped") != 0)) {
    fprintf(stderr, "usage: text-element-calls CALLS plain|escaped SIZE\n");
    return 2;
  }
  const long calls = atol(argv[1]);
  const size_t size = (size_t)atol(argv[3]);
  char *text = malloc(size + 1);
  for (size_t i = 0; i < size; i++)
    text[i] = strcmp(argv[2], "escaped") == 0 && i % 8 == 7 ? '&' : (char)('a' + i % 26);
  text[size] = '\0';
  GString *str = g_string_sized_new(size * 6 + 64);
  for (long call = 0; call < calls; call++) {
    g_string_truncate(str, 0);
    xml_tag_text_element(str, "t", text, NULL);
  }
  const int written = str->len > size;
  g_string_free(str, TRUE);
  free(text);
  return calls == 0 || written ? 0 : 1;
}
