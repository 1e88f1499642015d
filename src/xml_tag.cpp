/* SPDX-License-Identifier: MIT */
/* xml-tag: append XML markup to a caller-owned GString.
 *
 * Everything here only appends to the caller's buffer and adjusts the
 * caller's indentation level. The library's one piece of state of its own
 * is what it finds out once per process (process_facts()): which scanning
 * body the processor runs, and whether it may escape inline for the GLib in
 * use.
 */
#include "xml_tag.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <string.h>

/* Under C++ GLib names a failing function by its whole signature. Callers of
 * this C interface expect the plain function name, as a C build would give. */
#undef G_STRFUNC
#define G_STRFUNC ((const char *)(__func__))

/* Strings are scanned in aligned blocks of 16 or 32 bytes with vector
 * instructions, SSE2 (the x86-64 baseline) at least; see ScanBody below.
 * Those loads read whole aligned blocks, beyond a string's NUL too: bytes
 * that AddressSanitizer counts as out of bounds, MemorySanitizer as
 * uninitialised and ThreadSanitizer as racing with whoever owns them. Builds
 * with any of these sanitizers, other processors and XML_TAG_PORTABLE builds
 * scan one byte at a time instead and read nothing past the NUL. */
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define XML_TAG_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XML_TAG_SANITIZER 1
#endif
#if defined(__SSE2__) && !defined(XML_TAG_PORTABLE) && !defined(XML_TAG_SANITIZER)
#define XML_TAG_SSE2 1
#include <immintrin.h>
#endif

enum : gsize {
  /* The bytes a scan handles between two checks for room. */
  kBlock = 16,
  /* The longest reference GLib writes for one character, "&quot;". */
  kLongestReference = 6,
  /* Every reference is written as 8 bytes, its length then counted. */
  kReferenceStore = 8,
  /* The widest block any scan reads at once. */
  kWidestBlock = 32,
  /* Indentation up to this width is written as a fixed run of spaces, of
   * which only the width is counted. */
  kShortIndent = 32,
  /* The 16-byte blocks a string's shortcut covers, and the room they take. */
  kShortBlocks = 4,
  kShortRoom = kShortBlocks * kBlock,
};

/* The moving parts of a cursor: where the next bytes go and how far they
 * may go. The routines that are not inlined take and return a Span, which
 * travels in two registers: no call's cursor ever has its address taken,
 * so the compiler keeps it in registers for the whole call. */
struct Span {
  char *out;
  char *limit;
};

/* Where the next bytes of an exported call go: the end of what it has
 * written to the caller's string so far, and how far it may write before the
 * place of the string's NUL. The string's length and NUL are brought up to
 * date once, by finish(), instead of after every piece: until then the
 * string's length stays what the call found. */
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

/* Grows the string until @length more bytes fit at @out. It grows through
 * GLib, by exactly what is about to be written, so that the string ends up
 * as large as GLib's own appends would leave it. */
