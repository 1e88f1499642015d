// SPDX-License-Identifier: MIT
// Differential fuzzer: decodes its input into a sequence of calls of all five
// functions and checks each call against a reference model of the documented
// behaviour, written over std::string. When the calls made a well-formed
// document, libxml2 must read back exactly the tree that was written.
#include "element_tree.h"
#include "glib_growth.h"
#include "glib_writer.h"
#include "xml_tag.h"

#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using MaybeString = std::optional<std::string>;  // nullopt stands for a NULL pointer

// An argument as the library is given it: the string its copy made on
// entry holds, and, for one that points into the buffer being written,
// where it points.
struct Arg : MaybeString {
  // Leaving the constructor implicit lets a plain string or nullopt become an Arg that points
  // nowhere. Only Input::string(buffer) sets into_buffer.
  Arg(MaybeString value = std::nullopt, const char *into_buffer = nullptr)
      : MaybeString(std::move(value)), into_buffer(into_buffer)
  {
  }
  const char *into_buffer;
};

// The abort turns a mismatch into a crash, which is how libFuzzer recognises a failing input and
// keeps it.
[[noreturn]] void fail(const char *what, const std::string &detail)
{
  fprintf(stderr, "xml-tag fuzzer: %s\n%s\n", what, detail.c_str());
  abort();
}

const char *c_str(const MaybeString &s) { return s ? s->c_str() : nullptr; }
// The library gets the pointer into the buffer itself, while the model reads the copy held in the
// base class. The cast picks the other overload; without it this function would call itself
// without end.
const char *c_str(const Arg &a) { return a.into_buffer ? a.into_buffer : c_str(static_cast<const MaybeString &>(a)); }

// ---------------------------------------------------------------------------
// Input decoding

constexpr size_t kMaxAliasedBuffer = 16 * 1024;

class Input {
public:
  // The bytes are borrowed, so they must outlive the Input.
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool done() const { return size_ == 0; }

  uint8_t peek() const { return size_ ? *data_ : 0; }

  uint8_t byte()
  {
    // Reading past the end yields zeros, so a call cut short by the end of the input still decodes
    // to a full set of arguments.
    if (size_ == 0)
      return 0;
    size_--;
    return *data_++;
  }

  // Zero, or a non-zero value that is not always 1.
  gboolean flag()
  {
    const uint8_t b = byte();
    // Bit 0 decides the truth: 7 gives 7 and 6 gives FALSE. Truth values other than 1 catch code
    // that compares a gboolean with TRUE.
    return (b & 1) ? b : FALSE;
  }

  // A string argument; with @buffer, possibly one that points into it: at
  // its start, into it, at its end or past its NUL, which reads as empty.
  // Each such argument can copy the whole buffer into it again, so only a
  // buffer of up to kMaxAliasedBuffer bytes is pointed into, and otherwise
  // the argument is empty.
  Arg string(const GString *buffer)
  {
    // The marker is only peeked at, so that any other head byte is still there for string() to
    // interpret.
    if (peek() == 0xFC) {
      byte();
      // The remainder keeps the pointer inside the allocation, though it may lie beyond the NUL:
      // with 64 bytes allocated, offsets run from 0 to 63 whatever the length.
      const size_t offset = (byte() * 256u + byte()) % buffer->allocated_len;
      const size_t len = buffer->len;
      // This test comes after the offset bytes are consumed, so the rest of the input decodes from
      // the same position whether or not the buffer is too long.
      if (len > kMaxAliasedBuffer)
        return Arg(std::string());
      // The copy is taken now, before the call can change or move the buffer, and is what the
      // model and the tree use afterwards.
      return Arg(offset <= len ? std::string(buffer->str + offset, len - offset) : std::string(),
                 buffer->str + offset);
    }
    return string();
  }

