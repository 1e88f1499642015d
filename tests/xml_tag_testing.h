/* SPDX-License-Identifier: MIT */
/* The test-only build of the library (xml-tag-testing, built in the test
 * and benchmark trees and never installed) exports these besides the five
 * functions: the scanning bodies of the build by name, which one it scans
 * with, and a choice of another. The installed library has none of them. */
#ifndef XML_TAG_TESTING_H
#define XML_TAG_TESTING_H

#include "xml_tag.h"

G_BEGIN_DECLS

/* The name of body @index of the build, the byte body ("bytes") first and
 * the widest last; NULL past the last. */
const char *xml_tag_testing_body_name(int index);

/* Whether the build has body @name and the processor runs it. */
gboolean xml_tag_testing_runs(const char *name);

/* The body the library scans with, making its choice first where no call
 * has made it yet. */
const char *xml_tag_testing_body_in_use(void);

/* Whether the library escapes values and texts itself, rather than through
 * g_markup_escape_text(). */
gboolean xml_tag_testing_escapes_inline(void);

/* Makes the library scan with body @name, choosing the escaper as its own
 * choice would: from the first call where none has been made yet (so that
 * the choice is still the first call's), and at once otherwise. FALSE,
 * changing nothing, where the build lacks @name or the processor does not
 * run it. Where the process's g_markup_escape_text() is not GLib's own,
 * the library scans with the byte body whatever was asked. Not to be
 * called while another thread calls the library. */
gboolean xml_tag_testing_use_body(const char *name);

G_END_DECLS

#endif
