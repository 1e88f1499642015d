/* SPDX-License-Identifier: MIT */
/* xml-tag: append XML markup to a caller-owned GString.
 *
 * Everything here only appends to the caller's buffer and adjusts the
 * caller's indentation level. The one piece of state of the library's own is
 * the set of entry points it chose for this process (see Dispatch). It reads
 * no environment and logs nothing but GLib's precondition reports.
 *
 * How a string is written. A name or key is written as it is and a value or
 * text escaped, as a piece (append_piece(): a fragment, the string and a
 * fragment, under one check for room where the string is plain), or by the
 * quick paths themselves; append_verbatim() and append_escaped() take a
 * piece's string where that check fails. The full functions write every
 * indentation through append_indent(), and the quick paths write their own.
 * Each string then takes the first of three tiers that fits:
 *   1. the shortcut: up to kShortBlocks blocks of 16 bytes, stored under one
 *      check for room made before the string is looked at; it covers names,
 *      keys and most values, and a text element's text takes a wider one,
 *      of up to kTextShortBlocks of the scan's blocks in kTextShortRoom;
 *   2. the scan: the body's loop over blocks, checking room once per block,
 *      for as long as there is room for a block's worst case;
 *   3. exact growth: near the end of the allocation, byte by byte, growing
 *      the string by exactly what each byte writes, as GLib's appends would.
 * A string that is not plain skips the first tier: a NULL one, and a value
 * or text that the library may not escape itself, go through GLib, and one
 * that points into the string being written is read from a copy of its own
 * bytes. The library escapes nothing itself where the process's
 * g_markup_escape_text() is not GLib's own (the program defines one) or the
 * body does not escape a probe as it does (another GLib's escaping): then
 * every value and text goes to g_markup_escape_text() (see Dispatch), and
 * an edit of the inline escaping that changes a character of the probe
 * shows no effect. Where a caller has already
 * found a string plain and made sure of the shortcut's room (a piece written
 * under one check for room, a quick path), it takes the first tier itself,
 * and hands what that leaves to the second.
 *
 * The quick paths. Each element function has a quick path that does the
 * common case (plain strings that the shortcut finishes, and room for all
 * of it) with no call at all, so that everything it holds stays in
 * registers. Anything else it hands over by a tail call: to the full
 * function, which starts again from the beginning, as long as it has read
 * no attribute (the string's length is set only at the end, so what it
 * wrote does not count yet), and once it has, to the rest of the work, from
 * where it stopped.
 *
 * Program code in the middle of a call. GLib's report of a NULL string runs
 * the program's log handler, and a program's own escaper runs for every
 * value and text. Either may change the string. The string is made whole
 * before, and nothing written afterwards is copied from the string: an end
 * tag's name comes from its argument, and the arguments that point into the
 * string from a copy of their own bytes made before that code ran
 * (ArgumentsInString).
 *
 * The sections, in this order. Each uses only those before it, except that
 * the scan and the quick paths' hand-overs call the entry points of their
 * body (Entry<>), declared in Scanning a string and stamped in Entry points:
 *   Configuration           the list of scanning bodies this build compiles
 *   Output cursor           where the next bytes go, room and growth
 *   Escaping reference      GLib's escaping, byte by byte: what every body
 *                           must write, bit for bit
 *   Scanning bodies         BytesBody, and the frame of the vector bodies
 *   Block operations        SSE2, SSSE3, AVX2, AVX-512 and NEON blocks,
 *                           and the vector bodies made of them (the only
 *                           SIMD code)
 *   Scanning a string       the three tiers, over any body
 *   Markup pieces           fragments, append_piece() with append_verbatim()
 *                           and append_escaped(), append_indent(), aliasing
 *   Operations              each element function's quick path, full
 *                           function and rest, side by side
 *   Entry points            the operations stamped once per body
 *   Dispatch                the choice of entry points, made once
 *   Exported functions      preconditions, then dispatch
 *   Test-only queries       the choice told and made, in the test-only
 *                           build alone
 */
#include "xml_tag.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <string.h>

/* ===========================================================================
 * Configuration
 * ---------------------------------------------------------------------------
 * Which scanning bodies this build compiles: the one list of them. The
 * vector bodies read whole aligned blocks, beyond a string's NUL too: bytes
 * that AddressSanitizer counts as out of bounds, MemorySanitizer as
 * uninitialised and ThreadSanitizer as racing with whoever owns them. Builds
 * with any of these sanitizers and XML_TAG_PORTABLE builds have the byte
 * body alone, which reads nothing past the NUL.
 * ======================================================================== */

/* Under C++ GLib names a failing function by its whole signature. Callers of
 * this C interface expect the plain function name, as a C build would give. */
#undef G_STRFUNC
#define G_STRFUNC ((const char *)(__func__))

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define XML_TAG_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XML_TAG_SANITIZER 1
#endif

/* The scanning bodies (see Scanning bodies), one row each, the byte body
 * first and the widest last:
 *   X(kind, name, Body, features, runs_here)
 * kind names it in ScanBody, name in the test-only build, Body is its type,
 * features the target attribute its entry points are compiled with, and
 * runs_here whether this processor runs it, once XML_TAG_CPU_INIT() has
 * run. Every processor runs the byte body. A body is added with its block
 * operations and one row here. */
#define XML_TAG_BYTE_BODY_ROW(X) X(kBytes, "bytes", BytesBody, , true)
#if defined(XML_TAG_PORTABLE) || defined(XML_TAG_SANITIZER)
#define XML_TAG_FOR_EACH_BODY(X) XML_TAG_BYTE_BODY_ROW(X)
#elif defined(__x86_64__) && GLIB_SIZEOF_SIZE_T == 8
#define XML_TAG_VECTOR_BODIES 1
#define XML_TAG_X86_BODIES 1
#include <immintrin.h>
#define XML_TAG_FOR_EACH_BODY(X)                                                     \
  XML_TAG_BYTE_BODY_ROW(X)                                                           \
  X(kSse2, "sse2", Sse2Body, , true)                                                 \
  X(kSsse3, "ssse3", Ssse3Body, XML_TAG_SSSE3, __builtin_cpu_supports("ssse3"))      \
  X(kAvx2, "avx2", Avx2Body, XML_TAG_AVX2, __builtin_cpu_supports("avx2"))           \
  X(kAvx512, "avx512", Avx512Body, XML_TAG_AVX512, avx512_runs())
#define XML_TAG_CPU_INIT() __builtin_cpu_init()
#elif defined(__aarch64__) && defined(__ARM_NEON)
/* Advanced SIMD is part of every arm64 processor. */
#define XML_TAG_VECTOR_BODIES 1
#define XML_TAG_NEON_BODIES 1
#include <arm_neon.h>
#define XML_TAG_FOR_EACH_BODY(X) \
  XML_TAG_BYTE_BODY_ROW(X)       \
  X(kNeon, "neon", NeonBody, , true)
#else
#define XML_TAG_FOR_EACH_BODY(X) XML_TAG_BYTE_BODY_ROW(X)
#endif
#ifndef XML_TAG_CPU_INIT
#define XML_TAG_CPU_INIT()
#endif

#define XML_TAG_BODY_KIND(kind, name, Body, features, runs_here) kind,
enum ScanBody : gint { XML_TAG_FOR_EACH_BODY(XML_TAG_BODY_KIND) kScanBodies };
#undef XML_TAG_BODY_KIND

enum : gsize {
  /* The bytes a scan handles between two checks for room, at least. */
  kBlock = 16,
  /* The longest reference GLib writes for one character, "&quot;". */
  kLongestReference = 6,
  /* Every reference is written as 8 bytes, its length then counted. */
  kReferenceStore = 8,
  /* The widest block any scan reads at once. */
  kWidestBlock = 64,
  /* The spaces of one indentation level. */
  kIndentWidth = 2,
  /* Indentation is written in runs of this many spaces, of which only the
   * width is counted. */
  kIndentRun = 32,
  /* The 16-byte blocks a string's shortcut covers, and the room they take. */
  kShortBlocks = 4,
  kShortRoom = kShortBlocks * kBlock,
  /* A text element's text takes a wider shortcut on its quick path: up to
   * this many of the scan's blocks, so that descriptions and summaries of
   * a hundred or a few hundred plain bytes finish there, and the room that
   * takes: that of 8 blocks of 32 bytes, which a body of wider blocks fills
   * with fewer of them. */
  kTextShortBlocks = 8,
  kTextShortRoom = 256,
};

/* How a string is written: names and keys as they are, values and texts
 * escaped as g_markup_escape_text() escapes them. */
enum class Rendering : bool { kVerbatim, kEscaped };

/* Who escapes values and texts: the library itself, writing exactly what
 * GLib's g_markup_escape_text() writes, or g_markup_escape_text() as the
 * process has it (a program may define its own). */
enum class Escaper : bool { kInline, kByGlib };

/* ===========================================================================
 * Output cursor
 * ---------------------------------------------------------------------------
 * An exported call writes through a cursor: the end of what it has written
 * so far and how far it may write before the place of the string's NUL. The
 * string's length and NUL are brought up to date once, by finish(), instead
 * of after every piece, and before the call hands the string to GLib in the
 * middle (see append_through_glib()).
 * Growth goes through GLib, by exactly what is about to be written, so that
 * the string ends up as large as GLib's own appends would leave it. Origin
 * is the allocation as the call found it, which tells whether an argument
 * points into the string.
 * ======================================================================== */

/* The moving parts of a cursor. The routines that are not inlined take and
 * return a Span, which travels in two registers: no call's cursor ever has
 * its address taken, so the compiler keeps it in registers for the call. */
struct Span {
  char *out;
  char *limit;
};

struct Cursor {
  GString *str;
  char *out;
  char *limit;

  Span span() const { return {out, limit}; }
  void move_to(Span at)
  {
    out = at.out;
    limit = at.limit;
  }
};

/* How far a cursor may write in @str: up to the place of its NUL. */
static inline char *limit_of(const GString *str)
{
  return str->str + str->allocated_len - 1;
}

static inline Cursor begin_writing(GString *str)
{
  return {str, str->str + str->len, limit_of(str)};
}

/* Whether @length bytes can be written at @at without growing. */
G_ALWAYS_INLINE static inline bool has_room(Span at, gsize length)
{
  return (gsize)(at.limit - at.out) >= length;
}

G_ALWAYS_INLINE static inline bool has_room(const Cursor &c, gsize length)
{
  return has_room(c.span(), length);
}

/* Grows the string until @length more bytes fit at @out. A size past what
 * a gsize holds stops the program with the error GLib's own appends give. */
static G_GNUC_NO_INLINE Span grow(GString *str, char *out, gsize length)
{
  const gsize committed = str->len;
  const gsize written = (gsize)(out - str->str);
  if (G_UNLIKELY(length >= G_MAXSIZE - written))
    g_error("adding %" G_GSIZE_FORMAT " to string would overflow", length);
  g_string_set_size(str, written + length);
  str->len = committed;
  return {str->str + written, limit_of(str)};
}

/* Makes sure that @length bytes can be written at the cursor. @length must
 * be what is then written, not a bound on it. */
G_ALWAYS_INLINE static inline void make_room(Cursor &c, gsize length)
{
  if (G_UNLIKELY(!has_room(c, length)))
    c.move_to(grow(c.str, c.out, length));
}

/* Ends what has been written: the string's length and its NUL. */
G_ALWAYS_INLINE static inline void finish(Cursor &c)
{
  c.str->len = (gsize)(c.out - c.str->str);
  *c.out = '\0';
}

G_ALWAYS_INLINE static inline void put_char(Cursor &c, char character)
{
  make_room(c, 1);
  *c.out++ = character;
}

/* Appends @length bytes from @bytes. */
G_ALWAYS_INLINE static inline void put_bytes(Cursor &c, const char *bytes, gsize length)
{
  make_room(c, length);
  memcpy(c.out, bytes, length);
  c.out += length;
}

/* Appends a fixed markup fragment, its length known at compile time. */
template <gsize size>
G_ALWAYS_INLINE static inline void put_fragment(Cursor &c, const char (&fragment)[size])
{
  put_bytes(c, fragment, size - 1);
}

/* Appends @fragment where the caller has made sure of the room for it. */
template <gsize size>
G_ALWAYS_INLINE static inline void put_fragment_in_room(Cursor &c, const char (&fragment)[size])
{
  memcpy(c.out, fragment, size - 1);
  c.out += size - 1;
}

/* The string's allocation as an exported call found it. Arguments may point
 * into it, as they may for g_string_append(), and are then read as they
 * were when the call began. */