  MaybeString string()
  {
    static const char *const interesting[] = {
        "a",    "item", "x.y-z", "_1",   "B",     "",       "&",          "<",
        ">",    "\"",   "'",     "]]>",  "\xC2",  "a\xC2",  "\xC2\x80",   "\xC2\x9F",
        "\x7F", "\t",   "\n",    "\r\n", "\x01",  "\xFF",   "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",
        "é",    "€",    "a b",   "1a",   "xmlns", "k=\"v\"", "&amp;",      "\xED\xA0\x80",
    };
    // The head byte selects the form: 0xFF is NULL, 0xFE an entry of the table, 0xFD a length held
    // in the next two bytes, and otherwise the low seven bits are the length, so 0x05 and 0x85
    // both ask for five bytes.
    const uint8_t head = byte();
    if (head == 0xFF)
      return std::nullopt;
    // The index wraps at the table's size, so adding or removing an entry changes which string
    // existing corpus inputs select.
    if (head == 0xFE)
      return interesting[byte() % G_N_ELEMENTS(interesting)];
    size_t length = head & 0x7F;
    if (head == 0xFD)
      length = byte() * 256u + byte();
    return bytes(length);
  }

private:
  // The next @length bytes as a C string: it ends at the first NUL byte.
  std::string bytes(size_t length)
  {
    // Clamping to what is left keeps the pointer within the input and the subtraction below from
    // wrapping.
    length = std::min(length, size_);
    std::string s(reinterpret_cast<const char *>(data_), length);
    data_ += length;
    size_ -= length;
    // The full length has been consumed even when a NUL shortens the result: the five bytes a, b,
    // NUL, c, d give "ab". Without a NUL, find() returns npos and substr() keeps the whole string.
    return s.substr(0, s.find('\0'));
  }

  const uint8_t *data_;
  size_t size_;
};

// ---------------------------------------------------------------------------
// Reference model of the output, the level, the result and the reports

struct Expected {
  // Everything here accumulates over the session. Session::run() notes the counts before each
  // call, so that check() can pick out what that call added.
  std::string output;                 // the whole buffer
  std::vector<std::string> reports;   // the library's own, in order
  size_t glib_reports = 0;            // GLib's, for NULL names and texts
};

std::string escaped(const MaybeString &text, Expected &e)
{
  if (!text) {
    e.glib_reports += 2;  // the escaping, then the append of its missing result
    return "";
  }
  // GLib's own function is the reference for escaping, so the library has to match it byte for
  // byte.
  gchar *copy = g_markup_escape_text(text->c_str(), -1);
  std::string s = copy;
  g_free(copy);
  return s;
}

void append_name(const MaybeString &name, Expected &e)
{
  // A NULL name costs one GLib report but does not stop the call: the markup around it is still
  // written.
  if (name)
    e.output += *name;
  else
    e.glib_reports++;
}

void append_indent(int level, Expected &e)
{
  e.output.append(kIndentWidth * static_cast<size_t>(level), ' ');
}

bool report_if_null(bool is_null, const char *function, const char *parameter, Expected &e)
{
  // The text must match the library's critical message exactly, because check() compares the
  // strings.
  if (is_null)
    e.reports.push_back(std::string(function) + ": assertion '" + parameter + "' failed");
  return is_null;
}

void model_attribute(bool null_str, const MaybeString &key, const MaybeString &value, Expected &e)
{
  const char *function = "xml_tag_append_key_value_attribute";
  // The order of the tests matters: evaluation stops at the first NULL, so a call with both key
  // and value missing is expected to report only the key.
  if (report_if_null(null_str, function, "str", e) || report_if_null(!key, function, "key", e) ||
      report_if_null(!value, function, "value", e))
    return;
  e.output += " " + *key + "=\"" + escaped(value, e) + "\"";
}

void model_finish(bool null_str, int *level, gboolean self_closing, gboolean newline, Expected &e)
{
  if (report_if_null(null_str, "xml_tag_append_end_element_tag", "str", e))
    return;
  if (self_closing) {
    e.output += "/>";
  } else {
    e.output += ">";
    // The sign is not looked at, so -1 becomes 0 here, and INT_MAX stays put instead of
    // overflowing.
    if (level && *level != INT_MAX)
      ++*level;
  }
  if (newline)
    e.output += "\n";
}

struct Pair {
  Arg key;
  Arg value;
};

