/* SPDX-License-Identifier: MIT */
/* xml-tag: append XML markup to a caller-owned GString.
 *
 * Everything here only appends to the caller's buffer and adjusts the
 * caller's indentation level; the library keeps no state of its own.
 */
#include "xml_tag.h"

#include <stdarg.h>
#include <string.h>

/* Under C++ GLib names a failing function by its whole signature. Callers of
 * this C interface expect the plain function name, as a C build would give. */
#undef G_STRFUNC
#define G_STRFUNC ((const char *)(__func__))

/* Strings are scanned 16 bytes at a time with SSE2, the x86-64 baseline.
 * Those loads read whole aligned blocks, beyond a string's NUL too, which
 * AddressSanitizer's model forbids; its builds, other processors and
 * XML_TAG_PORTABLE builds scan one byte at a time instead and read nothing
 * past the NUL. */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XML_TAG_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define XML_TAG_ADDRESS_SANITIZER 1
#endif
#if defined(__SSE2__) && !defined(XML_TAG_PORTABLE) && !defined(XML_TAG_ADDRESS_SANITIZER)
#define XML_TAG_SSE2 1
#include <emmintrin.h>
#endif

enum : gsize {
  /* The bytes a scan handles between two checks for room. */
  kBlock = 16,
  /* The longest reference GLib writes for one character, "&quot;". */
  kLongestReference = 6,
  /* Every reference is written as 8 bytes, its length then counted. */
  kReferenceStore = 8,
  /* Room for what one block can write: each byte escaped, and a last store
   * of a whole block. */
  kBlockRoom = kBlock * kLongestReference + kBlock,
};

/* Makes sure that @length bytes and a NUL can be written at @out, the end of
 * what has been written to @str so far, and returns where @out is then. The
 * string grows through GLib, so that its growth policy stays GLib's. */
static inline char *reserve(GString *str, char *out, gsize length)
{
  const gsize len = (gsize)(out - str->str);
  if (G_LIKELY(str->allocated_len - len > length))
    return out;
  g_string_set_size(str, len + length);
  str->len = len;
  return str->str + len;
}

/* Ends what has been written at @out: the string's length and its NUL. */
static inline void commit(GString *str, char *out)
{
  str->len = (gsize)(out - str->str);
  *out = '\0';
}

/* Appends @length bytes from @bytes. */
static inline void append_counted(GString *str, const char *bytes, gsize length)
{
  char *out = reserve(str, str->str + str->len, length);
  memcpy(out, bytes, length);
  commit(str, out + length);
}

/* Appends a fixed markup fragment, its length known at compile time. */
template <gsize size>
static inline void append_fragment(GString *str, const char (&fragment)[size])
{
  append_counted(str, fragment, size - 1);
}

/* The bytes g_markup_escape_text() may change: the markup characters, the
 * control characters other than tab, line feed and carriage return, DEL, and
 * 0xC2, which leads the two-byte forms of U+0080 to U+009F. Every other byte
 * is copied, invalid UTF-8 included. */