struct Origin {
  /* The start's address negated, so that an offset from it takes one
   * instruction. */
  guintptr minus_start;
  gsize allocated;
  /* The string's length: the bytes before it hold the caller's text. */
  gsize length;
  /* NULL, or a copy of the arguments that point into the string, as they
   * were, which the call reads them from once program code may have
   * changed the string: that of the one at offset @kept_from, or of
   * several (see ArgumentsInString). */
  const char *kept;
  gsize kept_from;

  gsize offset_of(const char *text) const { return (guintptr)text + minus_start; }
  bool holds(const char *text) const { return offset_of(text) < allocated; }
  /* Whether @length bytes can be written at @out, short of the NUL's place,
   * while the string is where it began: one add and one compare, with no
   * register kept for the limit. @out lies in the allocation and @length is
   * far below G_MAXSIZE, so the sum cannot wrap. */
  bool has_room_at(const char *out, gsize length) const
  {
    return offset_of(out) + length < allocated;
  }
};

static inline Origin origin_of(const GString *str)
{
  guintptr minus_start = -(guintptr)str->str;
  /* Hidden from the compiler, which would otherwise subtract again. */
  __asm__("" : "+r"(minus_start));
  return {minus_start, str->allocated_len, str->len, NULL, 0};
}

/* ===========================================================================
 * Escaping reference
 * ---------------------------------------------------------------------------
 * What g_markup_escape_text() writes for each character, as a table, and one
 * byte loop that writes a string with it. The loop is the reference: every
 * vector body must write exactly what it writes, bit for bit, and the
 * escaping tests compare them over every byte and pair of bytes.
 *
 * An escaping scan stops, besides at the NUL, at the bytes that
 * g_markup_escape_text() may change: the markup characters, the control
 * characters other than tab, line feed and carriage return, DEL and 0xC2,
 * which leads the two-byte forms of U+0080 to U+009F. It stops at tab, line
 * feed and carriage return too, and copies them, because testing for every
 * control character at once is cheaper. Every other byte is copied, invalid
 * UTF-8 included.
 * ======================================================================== */

/* The byte after 0xC2 of the characters GLib writes as references:
 * U+0080 to U+009F except U+0085, NEXT LINE. */
static inline bool is_escaped_c1(unsigned char follower)
{
  return follower >= 0x80 && follower <= 0x9F && follower != 0x85;
}

/* What GLib writes for each character below U+00A0 that an escaping scan
 * stops at, its reference or, for tab, line feed and carriage return, the
 * character itself, padded to kReferenceStore bytes to be stored in one go. */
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
  table.of[(unsigned char)'&'] = named_reference("amp");
  table.of[(unsigned char)'<'] = named_reference("lt");
  table.of[(unsigned char)'>'] = named_reference("gt");
  table.of[(unsigned char)'"'] = named_reference("quot");
  table.of[(unsigned char)'\''] = named_reference("apos");
  table.of[(unsigned char)'\t'] = Reference{{'\t'}, 1};
  table.of[(unsigned char)'\n'] = Reference{{'\n'}, 1};
  table.of[(unsigned char)'\r'] = Reference{{'\r'}, 1};
  return table;
}

static constexpr References references = make_references();

/* Whether a scan that writes a string as @rendering says stops at byte @c:
 * at the NUL, and when escaping also at the bytes an escaping scan stops
 * at. */
template <Rendering rendering>
static constexpr bool stops_at(unsigned char c)
{
  return c == '\0' ||
         (rendering == Rendering::kEscaped &&
          (c < 0x20 || c == 0x7F || c == 0xC2 || c == '&' || c == '<' || c == '>' || c == '"' ||
           c == '\''));
}

/* What GLib writes for the character at @stop, a byte an escaping scan
 * stops at other than the NUL: its entry in the reference table, or NULL
 * where the byte is copied as it is (0xC2 not leading an escaped C1
 * character). Sets @next to the first byte after the character. @stop is not
 * the NUL, so the byte after it is still part of the string. */
static inline const Reference *reference_at(const char *stop, const char *&next)
{
  unsigned code = (unsigned char)stop[0];
  next = stop + 1;
  if (code == 0xC2) {
    const unsigned char follower = (unsigned char)stop[1];
    if (!is_escaped_c1(follower))
      return NULL;
    code = follower;
    next++;
  }
  return &references.of[code];
}

/* Writes what GLib writes for the character at @stop and returns the first
 * byte after it. The reference is stored whole, so there must be room for
 * kReferenceStore bytes at @out. */
static inline const char *write_escaped_character(char *&out, const char *stop)
{
  const char *next;
  const Reference *reference = reference_at(stop, next);
  if (!reference) {
    *out++ = *stop;
    return next;
  }
  memcpy(out, reference, kReferenceStore);
  out += reference->length;
  return next;
}

/* Room for what one block of @width bytes can write: each byte escaped, and
 * a last store of a whole block. */
static constexpr gsize block_room(gsize width)
{
  return width * kLongestReference + width;
}

/* How far an append got: where the next bytes go, and the first byte of the
 * text not yet handled, or NULL when it met the NUL. Two registers carry it
 * back. */
struct Progress {
  char *out;
  const char *rest;
};

/* How the reference loop treats room: stop where the room left may not
 * hold what the next kBlock bytes can write (for the byte body's scan), or
 * grow the string by exactly what each byte writes (near the end of the
 * allocation, for every body). */
enum class Room : bool { kStopWhenShort, kGrowExactly };

/* The reference: appends @text as @rendering says, byte by byte, reading
 * nothing past the NUL. With Room::kGrowExactly it handles at most @count
 * bytes (and the second byte of a pair that begins among them); afterwards
 * the cursor's limit is limit_of(@str). */
template <Rendering rendering, Room room>
G_ALWAYS_INLINE static inline Progress append_bytes(GString *str, Span at, const char *text,
                                                    gsize count)
{
  Cursor c{str, at.out, at.limit};
  const char *const start = text;
  for (;;) {
    if (room == Room::kStopWhenShort && G_UNLIKELY(!has_room(c, block_room(kBlock))))
      return {c.out, text};
    for (gsize i = 0; i < kBlock; i++) {
      if (room == Room::kGrowExactly && (gsize)(text - start) >= count)
        return {c.out, text};
      const unsigned char byte = (unsigned char)*text;
      if (!stops_at<rendering>(byte)) {
        if (room == Room::kGrowExactly)
          make_room(c, 1);
        *c.out++ = (char)byte;
        text++;
      } else if (byte == '\0') {
        return {c.out, NULL};
      } else if (room == Room::kStopWhenShort) {
        text = write_escaped_character(c.out, text);
      } else {
        const Reference *reference = reference_at(text, text);
        if (reference)
          put_bytes(c, reference->text, reference->length);
        else
          put_char(c, (char)0xC2);
      }
    }
  }
}

/* Tier 3: appends up to @count bytes of @text by the reference loop,
 * growing the string exactly. */
template <Rendering rendering>
static G_GNUC_NO_INLINE Progress append_exactly(GString *str, Span at, const char *text,
                                                gsize count)
{
  return append_bytes<rendering, Room::kGrowExactly>(str, at, text, count);
}

/* ===========================================================================
 * Scanning bodies
 * ---------------------------------------------------------------------------
 * A body is one way of scanning strings. Each provides:
 *   kWidth                         the bytes its scan handles per check for
 *                                  room
 *   shortcut<rendering, blocks>()  tier 1: writes up to @blocks blocks of 16
 *                                  of a string where kShortRoom is known to
 *                                  be free, and says whether that finished it
 *   text_shortcut<rendering>()     tier 1 for a text element's text: up to
 *                                  kTextShortBlocks of the scan's blocks,
 *                                  as many as kTextShortRoom holds, where
 *                                  that room is known to be free
 *   scan<rendering>()              tier 2: writes a string for as long as
 *                                  there is room for a block's worst case
 *   copy_short()                   copies up to 2 * kBlock bytes that a call
 *                                  has already written, where 2 * kBlock are
 *                                  free
 * The bodies: BytesBody, everywhere; Sse2Body (16-byte blocks, the x86-64
 * baseline), Ssse3Body (16-byte blocks classified by table lookups),
 * Avx2Body and Avx512Body (the shortcut as Ssse3Body, longer strings in
 * blocks of 32 and 64 bytes) on x86-64, and NeonBody (16-byte blocks
 * classified by table lookups) on arm64, where the build has vector
 * bodies. All write the same bytes.
 * ======================================================================== */

struct BytesBody {
  static constexpr unsigned kWidth = kBlock;

  template <Rendering rendering, gsize blocks>
  G_ALWAYS_INLINE static inline bool shortcut(Cursor &c, const char *&text)
  {
    static_assert(blocks >= 1 && blocks * kBlock <= kShortRoom,
                  "the shortcut's room holds its blocks");
    return shortcut_of<rendering, blocks>(c, text);
  }

  template <Rendering rendering>
  G_ALWAYS_INLINE static inline bool text_shortcut(Cursor &c, const char *&text)
  {
    static_assert(kTextShortBlocks * kBlock <= kTextShortRoom,
                  "the text shortcut's room holds its blocks");
    return shortcut_of<rendering, kTextShortBlocks>(c, text);
  }

  /* Reads nothing past the NUL: the stop is found byte by byte. */
  template <Rendering rendering, gsize blocks>
  G_ALWAYS_INLINE static inline bool shortcut_of(Cursor &c, const char *&text)
  {
    for (gsize i = 0; i < blocks * kBlock; i++) {
      const unsigned char byte = (unsigned char)text[i];
      if (stops_at<rendering>(byte)) {
        c.out += i;
        text += i;
        return byte == '\0';
      }
      c.out[i] = (char)byte;
    }
    c.out += blocks * kBlock;
    text += blocks * kBlock;
    return false;
  }

  template <Rendering rendering>
  G_ALWAYS_INLINE static inline Progress scan(Span at, const char *text)
  {
    return append_bytes<rendering, Room::kStopWhenShort>(NULL, at, text, 0);
  }

  G_ALWAYS_INLINE static inline void copy_short(char *out, const char *from, gsize length)
  {
    memcpy(out, from, length);
  }
};

/* The frame of a vector body: its shortcut reads blocks of 16 bytes with
 * Short, and its scan reads blocks of Long::kWidth with Long. Blocks
 * provide (see Block operations):
 *   kWidth                       the bytes of a block
 *   stops<rendering, in_loop>()  the bytes of an aligned block a scan stops
 *                                at, one bit each, in an unsigned integer
 *                                of at least kWidth bits
 *   first_stop()                 the position of the lowest stop
 *   copy()                       stores a whole aligned block anywhere
 *   copy_from()                  stores an aligned block's bytes from @first
 *                                on, at most kWidth bytes in all
 * Invariants: every load is of a whole aligned block, so it never crosses a
 * page and cannot fault, though it may read outside the string; only bytes
 * from the string's first byte up to its NUL are counted as written; a
 * block is written with unchecked stores, each at most a block long, only
 * where there is room for all it can write. */
template <typename Short, typename Long>
struct VectorBody {
  static_assert(Short::kWidth == kBlock, "the shortcut covers 16-byte blocks");
  static_assert(Long::kWidth <= kWidestBlock, "the escaping probe's buffer holds a block");
  static constexpr unsigned kWidth = Long::kWidth;

  template <Rendering rendering, gsize blocks>
  G_ALWAYS_INLINE static inline bool shortcut(Cursor &c, const char *&text)
  {
    static_assert(blocks >= 1 && blocks * Short::kWidth <= kShortRoom,
                  "the shortcut's room holds its blocks");
    return shortcut_in<Short, rendering, blocks>(c, text);
  }

  /* A text's shortcut, where kTextShortRoom is known to be free, in the
   * scan's wider blocks: a text of a few hundred plain bytes finishes in
   * it. */
  template <Rendering rendering>
  G_ALWAYS_INLINE static inline bool text_shortcut(Cursor &c, const char *&text)
  {
    constexpr gsize blocks = MIN(kTextShortBlocks, kTextShortRoom / Long::kWidth);
    static_assert(blocks * Long::kWidth <= kTextShortRoom,
                  "the text shortcut's room holds its blocks");
    return shortcut_in<Long, rendering, blocks>(c, text);
  }