gboolean model_start(bool null_str, const MaybeString &name, int *level, gboolean close_tag,
                     gboolean self_closing, gboolean newline, const std::vector<Pair> &pairs,
                     Expected &e)
{
  if (report_if_null(null_str, "xml_tag_start_element", "str", e))
    return FALSE;
  // A negative level is refused silently, before anything reaches the output, and no report is
  // expected.
  if (level && *level < 0)
    return FALSE;
  if (level)
    append_indent(*level, e);
  e.output += "<";
  append_name(name, e);
  // A NULL key ends the list just as it ends the variable arguments, so later pairs are ignored. A
  // NULL value skips its pair without the report that a direct attribute call would make.
  for (const Pair &pair : pairs) {
    if (!pair.key)
      break;
    if (pair.value)
      model_attribute(false, pair.key, pair.value, e);
  }
  if (close_tag)
    model_finish(false, level, self_closing, newline, e);
  return TRUE;
}

gboolean model_end(bool null_str, const MaybeString &name, int *level, gboolean do_indent,
                   Expected &e)
{
  if (report_if_null(null_str, "xml_tag_end_element", "str", e))
    return FALSE;
  // The level drops before its sign is tested and stays lowered on refusal: 0 becomes -1 and
  // nothing is written. INT_MIN is left alone, as lowering it would overflow.
  if (level) {
    if (*level != INT_MIN)
      --*level;
    if (*level < 0)
      return FALSE;
    if (do_indent)
      append_indent(*level, e);
  }
  e.output += "</";
  append_name(name, e);
  e.output += ">\n";
  return TRUE;
}

// The start raises the level and the end lowers it again, so 3 goes to 4 and back to 3. That
// symmetry needs a level below INT_MAX, where the raise would be capped; run() ensures it by
// passing levels only up to kMaxIndentedLevel.
gboolean model_text(bool null_str, const MaybeString &name, const MaybeString &text, int *level,
                    Expected &e)
{
  // Testing here first makes the report name this function rather than xml_tag_start_element.
  if (report_if_null(null_str, "xml_tag_text_element", "str", e))
    return FALSE;
  if (!model_start(false, name, level, TRUE, FALSE, FALSE, {}, e))
    return FALSE;
  e.output += escaped(text, e);
  return model_end(false, name, level, FALSE, e);
}

// ---------------------------------------------------------------------------
// The element tree the calls wrote, while it stays a well-formed document of
// names, values and texts that the round trip can compare

bool is_simple_name(const MaybeString &name)
{
  // Names beginning with "xml" in any case are reserved, and an xmlns attribute would be read as a
  // namespace declaration rather than an attribute. The rule is narrower than XML's own; a name it
  // turns down only costs the round trip.
  if (!name || name->empty() || g_ascii_strncasecmp(name->c_str(), "xml", 3) == 0)
    return false;
  for (size_t i = 0; i < name->size(); i++) {
    const char c = (*name)[i];
    const bool ok = g_ascii_isalpha(c) || c == '_' ||
                    (i > 0 && (g_ascii_isdigit(c) || c == '.' || c == '-'));
    if (!ok)
      return false;
  }
  return true;
}

bool is_xml_text(const MaybeString &text)
{
  if (!text)
    return true;  // written as nothing
  // This must come before the loop, as g_utf8_next_char() and g_utf8_get_char() require valid
  // UTF-8. It also bounds the code points at U+10FFFF, which is why the last range below has no
  // upper limit.
  if (!g_utf8_validate(text->c_str(), -1, nullptr))
    return false;
  for (const char *p = text->c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    const bool ok = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) ||
                    (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
    if (!ok)
      return false;
  }
  return true;
}

// Follows the calls as a small state machine: open_tag_ is a start tag not yet finished, open_ the
// stack of elements awaiting their end tags, and root_ the completed document element. An element
// joins its parent only once complete. Any step that breaks well-formedness clears valid_ for
// good, and the later round trip is then skipped.
class TreeRecorder {
public:
  // root() dereferences root_ without a test, so call it only after this has returned true.
  bool comparable() const { return valid_ && root_ && open_.empty() && !open_tag_; }
  const Element &root() const { return *root_; }