static constexpr bool may_change(unsigned char c)
{
  return (c >= 0x01 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F ||
         c == 0xC2 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

/* The byte after 0xC2 of the characters GLib writes as references:
 * U+0080 to U+009F except U+0085, NEXT LINE. */
static inline bool is_escaped_c1(unsigned char follower)
{
  return follower >= 0x80 && follower <= 0x9F && follower != 0x85;
}

/* The reference GLib writes for each character below U+00A0 that it
 * escapes, padded to kReferenceStore bytes so it can be stored in one go. */
struct Reference {
  char text[kReferenceStore - 1];
  unsigned char length;
};

struct References {
  Reference of[0xA0];
};

static constexpr Reference numeric_reference(unsigned code)
{
  const char digits[] = "0123456789abcdef";
  Reference r{};
  unsigned n = 0;
  r.text[n++] = '&';
  r.text[n++] = '#';
  r.text[n++] = 'x';
  if (code >= 0x10)
    r.text[n++] = digits[code >> 4];
  r.text[n++] = digits[code & 0xF];
  r.text[n++] = ';';
  r.length = (unsigned char)n;
  return r;
}

static constexpr Reference named_reference(const char *name)
{
  Reference r{};
  unsigned n = 0;
  r.text[n++] = '&';
  while (*name)
    r.text[n++] = *name++;
  r.text[n++] = ';';
  r.length = (unsigned char)n;
  return r;
}

static constexpr References make_references()
{
  References table{};
  for (unsigned c = 0; c < 0xA0; c++)
    table.of[c] = numeric_reference(c);
  table.of['&'] = named_reference("amp");
  table.of['<'] = named_reference("lt");
  table.of['>'] = named_reference("gt");
  table.of['"'] = named_reference("quot");
  table.of['\''] = named_reference("apos");
  return table;
}

static constexpr References references = make_references();

/* Writes what GLib writes for the byte at @stop, one that may_change(), and
 * returns the first byte after those it consumed. @stop is not the NUL, so
 * the byte after it is still part of the string. */
static inline const char *write_escaped_character(char *&out, const char *stop)
{
  unsigned code = (unsigned char)stop[0];
  const char *next = stop + 1;
  if (code == 0xC2) {
    const unsigned char follower = (unsigned char)stop[1];
    if (!is_escaped_c1(follower)) {
      *out++ = (char)code;
      return next;
    }
    code = follower;
    next++;
  }
  memcpy(out, &references.of[code], kReferenceStore);
  out += references.of[code].length;
  return next;
}

/* Whether a scan stops at byte @c: at the NUL, and when @escape is set also
 * at every byte that may_change(). */
template <bool escape>
static inline bool stops_at(unsigned char c)
{
  return c == '\0' || (escape && may_change(c));
}

#if XML_TAG_SSE2
/* The bytes of a 16-byte block that stops_at<escape>(), one bit each. */
template <bool escape>
static inline unsigned block_stops(__m128i block)
{
  if (!escape)
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()));
  /* Bytes up to 0x1F, the NUL among them, less tab, line feed and CR. */
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
  const __m128i kept = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
  const __m128i markup = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('<'))),
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('"'))));
  const __m128i others = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\'')),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\x7F'))),
      _mm_cmpeq_epi8(block, _mm_set1_epi8('\xC2')));
  const __m128i stops = _mm_or_si128(_mm_andnot_si128(kept, control), _mm_or_si128(markup, others));
  return (unsigned)_mm_movemask_epi8(stops);
}

/* @block with its bytes moved @count (0 to 15) places towards the start. */
static inline __m128i shift_out_bytes(__m128i block, unsigned count)
{
  if (count >= 8)
    block = _mm_srli_si128(block, 8);
  const unsigned bits = 8 * (count % 8);
  /* Shifts of 64 bits or more give 0, so bits == 0 needs no branch. */
  const __m128i carried = _mm_sll_epi64(_mm_srli_si128(block, 8), _mm_cvtsi32_si128(64 - bits));
  return _mm_or_si128(_mm_srl_epi64(block, _mm_cvtsi32_si128(bits)), carried);
}

/* Appends @text, escaped as g_markup_escape_text() escapes it when @escape
 * is set, in one pass over 16-byte blocks: the bytes between stops are
 * stored as they were loaded, and each byte that needs it is replaced by its
 * reference on the way.
 * Invariants: every load is of a whole 16-byte-aligned block, so it never
 * crosses a page and cannot fault, though it may read outside the string;
 * only bytes from @text up to the NUL are counted as written; before each
 * block there is room for all it can write, each store at most 16 bytes. */