  /* One store per block of Blocks, as far as the first stop, where the
   * room for @blocks of them is known to be free. Where the string goes on
   * past the blocks, @text is left at its first byte not written. */
  template <typename Blocks, Rendering rendering, gsize blocks>
  G_ALWAYS_INLINE static inline bool shortcut_in(Cursor &c, const char *&text)
  {
    constexpr gsize width = Blocks::kWidth;
    const char *block = (const char *)((guintptr)text & ~(guintptr)(width - 1));
    const unsigned skip = (unsigned)(text - block);
    auto stops = Blocks::template stops<rendering>(block) >> skip;
    Blocks::copy_from(c.out, block, skip);
    /* Where byte i of the first block would go: the later blocks are stored
     * at fixed offsets from it. It may lie before the string's allocation,
     * so it is kept as a number; nothing is stored before c.out. */
    const guintptr blocks_out = (guintptr)c.out - skip;
    gsize end = blocks * width; /* of what is written, from the first block */
    if (stops != 0) {
      end = skip + Blocks::first_stop(stops);
    } else {
      for (gsize i = 1; i < blocks; i++) {
        /* Only now is this block known to hold part of the string. */
        const char *next = block + i * width;
        stops = Blocks::template stops<rendering>(next);
        Blocks::copy((char *)(blocks_out + i * width), next);
        if (stops != 0) {
          end = i * width + Blocks::first_stop(stops);
          break;
        }
      }
    }
    c.out = (char *)(blocks_out + end);
    text = block + end;
    return stops != 0 && (rendering == Rendering::kVerbatim || *text == '\0');
  }

  /* One pass over blocks: the bytes between stops are stored as they were
   * loaded, and each byte that needs it is replaced by its reference on the
   * way. Where there is no room for all a block can write, it stops and
   * hands back the block's first byte not handled. It calls nothing, so
   * none of its vectors has to be kept anywhere across a call. */
  template <Rendering rendering>
  G_ALWAYS_INLINE static inline Progress scan(Span at, const char *text)
  {
    constexpr unsigned width = Long::kWidth;
    Span c = at;
    const char *block = (const char *)((guintptr)text & ~(guintptr)(width - 1));
    unsigned next = (unsigned)(text - block); /* the block's first byte not yet handled */
    for (;; block += width, next -= width) {
      if (G_UNLIKELY(!has_room(c, block_room(width))))
        return {c.out, block + next};
      auto stops = Long::template stops<rendering, true>(block);
      char *out = c.out;
      if (G_LIKELY(stops == 0 && next == 0)) {
        /* A run of blocks that hold no stop, each copied whole and the next
         * loaded only once it has shown no NUL, with one check for room per
         * two blocks: room for the next block whole and the worst case of
         * the one after it. The run ends at the first block with a stop. */
        for (;;) {
          Long::copy(out, block);
          out += width;
          block += width;
          stops = Long::template stops<rendering, true>(block);
          if (stops != 0 || !has_room({out, c.limit}, width + block_room(width)))
            break;
          Long::copy(out, block);
          out += width;
          block += width;
          stops = Long::template stops<rendering, true>(block);
          if (stops != 0)
            break;
        }
        c.out = out;
        if (G_UNLIKELY(!has_room(c, block_room(width))))
          return {c.out, block};
      }
      stops = stops >> next << next;
      while (stops) {
        const gsize stop = Long::first_stop(stops);
        if (stop != next) {
          Long::copy_from(out, block, next);
          out += stop - next;
        }
        if (block[stop] == '\0')
          return {out, NULL};
        next = (unsigned)(write_escaped_character(out, block + stop) - block);
        /* Drops the stop. The second byte of an escaped pair, 0x80 to 0x9F,
         * is never a stop itself, so clearing the lowest bit is all it
         * takes; that keeps the loop's dependency chain short. */
        stops &= stops - 1;
      }
      if (next < width) {
        Long::copy_from(out, block, next);
        out += width - next;
        next = width;
      }
      c.out = out;
    }
  }

  /* Both loads stay inside the string's allocation, which has room for
   * 2 * kBlock bytes after @out; they are made before either store, so
   * @from may overlap what is stored. */
  G_ALWAYS_INLINE static inline void copy_short(char *out, const char *from, gsize)
  {
    Short::copy_two_unaligned(out, from);
  }
};

/* ===========================================================================
 * Block operations
 * ---------------------------------------------------------------------------
 * The operations on one block for each instruction set, and the vector
 * bodies made of them: the constants the table lookups share, then SSE2,
 * SSSE3, AVX2 and AVX-512BW for x86-64 and NEON for arm64. Besides the
 * list of bodies (see Configuration), this is the only code under #if for
 * vector instructions. Vectors never pass between these and the scans that
 * use them, which are compiled without the blocks' processor features: the
 * entry points that inline them are (see Entry points).
 * ======================================================================== */

#if XML_TAG_VECTOR_BODIES

/* @constants for a classification inside a loop, which keeps them in
 * registers, or else for one on its own, with their contents hidden from
 * the compiler: knowing them, it would build or load each constant in a
 * register of its own instead of using it from memory in the instruction
 * that needs it. */
template <bool in_loop, typename Constants>
G_ALWAYS_INLINE static inline const Constants &constants_for(const Constants &constants)
{
  const Constants *hidden = &constants;
  if (!in_loop)
    __asm__("" : "+r"(hidden));
  return *hidden;
}

/* For the table lookups of an escaping scan: a byte stops it when the
 * entry for its low four bits and the entry for its high four bits share a
 * bit. Each high nibble's set of stopping low nibbles gets a bit of its own,
 * made from stops_at(), so the tables cannot disagree with the reference.
 * Each table is 64 bytes, its 16 entries four times, and so are the
 * constants the lookups use, so that scans of 16-, 32- and 64-byte blocks
 * alike load the tables from here and use the constants straight from
 * memory instead of building them in registers. */
enum : unsigned { kNibbleTableBytes = 64 };
struct alignas(kNibbleTableBytes) NibbleClasses {
  unsigned char low[kNibbleTableBytes];
  unsigned char high[kNibbleTableBytes];
  unsigned char low_nibble[kNibbleTableBytes];
  /* Added with saturation, sets the top bit of every nonzero byte. */
  unsigned char to_top_bit[kNibbleTableBytes];
};

static constexpr NibbleClasses make_nibble_classes()
{
  NibbleClasses classes{};
  unsigned lows_of[16] = {};
  unsigned char bit_of[16] = {};
  unsigned next_bit = 0;
  for (unsigned high = 0; high < 16; high++) {
    for (unsigned low = 0; low < 16; low++)
      if (stops_at<Rendering::kEscaped>((unsigned char)(high << 4 | low)))
        lows_of[high] |= 1u << low;
    if (lows_of[high] == 0)
      continue;
    bit_of[high] = 0;
    for (unsigned earlier = 0; earlier < high; earlier++)
      if (lows_of[earlier] == lows_of[high])
        bit_of[high] = bit_of[earlier];
    if (bit_of[high] == 0)
      bit_of[high] = (unsigned char)(1u << next_bit++);
    for (unsigned lane = 0; lane < kNibbleTableBytes; lane += 16) {
      classes.high[lane + high] = bit_of[high];
      for (unsigned low = 0; low < 16; low++)
        if (lows_of[high] & (1u << low))
          classes.low[lane + low] |= bit_of[high];
    }
  }
  for (unsigned i = 0; i < kNibbleTableBytes; i++) {
    classes.low_nibble[i] = 0x0F;
    classes.to_top_bit[i] = 0x7F;
  }
  return classes;
}

static constexpr NibbleClasses nibble_classes = make_nibble_classes();

static constexpr bool nibble_classes_agree_with_stops_at()
{
  for (unsigned byte = 0; byte < 256; byte++)
    for (unsigned lane = 0; lane < kNibbleTableBytes; lane += 16)
      if (((nibble_classes.low[lane + (byte & 0xF)] & nibble_classes.high[lane + (byte >> 4)]) !=
           0) != stops_at<Rendering::kEscaped>((unsigned char)byte))
        return false;
  return true;
}
static_assert(nibble_classes_agree_with_stops_at(), "more classes of high nibbles than bits");

/* A window onto the indices 0 to 15 followed by 0x80s, which a table
 * lookup (pshufb, tbl) turns into zeros: read at @first, a shuffle that
 * moves bytes @first places. */
static constexpr unsigned char shift_window[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

#endif

#if XML_TAG_X86_BODIES

#define XML_TAG_SSSE3 __attribute__((target("ssse3")))
#define XML_TAG_AVX2 __attribute__((target("avx2")))
#define XML_TAG_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

/* The position of the lowest of the nonzero @stops, from a 32-bit rep bsf
 * that fills the whole register: gcc sign-extends the int __builtin_ctz()
 * gives before adding it to a pointer, one instruction more per stop.
 * rep bsf is tzcnt where the processor has it and bsf elsewhere; both give
 * the same for a nonzero operand. */
G_ALWAYS_INLINE static inline gsize lowest_stop(unsigned stops)
{
  gsize position;
  __asm__("rep bsfl %1, %k0" : "=r"(position) : "rm"(stops) : "cc");
  return position;
}

G_ALWAYS_INLINE static inline gsize lowest_stop(guint64 stops)
{
  gsize position;
  __asm__("rep bsfq %1, %0" : "=r"(position) : "rm"(stops) : "cc");
  return position;
}

/* Whether the processor and the operating system run AVX-512BW and
 * AVX512_VBMI (the byte shuffle across a whole block). That leaves out the
 * cores of Intel's Skylake-SP, Cascade Lake and Cooper Lake, which lack
 * VBMI and lower their clock for every 512-bit instruction, these light
 * integer ones too, keeping it lowered for a while after the last: that
 * would slow the program's own code around each call, so there the AVX2
 * body runs. libgcc's and compiler-rt's detection check the operating
 * system's support for the 512-bit registers as well as the processor's. */
static bool avx512_runs(void)
{
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

/* The constants of the SSE2 classification, each in every byte of a
 * vector. */
struct alignas(16) Sse2Classes {
  unsigned char last_control[16], one[16], apos[16], two[16], gt[16], quot[16], del[16], c2[16];
};

static constexpr Sse2Classes make_sse2_classes()
{
  Sse2Classes classes{};
  for (unsigned i = 0; i < 16; i++) {
    classes.last_control[i] = 0x1F;
    classes.one[i] = 1;
    classes.apos[i] = '\'';
    classes.two[i] = 2;
    classes.gt[i] = '>';
    classes.quot[i] = '"';
    classes.del[i] = 0x7F;
    classes.c2[i] = 0xC2;
  }
  return classes;
}

static constexpr Sse2Classes sse2_classes = make_sse2_classes();

/* What Sse2Blocks::stops() computes for one byte in lane @lane, from the
 * same constants, for the check against the reference below. */
static constexpr bool sse2_stops_at(unsigned char byte, unsigned lane)
{
  const Sse2Classes &k = sse2_classes;
  return byte <= k.last_control[lane] || (byte | k.one[lane]) == k.apos[lane] ||
         (byte | k.two[lane]) == k.gt[lane] || byte == k.quot[lane] || byte == k.del[lane] ||
         byte == k.c2[lane];
}

static constexpr bool sse2_classes_agree_with_stops_at()
{
  for (unsigned byte = 0; byte < 256; byte++)
    for (unsigned lane = 0; lane < 16; lane++)
      if (sse2_stops_at((unsigned char)byte, lane) !=
          stops_at<Rendering::kEscaped>((unsigned char)byte))
        return false;
  return true;
}
static_assert(sse2_classes_agree_with_stops_at(), "the SSE2 classes differ from the reference");

struct Sse2Blocks {
  static constexpr unsigned kWidth = 16;

  static gsize first_stop(unsigned stops) { return lowest_stop(stops); }
  static __m128i load(const char *aligned) { return _mm_load_si128((const __m128i *)aligned); }
  static void store(char *out, __m128i block) { _mm_storeu_si128((__m128i *)out, block); }
  static void copy(char *out, const char *aligned) { store(out, load(aligned)); }
  static void copy_two_unaligned(char *out, const char *from)
  {
    const __m128i first = _mm_loadu_si128((const __m128i *)from);
    const __m128i second = _mm_loadu_si128((const __m128i *)(from + kBlock));
    store(out, first);
    store(out + kBlock, second);
  }

  template <Rendering rendering, bool in_loop = false>
  static unsigned stops(const char *aligned)
  {
    const __m128i block = load(aligned);
    if (rendering == Rendering::kVerbatim)
      return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()));
    const Sse2Classes &classes = constants_for<in_loop>(sse2_classes);
    const auto vector = [](const unsigned char (&bytes)[16]) {
      return _mm_load_si128((const __m128i *)bytes);
    };
    /* Bytes up to 0x1F, the NUL among them. */
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, vector(classes.last_control)), block);
    /* '&' and '\'' are 0x26 and 0x27; '<' and '>' are 0x3C and 0x3E. */
    const __m128i amp_apos =
        _mm_cmpeq_epi8(_mm_or_si128(block, vector(classes.one)), vector(classes.apos));
    const __m128i lt_gt =
        _mm_cmpeq_epi8(_mm_or_si128(block, vector(classes.two)), vector(classes.gt));
    const __m128i singles =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, vector(classes.quot)),
                                  _mm_cmpeq_epi8(block, vector(classes.del))),
                     _mm_cmpeq_epi8(block, vector(classes.c2)));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(control, singles), _mm_or_si128(amp_apos, lt_gt));
    return (unsigned)_mm_movemask_epi8(stops);
  }

  /* SSE2 shifts bytes by constants only; one case each is fewer
   * instructions than a shift by a variable built from 64-bit halves.
   * @first is below kWidth; masked, it needs no range check for the jump. */
  static void copy_from(char *out, const char *aligned, unsigned first)
  {
    const __m128i block = load(aligned);
    switch (first & (kWidth - 1)) {
#define XML_TAG_SHIFT_CASE(n)             \
  case n:                                 \
    store(out, _mm_srli_si128(block, n)); \
    return;
      XML_TAG_SHIFT_CASE(1)
      XML_TAG_SHIFT_CASE(2)
      XML_TAG_SHIFT_CASE(3)
      XML_TAG_SHIFT_CASE(4)
      XML_TAG_SHIFT_CASE(5)
      XML_TAG_SHIFT_CASE(6)
      XML_TAG_SHIFT_CASE(7)
      XML_TAG_SHIFT_CASE(8)
      XML_TAG_SHIFT_CASE(9)
      XML_TAG_SHIFT_CASE(10)
      XML_TAG_SHIFT_CASE(11)
      XML_TAG_SHIFT_CASE(12)
      XML_TAG_SHIFT_CASE(13)
      XML_TAG_SHIFT_CASE(14)
      XML_TAG_SHIFT_CASE(15)
#undef XML_TAG_SHIFT_CASE
    default:
      store(out, block);
    }
  }
};

