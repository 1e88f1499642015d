// SPDX-License-Identifier: MIT
// The README's streaming recipe: a document of more than 100 MB written in
// bounded memory, and read back whole by libxml2's streaming reader. Memory
// is measured only in plain builds: sanitizers and valgrind add their own.
#include <gtest/gtest.h>
#include <libxml/xmlreader.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>

extern char **environ;

namespace {

// Runs stream-large and returns its peak resident memory in KiB.
long stream_large(const char *records, const std::string &path)
{
  const char *program = XML_TAG_EXAMPLE_DIR "/stream-large";
  char *const argv[] = {const_cast<char *>(program), const_cast<char *>(records),
                        const_cast<char *>(path.c_str()), nullptr};
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  struct rusage usage {};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stream-large failed";
  return usage.ru_maxrss;
}

TEST(Recipes, LargeDocumentStreamsInBoundedMemory)
{
  gchar *directory = g_dir_make_tmp("xml-tag-stream-XXXXXX", nullptr);
  ASSERT_NE(directory, nullptr);
  const std::string path = std::string(directory) + "/records.xml";
  const long records = 850000;

  // A child's peak also counts the pages it shared with this process before
  // it started the program, so the empty document gives the baseline.
  const long empty_peak_kib = stream_large("0", path);
  const long peak_kib = stream_large(std::to_string(records).c_str(), path);
  GStatBuf file{};
  ASSERT_EQ(g_stat(path.c_str(), &file), 0);
  EXPECT_GE(file.st_size, 100L * 1000 * 1000) << "the document should be at least 100 MB";
  EXPECT_LT(peak_kib - empty_peak_kib, 1024) << "peak resident memory grew by more than 1 MiB";
  EXPECT_LT(peak_kib, 16 * 1024) << "peak resident memory above 16 MiB";

  // libxml2's streaming reader reads it whole, and every record is there.
  xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(reader, nullptr);
  long seen = 0, out_of_order = 0;
  int step;
  while ((step = xmlTextReaderRead(reader)) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT ||
        !xmlStrEqual(xmlTextReaderConstName(reader), BAD_CAST "record"))
      continue;
    xmlChar *id = xmlTextReaderGetAttribute(reader, BAD_CAST "id");
    if (!id || std::to_string(seen) != reinterpret_cast<const char *>(id))
      out_of_order++;
    xmlFree(id);
    seen++;
  }
  EXPECT_EQ(step, 0) << "libxml2 stopped on an error";
  xmlFreeTextReader(reader);
  EXPECT_EQ(seen, records);
  EXPECT_EQ(out_of_order, 0) << "records missing their id or out of order";

  g_remove(path.c_str());
  g_rmdir(directory);
  g_free(directory);
}

}  // namespace
