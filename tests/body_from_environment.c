/* SPDX-License-Identifier: MIT */
/* Linked into a test program, a fuzzer or a benchmark on the test-only
 * build: before main(), asks the library to scan with the body that the
 * environment variable XML_TAG_TEST_BODY names (scripts/for-each-body.sh
 * sets it), from its first call on, and stops the program where the build
 * lacks that body or the processor does not run it, so that a run meant for
 * one body never passes on another. The library itself reads no
 * environment. */
#include "xml_tag_testing.h"

#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void use_body_from_environment(void)
{
  const char *body = getenv("XML_TAG_TEST_BODY");
  if (body && !xml_tag_testing_use_body(body)) {
    fprintf(stderr, "XML_TAG_TEST_BODY=%s: not a body this build has and this processor runs\n",
            body);
    exit(1);
  }
}