struct Ssse3Blocks {
  static constexpr unsigned kWidth = 16;

  static gsize first_stop(unsigned stops) { return lowest_stop(stops); }
  XML_TAG_SSSE3 static void copy(char *out, const char *aligned) { Sse2Blocks::copy(out, aligned); }
  XML_TAG_SSSE3 static void copy_two_unaligned(char *out, const char *from)
  {
    Sse2Blocks::copy_two_unaligned(out, from);
  }
  static __m128i table(const unsigned char (&entries)[kNibbleTableBytes])
  {
    return _mm_load_si128((const __m128i *)entries);
  }

  template <Rendering rendering, bool in_loop = false>
  XML_TAG_SSSE3 static unsigned stops(const char *aligned)
  {
    if (rendering == Rendering::kVerbatim)
      return Sse2Blocks::stops<Rendering::kVerbatim>(aligned);
    const __m128i block = Sse2Blocks::load(aligned);
    const NibbleClasses &classes = constants_for<in_loop>(nibble_classes);
    const __m128i nibble = table(classes.low_nibble);
    const __m128i low = _mm_shuffle_epi8(table(classes.low), _mm_and_si128(block, nibble));
    const __m128i high = _mm_shuffle_epi8(table(classes.high),
                                          _mm_and_si128(_mm_srli_epi16(block, 4), nibble));
    return (unsigned)_mm_movemask_epi8(
        _mm_adds_epu8(_mm_and_si128(low, high), table(classes.to_top_bit)));
  }

  XML_TAG_SSSE3 static __m128i shifted(__m128i block, unsigned first)
  {
    return _mm_shuffle_epi8(block, _mm_loadu_si128((const __m128i *)(shift_window + first)));
  }

  XML_TAG_SSSE3 static void copy_from(char *out, const char *aligned, unsigned first)
  {
    Sse2Blocks::store(out, shifted(Sse2Blocks::load(aligned), first));
  }
};

struct Avx2Blocks {
  static constexpr unsigned kWidth = 32;

  static gsize first_stop(unsigned stops) { return lowest_stop(stops); }
  XML_TAG_AVX2 static __m256i load(const char *aligned)
  {
    return _mm256_load_si256((const __m256i *)aligned);
  }
  XML_TAG_AVX2 static __m256i table(const unsigned char (&entries)[kNibbleTableBytes])
  {
    return _mm256_load_si256((const __m256i *)entries);
  }
  XML_TAG_AVX2 static void copy(char *out, const char *aligned)
  {
    _mm256_storeu_si256((__m256i *)out, load(aligned));
  }

  template <Rendering rendering, bool in_loop = false>
  XML_TAG_AVX2 static unsigned stops(const char *aligned)
  {
    const __m256i block = load(aligned);
    if (rendering == Rendering::kVerbatim)
      return (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_setzero_si256()));
    /* The two tables are looked up in registers, so they are taken from
     * what the compiler knows: it then loads each once for all the blocks
     * of a text's shortcut, where contents it cannot see would be loaded
     * again after every store. (Three-operand VEX keeps a table intact;
     * SSSE3's lookup overwrites its copy, so there this would gain nothing.) */
    const NibbleClasses &classes = constants_for<in_loop>(nibble_classes);
    const __m256i nibble = table(classes.low_nibble);
    const __m256i low =
        _mm256_shuffle_epi8(table(nibble_classes.low), _mm256_and_si256(block, nibble));
    const __m256i high = _mm256_shuffle_epi8(table(nibble_classes.high),
                                             _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble));
    return (unsigned)_mm256_movemask_epi8(
        _mm256_adds_epu8(_mm256_and_si256(low, high), table(classes.to_top_bit)));
  }

  /* Bytes move within 16-byte halves only, so each half is stored apart.
   * The block is loaded whole: a half may lie wholly outside the string. */
  XML_TAG_AVX2 static void copy_from(char *out, const char *aligned, unsigned first)
  {
    const __m256i block = load(aligned);
    const __m128i low = _mm256_castsi256_si128(block);
    const __m128i high = _mm256_extracti128_si256(block, 1);
    if (first < 16) {
      Sse2Blocks::store(out, Ssse3Blocks::shifted(low, first));
      Sse2Blocks::store(out + 16 - first, high);
    } else {
      Sse2Blocks::store(out, Ssse3Blocks::shifted(high, first - 16));
    }
  }
};

/* AVX-512BW: the stops come straight out of a comparison as a mask of 64
 * bits, and a block's bytes from @first on are moved to its start by one
 * shuffle across the block (VBMI) and stored whole. A masked store of the
 * block from @first on writes the same bytes with no shuffle, but took
 * longer per stop where it was measured (see bench/README.md). */
static constexpr struct alignas(64) ByteIndices {
  unsigned char at[128];
  constexpr ByteIndices() : at()
  {
    for (unsigned i = 0; i < 128; i++)
      at[i] = (unsigned char)i;
  }
} byte_indices;

struct Avx512Blocks {
  static constexpr unsigned kWidth = 64;

  static gsize first_stop(guint64 stops) { return lowest_stop(stops); }
  XML_TAG_AVX512 static __m512i load(const char *aligned) { return _mm512_load_si512(aligned); }
  XML_TAG_AVX512 static __m512i table(const unsigned char (&entries)[kNibbleTableBytes])
  {
    return _mm512_load_si512(entries);
  }
  XML_TAG_AVX512 static void copy(char *out, const char *aligned)
  {
    _mm512_storeu_si512(out, load(aligned));
  }

  template <Rendering rendering, bool in_loop = false>
  XML_TAG_AVX512 static guint64 stops(const char *aligned)
  {
    const __m512i block = load(aligned);
    if (rendering == Rendering::kVerbatim)
      return _mm512_testn_epi8_mask(block, block);
    /* The two tables from what the compiler knows, as in Avx2Blocks. */
    const NibbleClasses &classes = constants_for<in_loop>(nibble_classes);
    const __m512i nibble = table(classes.low_nibble);
    const __m512i low = _mm512_shuffle_epi8(table(nibble_classes.low), _mm512_and_si512(block, nibble));
    const __m512i high = _mm512_shuffle_epi8(table(nibble_classes.high),
                                             _mm512_and_si512(_mm512_srli_epi16(block, 4), nibble));
    return _mm512_test_epi8_mask(low, high);
  }

  /* vpermb takes the low six bits of each index, so the window's indices
   * past 63 bring the block's first bytes round behind its last: bytes past
   * what the block holds from @first on, which count for nothing. */
  XML_TAG_AVX512 static void copy_from(char *out, const char *aligned, unsigned first)
  {
    const __m512i indices = _mm512_loadu_si512(byte_indices.at + first);
    /* All 64 bytes kept: the unmasked form leaves gcc 12 warning of an
     * operand it never reads. */
    _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(~(__mmask64)0, indices, load(aligned)));
  }
};

struct Sse2Body : VectorBody<Sse2Blocks, Sse2Blocks> {};
struct Ssse3Body : VectorBody<Ssse3Blocks, Ssse3Blocks> {};
struct Avx2Body : VectorBody<Ssse3Blocks, Avx2Blocks> {};
struct Avx512Body : VectorBody<Ssse3Blocks, Avx512Blocks> {};

#endif

#if XML_TAG_NEON_BODIES

struct NeonBlocks {
  static constexpr unsigned kWidth = 16;

  static uint8x16_t load(const char *aligned) { return vld1q_u8((const uint8_t *)aligned); }
  static void store(char *out, uint8x16_t block) { vst1q_u8((uint8_t *)out, block); }
  static void copy(char *out, const char *aligned) { store(out, load(aligned)); }
  static void copy_two_unaligned(char *out, const char *from)
  {
    const uint8x16_t first = vld1q_u8((const uint8_t *)from);
    const uint8x16_t second = vld1q_u8((const uint8_t *)from + kBlock);
    store(out, first);
    store(out + kBlock, second);
  }
  static gsize first_stop(unsigned stops) { return (gsize)__builtin_ctz(stops); }

  /* NEON has no movemask: each byte of @lanes, 0xFF or 0, is kept as the
   * bit of its place in its half, and each half is added across. */
  static unsigned bits_of(uint8x16_t lanes)
  {
    static const uint8_t place_bits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                           1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(lanes, vld1q_u8(place_bits));
    return (unsigned)vaddv_u8(vget_low_u8(bits)) | (unsigned)vaddv_u8(vget_high_u8(bits)) << 8;
  }

  static uint8x16_t table(const unsigned char (&entries)[kNibbleTableBytes])
  {
    return vld1q_u8(entries);
  }

  template <Rendering rendering, bool in_loop = false>
  static unsigned stops(const char *aligned)
  {
    const uint8x16_t block = load(aligned);
    if (rendering == Rendering::kVerbatim)
      return bits_of(vceqzq_u8(block));
    const NibbleClasses &classes = constants_for<in_loop>(nibble_classes);
    const uint8x16_t low = vqtbl1q_u8(table(classes.low), vandq_u8(block, vdupq_n_u8(0x0F)));
    const uint8x16_t high = vqtbl1q_u8(table(classes.high), vshrq_n_u8(block, 4));
    return bits_of(vtstq_u8(low, high));
  }

  /* tbl writes 0 for an index past the table, as pshufb does for 0x80. */
  static void copy_from(char *out, const char *aligned, unsigned first)
  {
    const uint8x16_t shift = vld1q_u8(shift_window + (first & (kWidth - 1)));
    store(out, vqtbl1q_u8(load(aligned), shift));
  }
};

struct NeonBody : VectorBody<NeonBlocks, NeonBlocks> {};

#endif

/* ===========================================================================
 * Scanning a string
 * ---------------------------------------------------------------------------
 * The tiers over any body: the shortcut (tier 1) where the caller has room
 * for it, else the body's scan (tier 2), and byte by byte with exact
 * growth (tier 3) wherever the scan stopped for want of room.
 * ======================================================================== */

/* The entry points of a body and escaper (see Entry points): the scan and
 * the operations that the tiers and the quick paths call out of line. */
template <typename Body, Escaper escaper>
struct Entry;

/* Goes on with a scan that stopped at @text for want of room: the rest of
 * the block byte by byte, growing the string exactly, then the scan again. */