template <bool escape>
static void append_scanned(GString *str, const char *text)
{
  const char *block = (const char *)((guintptr)text & ~(guintptr)(kBlock - 1));
  unsigned next = (unsigned)(text - block); /* the block's first byte not yet handled */
  char *out = str->str + str->len;
  for (;; block += kBlock, next -= kBlock) {
    const __m128i bytes = _mm_load_si128((const __m128i *)block);
    unsigned stops = block_stops<escape>(bytes);
    out = reserve(str, out, kBlockRoom);
    if (G_LIKELY(stops == 0 && next == 0)) {
      _mm_storeu_si128((__m128i *)out, bytes);
      out += kBlock;
      next = kBlock;
      continue;
    }
    stops = stops >> next << next;
    while (stops) {
      const unsigned stop = (unsigned)__builtin_ctz(stops);
      if (stop != next) {
        _mm_storeu_si128((__m128i *)out, shift_out_bytes(bytes, next));
        out += stop - next;
      }
      if (block[stop] == '\0') {
        commit(str, out);
        return;
      }
      next = (unsigned)(write_escaped_character(out, block + stop) - block);
      /* Drops the stop and, after a pair, the byte it consumed with it;
       * clearing the lowest bit keeps the loop's dependency chain short. */
      stops &= stops - 1;
      if (G_UNLIKELY(next != stop + 1))
        stops &= ~(1u << (stop + 1));
    }
    if (next < kBlock) {
      _mm_storeu_si128((__m128i *)out, shift_out_bytes(bytes, next));
      out += kBlock - next;
      next = kBlock;
    }
  }
}
#else
/* Appends @text, escaped as g_markup_escape_text() escapes it when @escape
 * is set, in one pass: plain bytes are copied as they are read, and each
 * byte that needs it is replaced by its reference on the way. It reads
 * nothing past the NUL. */
template <bool escape>
static void append_scanned(GString *str, const char *text)
{
  char *out = str->str + str->len;
  for (;;) {
    out = reserve(str, out, kBlockRoom);
    for (gsize i = 0; i < kBlock; i++) {
      const unsigned char c = (unsigned char)*text;
      if (!stops_at<escape>(c)) {
        *out++ = (char)c;
        text++;
      } else if (c == '\0') {
        commit(str, out);
        return;
      } else {
        text = write_escaped_character(out, text);
      }
    }
  }
}
#endif

/* Appends a caller's string unchanged. A NULL one is left to
 * g_string_append(), which reports it and appends nothing. */
static inline void append_unescaped(GString *str, const char *text)
{
  if (text)
    append_scanned<false>(str, text);
  else
    g_string_append(str, text);
}

/* Appends the indentation for @level: two spaces per level. */
static void append_indent(GString *str, int level)
{
  g_return_if_fail(str);

  /* Computed in gsize so that even G_MAXINT levels do not overflow. */
  const gsize width = 2 * (gsize)level;
  char *out = reserve(str, str->str + str->len, width);
  memset(out, ' ', width);
  commit(str, out + width);
}

/* One of every kind of character escaping treats apart: markup characters,
 * each range of control characters, DEL, 0xC2 before each boundary of the
 * escaped range, before a markup character and at the end, and bytes that
 * are not UTF-8. */
static const char escaping_probe[] =
    "a&b<c>d\"e'f\x01\x08\t\n\x0b\x0c\r\x0e\x1f\x20\x7f"
    "\xc2\x80\xc2\x84\xc2\x85\xc2\x86\xc2\x9f\xc2\xa0\xc2<\xc2\xc2\x80"
    "\xc3\xa9\xe0\xff\xfe\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xc2";

/* Whether this library escapes as the GLib in use does. Another GLib might
 * spell a reference differently, so the two are compared on the probe once
 * per process; if they differ, escaping is left to GLib. */
static gboolean escapes_as_glib_does(void)
{
  enum : gsize { kUnknown, kDiffers, kSame };
  static gsize verdict = kUnknown;
  if (g_once_init_enter(&verdict)) {
    char buffer[sizeof escaping_probe * kLongestReference + kBlock + kReferenceStore];
    GString ours = {buffer, 0, sizeof buffer};
    buffer[0] = '\0';
    append_scanned<true>(&ours, escaping_probe);
    gchar *glibs = g_markup_escape_text(escaping_probe, -1);
    const gboolean same = ours.str == buffer && strcmp(buffer, glibs) == 0;
    g_free(glibs);
    g_once_init_leave(&verdict, same ? kSame : kDiffers);
  }
  return verdict == kSame;
}

/* Appends @text escaped for character data or an attribute value. A NULL
 * @text goes to GLib, which reports it once when escaping and once when
 * appending the missing copy. */
