// SPDX-License-Identifier: MIT
// Writes one realistic document with xml_tag and with the writers a GLib
// programmer would otherwise pick, side by side in one run.
//
//   bench-writers [Google Benchmark flags]  time each writer, then a summary
//   bench-writers --instructions=WRITER     write the document for callgrind
//   bench-writers --short-instructions=WRITER
//                                           its first 1,000 records once, for
//                                           callgrind or count-instructions
//   bench-writers --scaling                 xml_tag's cost per record by size
//   bench-writers --text                    one text element: GB/s by script
//   bench-writers --text-instructions=WRITER:SCRIPT
//                                           escape 1 MB of SCRIPT for callgrind
//   bench-writers --depth-instructions=LEVEL
//                                           elements at LEVEL for callgrind
//
// The document: a root holding 10,000 records, each an element with three
// attributes, two text children and one empty element; about one value in
// ten needs escaping. Heap allocations are counted for the whole process,
// the other writers' libraries included.
#include "allocation_counter.h"
#include "xml_tag.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlwriter.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// --- The document ----------------------------------------------------------

constexpr size_t kRecords = 10000;
// Single-stepping counts some 25,000 instructions a second here: the
// native count takes the document's first records, once.
constexpr size_t kShortCountRecords = 1000;

struct Record {
  std::string id, kind, ref, name, note;
};

std::vector<Record> make_records(bool with_escaping, size_t count = kRecords)
{
  static const char *const kinds[] = {"book", "article", "video", "podcast"};
  std::vector<Record> records;
  for (size_t i = 0; i < count; i++) {
    const std::string n = std::to_string(i + 1);
    Record r{n, kinds[i % 4], "ref-" + std::string(6 - std::min<size_t>(n.size(), 6), '0') + n,
             "Record number " + n, "A short note about record " + n + ", kept for the bench"};
    // One value in ten, cycling through the five values of a record.
    std::string *values[] = {&r.id, &r.kind, &r.ref, &r.name, &r.note};
    for (size_t v = 0; v < 5; v++)
      if (with_escaping && (i * 5 + v) % 10 == 3)
        *values[v] += " & \"more\" <here>";
    records.push_back(std::move(r));
  }
  return records;
}