template <typename Body, Rendering rendering>
static G_GNUC_NO_INLINE Span scan_exactly(GString *str, Span at, const char *text)
{
  for (;;) {
    const gsize count = Body::kWidth - ((guintptr)text & (Body::kWidth - 1));
    const Progress exact = append_exactly<rendering>(str, at, text, count);
    at = {exact.out, limit_of(str)};
    if (!exact.rest)
      return at;
    const Progress scanned =
        Entry<Body, Escaper::kInline>::template scan<rendering>(at, exact.rest);
    at.out = scanned.out;
    if (!scanned.rest)
      return at;
    text = scanned.rest;
  }
}

/* Tiers 2 and 3: appends @text as @rendering says by the body's scan, and
 * byte by byte where that stops. */
template <typename Body, Rendering rendering>
G_ALWAYS_INLINE static inline Span scan_string(GString *str, Span at, const char *text)
{
  const Progress scanned = Entry<Body, Escaper::kInline>::template scan<rendering>(at, text);
  if (G_UNLIKELY(scanned.rest))
    return scan_exactly<Body, rendering>(str, {scanned.out, at.limit}, scanned.rest);
  return {scanned.out, at.limit};
}

/* All three tiers for a plain string (not NULL, not in the string, and if it
 * is to be escaped, escaped inline). Returns whether the shortcut finished
 * it, and so used no more than kShortRoom, where @roomy says the caller made
 * sure of that room. */
template <typename Body, Rendering rendering>
G_ALWAYS_INLINE static inline bool append_plain(Cursor &c, const char *text, bool roomy)
{
  if (G_LIKELY(roomy || has_room(c, kShortRoom))) {
    if (G_LIKELY((Body::template shortcut<rendering, kShortBlocks>(c, text))))
      return true;
  }
  c.move_to(scan_string<Body, rendering>(c.str, c.span(), text));
  return false;
}

/* ===========================================================================
 * Markup pieces
 * ---------------------------------------------------------------------------
 * What the element functions are made of: pieces of a fragment, one string
 * and a fragment under one check for room (append_piece()), whose string
 * goes to append_verbatim() (names and keys) or append_escaped() (values
 * and texts) where that check fails, and append_indent() for indentation.
 * Strings that are not plain go through append_through_glib(): a NULL one to
 * g_string_append(), which reports it and appends nothing, a value or text
 * the library may not escape itself to g_markup_escape_text(), and one that
 * points into the string is read from a copy of its own bytes.
 * ======================================================================== */

/* Whether the library writes @text itself as @rendering says: it is not NULL,
 * does not point into the string, and is not to be escaped by GLib. */
template <Escaper escaper, Rendering rendering>
G_ALWAYS_INLINE static inline bool is_plain(Origin origin, const char *text)
{
  return text && !origin.holds(text) &&
         (rendering == Rendering::kVerbatim || escaper == Escaper::kInline);
}

/* Whether writing @text as @rendering says may run program code: GLib
 * reports a NULL string through the program's log handler, and a program's
 * own escaper escapes every value and text. That code may change the
 * string as it may between two of GLib's appends (flush and truncate it,
 * prepend to it, write markup into it with this library), so nothing the
 * call writes afterwards is copied from the string. */
template <Escaper escaper, Rendering rendering>
G_ALWAYS_INLINE static inline bool may_run_program_code(const char *text)
{
  return !text || (rendering == Rendering::kEscaped && escaper == Escaper::kByGlib);
}

/* The arguments of one call that point into the string, as they were when
 * the call began, each up to its NUL or the string's length. Where program
 * code may change the string before the call reads some of them (a text
 * element's, or a start tag's whose name is NULL or whose values a
 * program's escaper escapes), the call copies them, once, before any such
 * code runs, and reads them from the copy: one argument costs its own bytes
 * and its NUL, whatever the string's size, and several cost theirs and a
 * word each, which tells where each was. The attribute and end-tag
 * functions need no copy: each of their arguments is read before any
 * program code can run. */
class ArgumentsInString {
public:
  /* Origin::kept_from where the copy holds several arguments, each as its
   * offset in the string, its bytes and its NUL, and then kNone. */
  static constexpr gsize kSeveral = G_MAXSIZE, kNone = G_MAXSIZE;

  /* Copies the arguments among those @walk passes to its visitor that point
   * into the caller's text, if any, into @origin's kept copy; the call
   * frees it with g_free() before it returns. @walk is called twice. */
  template <typename Walk>
  static void keep(const GString *str, Origin &origin, const Walk &walk)
  {
    gsize count = 0, first = kNone, bytes = 0;
    walk([&](const char *text) {
      if (!in_callers_text(origin, text))
        return;
      count++;
      first = origin.offset_of(text);
      bytes += argument_length(str, origin, first) + 1;
    });
    if (count == 0)
      return;
    if (count == 1) {
      origin.kept = g_strndup(str->str + first, bytes - 1);
      origin.kept_from = first;
      return;
    }
    char *kept = (char *)g_malloc(bytes + (count + 1) * sizeof(gsize));
    char *end = kept;
    walk([&](const char *text) {
      if (!in_callers_text(origin, text) || find(kept, end, origin.offset_of(text)))
        return;
      const gsize offset = origin.offset_of(text), length = argument_length(str, origin, offset);
      memcpy(end, &offset, sizeof offset);
      memcpy(end + sizeof offset, str->str + offset, length);
      end[sizeof offset + length] = '\0';
      end += sizeof offset + length + 1;
    });
    memcpy(end, &kNone, sizeof kNone);
    origin.kept = kept;
    origin.kept_from = kSeveral;
  }

  /* The kept copy of the argument at @offset, which keep() was shown. */
  static const char *kept_at(Origin origin, gsize offset)
  {
    if (origin.kept_from != kSeveral)
      return origin.kept;
    return find(origin.kept, NULL, offset);
  }

private:
  /* Whether @text points into the caller's text; one that points past the
   * string's length holds nothing of the caller's and reads as empty. */
  static bool in_callers_text(Origin origin, const char *text)
  {
    return text && origin.holds(text) && origin.offset_of(text) < origin.length;
  }

  static gsize argument_length(const GString *str, Origin origin, gsize offset)
  {
    return strnlen(str->str + offset, origin.length - offset);
  }

  /* The copy of the argument at @offset among those from @kept to @end
   * (NULL: up to kNone), or NULL. */
  static const char *find(const char *kept, const char *end, gsize offset)
  {
    for (const char *entry = kept; entry != end;) {
      gsize at;
      memcpy(&at, entry, sizeof at);
      if (at == kNone)
        break;
      const char *copy = entry + sizeof at;
      if (at == offset)
        return copy;
      entry = copy + strlen(copy) + 1;
    }
    return NULL;
  }
};

/* Appends a string that is not plain, through GLib as above. Before GLib
 * reports a NULL string, which runs the program's log handler, or the
 * program's own escaper runs, the string's length and NUL are brought up to
 * date with what the call has written: that code may read the string or
 * append to it, as it may between two of GLib's own appends. The call then
 * writes on from wherever the string ends. @origin is taken by reference:
 * copied onto the stack as an argument, it would take a ymm register in
 * the AVX-512 entry points (see put_spaces()). */
template <typename Body, Escaper escaper, Rendering rendering>
static G_GNUC_NO_INLINE Span append_through_glib(GString *str, Span at, const Origin &origin,
                                                  const char *text)
{
  gchar *own = NULL;
  if (text && origin.holds(text)) {
    /* An argument in the caller's text is read from the kept copy, or else
     * from the string, where it is still as it was, though the string may
     * move and its NUL be written over while it is appended: it is copied
     * first, up to its NUL or the string's length. The free space after
     * that length holds no string of the caller's: a pointer into it reads
     * as empty. */
    const gsize offset = origin.offset_of(text);
    if (offset >= origin.length) {
      text = "";
    } else if (origin.kept) {
      text = ArgumentsInString::kept_at(origin, offset);
    } else {
      const char *found = str->str + offset;
      text = own = g_strndup(found, strnlen(found, origin.length - offset));
    }
  }
  if (text && (rendering == Rendering::kVerbatim || escaper == Escaper::kInline)) {
    at = scan_string<Body, rendering>(str, at, text);
  } else {
    Cursor whole{str, at.out, at.limit};
    finish(whole);
    gchar *escaped = NULL;
    if (rendering == Rendering::kEscaped)
      text = escaped = g_markup_escape_text(text, -1);
    if (!text)
      g_string_append(str, text);
    at = {str->str + str->len, limit_of(str)};
    if (text)
      at = scan_string<Body, Rendering::kVerbatim>(str, at, text);
    g_free(escaped);
  }
  g_free(own);
  return at;
}

template <typename Body, Escaper escaper, Rendering rendering>
G_ALWAYS_INLINE static inline void append_string(Cursor &c, Origin origin, const char *text)
{
  if (G_LIKELY((is_plain<escaper, rendering>(origin, text))))
    append_plain<Body, rendering>(c, text, false);
  else
    c.move_to(append_through_glib<Body, escaper, rendering>(c.str, c.span(), origin, text));
}

/* Appends a name or key as it is. */
template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline void append_verbatim(Cursor &c, Origin origin, const char *text)
{
  append_string<Body, escaper, Rendering::kVerbatim>(c, origin, text);
}

/* Appends a value or text escaped as g_markup_escape_text() escapes it. */
template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline void append_escaped(Cursor &c, Origin origin, const char *text)
{
  /* The routine's own precondition, as append_indent()'s. It never fails:
   * its callers pass the string an exported function has checked. */
  g_return_if_fail(c.str);

  append_string<Body, escaper, Rendering::kEscaped>(c, origin, text);
}

/* The room a piece of @prefix, a string on the shortcut and @suffix takes. */
template <gsize prefix_size, gsize suffix_size>
static constexpr gsize piece_room(const char (&)[prefix_size], const char (&)[suffix_size])
{
  return prefix_size - 1 + kShortRoom + suffix_size - 1;
}

/* Appends @prefix, the plain @text as @rendering says and @suffix where the
 * caller made sure of piece_room() for them, and returns whether the
 * shortcut finished @text, and so used no more than that room. */
template <typename Body, Rendering rendering, gsize prefix_size, gsize suffix_size>
G_ALWAYS_INLINE static inline bool append_piece_in_room(Cursor &c,
                                                        const char (&prefix)[prefix_size],
                                                        const char *text,
                                                        const char (&suffix)[suffix_size])
{
  put_fragment_in_room(c, prefix);
  if (G_LIKELY((append_plain<Body, rendering>(c, text, true)))) {
    put_fragment_in_room(c, suffix);
    return true;
  }
  put_fragment(c, suffix);
  return false;
}

/* Appends @prefix, @text as @rendering says, then @suffix. Where @text is plain
 * and there is room for both fragments and the shortcut, which is nearly
 * always, one check for room serves all three. */
template <typename Body, Escaper escaper, Rendering rendering, gsize prefix_size, gsize suffix_size>
G_ALWAYS_INLINE static inline void append_piece(Cursor &c, Origin origin,
                                                const char (&prefix)[prefix_size],
                                                const char *text,
                                                const char (&suffix)[suffix_size])
{
  if (G_LIKELY((is_plain<escaper, rendering>(origin, text) &&
                 has_room(c, piece_room(prefix, suffix))))) {
    append_piece_in_room<Body, rendering>(c, prefix, text, suffix);
    return;
  }
  put_fragment(c, prefix);
  if constexpr (rendering == Rendering::kEscaped)
    append_escaped<Body, escaper>(c, origin, text);
  else
    append_verbatim<Body, escaper>(c, origin, text);
  put_fragment(c, suffix);
}

/* The width of indentation that is checked for room together with what
 * follows it, so that the sum cannot wrap. With a 64-bit gsize every level
 * qualifies. */
static constexpr gsize kWidestQuickIndent = G_MAXSIZE / 4;

/* The widest indentation, that of level G_MAXINT, must fit a gsize: the
 * width is worked out in 64 bits and then kept in one. */
static_assert(kIndentWidth * (guint64)G_MAXINT <= G_MAXSIZE,
              "the widest indentation does not fit a gsize");

/* Whether @level's indentation, kIndentWidth spaces per level, is at most
 * kIndentRun wide, and its width. It is worked out in 64 bits, where a
 * negative level is far wider and never passes for a short one; such a
 * level is refused by its own test where the indentation is not short. */
G_ALWAYS_INLINE static inline bool is_short_indent(gint64 level, gsize &width)
{
  const guint64 wide = kIndentWidth * (guint64)level;
  width = (gsize)wide;
  return wide <= kIndentRun;
}

/* @a + @b, or G_MAXSIZE, which no string has room for, where the sum does
 * not fit a gsize. */