static void append_escaped(GString *str, const char *text)
{
  g_return_if_fail(str);

  if (text && escapes_as_glib_does()) {
    append_scanned<true>(str, text);
    return;
  }
  gchar *escaped = g_markup_escape_text(text, -1);
  append_unescaped(str, escaped);
  g_free(escaped);
}

/* Raises the level without stepping past G_MAXINT. */
static void raise_level(gint *indent)
{
  if (*indent < G_MAXINT)
    ++*indent;
}

/* Lowers the level without stepping past G_MININT. */
static void lower_level(gint *indent)
{
  if (*indent > G_MININT)
    --*indent;
}

/* The helpers below do the work of the exported functions once these have
 * checked their preconditions, so that one element function can build on
 * another without checking and reporting twice. */

static void append_attribute(GString *str, const gchar *key, const gchar *value)
{
  g_string_append_c(str, ' ');
  append_unescaped(str, key);
  append_fragment(str, "=\"");
  append_escaped(str, value);
  g_string_append_c(str, '"');
}

static void finish_start_tag(GString *str, gint *indent, gboolean self_closing, gboolean newline)
{
  if (self_closing) {
    append_fragment(str, "/>");
  } else {
    g_string_append_c(str, '>');
    if (indent)
      raise_level(indent);
  }
  if (newline)
    g_string_append_c(str, '\n');
}

/* Writes the indentation, "<" and the name; refuses a negative level. */
static gboolean begin_start_tag(GString *str, const gchar *name, gint *indent)
{
  if (indent) {
    if (*indent < 0)
      return FALSE;
    append_indent(str, *indent);
  }
  g_string_append_c(str, '<');
  append_unescaped(str, name);
  return TRUE;
}

static gboolean write_end_tag(GString *str, const gchar *name, gint *indent, gboolean do_indent)
{
  if (indent) {
    lower_level(indent);
    if (*indent < 0)
      return FALSE;
    if (do_indent)
      append_indent(str, *indent);
  }
  append_fragment(str, "</");
  append_unescaped(str, name);
  finish_start_tag(str, NULL, FALSE, TRUE);
  return TRUE;
}

extern "C" {

void xml_tag_append_key_value_attribute(GString *str, const gchar *key, const gchar *value)
{
  g_return_if_fail(str);
  g_return_if_fail(key);
  g_return_if_fail(value);

  append_attribute(str, key, value);
}

void xml_tag_append_end_element_tag(GString *str, gint *indent, gboolean self_closing,
                                    gboolean newline)
{
  g_return_if_fail(str);

  finish_start_tag(str, indent, self_closing, newline);
}

gboolean xml_tag_start_element(GString *str, const gchar *name, gint *indent,
                               gboolean close_tag, gboolean self_closing, gboolean newline, ...)
{
  g_return_val_if_fail(str, FALSE);

  if (!begin_start_tag(str, name, indent))
    return FALSE;

  va_list attributes;
  va_start(attributes, newline);
  for (;;) {
    const gchar *key = va_arg(attributes, const gchar *);
    if (!key)
      break;
    const gchar *value = va_arg(attributes, const gchar *);
    if (value)
      append_attribute(str, key, value);
  }
  va_end(attributes);

  if (close_tag)
    finish_start_tag(str, indent, self_closing, newline);
  return TRUE;
}

gboolean xml_tag_end_element(GString *str, const gchar *name, gint *indent, gboolean do_indent)
{
  g_return_val_if_fail(str, FALSE);

  return write_end_tag(str, name, indent, do_indent);
}

gboolean xml_tag_text_element(GString *str, const gchar *name, const gchar *text, gint *indent)
{
  g_return_val_if_fail(str, FALSE);

  if (!begin_start_tag(str, name, indent))
    return FALSE;
  /* The element opens and closes on this line, so the level is left alone
   * rather than raised and lowered again: a raise saturates at G_MAXINT and
   * the lowering that followed would not give it back. */
  g_string_append_c(str, '>');
  append_escaped(str, text);
  write_end_tag(str, name, NULL, FALSE);
  return TRUE;
}

} /* extern "C" */