  void start(const MaybeString &name, const std::vector<Pair> &pairs, gboolean close_tag,
             gboolean self_closing)
  {
    if (open_tag_ || !is_simple_name(name))
      return invalidate();
    // Empty is provisional: finish() changes the kind to Container when the tag ends with ">".
    open_tag_ = Element{Element::Kind::Empty, *name, {}, {}, {}};
    for (const Pair &pair : pairs) {
      if (!pair.key)
        break;
      if (pair.value)
        attribute(pair.key, pair.value);
    }
    if (close_tag)
      finish(self_closing);
  }

  void attribute(const MaybeString &key, const MaybeString &value)
  {
    if (!open_tag_ || !is_simple_name(key) || !is_xml_text(value))
      return invalidate();
    // XML forbids repeating an attribute within one tag, so libxml2 would reject the document.
    for (const auto &attribute : open_tag_->attributes)
      if (attribute.first == *key)
        return invalidate();
    open_tag_->attributes.emplace_back(*key, *value);
  }

  void finish(gboolean self_closing)
  {
    if (!open_tag_)
      return invalidate();
    Element e = std::move(*open_tag_);
    open_tag_.reset();
    if (self_closing) {
      // With an element already complete at the top level, add() finds no parent and invalidates
      // the tree. The branch below makes the same decision for a second root that is only being
      // opened.
      add(std::move(e));
    } else if (root_ && open_.empty()) {
      invalidate();
    } else {
      e.kind = Element::Kind::Container;
      open_.push_back(std::move(e));
    }
  }

  void end(const MaybeString &name)
  {
    if (open_tag_ || open_.empty() || !name || open_.back().name != *name)
      return invalidate();
    Element e = std::move(open_.back());
    // The element must leave the stack before add() runs, or add() would take it for its own
    // parent.
    open_.pop_back();
    add(std::move(e));
  }

  void text(const MaybeString &name, const MaybeString &text)
  {
    if (open_tag_ || !is_simple_name(name) || !is_xml_text(text))
      return invalidate();
    add(Element{Element::Kind::Text, *name, {}, text.value_or(""), {}});
  }

private:
  void invalidate() { valid_ = false; }

  void add(Element e)
  {
    if (!open_.empty())
      open_.back().children.push_back(std::move(e));
    else if (root_)
      invalidate();
    else
      root_ = std::move(e);
  }

  bool valid_ = true;
  std::optional<Element> root_;
  std::vector<Element> open_;
  std::optional<Element> open_tag_;
};

// ---------------------------------------------------------------------------
// Running the calls

struct Reports {
  // Holds what the current call reported; check() empties it after comparing, unlike the running
  // totals in Expected.
  std::vector<std::string> library;
  size_t glib = 0;
};