G_ALWAYS_INLINE static inline gsize saturating_add(gsize a, gsize b)
{
  const gsize sum = a + b;
  return sum < a ? G_MAXSIZE : sum;
}

/* Writes kIndentRun spaces at @at in stores of 16 bytes. Compiled for
 * AVX-512, one memset() of 32 would be one store from a ymm register, and
 * every function that writes an indentation would clear the upper halves of
 * the vector registers on return. */
G_ALWAYS_INLINE static inline void put_spaces(char *at)
{
  static_assert(kIndentRun % kBlock == 0, "the run is whole blocks");
  for (gsize i = 0; i < kIndentRun; i += kBlock)
    memset(at + i, ' ', kBlock);
}

/* Writes @width spaces, at most kIndentRun, as one fixed run of
 * kIndentRun, where there is room for it. */
G_ALWAYS_INLINE static inline void put_short_indent(Cursor &c, gsize width)
{
  put_spaces(c.out);
  c.out += width;
}

/* Writes the first @width - kIndentRun spaces of an indentation wider than
 * kIndentRun, in runs of kIndentRun, where there is room for @width +
 * kIndentRun bytes; put_short_indent() of kIndentRun writes the rest. */
G_ALWAYS_INLINE static inline void put_deep_indent(Cursor &c, gsize width)
{
  char *const short_part = c.out + width - kIndentRun;
  for (char *spaces = c.out; spaces < short_part; spaces += kIndentRun) {
    /* Keeps the loop from being turned into a call of memset(). */
    __asm__("" : "+r"(spaces));
    put_spaces(spaces);
  }
  c.out = short_part;
}

/* For a quick path whose indentation of @width is not short: writes all
 * but its last kIndentRun spaces where there is room for all of it, and
 * sets @width to what is left, to be written as a short indentation (the
 * quick path then checks the room for that and all that follows). False
 * where the level is negative, which the full functions refuse, or there is
 * no room. */
G_ALWAYS_INLINE static inline bool put_deep_indent_quickly(Cursor &c, Origin origin, gint64 level,
                                                           gsize &width)
{
  if (level < 0 || width > kWidestQuickIndent || !origin.has_room_at(c.out, width))
    return false;
  put_deep_indent(c, width);
  width = kIndentRun;
  return true;
}

/* Appends the indentation for @level, 0 or more, kIndentWidth spaces per
 * level, then
 * @fragment, under one check for room. */
template <gsize size>
G_ALWAYS_INLINE static inline void append_indent(Cursor &c, gint level, const char (&fragment)[size])
{
  /* Never fails: see append_escaped(). */
  g_return_if_fail(c.str);

  constexpr gsize fragment_length = size - 1;
  gsize width;
  if (is_short_indent(level, width) && has_room(c, kIndentRun + fragment_length)) {
    put_short_indent(c, width);
  } else if (has_room(c, saturating_add(width, kIndentRun + fragment_length))) {
    put_deep_indent(c, width);
    put_short_indent(c, kIndentRun);
  } else {
    make_room(c, saturating_add(width, fragment_length));
    memset(c.out, ' ', width);
    c.out += width;
  }
  put_fragment_in_room(c, fragment);
}

/* Appends again the @length bytes, at most 2 * kBlock, already written at
 * @from in the string, then @suffix, where there is room for 2 * kBlock
 * bytes and @suffix. */
template <typename Body, gsize suffix_size>
G_ALWAYS_INLINE static inline void append_written_in_room(Cursor &c, const char *from,
                                                          gsize length,
                                                          const char (&suffix)[suffix_size])
{
  Body::copy_short(c.out, from, length);
  c.out += length;
  put_fragment_in_room(c, suffix);
}

/* Appends again the @length bytes already written at @offset of the
 * string, then @suffix, under one check for room. */