// For the second document: a summary of 50 to 200 plain bytes for each
// record, as descriptions and abstracts are. Kept apart from the records,
// so that the bench document's strings lie where they always have.
std::vector<std::string> make_summaries(size_t count)
{
  std::vector<std::string> summaries;
  for (size_t i = 0; i < count; i++) {
    const std::string words = "Summary of record " + std::to_string(i + 1) + ": a plain text, ";
    std::string summary;
    while (summary.size() < 200)
      summary += words;
    summary.resize(50 + (i * 37) % 151);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

// A record's strings as the xml_tag writers pass them: copies, one after
// another, in one 64-byte-aligned block (see prepare()).
struct RecordStrings {
  const char *id, *kind, *ref, *name, *note, *summary;
};

struct Buffers {
  const std::vector<Record> *records;
  const std::vector<std::string> *summaries = nullptr;
  std::vector<RecordStrings> strings;
  char *string_block = nullptr;
  GString *out;
  std::vector<std::string> prerendered;
  xmlBufferPtr libxml_buffer;
  tinyxml2::XMLPrinter tiny{nullptr, false};
};

// --- The writers -------------------------------------------------------------

size_t write_xml_tag(Buffers &b)
{
  if (b.strings.size() != b.records->size())
    abort(); /* the strings were not copied (copy_strings()) */
  GString *out = b.out;
  g_string_truncate(out, 0);
  int level = 0;
  xml_tag_start_element(out, "records", &level, TRUE, FALSE, TRUE, NULL);
  for (const RecordStrings &r : b.strings) {
    xml_tag_start_element(out, "record", &level, TRUE, FALSE, TRUE, "id", r.id, "kind", r.kind,
                          "ref", r.ref, NULL);
    xml_tag_text_element(out, "name", r.name, &level);
    xml_tag_text_element(out, "note", r.note, &level);
    xml_tag_start_element(out, "marker", &level, TRUE, TRUE, TRUE, NULL);
    xml_tag_end_element(out, "record", &level, TRUE);
  }
  xml_tag_end_element(out, "records", &level, TRUE);
  return out->len;
}

// The second document: the bench document with a summary in each record,
// counted alone (bench-writers --instructions=xml_tag_with_summaries).
size_t write_xml_tag_with_summaries(Buffers &b)
{
  GString *out = b.out;
  g_string_truncate(out, 0);
  int level = 0;
  xml_tag_start_element(out, "records", &level, TRUE, FALSE, TRUE, NULL);
  for (const RecordStrings &r : b.strings) {
    xml_tag_start_element(out, "record", &level, TRUE, FALSE, TRUE, "id", r.id, "kind", r.kind,
                          "ref", r.ref, NULL);
    xml_tag_text_element(out, "name", r.name, &level);
    xml_tag_text_element(out, "note", r.note, &level);
    xml_tag_text_element(out, "summary", r.summary, &level);
    xml_tag_start_element(out, "marker", &level, TRUE, TRUE, TRUE, NULL);
    xml_tag_end_element(out, "record", &level, TRUE);
  }
  xml_tag_end_element(out, "records", &level, TRUE);
  return out->len;
}

size_t write_glib_idiom(Buffers &b)
{
  GString *out = b.out;
  g_string_truncate(out, 0);
  g_string_append(out, "<records>\n");
  for (const Record &r : *b.records) {
    gchar *record = g_markup_printf_escaped("  <record id=\"%s\" kind=\"%s\" ref=\"%s\">\n"
                                            "    <name>%s</name>\n"
                                            "    <note>%s</note>\n"
                                            "    <marker/>\n"
                                            "  </record>\n",
                                            r.id.c_str(), r.kind.c_str(), r.ref.c_str(),
                                            r.name.c_str(), r.note.c_str());
    g_string_append(out, record);
    g_free(record);
  }
  g_string_append(out, "</records>\n");
  return out->len;
}

const xmlChar *x(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const xmlChar *x(const std::string &s) { return x(s.c_str()); }

size_t write_libxml2(Buffers &b)
{
  xmlBufferEmpty(b.libxml_buffer);
  xmlTextWriterPtr w = xmlNewTextWriterMemory(b.libxml_buffer, 0);
  xmlTextWriterSetIndent(w, 1);
  xmlTextWriterSetIndentString(w, x("  "));
  xmlTextWriterStartElement(w, x("records"));
  for (const Record &r : *b.records) {
    xmlTextWriterStartElement(w, x("record"));
    xmlTextWriterWriteAttribute(w, x("id"), x(r.id));
    xmlTextWriterWriteAttribute(w, x("kind"), x(r.kind));
    xmlTextWriterWriteAttribute(w, x("ref"), x(r.ref));
    xmlTextWriterWriteElement(w, x("name"), x(r.name));
    xmlTextWriterWriteElement(w, x("note"), x(r.note));
    xmlTextWriterStartElement(w, x("marker"));
    xmlTextWriterEndElement(w);
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterEndElement(w);
  xmlFreeTextWriter(w);
  return xmlBufferLength(b.libxml_buffer);
}

size_t write_tinyxml2(Buffers &b)
{
  tinyxml2::XMLPrinter &p = b.tiny;
  p.ClearBuffer();
  p.OpenElement("records");
  for (const Record &r : *b.records) {
    p.OpenElement("record");
    p.PushAttribute("id", r.id.c_str());
    p.PushAttribute("kind", r.kind.c_str());
    p.PushAttribute("ref", r.ref.c_str());
    p.OpenElement("name");
    p.PushText(r.name.c_str());
    p.CloseElement();
    p.OpenElement("note");
    p.PushText(r.note.c_str());
    p.CloseElement();
    p.OpenElement("marker");
    p.CloseElement();
    p.CloseElement();
  }
  p.CloseElement();
  return p.CStrSize() - 1;
}

// The bound: the same bytes as xml_tag's, rendered beforehand, appended.
size_t write_prerendered(Buffers &b)
{
  GString *out = b.out;
  g_string_truncate(out, 0);
  for (const std::string &piece : b.prerendered)
    g_string_append_len(out, piece.data(), piece.size());
  return out->len;
}

struct Writer {
  const char *name;
  size_t (*write)(Buffers &);
  const char *(*text)(Buffers &);
};

const char *gstring_text(Buffers &b) { return b.out->str; }
const char *libxml_text(Buffers &b) { return reinterpret_cast<const char *>(xmlBufferContent(b.libxml_buffer)); }
const char *tiny_text(Buffers &b) { return b.tiny.CStr(); }

const Writer kWriters[] = {
    {"xml_tag", write_xml_tag, gstring_text},
    {"tinyxml2_XMLPrinter", write_tinyxml2, tiny_text},
    {"libxml2_xmlTextWriter", write_libxml2, libxml_text},
    {"glib_markup_printf_escaped", write_glib_idiom, gstring_text},
    {"prerendered_append_len", write_prerendered, gstring_text},
};

// Not one of kWriters, which all write the bench document.
const Writer kSummariesWriter = {"xml_tag_with_summaries", write_xml_tag_with_summaries,
                                 gstring_text};

const Writer *find_writer(const std::string &name)
{
  for (const Writer &w : kWriters)
    if (name == w.name)
      return &w;
  return name == kSummariesWriter.name ? &kSummariesWriter : nullptr;
}

// The xml_tag writers' strings, copied into one block: how many blocks a
// scan reads for a string depends on where it starts, and the allocators
// of a native run and of valgrind place strings apart, so with strings of
// their own the instruction counts would differ between callgrind and
// count-instructions.
void copy_strings(Buffers &b)
{
  size_t size = 0;
  const auto add = [&size](const std::string &s) { size += s.size() + 1; };
  for (size_t i = 0; i < b.records->size(); i++) {
    const Record &r = (*b.records)[i];
    for (const std::string *s : {&r.id, &r.kind, &r.ref, &r.name, &r.note})
      add(*s);
    if (b.summaries)
      add((*b.summaries)[i]);
  }
  b.string_block = static_cast<char *>(aligned_alloc(64, (size + 63) / 64 * 64));
  char *next = b.string_block;
  const auto copy = [&next](const std::string &s) {
    const char *copied = static_cast<const char *>(memcpy(next, s.c_str(), s.size() + 1));
    next += s.size() + 1;
    return copied;
  };
  for (size_t i = 0; i < b.records->size(); i++) {
    const Record &r = (*b.records)[i];
    RecordStrings strings = {copy(r.id), copy(r.kind), copy(r.ref), copy(r.name), copy(r.note),
                             nullptr};
    if (b.summaries)
      strings.summary = copy((*b.summaries)[i]);
    b.strings.push_back(strings);
  }
}

void prepare(Buffers &b, const std::vector<Record> &records)
{
  b.records = &records;
  copy_strings(b);
  b.out = g_string_new(nullptr);
  b.libxml_buffer = xmlBufferCreate();
  // The bound's pieces: xml_tag's output, one piece per record.
  write_xml_tag(b);
  const std::string whole = b.out->str;
  size_t start = 0;
  for (size_t end; (end = whole.find("\n  <record ", start)) != std::string::npos; start = end + 1)
    b.prerendered.push_back(whole.substr(start, end + 1 - start));
  b.prerendered.push_back(whole.substr(start));
}

void release(Buffers &b)
{
  free(b.string_block);
  g_string_free(b.out, TRUE);
  xmlBufferFree(b.libxml_buffer);
}

// --- Checking the outputs once -------------------------------------------------

// The tree as text: names, attributes and text, without the whitespace that
// only indents.
void canonical(xmlNode *node, std::string &out)
{
  for (; node; node = node->next) {
    if (node->type == XML_TEXT_NODE) {
      const char *text = reinterpret_cast<const char *>(node->content);
      if (text[strspn(text, " \t\r\n")] != '\0')
        out += "'" + std::string(text) + "'";
      continue;
    }
    if (node->type != XML_ELEMENT_NODE)
      continue;
    out += "<" + std::string(reinterpret_cast<const char *>(node->name));
    for (xmlAttr *a = node->properties; a; a = a->next) {
      xmlChar *value = xmlGetProp(node, a->name);
      out += " " + std::string(reinterpret_cast<const char *>(a->name)) + "=" +
             reinterpret_cast<const char *>(value);
      xmlFree(value);
    }
    out += ">";
    canonical(node->children, out);
    out += "</>";
  }
}

bool canonical_tree(const char *xml, std::string &out)
{
  xmlDoc *doc = xmlReadMemory(xml, static_cast<int>(strlen(xml)), "bench.xml", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_HUGE);
  if (!doc)
    return false;
  canonical(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
  return true;
}

// xml_tag and the GLib idiom must give identical bytes, the bound too; the
// other writers must parse as the same tree.
bool outputs_agree(const std::vector<Record> &records)
{
  Buffers b;
  prepare(b, records);
  std::map<std::string, std::string> text;
  for (const Writer &w : kWriters) {
    w.write(b);
    text[w.name] = w.text(b);
  }
  release(b);

  bool ok = true;
  for (const char *same : {"glib_markup_printf_escaped", "prerendered_append_len"})
    if (text[same] != text["xml_tag"]) {
      fprintf(stderr, "%s does not write xml_tag's bytes\n", same);
      ok = false;
    }
  std::string reference;
  if (!canonical_tree(text["xml_tag"].c_str(), reference)) {
    fprintf(stderr, "xml_tag's output does not parse\n");
    return false;
  }
  for (const char *other : {"tinyxml2_XMLPrinter", "libxml2_xmlTextWriter"}) {
    std::string tree;
    if (!canonical_tree(text[other].c_str(), tree) || tree != reference) {
      fprintf(stderr, "%s's output is not the same tree\n", other);
      ok = false;
    }
  }
  return ok;
}

// --- Timing --------------------------------------------------------------------

void run_writer(benchmark::State &state, const Writer *writer, bool with_escaping)
{
  const std::vector<Record> records = make_records(with_escaping);
  Buffers b;
  prepare(b, records);
  size_t bytes = writer->write(b);  // grows the buffers once, before timing

  const size_t allocations_before = heap_allocations();
  for (auto _ : state)
    benchmark::DoNotOptimize(bytes = writer->write(b));
  const double allocations = static_cast<double>(heap_allocations() - allocations_before);
  release(b);

  const double records_written = static_cast<double>(state.iterations() * kRecords);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // Seconds per record, which the console prints with its unit ("287ns").
  state.counters["time_per_record"] = benchmark::Counter(
      records_written, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_record"] = allocations / records_written;
  state.counters["bytes_per_record"] = static_cast<double>(bytes) / kRecords;
}

// Each writer is timed in kRepetitions repetitions, run in a random order
// among all writers' (see main()), so that a slow spell of a shared machine
// falls on every writer alike; the summary takes each writer's least
// disturbed repetition, as the other timings here take the best of their runs.
constexpr int kRepetitions = 5;

double least(const std::vector<double> &values)
{
  return *std::min_element(values.begin(), values.end());
}

// Prints each writer's figures and its time relative to xml_tag's.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  // Colours only on a terminal, so that a saved run reads as plain text.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.aggregate_name != "least")
        continue;
      const double ns_per_record = run.counters.at("time_per_record").value * 1e9;
      rows_.push_back({run.run_name.function_name, ns_per_record,
                       run.counters.at("bytes_per_record").value / ns_per_record * 1e9,
                       run.counters.at("allocs_per_record").value});
    }
  }

  void Finalize() override
  {
    ConsoleReporter::Finalize();
    // In the order the writers were registered, not the order they ran in.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row &a, const Row &b) { return order(a.name) < order(b.name); });
    double xml_tag_ns = 0;
    for (const Row &row : rows_)
      if (row.name == "xml_tag")
        xml_tag_ns = row.ns_per_record;
    printf("\n%-40s %12s %10s %14s %12s\n", "writer", "ns/record", "MB/s", "allocs/record",
           "vs xml_tag");
    for (const Row &row : rows_)
      printf("%-40s %12.1f %10.1f %14.2f %11.2fx\n", row.name.c_str(), row.ns_per_record,
             row.bytes_per_second / 1e6, row.allocs_per_record,
             xml_tag_ns > 0 ? row.ns_per_record / xml_tag_ns : 0.0);
  }

private:
  static size_t order(const std::string &name)
  {
    for (size_t i = 0; i < std::size(kWriters); i++)
      if (name == kWriters[i].name)
        return i;
    return std::size(kWriters);
  }

  struct Row {
    std::string name;
    double ns_per_record, bytes_per_second, allocs_per_record;
  };
  std::vector<Row> rows_;
};

}  // namespace

// --- Instruction counting --------------------------------------------------------
// callgrind collects only inside measured_run (--toggle-collect=measured_run),
// so the warm-up call that grows the buffers is not counted.

extern "C" __attribute__((noinline)) void measured_run(const Writer *writer, Buffers *b, int runs)
{
  for (int i = 0; i < runs; i++)
    benchmark::DoNotOptimize(writer->write(*b));
}

static int count_instructions(const char *name, int runs, size_t record_count)
{
  const Writer *writer = find_writer(name);
  if (!writer) {
    fprintf(stderr, "no writer named %s\n", name);
    return 2;
  }
  const std::vector<Record> records = make_records(true, record_count);
  const std::vector<std::string> summaries = make_summaries(records.size());
  Buffers b;
  b.summaries = &summaries;
  prepare(b, records);
  writer->write(b);
  measured_run(writer, &b, runs);
  release(b);
  printf("records=%zu runs=%d\n", records.size(), runs);
  return 0;
}

// --- Scaling and text throughput ---------------------------------------------

double seconds_now()
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The best of @runs timings of @work, in seconds: the least disturbed one.
template <typename Work>
double best_time(int runs, Work work)
{
  double best = 1e300;
  for (int i = 0; i < runs; i++) {
    const double start = seconds_now();
    work();
    best = std::min(best, seconds_now() - start);
  }
  return best;
}

// The bench document at 10^3 to 10^6 records: cost per record into a reused
// string, and at 10^6 also into a fresh one, whose pages are touched for the
// first time as it grows. The sizes take turns, kScalingRounds times, each
// turn as long as one write of 10^6 records, and each size's best write
// counts: a slow spell of a shared machine then falls on every size alike.
constexpr int kScalingRounds = 5;
constexpr size_t kScalingCounts[] = {1000, 10000, 100000, 1000000};
constexpr size_t kLargestCount = kScalingCounts[std::size(kScalingCounts) - 1];

int print_scaling()
{
  struct Size {
    std::vector<Record> records;
    Buffers b;
    double best = 1e300;
    size_t allocations = 0;
  };
  std::vector<Size> sizes(std::size(kScalingCounts));
  for (size_t i = 0; i < sizes.size(); i++) {
    sizes[i].records = make_records(true, kScalingCounts[i]);
    sizes[i].b.records = &sizes[i].records;
    copy_strings(sizes[i].b);
    sizes[i].b.out = g_string_new(nullptr);
    write_xml_tag(sizes[i].b);  // grows the string once
  }
  for (int round = 0; round < kScalingRounds; round++) {
    for (size_t i = 0; i < sizes.size(); i++) {
      Size &size = sizes[i];
      const size_t turn = kLargestCount / kScalingCounts[i];
      const size_t allocations_before = heap_allocations();
      size.best = std::min(size.best, best_time(static_cast<int>(turn),
                                                [&] { write_xml_tag(size.b); }));
      size.allocations += heap_allocations() - allocations_before;
    }
  }
  printf("%-10s %-8s %12s %14s\n", "records", "string", "ns/record", "allocs/record");
  for (size_t i = 0; i < sizes.size(); i++) {
    // Every size writes as many records in all: kScalingRounds times 10^6.
    const double count = static_cast<double>(kScalingCounts[i]);
    printf("%-10zu %-8s %12.1f %14.2f\n", kScalingCounts[i], "reused", sizes[i].best * 1e9 / count,
           static_cast<double>(sizes[i].allocations) / (kScalingRounds * kLargestCount));
    g_string_free(sizes[i].b.out, TRUE);
  }
  Buffers &largest = sizes.back().b;
  const double fresh = best_time(kScalingRounds, [&] {
    largest.out = g_string_new(nullptr);
    write_xml_tag(largest);
    g_string_free(largest.out, TRUE);
  });
  printf("%-10zu %-8s %12.1f %14s\n", kLargestCount, "fresh",
         fresh * 1e9 / static_cast<double>(kLargestCount), "");
  for (Size &size : sizes)
    free(size.b.string_block);
  return 0;
}

struct Script {
  const char *name;
  const char *unit;  // repeated to the size wanted
};

// Clean text in three scripts, ASCII with 1% markup and with one byte in 64
// escaped, and markup only.
const Script kScripts[] = {
    {"ascii", "The quick brown fox jumps over the lazy dog, again and again. "},
    {"ascii_1pct_markup", "Plain words and numbers 0123456789 with, now and then, "
                          "an ampersand & in them; more text follows here.."},
    {"ascii_1in64_markup", "Plain words and numbers 0123456789, now & then an ampersand:    "},
    {"markup", "<&>\"'"},
    {"cyrillic", "\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c \xd0\xb6\xd0\xb5 "
                 "\xd0\xb5\xd1\x89\xd1\x91 \xd1\x8d\xd1\x82\xd0\xb8\xd1\x85 "},
    {"cjk", "\xe6\x95\x8f\xe6\x8d\xb7\xe7\x9a\x84\xe6\xa3\x95\xe8\x89\xb2"
            "\xe7\x8b\x90\xe7\x8b\xb8\xe3\x80\x82"},
};

// @size bytes of @script, cut at a character boundary.
std::string script_text(const Script &script, size_t size)
{
  std::string text;
  while (text.size() < size)
    text += script.unit;
  text.resize(size);
  while (!text.empty() && !g_utf8_validate(text.c_str(), -1, nullptr))
    text.pop_back();
  return text;
}

const Script *find_script(const std::string &name)
{
  for (const Script &s : kScripts)
    if (name == s.name)
      return &s;
  return nullptr;
}

constexpr size_t kTextSizes[] = {size_t(1) << 10, size_t(1) << 20, size_t(64) << 20};

constexpr int kTextTurns = 3;

struct TextTimes {
  size_t bytes;
  double xml_tag, glib, copying;  // best seconds of each
};

// One text element of @size bytes of @script, written by xml_tag into a
// reused string whose pages the first run faults in, escaped by
// g_markup_escape_text(), and copied by memcpy() into a pre-faulted buffer.
// The three take kTextTurns turns each, and each one's best run counts, so
// that a slow spell of a shared machine falls on all three alike.
TextTimes time_text(const Script &script, size_t size)
{
  const std::string text = script_text(script, size);
  const size_t n = text.size();
  const int runs_per_turn =
      size >= kTextSizes[2] ? 1 : static_cast<int>(2000000000 / (size * 60) + 1);
  GString *out = g_string_sized_new(n * 6 + 64);
  std::string copy(n, '\0');
  TextTimes t{n, 1e300, 1e300, 1e300};
  for (int turn = 0; turn < kTextTurns; turn++) {
    t.xml_tag = std::min(t.xml_tag, best_time(runs_per_turn, [&] {
      g_string_truncate(out, 0);
      xml_tag_text_element(out, "t", text.c_str(), nullptr);
    }));
    t.glib = std::min(t.glib, best_time(runs_per_turn, [&] {
      gchar *escaped = g_markup_escape_text(text.c_str(), -1);
      benchmark::DoNotOptimize(escaped);
      g_free(escaped);
    }));
    t.copying = std::min(t.copying, best_time(runs_per_turn, [&] {
      memcpy(&copy[0], text.data(), n);
      benchmark::ClobberMemory();
    }));
  }
  g_string_free(out, TRUE);
  return t;
}

// One text element of each size and script, against g_markup_escape_text()
// and memcpy() of the same bytes.
int print_text_throughput()
{
  printf("%-18s %9s %12s %12s %12s %10s %10s\n", "script", "bytes", "xml_tag GB/s",
         "GLib GB/s", "memcpy GB/s", "vs GLib", "vs memcpy");
  for (const Script &script : kScripts) {
    for (size_t size : kTextSizes) {
      const TextTimes t = time_text(script, size);
      const double n = static_cast<double>(t.bytes);
      printf("%-18s %9zu %12.2f %12.2f %12.2f %9.1fx %9.2fx\n", script.name, t.bytes,
             n / t.xml_tag / 1e9, n / t.glib / 1e9, n / t.copying / 1e9, t.glib / t.xml_tag,
             t.copying / t.xml_tag);
    }
  }
  return 0;
}

// xml_tag's figures that tell its scanning bodies apart, for a build that
// fixes one: the bench document's time per record (best of 200 runs into a
// reused string), and clean ASCII and markup-only text of 1 MiB and 64 MiB,
// in GB/s and as a fraction of memcpy's speed. One line of key=value pairs.
int print_body_figures()
{
  const std::vector<Record> records = make_records(true);
  Buffers b;
  prepare(b, records);
  const double document = best_time(200, [&] { write_xml_tag(b); });
  release(b);
  printf("ns_per_record=%.1f", document * 1e9 / kRecords);
  for (const char *name : {"ascii", "ascii_1in64_markup", "markup"}) {
    for (size_t size : {kTextSizes[1], kTextSizes[2]}) {
      const TextTimes t = time_text(*find_script(name), size);
      printf(" %s_%zuMiB_GBps=%.2f %s_%zuMiB_vs_memcpy=%.2f", name, size >> 20,
             static_cast<double>(t.bytes) / t.xml_tag / 1e9, name, size >> 20,
             t.copying / t.xml_tag);
    }
  }
  printf("\n");
  return 0;
}

extern "C" __attribute__((noinline)) void measured_text(const char *writer, GString *out,
                                                         const std::string *text, void *copy)
{
  if (strcmp(writer, "xml_tag") == 0) {
    xml_tag_text_element(out, "t", text->c_str(), nullptr);
  } else if (strcmp(writer, "g_markup_escape_text") == 0) {
    g_free(g_markup_escape_text(text->c_str(), -1));
  } else {
    memcpy(copy, text->data(), text->size());
    benchmark::ClobberMemory();
  }
}

// Escapes 1 MiB of SCRIPT with WRITER (xml_tag, g_markup_escape_text or
// memcpy), inside measured_text for callgrind.
int count_text_instructions(const std::string &what)
{
  const size_t colon = what.find(':');
  const Script *script = colon == std::string::npos ? nullptr : find_script(what.substr(colon + 1));
  const std::string writer = what.substr(0, colon);
  if (!script) {
    fprintf(stderr, "no script in %s\n", what.c_str());
    return 2;
  }
  const std::string text = script_text(*script, kTextSizes[1]);
  GString *out = g_string_sized_new(text.size() * 6 + 64);
  std::string copy(text.size(), '\0');
  xml_tag_text_element(out, "t", "warm-up", nullptr);
  g_string_truncate(out, 0);
  measured_text(writer.c_str(), out, &text, &copy[0]);
  g_string_free(out, TRUE);
  printf("bytes=%zu\n", text.size());
  return 0;
}

// Writes kDepthElements start and end tag pairs, inside measured_pairs, and
// as many text elements, inside measured_text_elements, at indentation
// LEVEL: for callgrind, what an element costs as a document gets deeper.
static constexpr int kDepthElements = 1000;

extern "C" __attribute__((noinline)) void measured_pairs(GString *out, int level)
{
  for (int i = 0; i < kDepthElements; i++) {
    int at = level;
    xml_tag_start_element(out, "item", &at, TRUE, FALSE, TRUE, "id", "42", NULL);
    xml_tag_end_element(out, "item", &at, TRUE);
  }
}

extern "C" __attribute__((noinline)) void measured_text_elements(GString *out, int level)
{
  for (int i = 0; i < kDepthElements; i++) {
    int at = level;
    xml_tag_text_element(out, "name", "a short name", &at);
  }
}

static int count_depth_instructions(const char *level_text)
{
  const int level = atoi(level_text);
  GString *out = g_string_sized_new((gsize)kDepthElements * (4 * (gsize)level + 64));
  xml_tag_text_element(out, "warm-up", "", NULL);
  measured_pairs(out, level);
  measured_text_elements(out, level);
  g_string_free(out, TRUE);
  printf("elements=%d\n", kDepthElements);
  return 0;
}

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--instructions=", 15) == 0)
      return count_instructions(argv[i] + 15, 3, kRecords);
    if (strncmp(argv[i], "--short-instructions=", 21) == 0)
      return count_instructions(argv[i] + 21, 1, kShortCountRecords);
    if (strncmp(argv[i], "--depth-instructions=", 21) == 0)
      return count_depth_instructions(argv[i] + 21);
    if (strncmp(argv[i], "--text-instructions=", 20) == 0)
      return count_text_instructions(argv[i] + 20);
    if (strcmp(argv[i], "--scaling") == 0)
      return print_scaling();
    if (strcmp(argv[i], "--text") == 0)
      return print_text_throughput();
    if (strcmp(argv[i], "--body-figures") == 0)
      return print_body_figures();
  }

  if (!outputs_agree(make_records(true)) || !outputs_agree(make_records(false)))
    return 1;
  std::vector<benchmark::internal::Benchmark *> timed;
  for (const Writer &w : kWriters)
    timed.push_back(benchmark::RegisterBenchmark(w.name, run_writer, &w, true));
  timed.push_back(
      benchmark::RegisterBenchmark("xml_tag_without_escaping", run_writer, &kWriters[0], false));
  for (benchmark::internal::Benchmark *b : timed)
    b->Repetitions(kRepetitions)->ComputeStatistics("least", least)->ReportAggregatesOnly(true);

  // Flags given on the command line come later, and win.
  std::vector<char *> args{argv[0], const_cast<char *>("--benchmark_enable_random_interleaving=true")};
  args.insert(args.end(), argv + 1, argv + argc);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