static G_GNUC_NO_INLINE Span grow(GString *str, char *out, gsize length)
{
  const gsize committed = str->len;
  const gsize written = (gsize)(out - str->str);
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

/* An escaping scan stops, besides at the NUL, at the bytes that
 * g_markup_escape_text() may change: the markup characters, the control
 * characters other than tab, line feed and carriage return, DEL and 0xC2,
 * which leads the two-byte forms of U+0080 to U+009F. It stops at tab, line
 * feed and carriage return too, and copies them, because testing for every
 * control character at once is cheaper. Every other byte is copied, invalid
 * UTF-8 included. */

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

/* Whether a scan stops at byte @c: at the NUL, and when @escape is set also
 * at the bytes an escaping scan stops at. */
template <bool escape>
static constexpr bool stops_at(unsigned char c)
{
  return c == '\0' || (escape && (c < 0x20 || c == 0x7F || c == 0xC2 || c == '&' || c == '<' ||
                                   c == '>' || c == '"' || c == '\''));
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

/* Appends up to @count bytes of @text (and the second byte of a pair that
 * begins among them), escaped when @escape is set, growing the string by
 * exactly what each byte writes. It serves where the room left may not hold
 * a block's worst case: near the end of the allocation, a string grows as
 * GLib's appends would grow it. Afterwards the cursor's limit is
 * limit_of(@str). */
template <bool escape>
static G_GNUC_NO_INLINE Progress append_exactly(GString *str, Span at, const char *text,
                                                gsize count)
{
  Cursor c{str, at.out, at.limit};
  const char *const start = text;
  while ((gsize)(text - start) < count) {
    const unsigned char byte = (unsigned char)*text;
    if (!stops_at<escape>(byte)) {
      put_char(c, (char)byte);
      text++;
    } else if (byte == '\0') {
      return {c.out, NULL};
    } else {
      const Reference *reference = reference_at(text, text);
      if (reference)
        put_bytes(c, reference->text, reference->length);
      else
        put_char(c, (char)0xC2);
    }
  }
  return {c.out, text};
}

/* The ways of scanning strings. Each scanning body is compiled for the
 * processor features it names and runs where the processor has them:
 * - BytesBody, byte by byte, in builds without SSE2 or with a sanitizer,
 *   and in XML_TAG_PORTABLE builds;
 * - Sse2Body, 16-byte blocks, on x86-64 processors without SSSE3;
 * - Ssse3Body, 16-byte blocks classified by table lookups (pshufb), on
 *   processors with SSSE3 but without AVX2;
 * - Avx2Body, strings the shortcut covers as Ssse3Body scans them, and the
 *   rest of longer ones in 32-byte blocks, on processors with AVX2.
 * The body is chosen once per process (best_scan_body()), and the first
 * calls, until then, scan with the baseline body, BytesBody or Sse2Body:
 * every body writes the same bytes. Builds for testing can fix the body with
 * XML_TAG_SCAN_SSE2, _SSSE3 or _AVX2. */
enum ScanBody : gint { kBaseline, kSsse3, kAvx2 };

struct BytesBody {
  static constexpr bool kBlocks = false;
  /* The bytes scanned between two checks for room. */
  static constexpr unsigned kWidth = kBlock;
};

/* The entry points of a body: the exported calls and the scan of a long
 * string, each compiled with the body's processor features and with every
 * helper inlined into it. Specialised for each body below. */
template <typename Body>
struct Entry;

/* @Body in the entry points that run only where the facts are known and
 * say that values and texts are escaped inline, so they need not ask. Its
 * long strings go to @Body's own scan, and its slow paths, which ask, to
 * @Body's. */
template <typename Body>
struct EscapingInline : Body {};

/* Of the body of some entry points: the body whose scans and slow paths
 * they use, and whether they know that values are escaped inline. */
template <typename Body>
struct Escaping {
  using Scanning = Body;
  static constexpr bool kKnownInline = false;
};
template <typename Body>
struct Escaping<EscapingInline<Body>> {
  using Scanning = Body;
  static constexpr bool kKnownInline = true;
};
template <typename Body>
using ScanningOf = typename Escaping<Body>::Scanning;

#if XML_TAG_SSE2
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

/* The position of the lowest of the nonzero @stops, from a 32-bit rep bsf
 * that fills the whole register: gcc sign-extends the int __builtin_ctz()
 * gives before adding it to a pointer, one instruction more per stop.
 * rep bsf is tzcnt where the processor has it and bsf elsewhere; both give
 * the same for a nonzero operand. */
G_ALWAYS_INLINE static inline gsize first_stop(unsigned stops)
{
  gsize position;
  __asm__("rep bsfl %1, %k0" : "=r"(position) : "rm"(stops) : "cc");
  return position;
}

/* The blocks of a scan, a set of operations on @kWidth bytes at a time,
 * each block read from where it lies, at a multiple of kWidth: stops()
 * gives the bytes a scan stops at, one bit each: the NUL, and with @escape
 * the bytes an escaping scan stops at, its constants kept in registers
 * where @in_loop says a loop repeats it (constants_for()); copy()
 * writes the whole block anywhere; copy_from() writes its bytes from @first
 * on, and at most kWidth bytes in all. Vectors never pass between these and
 * the scans that use them, which are compiled without the blocks' processor
 * features. */
struct Sse2Blocks {
  static constexpr unsigned kWidth = 16;

  static __m128i load(const char *aligned) { return _mm_load_si128((const __m128i *)aligned); }
  static void store(char *out, __m128i block) { _mm_storeu_si128((__m128i *)out, block); }
  static void copy(char *out, const char *aligned) { store(out, load(aligned)); }

  template <bool escape, bool in_loop = false>
  static unsigned stops(const char *aligned)
  {
    const __m128i block = load(aligned);
    if (!escape)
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
#define XML_TAG_SHIFT_CASE(n)                 \
  case n:                                     \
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

/* For the table lookups of an escaping scan: a byte stops it when the
 * entry for its low four bits and the entry for its high four bits share a
 * bit. Each high nibble's set of stopping low nibbles gets a bit of its own,
 * made from stops_at(), so the tables cannot disagree with the byte-by-byte
 * scan. Each table is 32 bytes, its 16 entries twice, and so are the
 * constants the lookups use, so that 16- and 32-byte scans alike use them
 * straight from memory instead of building them in registers. */
struct alignas(32) NibbleClasses {
  unsigned char low[32];
  unsigned char high[32];
  unsigned char low_nibble[32];
  /* Added with saturation, sets the top bit of every nonzero byte. */
  unsigned char to_top_bit[32];
};

static constexpr NibbleClasses make_nibble_classes()
{
  NibbleClasses classes{};
  unsigned lows_of[16] = {};
  unsigned char bit_of[16] = {};
  unsigned next_bit = 0;
  for (unsigned high = 0; high < 16; high++) {
    for (unsigned low = 0; low < 16; low++)
      if (stops_at<true>((unsigned char)(high << 4 | low)))
        lows_of[high] |= 1u << low;
    if (lows_of[high] == 0)
      continue;
    bit_of[high] = 0;
    for (unsigned earlier = 0; earlier < high; earlier++)
      if (lows_of[earlier] == lows_of[high])
        bit_of[high] = bit_of[earlier];
    if (bit_of[high] == 0)
      bit_of[high] = (unsigned char)(1u << next_bit++);
    classes.high[high] = classes.high[high + 16] = bit_of[high];
    for (unsigned low = 0; low < 16; low++)
      if (lows_of[high] & (1u << low))
        classes.low[low] = classes.low[low + 16] |= bit_of[high];
  }
  for (unsigned i = 0; i < 32; i++) {
    classes.low_nibble[i] = 0x0F;
    classes.to_top_bit[i] = 0x7F;
  }
  return classes;
}

static constexpr NibbleClasses nibble_classes = make_nibble_classes();

static constexpr bool nibble_classes_agree_with_stops_at()
{
  for (unsigned byte = 0; byte < 256; byte++)
    for (unsigned lane = 0; lane < 32; lane += 16)
      if (((nibble_classes.low[lane + (byte & 0xF)] & nibble_classes.high[lane + (byte >> 4)]) !=
           0) != stops_at<true>((unsigned char)byte))
        return false;
  return true;
}
static_assert(nibble_classes_agree_with_stops_at(), "more classes of high nibbles than bits");

/* A window onto the indices 0 to 15 followed by 0x80s, which pshufb turns
 * into zeros: read at @first, a shuffle that moves bytes @first places. */
static constexpr char shift_window[32] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10,
                                          11, 12, 13, 14, 15, -128, -128, -128, -128, -128, -128,
                                          -128, -128, -128, -128, -128, -128, -128, -128, -128, -128};

#define XML_TAG_SSSE3 __attribute__((target("ssse3")))
#define XML_TAG_AVX2 __attribute__((target("avx2")))

struct Ssse3Blocks {
  static constexpr unsigned kWidth = 16;

  XML_TAG_SSSE3 static void copy(char *out, const char *aligned) { Sse2Blocks::copy(out, aligned); }
  static __m128i table(const unsigned char (&entries)[32])
  {
    return _mm_load_si128((const __m128i *)entries);
  }

  template <bool escape, bool in_loop = false>
  XML_TAG_SSSE3 static unsigned stops(const char *aligned)
  {
    if (!escape)
      return Sse2Blocks::stops<false>(aligned);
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
  static_assert(kWidth <= kWidestBlock, "the escaping probe's buffer holds a block's writes");

  XML_TAG_AVX2 static __m256i load(const char *aligned)
  {
    return _mm256_load_si256((const __m256i *)aligned);
  }
  XML_TAG_AVX2 static __m256i table(const unsigned char (&entries)[32])
  {
    return _mm256_load_si256((const __m256i *)entries);
  }
  XML_TAG_AVX2 static void copy(char *out, const char *aligned)
  {
    _mm256_storeu_si256((__m256i *)out, load(aligned));
  }

  template <bool escape, bool in_loop = false>
  XML_TAG_AVX2 static unsigned stops(const char *aligned)
  {
    const __m256i block = load(aligned);
    if (!escape)
      return (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_setzero_si256()));
    const NibbleClasses &classes = constants_for<in_loop>(nibble_classes);
    const __m256i nibble = table(classes.low_nibble);
    const __m256i low = _mm256_shuffle_epi8(table(classes.low), _mm256_and_si256(block, nibble));
    const __m256i high = _mm256_shuffle_epi8(table(classes.high),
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

/* A body scans the first kShortBlocks blocks of 16 of a string with Short,
 * and the rest of a longer one with Long. */
struct Sse2Body {
  static constexpr bool kBlocks = true;
  using Short = Sse2Blocks;
  using Long = Sse2Blocks;
  static constexpr unsigned kWidth = Long::kWidth;
};

struct Ssse3Body {
  static constexpr bool kBlocks = true;
  using Short = Ssse3Blocks;
  using Long = Ssse3Blocks;
  static constexpr unsigned kWidth = Long::kWidth;
};

struct Avx2Body {
  static constexpr bool kBlocks = true;
  using Short = Ssse3Blocks;
  using Long = Avx2Blocks;
  static constexpr unsigned kWidth = Long::kWidth;
};

/* Appends @text, escaped as g_markup_escape_text() escapes it when @escape
 * is set, in one pass over blocks: the bytes between stops are stored as
 * they were loaded, and each byte that needs it is replaced by its
 * reference on the way.
 * Invariants: every load is of a whole aligned block, so it never crosses a
 * page and cannot fault, though it may read outside the string; only bytes
 * from @text up to the NUL are counted as written; a block is written with
 * unchecked stores, each at most a block long, only where there is room for
 * all it can write. Where there is not, it stops and hands back the block's
 * first byte not handled, for scan_exactly() to go on from there byte by
 * byte: it calls nothing, so none of its vectors has to be kept anywhere
 * across a call. */
template <typename Blocks, bool escape>
G_ALWAYS_INLINE static inline Progress append_scanned(Span at, const char *text)
{
  constexpr unsigned width = Blocks::kWidth;
  Span c = at;
  const char *block = (const char *)((guintptr)text & ~(guintptr)(width - 1));
  unsigned next = (unsigned)(text - block); /* the block's first byte not yet handled */
  for (;; block += width, next -= width) {
    if (G_UNLIKELY(!has_room(c, block_room(width))))
      return {c.out, block + next};
    unsigned stops = Blocks::template stops<escape, true>(block);
    char *out = c.out;
    if (G_LIKELY(stops == 0 && next == 0)) {
      /* A run of blocks that hold no stop, each copied whole and the next
       * loaded only once it has shown no NUL, with one check for room per
       * two blocks: room for the next block whole and the worst case of
       * the one after it. The run ends at the first block with a stop. */
      for (;;) {
        Blocks::copy(out, block);
        out += width;
        block += width;
        stops = Blocks::template stops<escape, true>(block);
        if (stops != 0 || !has_room({out, c.limit}, width + block_room(width)))
          break;
        Blocks::copy(out, block);
        out += width;
        block += width;
        stops = Blocks::template stops<escape, true>(block);
        if (stops != 0)
          break;
      }
      c.out = out;
      if (G_UNLIKELY(!has_room(c, block_room(width))))
        return {c.out, block};
    }
    stops = stops >> next << next;
    while (stops) {
      const gsize stop = first_stop(stops);
      if (stop != next) {
        Blocks::copy_from(out, block, next);
        out += stop - next;
      }
      if (block[stop] == '\0')
        return {out, NULL};
      next = (unsigned)(write_escaped_character(out, block + stop) - block);
      /* Drops the stop. The second byte of an escaped pair, 0x80 to 0x9F, is
       * never a stop itself, so clearing the lowest bit is all it takes;
       * that keeps the loop's dependency chain short. */
      stops &= stops - 1;
    }
    if (next < width) {
      Blocks::copy_from(out, block, next);
      out += width - next;
      next = width;
    }
    c.out = out;
  }
}

#endif

/* Appends @text, escaped as g_markup_escape_text() escapes it when @escape
 * is set, in one pass: plain bytes are copied as they are read, and each
 * byte that needs it is replaced by its reference on the way. It reads
 * nothing past the NUL. Like append_scanned(), it stops where the room left
 * may not hold what the next kBlock bytes can write. */
template <bool escape>
G_ALWAYS_INLINE static inline Progress append_bytes(Span at, const char *text)
{
  Span c = at;
  for (;;) {
    if (G_UNLIKELY(!has_room(c, block_room(kBlock))))
      return {c.out, text};
    for (gsize i = 0; i < kBlock; i++) {
      const unsigned char byte = (unsigned char)*text;
      if (!stops_at<escape>(byte)) {
        *c.out++ = (char)byte;
        text++;
      } else if (byte == '\0') {
        return {c.out, NULL};
      } else {
        text = write_escaped_character(c.out, text);
      }
    }
  }
}

/* The scan of a string from its start, as the body does it when no
 * shortcut applies, for as long as there is room. */
template <typename Body, bool escape>
G_ALWAYS_INLINE static inline Progress scan_with(Span at, const char *text)
{
#if XML_TAG_SSE2
  if constexpr (Body::kBlocks)
    return append_scanned<typename Body::Long, escape>(at, text);
  else
#endif
    return append_bytes<escape>(at, text);
}

/* Goes on with a scan that stopped at @text for want of room: the rest of
 * the block byte by byte, growing the string by exactly what each byte
 * writes, as GLib's appends would grow it, then the scan again. */
template <typename Body, bool escape>
static G_GNUC_NO_INLINE Span scan_exactly(GString *str, Span at, const char *text)
{
  for (;;) {
    const gsize count = Body::kWidth - ((guintptr)text & (Body::kWidth - 1));
    const Progress exact = append_exactly<escape>(str, at, text, count);
    at = {exact.out, limit_of(str)};
    if (!exact.rest)
      return at;
    const Progress scanned = Entry<ScanningOf<Body>>::template scan<escape>(at, exact.rest);
    at.out = scanned.out;
    if (!scanned.rest)
      return at;
    text = scanned.rest;
  }
}

/* Appends @text, escaped when @escape is set, by the body's scan. */
template <typename Body, bool escape>
G_ALWAYS_INLINE static inline Span scan_string(GString *str, Span at, const char *text)
{
  const Progress scanned = Entry<ScanningOf<Body>>::template scan<escape>(at, text);
  if (G_UNLIKELY(scanned.rest))
    return scan_exactly<ScanningOf<Body>, escape>(str, {scanned.out, at.limit}, scanned.rest);
  return {scanned.out, at.limit};
}

#if XML_TAG_SSE2
/* Appends what the shortcut covers of @text, escaped when @escape is set,
 * where there is kShortRoom at the cursor: one store per block, up to
 * @blocks blocks of 16 (kShortBlocks unless a caller takes fewer), as far as
 * the first stop. Returns true when that finished @text, as it does for
 * names, keys, most values and many texts, and that room is not yet used
 * up. Otherwise it leaves @text at its first byte not written. The same
 * invariants hold as for append_scanned(). */
template <typename Body, bool escape, gsize blocks = kShortBlocks>
G_ALWAYS_INLINE static inline bool append_on_shortcut(Cursor &c, const char *&text)
{
  static_assert(blocks >= 1 && blocks <= kShortBlocks, "the shortcut's room holds its blocks");
  using Blocks = typename Body::Short;
  static_assert(Blocks::kWidth == kBlock, "the shortcut covers 16-byte blocks");
  const char *block = (const char *)((guintptr)text & ~(guintptr)(kBlock - 1));
  const unsigned skip = (unsigned)(text - block);
  unsigned stops = Blocks::template stops<escape>(block) >> skip;
  Blocks::copy_from(c.out, block, skip);
  /* Where byte i of the first block would go: the later blocks are stored
   * at fixed offsets from it. It may lie before the string's allocation, so
   * it is kept as a number; nothing is stored before c.out. */
  const guintptr blocks_out = (guintptr)c.out - skip;
  gsize end = blocks * kBlock; /* of what is written, from the first block */
  if (stops != 0) {
    end = skip + first_stop(stops);
  } else {
    for (gsize i = 1; i < blocks; i++) {
      /* Only now is this block known to hold part of the string. */
      const char *next = block + i * kBlock;
      stops = Blocks::template stops<escape>(next);
      Blocks::copy((char *)(blocks_out + i * kBlock), next);
      if (stops != 0) {
        end = i * kBlock + first_stop(stops);
        break;
      }
    }
  }
  c.out = (char *)(blocks_out + end);
  text = block + end;
  return stops != 0 && (!escape || *text == '\0');
}

/* Appends @text as append_on_shortcut() does, and the scan carries on from
 * where its stores stopped when they did not finish it. Returns whether
 * they did. */
template <typename Body, bool escape>
G_ALWAYS_INLINE static inline bool append_short(Cursor &c, const char *text)
{
  if (append_on_shortcut<Body, escape>(c, text))
    return true;
  c.move_to(scan_string<Body, escape>(c.str, c.span(), text));
  return false;
}
#endif

/* Appends @text, escaped when @escape is set. */
template <typename Body, bool escape>
G_ALWAYS_INLINE static inline void append_string(Cursor &c, const char *text)
{
#if XML_TAG_SSE2
  if constexpr (Body::kBlocks) {
    if (G_LIKELY(has_room(c, kShortRoom))) {
      append_short<Body, escape>(c, text);
      return;
    }
  }
#endif
  c.move_to(scan_string<Body, escape>(c.str, c.span(), text));
}

#if XML_TAG_SSE2
/* Appends again the @length bytes, at most 2 * kBlock, already written at
 * @from in the string, then @suffix, where there is room for 2 * kBlock
 * bytes and @suffix. */
template <gsize suffix_size>
G_ALWAYS_INLINE static inline void append_written_in_room(Cursor &c, const char *from,
                                                          gsize length,
                                                          const char (&suffix)[suffix_size])
{
  /* Both loads stay inside the string's allocation, which has room for
   * 2 * kBlock bytes after the cursor; only @length bytes are counted. */
  const __m128i first = _mm_loadu_si128((const __m128i *)from);
  const __m128i second = _mm_loadu_si128((const __m128i *)(from + kBlock));
  _mm_storeu_si128((__m128i *)c.out, first);
  _mm_storeu_si128((__m128i *)(c.out + kBlock), second);
  c.out += length;
  put_fragment_in_room(c, suffix);
}
#endif

/* Appends again the @length bytes already written at @offset of the
 * string, then @suffix, under one check for room. */
template <gsize suffix_size>
G_ALWAYS_INLINE static inline void append_written(Cursor &c, gsize offset, gsize length,
                                                  const char (&suffix)[suffix_size])
{
  constexpr gsize suffix_length = suffix_size - 1;
#if XML_TAG_SSE2
  if (length <= 2 * kBlock && has_room(c, 2 * kBlock + suffix_length)) {
    append_written_in_room(c, c.str->str + offset, length, suffix);
    return;
  }
#endif
  /* Growing may move the string: the source is found after it. */
  make_room(c, length + suffix_length);
  memcpy(c.out, c.str->str + offset, length);
  c.out += length;
  put_fragment_in_room(c, suffix);
}

/* The width of the indentation for @level, two spaces per level, computed
 * in gsize so that even G_MAXINT levels do not overflow, and whether it is
 * at most kShortIndent; a negative level, as a gsize, is far wider. */
G_ALWAYS_INLINE static inline bool is_short_indent(gint level, gsize &width)
{
  width = 2 * (gsize)level;
  return width <= kShortIndent;
}

/* Writes the indentation of @width, at most kShortIndent, as a fixed run of
 * spaces, where there is room for that run. */
G_ALWAYS_INLINE static inline void put_short_indent(Cursor &c, gsize width)
{
  memset(c.out, ' ', kShortIndent);
  c.out += width;
}

/* Appends the indentation for @level, two spaces per level, then
 * @fragment, under one check for room. */
template <gsize size>
G_ALWAYS_INLINE static inline void append_indent(Cursor &c, int level, const char (&fragment)[size])
{
  g_return_if_fail(c.str);

  constexpr gsize fragment_length = size - 1;
  gsize width;
  if (is_short_indent(level, width) && has_room(c, kShortIndent + fragment_length)) {
    put_short_indent(c, width);
  } else {
    make_room(c, width + fragment_length);
    memset(c.out, ' ', width);
    c.out += width;
  }
  put_fragment_in_room(c, fragment);
}

/* What the process running this library has: the scanning body its
 * processor can run, and whether values and texts are escaped inline
 * rather than by calling g_markup_escape_text(). Worked out once, by
 * work_out_facts(). */
enum : gint {
  kFactsKnown = 1,
  kEscapesInline = 2,
  kBodyShift = 2,
};

static G_GNUC_NO_INLINE gint work_out_facts(void);

/* The answer depends on nothing but the processor and the process's GLib,
 * so any thread that finds it unknown works it out and publishes it: no
 * thread ever waits for another, and a fork() can leave nothing held. */
static gint facts_word;

G_ALWAYS_INLINE static inline gint process_facts(void)
{
  gint known = g_atomic_int_get(&facts_word);
  if (G_UNLIKELY(!(known & kFactsKnown))) {
    known = work_out_facts();
    g_atomic_int_set(&facts_word, known);
  }
  return known;
}

template <typename Body>
G_ALWAYS_INLINE static inline bool escapes_inline(void)
{
  if constexpr (Escaping<Body>::kKnownInline)
    return true;
  /* The bit is set only in known facts, so one test serves nearly always. */
  if (G_LIKELY(g_atomic_int_get(&facts_word) & kEscapesInline))
    return true;
  return process_facts() & kEscapesInline;
}

/* The one body of builds that have no choice, or that fix it for testing,
 * and the processor features it is compiled for. */
#if !XML_TAG_SSE2
#define XML_TAG_FIXED_BODY BytesBody
#define XML_TAG_FIXED_FEATURES
#elif defined(XML_TAG_SCAN_SSE2)
#define XML_TAG_FIXED_BODY Sse2Body
#define XML_TAG_FIXED_FEATURES
#elif defined(XML_TAG_SCAN_SSSE3)
#define XML_TAG_FIXED_BODY Ssse3Body
#define XML_TAG_FIXED_FEATURES XML_TAG_SSSE3
#elif defined(XML_TAG_SCAN_AVX2)
#define XML_TAG_FIXED_BODY Avx2Body
#define XML_TAG_FIXED_FEATURES XML_TAG_AVX2
#endif

/* Calls @call with a value of the type of @body. */
template <typename Call>
G_ALWAYS_INLINE static inline auto with_body(ScanBody body, Call call)
{
#ifdef XML_TAG_FIXED_BODY
  (void)body;
  return call(XML_TAG_FIXED_BODY{});
#else
  switch (body) {
  case kAvx2:
    return call(Avx2Body{});
  case kSsse3:
    return call(Ssse3Body{});
  default:
    return call(Sse2Body{});
  }
#endif
}

/* Calls @call with the body this process scans with: the baseline body
 * while the facts are unknown, whose zero stands for it. Only escaping
 * needs the facts known, and asks for them itself. */
template <typename Call>
G_ALWAYS_INLINE static inline auto with_body_in_use(Call call)
{
  static_assert(kBaseline == 0, "unknown facts select the baseline body");
  const gint facts = g_atomic_int_get(&facts_word);
#ifdef XML_TAG_FIXED_BODY
  /* The bit is set only in known facts. */
  if (G_LIKELY(facts & kEscapesInline))
    return call(EscapingInline<XML_TAG_FIXED_BODY>{});
#else
  /* The facts of most processors now, found by comparing the whole word. */
  if (G_LIKELY(facts == (kFactsKnown | kEscapesInline | kAvx2 << kBodyShift)))
    return call(EscapingInline<Avx2Body>{});
#endif
  return with_body((ScanBody)(facts >> kBodyShift), call);
}

/* Appends @text where the shortcut does not serve: a NULL @text goes to
 * GLib, which reports it and appends nothing, and a value or text the
 * library may not escape itself goes through g_markup_escape_text(), which
 * reports a NULL one too. */
template <typename Body, bool escape>
static G_GNUC_NO_INLINE Span append_text_slowly(GString *str, Span at, const char *text)
{
  if (G_LIKELY(text && (!escape || escapes_inline<Body>())))
    return scan_string<Body, escape>(str, at, text);
  gchar *escaped = NULL;
  if (escape)
    text = escaped = g_markup_escape_text(text, -1);
  if (text)
    at = scan_string<Body, false>(str, at, text);
  else
    g_string_append(str, text);
  g_free(escaped);
  return at;
}

/* The string's allocation as an exported call found it. Arguments may point
 * into it, as they may for g_string_append(), and are then read as they
 * were when the call began. */
struct Origin {
  /* The start's address negated, so that an offset from it takes one
   * instruction. */
  guintptr minus_start;
  gsize allocated;

  gsize offset_of(const char *text) const { return (guintptr)text + minus_start; }
  bool holds(const char *text) const { return offset_of(text) < allocated; }
  /* Whether @length bytes can be written at @out, short of the NUL's place,
   * while the string is where it began: one add and one compare, with no
   * register kept for the limit. */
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
  return {minus_start, str->allocated_len};
}

/* A copy of @text as it was when the call began, if it points into the
 * string's allocation as @origin describes it; NULL otherwise. The call has
 * only appended since, and the string's length is brought up to date only
 * when it ends, so the bytes before that length are still there at the same
 * offsets, though the string may have moved and its NUL been written over.
 * The free space after the NUL holds no string of the caller's: a pointer
 * into it is copied as an empty string. */
static gchar *copy_if_own(const GString *str, Origin origin, const char *text)
{
  if (!origin.holds(text))
    return NULL;
  const gsize offset = MIN(origin.offset_of(text), str->len);
  return g_strndup(str->str + offset, str->len - offset);
}

/* Appends a copy of @text, which points into the string, escaped or not. */
template <typename Body, bool escape>
static G_GNUC_NO_INLINE Span append_own(GString *str, Span at, Origin origin, const char *text)
{
  gchar *copy = copy_if_own(str, origin, text);
  at = append_text_slowly<Body, escape>(str, at, copy);
  g_free(copy);
  return at;
}

/* Whether the library appends @text itself, unchanged or, with @escape,
 * escaped: it is not NULL, does not point into the string, and is not to be
 * escaped where the library may not escape it itself. */
template <typename Body, bool escape>
G_ALWAYS_INLINE static inline bool is_plain(Origin origin, const char *text)
{
  return text && !origin.holds(text) && (!escape || escapes_inline<Body>());
}

/* The room @prefix, a string and @suffix take on the shortcut. */
template <gsize prefix_size, gsize suffix_size>
static constexpr gsize short_piece_room(const char (&)[prefix_size], const char (&)[suffix_size])
{
  return prefix_size - 1 + kShortRoom + suffix_size - 1;
}

#if XML_TAG_SSE2
/* Appends @prefix, the plain @text and @suffix where there is
 * short_piece_room() for them, and returns whether the shortcut finished
 * @text, and so used no more than that room. */
template <typename Body, bool escape, gsize prefix_size, gsize suffix_size>
G_ALWAYS_INLINE static inline bool append_short_piece(Cursor &c, const char (&prefix)[prefix_size],
                                                      const char *text,
                                                      const char (&suffix)[suffix_size])
{
  put_fragment_in_room(c, prefix);
  if (G_LIKELY((append_short<Body, escape>(c, text)))) {
    put_fragment_in_room(c, suffix);
    return true;
  }
  put_fragment(c, suffix);
  return false;
}
#endif

/* Appends @prefix, then @text, unchanged as a name or key or, with @escape,
 * escaped as a value or text, then @suffix. Where there is room for both
 * fragments and the shortcut, which is nearly always, one check for room
 * serves all three. A NULL @text goes to GLib, which reports it and appends
 * nothing, and one that points into the string is appended from a copy. */
template <typename Body, bool escape, gsize prefix_size, gsize suffix_size>
G_ALWAYS_INLINE static inline void append_piece(Cursor &c, Origin origin,
                                                const char (&prefix)[prefix_size],
                                                const char *text,
                                                const char (&suffix)[suffix_size])
{
  constexpr gsize prefix_length = prefix_size - 1, suffix_length = suffix_size - 1;
  const bool plain = is_plain<Body, escape>(origin, text);
#if XML_TAG_SSE2
  if constexpr (Body::kBlocks) {
    if (G_LIKELY(plain && has_room(c, short_piece_room(prefix, suffix)))) {
      append_short_piece<Body, escape>(c, prefix, text, suffix);
      return;
    }
  }
#endif
  put_bytes(c, prefix, prefix_length);
  if (G_LIKELY(plain))
    append_string<Body, escape>(c, text);
  else if (origin.holds(text))
    c.move_to(append_own<ScanningOf<Body>, escape>(c.str, c.span(), origin, text));
  else
    c.move_to(append_text_slowly<ScanningOf<Body>, escape>(c.str, c.span(), text));
  put_bytes(c, suffix, suffix_length);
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

template <typename Body>
G_ALWAYS_INLINE static inline void append_attribute(Cursor &c, Origin origin, const gchar *key,
                                                    const gchar *value)
{
  static constexpr char before_key[] = " ", before_value[] = "=\"", after_value[] = "\"";
#if XML_TAG_SSE2
  /* Where both strings are plain and there is room for both on the
   * shortcut, one check for room serves the whole attribute. */
  if constexpr (Body::kBlocks) {
    const bool plain = is_plain<Body, false>(origin, key) && is_plain<Body, true>(origin, value);
    if (G_LIKELY(plain && has_room(c, short_piece_room(before_key, before_value) +
                                          short_piece_room("", after_value)))) {
      if (G_LIKELY((append_short_piece<Body, false>(c, before_key, key, before_value))))
        append_short_piece<Body, true>(c, "", value, after_value);
      else
        append_piece<Body, true>(c, origin, "", value, after_value);
      return;
    }
  }
#endif
  append_piece<Body, false>(c, origin, before_key, key, before_value);
  append_piece<Body, true>(c, origin, "", value, after_value);
}

/* The ends of a start tag, each with a line feed that counts only when one
 * is asked for, padded to be stored in one go. */
static const char start_tag_ends[2][4] = {">\n", "/>\n"};

/* Ends a start tag, under a check for room unless @roomy says that the
 * caller has made sure of sizeof start_tag_ends[0]. */
G_ALWAYS_INLINE static inline void finish_start_tag(Cursor &c, gint *indent, gboolean self_closing,
                                                    gboolean newline, bool roomy = false)
{
  const gsize closes = self_closing != 0;
  const char *end = start_tag_ends[closes];
  const gsize length = 1 + closes + (newline != 0);
  if (G_LIKELY(roomy || has_room(c, sizeof start_tag_ends[0]))) {
    memcpy(c.out, end, sizeof start_tag_ends[0]);
    c.out += length;
  } else {
    put_bytes(c, end, length);
  }
  if (!self_closing && indent)
    raise_level(indent);
}

/* Writes the indentation, "<", the name and @suffix, and sets @name_start,
 * when given, to where the name begins in the string; refuses a negative
 * level. */
template <typename Body, gsize suffix_size>
G_ALWAYS_INLINE static inline gboolean begin_start_tag(Cursor &c, Origin origin,
                                                       const gchar *name, gint *indent,
                                                       const char (&suffix)[suffix_size],
                                                       gsize *name_start = NULL)
{
  if (indent) {
    if (*indent < 0)
      return FALSE;
    append_indent(c, *indent, "<");
  } else {
    put_fragment(c, "<");
  }
  if (name_start)
    *name_start = (gsize)(c.out - c.str->str);
  append_piece<Body, false>(c, origin, "", name, suffix);
  return TRUE;
}

/* What the exported functions do after their preconditions, with @Body's
 * scan. */

template <typename Body>
G_ALWAYS_INLINE static inline void attribute_with(GString *str, const gchar *key,
                                                  const gchar *value)
{
  Cursor c = begin_writing(str);
  append_attribute<Body>(c, origin_of(str), key, value);
  finish(c);
}

/* What of an attribute read from the list is still to be written: when
 * the quick path of a start tag hands over (see start_element_quickly_with()),
 * all or part of the one it was writing. */
enum PendingAttribute : gint {
  kNoAttribute,    /* none */
  kWholeAttribute, /* all of key and value */
  kRestOfKey,      /* the key from StartTagRest::key on, then the value */
  kRestOfValue,    /* the value from StartTagRest::value on */
};

/* The arguments of xml_tag_start_element() after the level, kept in its
 * frame so that a body's entry points take all of their own in registers,
 * and where its quick path handed over, if it did. */
struct StartTagRest {
  gboolean close_tag, self_closing, newline;
  va_list attributes;
  PendingAttribute pending;
  const gchar *key, *value;
};

/* The end of a start tag from @out on, where the string's origin is still
 * what it was when the call began: the whole attribute pending, if any, the
 * attributes not yet read and the tag's end. */
template <typename Body>
G_ALWAYS_INLINE static inline gboolean end_start_element_with(GString *str, char *out,
                                                              gint *indent, StartTagRest &rest,
                                                              Origin origin)
{
  Cursor c{str, out, limit_of(str)};
  for (bool pending = rest.pending == kWholeAttribute;; pending = false) {
    const gchar *key = rest.key, *value = rest.value;
    if (!pending) {
      key = va_arg(rest.attributes, const gchar *);
      if (!key)
        break;
      value = va_arg(rest.attributes, const gchar *);
    }
    if (value)
      append_attribute<Body>(c, origin, key, value);
  }
  if (rest.close_tag)
    finish_start_tag(c, indent, rest.self_closing, rest.newline);
  finish(c);
  return TRUE;
}

template <typename Body>
G_ALWAYS_INLINE static inline gboolean start_element_with(GString *str, const gchar *name,
                                                          gint *indent, StartTagRest &rest)
{
  const Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  if (!begin_start_tag<Body>(c, origin, name, indent, ""))
    return FALSE;
  rest.pending = kNoAttribute;
  return Entry<Body>::end_start_element(str, c.out, indent, rest, origin);
}

/* The rest of a start tag from where its quick path handed over, at @out:
 * the part of an attribute @rest says is pending, then the end of the tag.
 * The quick path never grows the string, so its origin is still what it
 * was when the call began. */
template <typename Body>
G_ALWAYS_INLINE static inline gboolean rest_of_start_element_with(GString *str, char *out,
                                                                  gint *indent,
                                                                  StartTagRest &rest)
{
  const Origin origin = origin_of(str);
  Cursor c{str, out, limit_of(str)};
  if (rest.pending == kRestOfKey) {
    c.move_to(scan_string<Body, false>(str, c.span(), rest.key));
    append_piece<Body, true>(c, origin, "=\"", rest.value, "\"");
  } else if (rest.pending == kRestOfValue) {
    c.move_to(scan_string<Body, true>(str, c.span(), rest.value));
    put_fragment(c, "\"");
  }
  return Entry<Body>::end_start_element(str, c.out, indent, rest, origin);
}

template <typename Body>
G_ALWAYS_INLINE static inline gboolean end_element_with(GString *str, const gchar *name,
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
  append_piece<Body, false>(c, origin, "", name, ">\n");
  finish(c);
  return TRUE;
}

template <typename Body>
G_ALWAYS_INLINE static inline gboolean text_element_with(GString *str, const gchar *name,
                                                         const gchar *text, gint *indent)
{
  const Origin origin = origin_of(str);
  Cursor c = begin_writing(str);
  gsize name_start;
  /* The element opens and closes on this line, so the level is left alone
   * rather than raised and lowered again: a raise saturates at G_MAXINT and
   * the lowering that followed would not give it back. */
  if (!begin_start_tag<Body>(c, origin, name, indent, ">", &name_start))
    return FALSE;
  const gsize name_length = (gsize)(c.out - c.str->str) - name_start - 1;
  append_piece<Body, true>(c, origin, "", text, "</");
  /* The end tag's name is copied from the start tag; a NULL one goes to
   * GLib again, to be reported as the start tag's was. */
  if (name)
    append_written(c, name_start, name_length, ">\n");
  else
    append_piece<Body, false>(c, origin, "", name, ">\n");
  finish(c);
  return TRUE;
}

/* The rest of a text element from where its quick path handed over, at
 * @out in the middle of the text: the rest of the text, escaped, and the
 * end tag, whose name of @name_length bytes is at @name_start. */
template <typename Body>
G_ALWAYS_INLINE static inline gboolean rest_of_text_element_with(GString *str, char *out,
                                                                 const gchar *text,
                                                                 gsize name_start,
                                                                 gsize name_length)
{
  Cursor c{str, out, limit_of(str)};
  c.move_to(scan_string<Body, true>(str, c.span(), text));
  put_fragment(c, "</");
  append_written(c, name_start, name_length, ">\n");
  finish(c);
  return TRUE;
}

/* The quick paths of the element functions. Nearly every call has plain
 * names and strings that the shortcut finishes, a short indentation and
 * room for all it can write. A quick path does that case alone, checking room
 * once for as much as it can, and calls nothing, so everything it holds
 * stays in registers that no call clobbers. Anything else it hands over
 * with a tail call: to the full function, from the start, while it has read
 * no attribute (the string's length and NUL are set at the end only, so
 * what it wrote until then does not count, and it leaves the level alone
 * until it has finished), or to the rest of the work, from where it
 * stopped. It never grows the string. */
/* Each check for room in a start tag's quick path also makes sure of the
 * tag's end, so that none is needed there. */
template <typename Body>
G_ALWAYS_INLINE static inline gboolean start_element_quickly_with(GString *str, const gchar *name,
                                                                  gint *indent,
                                                                  StartTagRest &rest)
{
#if XML_TAG_SSE2
  if constexpr (Body::kBlocks) {
    static constexpr gsize end_room = sizeof start_tag_ends[0];
    const Origin origin = origin_of(str);
    Cursor c = begin_writing(str);
    gsize width = 0;
    if (!is_plain<Body, false>(origin, name) || (indent && !is_short_indent(*indent, width)) ||
        !origin.has_room_at(c.out, kShortIndent + short_piece_room("<", "") + end_room))
      return Entry<Body>::start_element_fully(str, name, indent, rest);
    put_short_indent(c, width);
    put_fragment_in_room(c, "<");
    const gchar *name_rest = name;
    if (!append_on_shortcut<Body, false>(c, name_rest))
      return Entry<Body>::start_element_fully(str, name, indent, rest);
    const auto hand_over = [&](PendingAttribute pending, const gchar *key, const gchar *value) {
      rest.pending = pending;
      rest.key = key;
      rest.value = value;
      return Entry<Body>::rest_of_start_element(str, c.out, indent, rest);
    };
    for (;;) {
      const gchar *key = va_arg(rest.attributes, const gchar *);
      if (!key)
        break;
      const gchar *value = va_arg(rest.attributes, const gchar *);
      if (!value)
        continue;
      if (!is_plain<Body, false>(origin, key) || !is_plain<Body, true>(origin, value) ||
          !origin.has_room_at(c.out, short_piece_room(" ", "=\"") + short_piece_room("", "\"") +
                                         end_room))
        return hand_over(kWholeAttribute, key, value);
      put_fragment_in_room(c, " ");
      if (!append_on_shortcut<Body, false>(c, key))
        return hand_over(kRestOfKey, key, value);
      put_fragment_in_room(c, "=\"");
      if (!append_on_shortcut<Body, true>(c, value))
        return hand_over(kRestOfValue, NULL, value);
      put_fragment_in_room(c, "\"");
    }
    if (rest.close_tag)
      finish_start_tag(c, indent, rest.self_closing, rest.newline, true);
    finish(c);
    return TRUE;
  }
#endif
  return start_element_with<Body>(str, name, indent, rest);
}

template <typename Body>
G_ALWAYS_INLINE static inline gboolean end_element_quickly_with(GString *str, const gchar *name,
                                                                gint *indent, gboolean do_indent)
{
#if XML_TAG_SSE2
  if constexpr (Body::kBlocks) {
    const Origin origin = origin_of(str);
    Cursor c = begin_writing(str);
    /* The level after lowering, of 0 to kShortIndent / 2: a level of 0 or
     * less, which the full function refuses, is far more as a gsize. */
    const gsize lowered = indent ? (gsize)*indent - 1 : 0;
    if (!is_plain<Body, false>(origin, name) || lowered > kShortIndent / 2 ||
        !origin.has_room_at(c.out, kShortIndent + short_piece_room("</", ">\n")))
      return Entry<Body>::end_element_fully(str, name, indent, do_indent);
    put_short_indent(c, indent && do_indent ? 2 * lowered : 0);
    put_fragment_in_room(c, "</");
    const gchar *name_rest = name;
    if (!append_on_shortcut<Body, false>(c, name_rest))
      return Entry<Body>::end_element_fully(str, name, indent, do_indent);
    put_fragment_in_room(c, ">\n");
    finish(c);
    if (indent)
      *indent = (gint)lowered;
    return TRUE;
  }
#endif
  return end_element_with<Body>(str, name, indent, do_indent);
}

template <typename Body>
G_ALWAYS_INLINE static inline gboolean text_element_quickly_with(GString *str, const gchar *name,
                                                                 const gchar *text, gint *indent)
{
#if XML_TAG_SSE2
  if constexpr (Body::kBlocks) {
    /* The name is taken only where it ends within two blocks of 16, so
     * that the end tag's copy of it takes two blocks too. */
    static constexpr gsize name_blocks = 2, copied_name = name_blocks * kBlock;
    const Origin origin = origin_of(str);
    Cursor c = begin_writing(str);
    gsize width = 0;
    if (!is_plain<Body, false>(origin, name) || !is_plain<Body, true>(origin, text) ||
        (indent && !is_short_indent(*indent, width)) ||
        !origin.has_room_at(c.out, kShortIndent + short_piece_room("<", ">") +
                                       short_piece_room("", "</") + copied_name + 2))
      return Entry<Body>::text_element_fully(str, name, text, indent);
    put_short_indent(c, width);
    put_fragment_in_room(c, "<");
    const char *const name_at = c.out;
    const gchar *name_rest = name;
    if (!append_on_shortcut<Body, false, name_blocks>(c, name_rest))
      return Entry<Body>::text_element_fully(str, name, text, indent);
    const gsize name_length = (gsize)(c.out - name_at);
    put_fragment_in_room(c, ">");
    if (!append_on_shortcut<Body, true>(c, text))
      return Entry<Body>::rest_of_text_element(str, c.out, text, (gsize)(name_at - str->str),
                                               name_length);
    put_fragment_in_room(c, "</");
    append_written_in_room(c, name_at, name_length, ">\n");
    finish(c);
    return TRUE;
  }
#endif
  return text_element_with<Body>(str, name, text, indent);
}

/* Stamps out @Body's entry points, each compiled with @features (a target
 * attribute, or nothing for the baseline) and flattened: every helper is
 * inlined into it, so the body's operations are compiled for those features
 * too. Each stays out of line, one copy per body: the scan of a long
 * string, and the full functions and the rests that the quick paths hand
 * over to. */
#define XML_TAG_ENTRY __attribute__((flatten)) G_GNUC_NO_INLINE
#define XML_TAG_ENTRY_POINTS(Body, features)                                                      \
  template <>                                                                                     \
  struct Entry<Body> {                                                                            \
    template <bool escape>                                                                        \
    features XML_TAG_ENTRY static Progress scan(Span at, const char *text)                        \
    {                                                                                             \
      return scan_with<Body, escape>(at, text);                                                   \
    }                                                                                             \
    features XML_TAG_ENTRY static void attribute(GString *str, const gchar *key,                  \
                                                 const gchar *value)                              \
    {                                                                                             \
      attribute_with<Body>(str, key, value);                                                      \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean start_element(GString *str, const gchar *name,         \
                                                         gint *indent, StartTagRest &rest)        \
    {                                                                                             \
      return start_element_quickly_with<Body>(str, name, indent, rest);                           \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean start_element_fully(GString *str, const gchar *name,   \
                                                               gint *indent, StartTagRest &rest)  \
    {                                                                                             \
      return start_element_with<Body>(str, name, indent, rest);                                   \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean rest_of_start_element(GString *str, char *out,         \
                                                                 gint *indent,                    \
                                                                 StartTagRest &rest)              \
    {                                                                                             \
      return rest_of_start_element_with<Body>(str, out, indent, rest);                            \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean end_start_element(GString *str, char *out,             \
                                                             gint *indent, StartTagRest &rest,    \
                                                             Origin origin)                       \
    {                                                                                             \
      return end_start_element_with<Body>(str, out, indent, rest, origin);                        \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean end_element(GString *str, const gchar *name,           \
                                                       gint *indent, gboolean do_indent)          \
    {                                                                                             \
      return end_element_quickly_with<Body>(str, name, indent, do_indent);                        \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean end_element_fully(GString *str, const gchar *name,     \
                                                             gint *indent, gboolean do_indent)    \
    {                                                                                             \
      return end_element_with<Body>(str, name, indent, do_indent);                                \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean text_element(GString *str, const gchar *name,          \
                                                        const gchar *text, gint *indent)          \
    {                                                                                             \
      return text_element_quickly_with<Body>(str, name, text, indent);                            \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean text_element_fully(GString *str, const gchar *name,    \
                                                              const gchar *text, gint *indent)    \
    {                                                                                             \
      return text_element_with<Body>(str, name, text, indent);                                    \
    }                                                                                             \
    features XML_TAG_ENTRY static gboolean rest_of_text_element(GString *str, char *out,          \
                                                                const gchar *text,                \
                                                                gsize name_start,                 \
                                                                gsize name_length)                \
    {                                                                                             \
      return rest_of_text_element_with<Body>(str, out, text, name_start, name_length);            \
    }                                                                                             \
  };

XML_TAG_ENTRY_POINTS(BytesBody, )
#if XML_TAG_SSE2
XML_TAG_ENTRY_POINTS(Sse2Body, )
XML_TAG_ENTRY_POINTS(Ssse3Body, XML_TAG_SSSE3)
XML_TAG_ENTRY_POINTS(Avx2Body, XML_TAG_AVX2)
#endif
#ifdef XML_TAG_FIXED_BODY
XML_TAG_ENTRY_POINTS(EscapingInline<XML_TAG_FIXED_BODY>, XML_TAG_FIXED_FEATURES)
#else
XML_TAG_ENTRY_POINTS(EscapingInline<Avx2Body>, XML_TAG_AVX2)
#endif
#undef XML_TAG_ENTRY_POINTS
#undef XML_TAG_ENTRY

/* The body this processor runs best. */
static ScanBody best_scan_body(void)
{
#if XML_TAG_SSE2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    return kAvx2;
  if (__builtin_cpu_supports("ssse3"))
    return kSsse3;
#endif
  return kBaseline;
}

/* One of every kind of character escaping treats apart: markup characters,
 * each range of control characters, DEL, 0xC2 before each boundary of the
 * escaped range, before a markup character and at the end, and bytes that
 * are not UTF-8. */
static const char escaping_probe[] =
    "a&b<c>d\"e'f\x01\x08\t\n\x0b\x0c\r\x0e\x1f\x20\x7f"
    "\xc2\x80\xc2\x84\xc2\x85\xc2\x86\xc2\x9f\xc2\xa0\xc2<\xc2\xc2\x80"
    "\xc3\xa9\xe0\xff\xfe\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xc2";

/* Whether the g_markup_escape_text() this process calls is GLib's own, in
 * the same object as GLib's string functions, rather than one that the
 * program or a preloaded object defines. */
static bool escaper_is_glibs(void)
{
  Dl_info escaper, strings;
  if (!dladdr((const void *)&g_markup_escape_text, &escaper) ||
      !dladdr((const void *)&g_string_append, &strings))
    return false;
  return escaper.dli_fbase == strings.dli_fbase;
}

/* Whether @body's escaping of the probe is GLib's. */
static bool escapes_probe_as_glib_does(ScanBody body)
{
  /* Room for every byte escaped: the scan never stops for want of room,
   * and the NUL goes in the last byte at most. */
  char buffer[sizeof escaping_probe * kLongestReference + block_room(kWidestBlock)];
  const Span room = {buffer, buffer + sizeof buffer - 1};
  const Progress escaped = with_body(body, [&](auto scanning) {
    return Entry<decltype(scanning)>::template scan<true>(room, escaping_probe);
  });
  if (escaped.rest)
    return false;
  *escaped.out = '\0';
  gchar *glibs = g_markup_escape_text(escaping_probe, -1);
  const bool same = strcmp(buffer, glibs) == 0;
  g_free(glibs);
  return same;
}

/* Values and texts are escaped inline only when g_markup_escape_text() is
 * GLib's own function and the body in use spells every reference as it
 * does (another GLib might not). */
static gint work_out_facts(void)
{
  const ScanBody body = best_scan_body();
  const bool inline_escaping = escaper_is_glibs() && escapes_probe_as_glib_does(body);
  return kFactsKnown | (inline_escaping ? kEscapesInline : 0) | (gint)body << kBodyShift;
}

extern "C" {

void xml_tag_append_key_value_attribute(GString *str, const gchar *key, const gchar *value)
{
  g_return_if_fail(str);
  g_return_if_fail(key);
  g_return_if_fail(value);

  with_body_in_use([&](auto body) { Entry<decltype(body)>::attribute(str, key, value); });
}

void xml_tag_append_end_element_tag(GString *str, gint *indent, gboolean self_closing,
                                    gboolean newline)
{
  g_return_if_fail(str);

  Cursor c = begin_writing(str);
  finish_start_tag(c, indent, self_closing, newline);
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
  va_start(rest.attributes, newline);
  const gboolean started = with_body_in_use(
      [&](auto body) { return Entry<decltype(body)>::start_element(str, name, indent, rest); });
  va_end(rest.attributes);
  return started;
}

gboolean xml_tag_end_element(GString *str, const gchar *name, gint *indent, gboolean do_indent)
{
  g_return_val_if_fail(str, FALSE);

  return with_body_in_use(
      [&](auto body) { return Entry<decltype(body)>::end_element(str, name, indent, do_indent); });
}

gboolean xml_tag_text_element(GString *str, const gchar *name, const gchar *text, gint *indent)
{
  g_return_val_if_fail(str, FALSE);

  return with_body_in_use(
      [&](auto body) { return Entry<decltype(body)>::text_element(str, name, text, indent); });
}

} /* extern "C" */