template <typename Body, gsize suffix_size>
G_ALWAYS_INLINE static inline void append_written(Cursor &c, gsize offset, gsize length,
                                                  const char (&suffix)[suffix_size])
{
  constexpr gsize suffix_length = suffix_size - 1;
  if (length <= 2 * kBlock && has_room(c, 2 * kBlock + suffix_length)) {
    append_written_in_room<Body>(c, c.str->str + offset, length, suffix);
    return;
  }
  /* Growing may move the string: the source is found after it. */
  make_room(c, length + suffix_length);
  memcpy(c.out, c.str->str + offset, length);
  c.out += length;
  put_fragment_in_room(c, suffix);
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

/* An attribute: " ", the key, "=\"", the value escaped and "\"". Where both
 * strings are plain and there is room for both on the shortcut, one check
 * for room serves the whole attribute. */
template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline void append_attribute(Cursor &c, Origin origin, const gchar *key,
                                                    const gchar *value)
{
  static constexpr char before_key[] = " ", before_value[] = "=\"", after_value[] = "\"";
  const bool plain = is_plain<escaper, Rendering::kVerbatim>(origin, key) &&
                     is_plain<escaper, Rendering::kEscaped>(origin, value);
  if (G_LIKELY(plain && has_room(c, piece_room(before_key, before_value) +
                                        piece_room("", after_value)))) {
    if (G_LIKELY((append_piece_in_room<Body, Rendering::kVerbatim>(c, before_key, key,
                                                                   before_value))))
      append_piece_in_room<Body, Rendering::kEscaped>(c, "", value, after_value);
    else
      append_piece<Body, escaper, Rendering::kEscaped>(c, origin, "", value, after_value);
    return;
  }
  append_piece<Body, escaper, Rendering::kVerbatim>(c, origin, before_key, key, before_value);
  append_piece<Body, escaper, Rendering::kEscaped>(c, origin, "", value, after_value);
}

/* The ways a start tag is closed, each with a line feed that counts only
 * when one is asked for, padded to be stored in one go. */
static const char start_tag_closes[2][4] = {">\n", "/>\n"};
static constexpr gsize kCloseRoom = sizeof start_tag_closes[0];

/* Closes a start tag with ">" (raising the level) or "/>", and a line feed
 * if asked, under a check for room unless @roomy says that the caller has
 * made sure of kCloseRoom. */
G_ALWAYS_INLINE static inline void close_start_tag(Cursor &c, gint *indent, gboolean self_closing,
                                                   gboolean newline, bool roomy = false)
{
  const gsize closes = self_closing != 0;
  const char *close = start_tag_closes[closes];
  const gsize length = 1 + closes + (newline != 0);
  if (G_LIKELY(roomy || has_room(c, kCloseRoom))) {
    memcpy(c.out, close, kCloseRoom);
    c.out += length;
  } else {
    put_bytes(c, close, length);
  }
  if (!self_closing && indent)
    raise_level(indent);
}

/* Writes the indentation for a level of 0 or more, "<", the name and
 * @suffix, and sets @name_start, when given, to where the name begins in
 * the string. */
template <typename Body, Escaper escaper, gsize suffix_size>
G_ALWAYS_INLINE static inline void open_start_tag(Cursor &c, Origin origin, const gchar *name,
                                                  gint *indent, const char (&suffix)[suffix_size],
                                                  gsize *name_start = NULL)
{
  if (indent) {
    append_indent(c, *indent, "<");
  } else {
    put_fragment(c, "<");
  }
  if (name_start)
    *name_start = (gsize)(c.out - c.str->str);
  append_piece<Body, escaper, Rendering::kVerbatim>(c, origin, "", name, suffix);
}

/* ===========================================================================
 * Operations
 * ---------------------------------------------------------------------------
 * What the exported functions do once their preconditions hold, for one body
 * and escaper. Each element function has:
 *   *_quick  the quick path (see the map at the top): no call, no growth;
 *            it hands over to *_full or *_rest through the entry points;
 *   *_full   the whole operation from the start, for every case;
 *   *_rest   the operation from where its quick path stopped.
 * Each quick path checks room once for as much as it can write; a start
 * tag's checks include the room to close the tag.
 * ======================================================================== */

template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline void attribute_full(GString *str, const gchar *key,
                                                  const gchar *value)
{
  Cursor c = begin_writing(str);
  append_attribute<Body, escaper>(c, origin_of(str), key, value);
  finish(c);
}

/* What of an attribute read from the list is still to be written when a
 * start tag's quick path hands over: all or part of the one it was writing. */
enum PendingAttribute : gint {
  kNoAttribute,    /* none */
  kWholeAttribute, /* all of key and value */
  kRestOfKey,      /* the key from StartTagRest::key on, then the value */
  kRestOfValue,    /* the value from StartTagRest::value on */
};

/* The attributes of xml_tag_start_element(): its variadic arguments, read
 * one by one through an AttributeReader, from read_from() until
 * hand_back() stores how far it got. On x86-64 System V its six named
 * arguments take all six registers for integers and pointers, so every
 * attribute is passed on the stack, in 8-byte slots from the call's
 * canonical frame address on (the stack pointer before the call, as the
 * ABI defines it): the list is a pointer to the next slot, which a quick
 * path keeps in a register. That spares va_start's set-up, the saving of
 * the vector registers it entails, and va_arg's check of the register
 * offset, through memory, at every argument. Elsewhere the list is a
 * va_list. */
#if defined(__x86_64__) && defined(__LP64__)
#define XML_TAG_STACK_ATTRIBUTES 1
struct AttributeList {
  const gchar *const *next;

  const gchar *take() { return *next++; }
};
using AttributeReader = AttributeList;

static inline AttributeReader read_from(AttributeList &list)
{
  return list;
}

static inline void hand_back(AttributeList &list, AttributeReader reader)
{
  list = reader;
}

static inline void copy_list(AttributeList &copy, AttributeList &list)
{
  copy = list;
}

static inline void end_copy(AttributeList &) {}
#else
struct AttributeList {
  va_list arguments;
};

struct AttributeReader {
  AttributeList *list;

  const gchar *take() { return va_arg(list->arguments, const gchar *); }
};

static inline AttributeReader read_from(AttributeList &list)
{
  return {&list};
}

static inline void hand_back(AttributeList &, AttributeReader) {}

static inline void copy_list(AttributeList &copy, AttributeList &list)
{
  va_copy(copy.arguments, list.arguments);
}

static inline void end_copy(AttributeList &copy)
{
  va_end(copy.arguments);
}
#endif

/* The arguments of xml_tag_start_element() after the level, kept in its
 * frame so that the entry points take all of their own in registers, and
 * where its quick path handed over, if it did. */
struct StartTagRest {
  gboolean close_tag, self_closing, newline;
  AttributeList attributes;
  PendingAttribute pending;
  const gchar *key, *value;
};

/* A start tag from @out on, where the string's origin is still what it was
 * when the call began: the whole attribute pending, if any, the attributes
 * not yet read, and the tag's close. */
template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean start_element_attributes(GString *str, char *out,
                                                                gint *indent, StartTagRest *rest,
                                                                Origin origin)
{
  Cursor c{str, out, limit_of(str)};
  AttributeReader attributes = read_from(rest->attributes);
  for (bool pending = rest->pending == kWholeAttribute;; pending = false) {
    const gchar *key = rest->key, *value = rest->value;
    if (!pending) {
      key = attributes.take();
      if (!key)
        break;
      value = attributes.take();
    }
    if (value)
      append_attribute<Body, escaper>(c, origin, key, value);
  }
  if (rest->close_tag)
    close_start_tag(c, indent, rest->self_closing, rest->newline);
  finish(c);
  return TRUE;
}

template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean start_element_quick(GString *str, const gchar *name,
                                                           gint *indent, StartTagRest *rest)
{
  using Entries = Entry<Body, escaper>;
  const Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  static constexpr gsize after_indent = piece_room("<", "") + kCloseRoom;
  gsize width = 0;
  if (!is_plain<escaper, Rendering::kVerbatim>(origin, name) ||
      (indent && !is_short_indent(*indent, width) &&
       !put_deep_indent_quickly(c, origin, *indent, width)) ||
      !origin.has_room_at(c.out, kIndentRun + after_indent))
    return Entries::start_element_full(str, name, indent, rest);
  put_short_indent(c, width);
  put_fragment_in_room(c, "<");
  const gchar *name_rest = name;
  if (!Body::template shortcut<Rendering::kVerbatim, kShortBlocks>(c, name_rest))
    return Entries::start_element_full(str, name, indent, rest);
  AttributeReader attributes = read_from(rest->attributes);
  const auto hand_over = [&](PendingAttribute pending, const gchar *key, const gchar *value) {
    hand_back(rest->attributes, attributes);
    rest->pending = pending;
    rest->key = key;
    rest->value = value;
    return Entries::start_element_rest(str, c.out, indent, rest);
  };
  for (;;) {
    const gchar *key = attributes.take();
    if (!key)
      break;
    const gchar *value = attributes.take();
    if (!value)
      continue;
    if (!is_plain<escaper, Rendering::kVerbatim>(origin, key) ||
        !is_plain<escaper, Rendering::kEscaped>(origin, value) ||
        !origin.has_room_at(c.out, piece_room(" ", "=\"") + piece_room("", "\"") + kCloseRoom))
      return hand_over(kWholeAttribute, key, value);
    put_fragment_in_room(c, " ");
    if (!Body::template shortcut<Rendering::kVerbatim, kShortBlocks>(c, key))
      return hand_over(kRestOfKey, key, value);
    put_fragment_in_room(c, "=\"");
    if (!Body::template shortcut<Rendering::kEscaped, kShortBlocks>(c, value))
      return hand_over(kRestOfValue, NULL, value);
    put_fragment_in_room(c, "\"");
  }
  if (rest->close_tag)
    close_start_tag(c, indent, rest->self_closing, rest->newline, true);
  finish(c);
  return TRUE;
}

/* Keeps those of @name, when given, and of the attributes of @rest still to
 * be written that point into the string (see ArgumentsInString). The list
 * is read from a copy of it. */
static G_GNUC_NO_INLINE void keep_start_tag_arguments(GString *str, Origin &origin,
                                                      const gchar *name, StartTagRest *rest)
{
  ArgumentsInString::keep(str, origin, [&](const auto &visit) {
    visit(name);
    if (rest->pending == kWholeAttribute) {
      visit(rest->key);
      visit(rest->value);
    }
    AttributeList unread;
    copy_list(unread, rest->attributes);
    AttributeReader attributes = read_from(unread);
    while (const gchar *key = attributes.take()) {
      visit(key);
      visit(attributes.take());
    }
    end_copy(unread);
  });
}

/* Before the rest of a start tag, where program code may run while it is
 * written (the report of a NULL name, a program's escaper for every
 * value). */
G_ALWAYS_INLINE static inline void keep_for_start_tag(bool program_code_may_run, GString *str,
                                                      Origin &origin, const gchar *name,
                                                      StartTagRest *rest)
{
  if (G_UNLIKELY(program_code_may_run))
    keep_start_tag_arguments(str, origin, name, rest);
}

/* Writes the attributes and the close from @out on, and frees the
 * arguments kept, if any. */
template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean finish_start_tag(GString *str, char *out, gint *indent,
                                                        StartTagRest *rest, Origin origin)
{
  if (G_LIKELY(!origin.kept))
    return Entry<Body, escaper>::start_element_attributes(str, out, indent, rest, origin);
  const gboolean started =
      Entry<Body, escaper>::start_element_attributes(str, out, indent, rest, origin);
  g_free((gpointer)origin.kept);
  return started;
}

template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean start_element_full(GString *str, const gchar *name,
                                                          gint *indent, StartTagRest *rest)
{
  Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  if (indent && *indent < 0)
    return FALSE;
  rest->pending = kNoAttribute;
  keep_for_start_tag(may_run_program_code<escaper, Rendering::kVerbatim>(name) ||
                         escaper == Escaper::kByGlib,
                     str, origin, name, rest);
  open_start_tag<Body, escaper>(c, origin, name, indent, "");
  return finish_start_tag<Body, escaper>(str, c.out, indent, rest, origin);
}

/* From where the quick path handed over, at @out: the part of an attribute
 * @rest says is pending, then the rest of the tag. The quick path never
 * grows the string, so its origin is still what it was when the call
 * began. */
template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean start_element_rest(GString *str, char *out, gint *indent,
                                                          StartTagRest *rest)
{
  Origin origin = origin_of(str);
  Cursor c{str, out, limit_of(str)};
  keep_for_start_tag(escaper == Escaper::kByGlib, str, origin, NULL, rest);
  if (rest->pending == kRestOfKey) {
    c.move_to(scan_string<Body, Rendering::kVerbatim>(str, c.span(), rest->key));
    append_piece<Body, escaper, Rendering::kEscaped>(c, origin, "=\"", rest->value, "\"");
  } else if (rest->pending == kRestOfValue) {
    c.move_to(scan_string<Body, Rendering::kEscaped>(str, c.span(), rest->value));
    put_fragment(c, "\"");
  }
  return finish_start_tag<Body, escaper>(str, c.out, indent, rest, origin);
}

template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean end_element_quick(GString *str, const gchar *name,
                                                         gint *indent, gboolean do_indent)
{
  const Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  static constexpr gsize after_indent = piece_room("</", ">\n");
  /* The level after lowering, in 64 bits: a level of 0 or less, which the
   * full function refuses, lowers to a negative one. */
  const gint64 lowered = indent ? (gint64)*indent - 1 : 0;
  gsize width = 0;
  if (!is_plain<escaper, Rendering::kVerbatim>(origin, name))
    return Entry<Body, escaper>::end_element_full(str, name, indent, do_indent);
  if (indent && !is_short_indent(lowered, width)) {
    if (lowered < 0 ||
        (do_indent && !put_deep_indent_quickly(c, origin, lowered, width)))
      return Entry<Body, escaper>::end_element_full(str, name, indent, do_indent);
  }
  if (!origin.has_room_at(c.out, kIndentRun + after_indent))
    return Entry<Body, escaper>::end_element_full(str, name, indent, do_indent);
  put_short_indent(c, do_indent ? width : 0);
  put_fragment_in_room(c, "</");
  const gchar *name_rest = name;
  if (!Body::template shortcut<Rendering::kVerbatim, kShortBlocks>(c, name_rest))
    return Entry<Body, escaper>::end_element_full(str, name, indent, do_indent);
  put_fragment_in_room(c, ">\n");
  finish(c);
  if (indent)
    *indent = (gint)lowered;
  return TRUE;
}

template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean end_element_full(GString *str, const gchar *name,
                                                        gint *indent, gboolean do_indent)
{
  const Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  if (indent) {
    lower_level(indent);
    if (*indent < 0)
      return FALSE;
  }
  if (indent && do_indent)
    append_indent(c, *indent, "</");
  else
    put_fragment(c, "</");
  append_piece<Body, escaper, Rendering::kVerbatim>(c, origin, "", name, ">\n");
  finish(c);
  return TRUE;
}

template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean text_element_quick(GString *str, const gchar *name,
                                                          const gchar *text, gint *indent)
{
  /* The name is taken only where it ends within two blocks of 16, so that
   * the end tag's copy of it takes two blocks too. */
  static constexpr gsize name_blocks = 2, copied_name = name_blocks * kBlock;
  const Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  /* After the indentation: "<", the name's two blocks, ">", the text's
   * shortcut, "</" and the name's two-block copy, which holds ">\n" too. */
  static constexpr gsize after_indent = 1 + copied_name + 1 + kTextShortRoom + 2 + copied_name;
  gsize width = 0;
  if (!is_plain<escaper, Rendering::kVerbatim>(origin, name) ||
      !is_plain<escaper, Rendering::kEscaped>(origin, text) ||
      (indent && !is_short_indent(*indent, width) &&
       !put_deep_indent_quickly(c, origin, *indent, width)) ||
      !origin.has_room_at(c.out, kIndentRun + after_indent))
    return Entry<Body, escaper>::text_element_full(str, name, text, indent);
  put_short_indent(c, width);
  put_fragment_in_room(c, "<");
  const char *const name_at = c.out;
  const gchar *name_rest = name;
  if (!Body::template shortcut<Rendering::kVerbatim, name_blocks>(c, name_rest))
    return Entry<Body, escaper>::text_element_full(str, name, text, indent);
  const gsize name_length = (gsize)(c.out - name_at);
  put_fragment_in_room(c, ">");
  if (!Body::template text_shortcut<Rendering::kEscaped>(c, text))
    return Entry<Body, escaper>::text_element_rest(str, c.out, text, (gsize)(name_at - str->str),
                                                   name_length);
  put_fragment_in_room(c, "</");
  append_written_in_room<Body>(c, name_at, name_length, ">\n");
  finish(c);
  return TRUE;
}

static G_GNUC_NO_INLINE void keep_text_element_arguments(GString *str, Origin &origin,
                                                         const gchar *name, const gchar *text)
{
  ArgumentsInString::keep(str, origin, [&](const auto &visit) {
    visit(name);
    visit(text);
  });
}

template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean text_element_full(GString *str, const gchar *name,
                                                         const gchar *text, gint *indent)
{
  Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  if (indent && *indent < 0)
    return FALSE;
  /* Where the name's report or the text's escaping may run program code,
   * the end tag's name is written from the argument, as the start tag's
   * was, and a NULL one is reported again; arguments that point into the
   * string are read as they were, from a copy of them (ArgumentsInString).
   * Otherwise the end tag's name is copied from the start tag. */
  const bool program_code_may_run = may_run_program_code<escaper, Rendering::kVerbatim>(name) ||
                                    may_run_program_code<escaper, Rendering::kEscaped>(text);
  if (G_UNLIKELY(program_code_may_run))
    keep_text_element_arguments(str, origin, name, text);
  gsize name_start;
  /* The element opens and closes on this line, so the level is left alone
   * rather than raised and lowered again: a raise saturates at G_MAXINT and
   * the lowering that followed would not give it back. */
  open_start_tag<Body, escaper>(c, origin, name, indent, ">", &name_start);
  const gsize name_length = (gsize)(c.out - c.str->str) - name_start - 1;
  append_piece<Body, escaper, Rendering::kEscaped>(c, origin, "", text, "</");
  if (G_UNLIKELY(program_code_may_run))
    append_piece<Body, escaper, Rendering::kVerbatim>(c, origin, "", name, ">\n");
  else
    append_written<Body>(c, name_start, name_length, ">\n");
  finish(c);
  g_free((gpointer)origin.kept);
  return TRUE;
}

/* From where the quick path handed over, at @out in the middle of the
 * text: the rest of the text, escaped, and the end tag, whose name of
 * @name_length bytes is at @name_start. */
template <typename Body, Escaper escaper>
G_ALWAYS_INLINE static inline gboolean text_element_rest(GString *str, char *out,
                                                         const gchar *text, gsize name_start,
                                                         gsize name_length)
{
  Cursor c{str, out, limit_of(str)};
  c.move_to(scan_string<Body, Rendering::kEscaped>(str, c.span(), text));
  put_fragment(c, "</");
  append_written<Body>(c, name_start, name_length, ">\n");
  finish(c);
  return TRUE;
}

/* ===========================================================================
 * Entry points
 * ---------------------------------------------------------------------------
 * The operations, stamped once for each body and escaper, each compiled
 * with the body's processor features and flattened, so that every helper
 * is inlined into it and compiled for those features too. A stamp is needed
 * because a target attribute cannot be a template parameter, and gcc and
 * clang refuse to inline a function that uses an instruction set into one
 * compiled without it. The entry points stay out of line, one copy per
 * body: the scan of a long string, the operations the exported functions
 * call, and the ones the quick paths hand over to.
 * ======================================================================== */

#define XML_TAG_ENTRY __attribute__((flatten)) G_GNUC_NO_INLINE
#define XML_TAG_STAMP(features, result, operation)                                  \
  template <typename... Arguments>                                                  \
  features XML_TAG_ENTRY static result operation(Arguments... arguments)            \
  {                                                                                 \
    return ::operation<Body, escaper>(arguments...);                                \
  }
#define XML_TAG_ENTRY_POINTS(BodyType, escaper_kind, features)                      \
  template <>                                                                       \
  struct Entry<BodyType, Escaper::escaper_kind> {                                   \
    using Body = BodyType;                                                          \
    static constexpr Escaper escaper = Escaper::escaper_kind;                       \
    template <Rendering rendering>                                                  \
    features XML_TAG_ENTRY static Progress scan(Span at, const char *text)          \
    {                                                                               \
      return Body::template scan<rendering>(at, text);                              \
    }                                                                               \
    XML_TAG_STAMP(features, void, attribute_full)                                   \
    XML_TAG_STAMP(features, gboolean, start_element_quick)                          \
    XML_TAG_STAMP(features, gboolean, start_element_full)                           \
    XML_TAG_STAMP(features, gboolean, start_element_rest)                           \
    XML_TAG_STAMP(features, gboolean, start_element_attributes)                     \
    XML_TAG_STAMP(features, gboolean, end_element_quick)                            \
    XML_TAG_STAMP(features, gboolean, end_element_full)                             \
    XML_TAG_STAMP(features, gboolean, text_element_quick)                           \
    XML_TAG_STAMP(features, gboolean, text_element_full)                            \
    XML_TAG_STAMP(features, gboolean, text_element_rest)                            \
  };
#define XML_TAG_INLINE_ENTRY_POINTS(kind, name, Body, features, runs_here) \
  XML_TAG_ENTRY_POINTS(Body, kInline, features)

XML_TAG_FOR_EACH_BODY(XML_TAG_INLINE_ENTRY_POINTS)
/* A program's own escaper is called for every value and text, so the body
 * hardly matters: the byte body, which every build has, serves every
 * processor. */
using EscapingByGlibBody = BytesBody;
XML_TAG_ENTRY_POINTS(EscapingByGlibBody, kByGlib, )

/* ===========================================================================
 * Dispatch
 * ---------------------------------------------------------------------------
 * The one place that chooses which entry points run, once per process, on
 * the first call, before it writes anything:
 *   - the body: the widest of the list (see Configuration) that the
 *     processor runs;
 *   - the escaper: inline when the process's g_markup_escape_text() is
 *     GLib's own and the body escapes a probe as it does, and otherwise
 *     g_markup_escape_text() itself, for every value and text.
 * The choice depends on nothing but the processor and the process's GLib.
 * It is a table of entry points, published in one atomic pointer,
 * entry_points_in_use, which nothing outside this section reads but the
 * test-only build's queries. Until the first call it points to the first
 * call's table, which chooses.
 * ======================================================================== */

/* What the exported functions call, for one body and escaper. */
struct EntryPoints {
  void (*attribute)(GString *str, const gchar *key, const gchar *value);
  gboolean (*start_element)(GString *str, const gchar *name, gint *indent, StartTagRest *rest);
  gboolean (*end_element)(GString *str, const gchar *name, gint *indent, gboolean do_indent);
  gboolean (*text_element)(GString *str, const gchar *name, const gchar *text, gint *indent);
};

template <typename Entries>
static const EntryPoints entry_points_of = {
    &Entries::template attribute_full<GString *, const gchar *, const gchar *>,
    &Entries::template start_element_quick<GString *, const gchar *, gint *, StartTagRest *>,
    &Entries::template end_element_quick<GString *, const gchar *, gint *, gboolean>,
    &Entries::template text_element_quick<GString *, const gchar *, const gchar *, gint *>,
};

static const EntryPoints *const escaping_by_glib =
    &entry_points_of<Entry<EscapingByGlibBody, Escaper::kByGlib>>;

/* For each body of the list: whether the processor runs it, its entry
 * points that escape inline, and their escaping scan, which the escaping
 * probe runs. */
struct BodyEntryPoints {
  bool (*runs_here)(void);
  const EntryPoints *escaping_inline;
  Progress (*scan_escaped)(Span at, const char *text);
};

#define XML_TAG_BODY_ENTRY_POINTS(kind, name, Body, features, runs)                   \
  {[]() -> bool { return runs; }, &entry_points_of<Entry<Body, Escaper::kInline>>,      \
   &Entry<Body, Escaper::kInline>::scan<Rendering::kEscaped>},
static const BodyEntryPoints body_entry_points[kScanBodies] = {
    XML_TAG_FOR_EACH_BODY(XML_TAG_BODY_ENTRY_POINTS)};
#undef XML_TAG_BODY_ENTRY_POINTS

static const EntryPoints *choose_entry_points(void);

/* The first call's entry points: each chooses, then calls its operation
 * in the entry points chosen. */
static void first_attribute(GString *str, const gchar *key, const gchar *value)
{
  choose_entry_points()->attribute(str, key, value);
}

static gboolean first_start_element(GString *str, const gchar *name, gint *indent,
                                    StartTagRest *rest)
{
  return choose_entry_points()->start_element(str, name, indent, rest);
}

static gboolean first_end_element(GString *str, const gchar *name, gint *indent,
                                  gboolean do_indent)
{
  return choose_entry_points()->end_element(str, name, indent, do_indent);
}

static gboolean first_text_element(GString *str, const gchar *name, const gchar *text,
                                   gint *indent)
{
  return choose_entry_points()->text_element(str, name, text, indent);
}

static const EntryPoints first_call_entry_points = {
    first_attribute, first_start_element, first_end_element, first_text_element};

/* Any thread that finds the choice unmade makes it and publishes it: the
 * answer is the same in every thread, so no thread ever waits for another,
 * and a fork() can leave nothing held. */
static const EntryPoints *entry_points_in_use = &first_call_entry_points;

/* The entry points the exported functions call. */
G_ALWAYS_INLINE static inline const EntryPoints *entry_points(void)
{
  return __atomic_load_n(&entry_points_in_use, __ATOMIC_ACQUIRE);
}

/* The widest body of the list that the processor runs. */
static ScanBody widest_body_here(void)
{
  XML_TAG_CPU_INIT();
  gint body = kScanBodies - 1;
  while (body > kBytes && !body_entry_points[body].runs_here())
    body--;
  return (ScanBody)body;
}

/* One of every kind of character escaping treats apart: markup characters,
 * each range of control characters, DEL, 0xC2 before each boundary of the
 * escaped range, before a markup character and at the end, and bytes that
 * are not UTF-8. */
static const char escaping_probe[] =
    "a&b<c>d\"e'f\x01\x08\t\n\x0b\x0c\r\x0e\x1f\x20\x7f"
    "\xc2\x80\xc2\x84\xc2\x85\xc2\x86\xc2\x9f\xc2\xa0\xc2<\xc2\xc2\x80"
    "\xc3\xa9\xe0\xff\xfe\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xc2";

/* Whether the g_markup_escape_text() this process calls is the one GLib's
 * own shared object defines, rather than one that the program or a
 * preloaded object defines (beside anything else it defines). Where no
 * GLib shared object is loaded (GLib linked in statically), that cannot be
 * told, and the escaper is taken for the program's own: calling it is
 * always right. */
static bool escaper_is_glibs(void)
{
  void *glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!glib)
    return false;
  const void *glibs = dlsym(glib, "g_markup_escape_text");
  dlclose(glib);
  return glibs && glibs == (const void *)&g_markup_escape_text;
}