void collect_report(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
{
  // Anything that is not critical, a debug message included, ends the run. Messages without a
  // domain are the library's own and are kept word for word; those from GLib are only counted.
  auto *reports = static_cast<Reports *>(data);
  if ((level & G_LOG_LEVEL_CRITICAL) == 0)
    fail("unexpected log level", message);
  if (domain == nullptr)
    reports->library.push_back(message);
  else if (g_strcmp0(domain, "GLib") == 0)
    reports->glib++;
  else
    fail("report from an unexpected domain", domain);
}

// Levels are taken from here or set small. Indenting a huge level would
// write gigabytes, so such calls get no level pointer instead.
const int kInterestingLevels[] = {0, 1, 2, 3, -1, -2, INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1};
// At two spaces a level, this limits one indentation to 8192 bytes.
constexpr int kMaxIndentedLevel = 4096;

// Gives each decoded call to the model and to the library with the same arguments and compares
// them after every call. The model works on its own copy of the level and its own output string,
// so neither side can influence the other. The log handler is global to the process, so sessions
// must not overlap.
class Session {
public:
  Session() : str_(g_string_new(nullptr))
  {
    // The handler keeps a pointer to reports_, so the destructor has to put the previous one back
    // before the member goes away.
    previous_handler_ = g_log_set_default_handler(collect_report, &reports_);
  }
  ~Session()
  {
    g_log_set_default_handler(previous_handler_, nullptr);
    g_string_free(str_, TRUE);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  void run(Input &in)
  {
    // The cap bounds the work for one input and also the nesting: a comparable document needs a
    // start and an end for each open element, so it is at most 128 deep.
    for (int calls = 0; !in.done() && calls < 256; calls++) {
      const uint8_t op = in.byte();
      // One value in sixteen gives a NULL string, and below, one in four gives a NULL level.
      const bool null_str = in.byte() % 16 == 0;
      GString *str = null_str ? nullptr : str_;
      const bool use_level = in.byte() % 4 != 0;
      const size_t reports_before = expected_.reports.size();
      const size_t glib_reports_before = expected_.glib_reports;
      const gsize allocated_before = str_->allocated_len;
      int model_level = level_;
      // These stay empty for the functions that return nothing, and two empty results compare
      // equal in check().
      std::optional<gboolean> result;
      std::optional<gboolean> model_result;

      switch (op % 6) {
      case 0: {
        const Arg name = in.string(str_);
        const gboolean close_tag = in.flag(), self_closing = in.flag(), newline = in.flag();
        // At most four pairs, which is what call_start() can pass on. Raising this needs more
        // cases there, or the model would see pairs that the library was not given.
        std::vector<Pair> pairs(in.byte() % 5);
        for (Pair &pair : pairs) {
          pair.key = in.string(str_);
          pair.value = in.string(str_);
        }
        int *level = indentable(use_level) ? &level_ : nullptr;
        model_result = model_start(null_str, name, level ? &model_level : nullptr, close_tag,
                                   self_closing, newline, pairs, expected_);
        result = call_start(str, name, level, close_tag, self_closing, newline, pairs);
        // A refused call wrote nothing, so it leaves the tree untouched. The tree reads the copies
        // in name and pairs, as pointers into the buffer may have gone stale during the call.
        if (*model_result)
          tree_.start(name, pairs, close_tag, self_closing);
        break;
      }
      case 1: {
        const Arg key = in.string(str_), value = in.string(str_);
        model_attribute(null_str, key, value, expected_);
        xml_tag_append_key_value_attribute(str, c_str(key), c_str(value));
        if (str && key && value)
          tree_.attribute(key, value);
        break;
      }
      case 2: {
        const gboolean self_closing = in.flag(), newline = in.flag();
        // Finishing a tag writes no indentation, so even INT_MAX may be passed here, which
        // exercises the cap on raising.
        int *level = use_level ? &level_ : nullptr;
        model_finish(null_str, level ? &model_level : nullptr, self_closing, newline, expected_);
        xml_tag_append_end_element_tag(str, level, self_closing, newline);
        if (str)
          tree_.finish(self_closing);
        break;
      }
      case 3: {
        const Arg name = in.string(str_);
        const gboolean do_indent = in.flag();
        // The size limit matters only when the end tag is indented; without indentation, extreme
        // levels such as INT_MIN reach the library too.
        int *level = (use_level && (!do_indent || level_ <= kMaxIndentedLevel)) ? &level_ : nullptr;
        model_result = model_end(null_str, name, level ? &model_level : nullptr, do_indent, expected_);
        result = xml_tag_end_element(str, c_str(name), level, do_indent);
        if (*model_result)
          tree_.end(name);
        break;
      }
      case 4: {
        const Arg name = in.string(str_), text = in.string(str_);
        int *level = indentable(use_level) ? &level_ : nullptr;
        model_result = model_text(null_str, name, text, level ? &model_level : nullptr, expected_);
        result = xml_tag_text_element(str, c_str(name), c_str(text), level);
        if (*model_result)
          tree_.text(name, text);
        break;
      }
      default: {
        const uint8_t choice = in.byte();
        // Half the choices give levels 0 to 7. The rest index the table of ten: 0x86 is 134, whose
        // remainder 4 selects -1.
        level_ = choice < 0x80 ? choice % 8
                               : kInterestingLevels[choice % G_N_ELEMENTS(kInterestingLevels)];
        // The copy was taken before the level changed, so without this check() would see a
        // difference.
        model_level = level_;
        break;
      }
      }
      check(reports_before, glib_reports_before, model_level, result, model_result);
      if (str_->allocated_len != glib_allocation(allocated_before, str_->len))
        fail("the string grew otherwise than GLib's appends would",
             std::to_string(allocated_before) + " -> " + std::to_string(str_->allocated_len) +
                 " for " + std::to_string(str_->len) + " bytes");
    }
    round_trip();
  }

private:
  bool indentable(bool use_level) const { return use_level && level_ <= kMaxIndentedLevel; }

  // The number of variable arguments is fixed when a call is compiled, hence one call for each
  // count of pairs. The closing NULL is passed even when an earlier NULL key has already ended the
  // list.
  gboolean call_start(GString *str, const Arg &name, int *level, gboolean close_tag,
                      gboolean self_closing, gboolean newline, const std::vector<Pair> &p)
  {
    const char *n = c_str(name);
    auto k = [&p](size_t i) { return c_str(p[i].key); };
    auto v = [&p](size_t i) { return c_str(p[i].value); };
    switch (p.size()) {
    case 0:
      return xml_tag_start_element(str, n, level, close_tag, self_closing, newline, NULL);
    case 1:
      return xml_tag_start_element(str, n, level, close_tag, self_closing, newline, k(0), v(0),
                                   NULL);
    case 2:
      return xml_tag_start_element(str, n, level, close_tag, self_closing, newline, k(0), v(0),
                                   k(1), v(1), NULL);
    case 3:
      return xml_tag_start_element(str, n, level, close_tag, self_closing, newline, k(0), v(0),
                                   k(1), v(1), k(2), v(2), NULL);
    default:
      return xml_tag_start_element(str, n, level, close_tag, self_closing, newline, k(0), v(0),
                                   k(1), v(1), k(2), v(2), k(3), v(3), NULL);
    }
  }

  void check(size_t reports_before, size_t glib_reports_before, int model_level,
             std::optional<gboolean> result, std::optional<gboolean> model_result)
  {
    // Building the string from the length, not from the NUL, makes stray bytes or an embedded NUL
    // show up as a difference.
    const std::string actual(str_->str, str_->len);
    if (actual != expected_.output)
      fail("output differs", "expected:\n" + expected_.output + "\nactual:\n" + actual);
    // Decoded strings hold no NUL, so a shorter or longer result means the terminator is not
    // directly after the text.
    if (strlen(str_->str) != str_->len)
      fail("terminating NUL misplaced", actual);
    if (level_ != model_level)
      fail("level differs", std::to_string(model_level) + " expected, " + std::to_string(level_));
    if (result != model_result)
      fail("result differs", "");

    const std::vector<std::string> expected_reports(
        expected_.reports.begin() + reports_before, expected_.reports.end());
    // The whole vector is compared, so a missing, extra or reordered report fails as well as a
    // wrong text.
    if (reports_.library != expected_reports)
      fail("library reports differ", reports_.library.empty() ? "none" : reports_.library[0]);
    if (reports_.glib != expected_.glib_reports - glib_reports_before)
      fail("GLib report count differs", std::to_string(reports_.glib));
    // Without this reset, the next call would be blamed for these reports.
    reports_ = Reports{};
  }

  void round_trip()
  {
    // Calls that left something unfinished or ill-formed have no tree to compare; their output has
    // already been checked against the model.
    if (!tree_.comparable())
      return;
    // The options keep the parser off the network and silent, so a rejection shows only as a NULL
    // document.
    xmlDoc *doc = xmlReadMemory(str_->str, static_cast<int>(str_->len), "fuzz.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
      fail("libxml2 rejected a well-formed document", str_->str);
    const std::string difference = tree_difference(xmlDocGetRootElement(doc), tree_.root());
    // The difference is a string of its own, so the document can be freed before it is reported.
    xmlFreeDoc(doc);
    if (!difference.empty())
      fail("libxml2 read back another tree", difference + "\n" + str_->str);
  }

  GString *str_;
  GLogFunc previous_handler_;
  Reports reports_;
  int level_ = 0;
  Expected expected_;
  TreeRecorder tree_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  Input in(data, size);
  // A fresh Session for each input starts with an empty buffer and level 0, so a failure does not
  // depend on the inputs before it. The temporary is destroyed at the end of this statement, which
  // restores the log handler.
  Session().run(in);
  return 0;
}
