/* SPDX-License-Identifier: MIT */
/* Linked into a test program, a fuzzer or a benchmark on the test-only
 * build: before main(), asks the library to scan with the body that the
 * environment variable XML_TAG_TEST_BODY names (scripts/for-each-body.sh
 * sets it), from its first call on, and stops the program where the build
 * lacks that body or the processor does not run it. When the program ends,
 * it fails the run where the library scanned with another body, or left the
 * escaping to GLib because the body failed the library's escaping probe, so
 * that a run meant for one body never passes on another. The library itself
 * reads no environment. */
#define _GNU_SOURCE
#include "xml_tag_testing.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *asked;

__attribute__((constructor)) static void use_body_from_environment(void)
{
  asked = getenv("XML_TAG_TEST_BODY");
  if (asked && !xml_tag_testing_use_body(asked)) {
    fprintf(stderr, "XML_TAG_TEST_BODY=%s: not a body this build has and this processor runs\n",
            asked);
    exit(1);
  }
}

/* Whether the process's g_markup_escape_text() is GLib's own: a program may
 * define its own, and the library then scans with the byte body and
 * escapes through it, whatever was asked. */
static int escaper_is_glibs(void)
{
  void *glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  const int glibs = glib && dlsym(RTLD_DEFAULT, "g_markup_escape_text") ==
                                dlsym(glib, "g_markup_escape_text");
  if (glib)
    dlclose(glib);
  return glibs;
}

__attribute__((destructor)) static void check_body_in_use(void)
{
  if (!asked)
    return;
  const int glibs = escaper_is_glibs();
  const char *in_use = xml_tag_testing_body_in_use();
  if (glibs && !xml_tag_testing_escapes_inline()) {
    fprintf(stderr, "XML_TAG_TEST_BODY=%s: the body fails the library's escaping probe, "
                    "so every value and text went to g_markup_escape_text()\n", asked);
    _exit(1);
  }
  if (strcmp(in_use, glibs ? asked : "bytes") != 0) {
    fprintf(stderr, "XML_TAG_TEST_BODY=%s: the library scanned with %s instead\n", asked, in_use);
    _exit(1);
  }
}