/* Whether @body escapes the probe as GLib does. The buffer has room for
 * every byte escaped and a block's last store, so the scan never stops for
 * want of room. */
static bool escapes_probe_as_glib_does(ScanBody body)
{
  char buffer[sizeof escaping_probe * kLongestReference + block_room(kWidestBlock)];
  const Progress escaped = body_entry_points[body].scan_escaped(
      {buffer, buffer + sizeof buffer - 1}, escaping_probe);
  *escaped.out = '\0';
  gchar *glibs = g_markup_escape_text(escaping_probe, -1);
  const bool same = strcmp(buffer, glibs) == 0;
  g_free(glibs);
  return same;
}

/* The entry points for scanning with @body, a body the processor runs:
 * escaping inline, where that is GLib's escaping, or else by GLib. */
static const EntryPoints *entry_points_for(ScanBody body)
{
  if (!escaper_is_glibs() || !escapes_probe_as_glib_does(body))
    return escaping_by_glib;
  return body_entry_points[body].escaping_inline;
}

#ifdef XML_TAG_TESTING
/* The body a test asked for, kScanBodies for none (see Test-only queries). */
static ScanBody body_asked_for = kScanBodies;
#endif

/* The body the choice takes: the widest the processor runs, or in the
 * test-only build one a test asked for. */
static ScanBody body_to_choose(void)
{
#ifdef XML_TAG_TESTING
  if (body_asked_for != kScanBodies)
    return body_asked_for;
#endif
  return widest_body_here();
}

/* Makes the choice and publishes it, unless another thread has already:
 * returns the entry points in use. */
static const EntryPoints *choose_entry_points(void)
{
  const EntryPoints *chosen = entry_points_for(body_to_choose());
  const EntryPoints *unchosen = &first_call_entry_points;
  if (__atomic_compare_exchange_n(&entry_points_in_use, &unchosen, chosen, false,
                                  __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return chosen;
  return unchosen;
}

/* ===========================================================================
 * Exported functions
 * ---------------------------------------------------------------------------
 * Each checks its preconditions, then calls its operation in the entry
 * points in use. Closing an open start tag writes a few fixed bytes and
 * needs no body.
 * ======================================================================== */

extern "C" {

void xml_tag_append_key_value_attribute(GString *str, const gchar *key, const gchar *value)
{
  g_return_if_fail(str);
  g_return_if_fail(key);
  g_return_if_fail(value);

  entry_points()->attribute(str, key, value);
}

void xml_tag_append_end_element_tag(GString *str, gint *indent, gboolean self_closing,
                                    gboolean newline)
{
  g_return_if_fail(str);

  Cursor c = begin_writing(str);
  close_start_tag(c, indent, self_closing, newline);
  finish(c);
}

gboolean xml_tag_start_element(GString *str, const gchar *name, gint *indent,
                               gboolean close_tag, gboolean self_closing, gboolean newline, ...)
{
  g_return_val_if_fail(str, FALSE);

  StartTagRest rest;
  rest.close_tag = close_tag;
  rest.self_closing = self_closing;
  rest.newline = newline;
#if XML_TAG_STACK_ATTRIBUTES
  rest.attributes.next = (const gchar *const *)__builtin_dwarf_cfa();
  return entry_points()->start_element(str, name, indent, &rest);
#else
  va_start(rest.attributes.arguments, newline);
  const gboolean started = entry_points()->start_element(str, name, indent, &rest);
  va_end(rest.attributes.arguments);
  return started;
#endif
}

gboolean xml_tag_end_element(GString *str, const gchar *name, gint *indent, gboolean do_indent)
{
  g_return_val_if_fail(str, FALSE);

  return entry_points()->end_element(str, name, indent, do_indent);
}

gboolean xml_tag_text_element(GString *str, const gchar *name, const gchar *text, gint *indent)
{
  g_return_val_if_fail(str, FALSE);

  return entry_points()->text_element(str, name, text, indent);
}

} /* extern "C" */

#ifdef XML_TAG_TESTING
/* ===========================================================================
 * Test-only queries
 * ---------------------------------------------------------------------------
 * Compiled only into the test-only build, which is never installed: the
 * bodies of the list by name, the body the entry points in use scan with,
 * and a choice of another, so that a test or a benchmark can tell which
 * body a processor gets and run each body it runs from one program.
 * Declared in tests/xml_tag_testing.h.
 * ======================================================================== */

#define XML_TAG_BODY_NAME(kind, name, Body, features, runs_here) name,
static const char *const body_names[kScanBodies] = {XML_TAG_FOR_EACH_BODY(XML_TAG_BODY_NAME)};
#undef XML_TAG_BODY_NAME

#define XML_TAG_TESTING_EXPORT extern "C" __attribute__((visibility("default")))

XML_TAG_TESTING_EXPORT const char *xml_tag_testing_body_name(int index)
{
  return index >= 0 && index < kScanBodies ? body_names[index] : NULL;
}

XML_TAG_TESTING_EXPORT gboolean xml_tag_testing_runs(const char *name)
{
  XML_TAG_CPU_INIT();
  for (gint body = 0; body < kScanBodies; body++)
    if (g_strcmp0(name, body_names[body]) == 0)
      return body_entry_points[body].runs_here();
  return FALSE;
}

/* The choice is made first, as the first call would make it. */
XML_TAG_TESTING_EXPORT const char *xml_tag_testing_body_in_use(void)
{
  const EntryPoints *in_use = entry_points();
  if (in_use == &first_call_entry_points)
    in_use = choose_entry_points();
  if (in_use == escaping_by_glib)
    return body_names[kBytes];
  for (gint body = 0; body < kScanBodies; body++)
    if (in_use == body_entry_points[body].escaping_inline)
      return body_names[body];
  return NULL;
}

XML_TAG_TESTING_EXPORT gboolean xml_tag_testing_escapes_inline(void)
{
  xml_tag_testing_body_in_use();
  return entry_points() != escaping_by_glib;
}

/* Before the first call the choice is left to it, as in the installed
 * library; afterwards it is made again at once. */
XML_TAG_TESTING_EXPORT gboolean xml_tag_testing_use_body(const char *name)
{
  if (!xml_tag_testing_runs(name))
    return FALSE;
  for (gint body = 0; body < kScanBodies; body++)
    if (strcmp(name, body_names[body]) == 0)
      body_asked_for = (ScanBody)body;
  if (entry_points() != &first_call_entry_points)
    __atomic_store_n(&entry_points_in_use, entry_points_for(body_asked_for), __ATOMIC_RELEASE);
  return TRUE;
}
#endif /* XML_TAG_TESTING */
