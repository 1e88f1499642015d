// SPDX-License-Identifier: MIT
// Threads that each own their buffer and level write the same text as one
// thread does: the library has no shared state.
#include "random_document.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDocuments = 200;

std::vector<Element> documents()
{
  std::vector<Element> all;
  for (int seed = 0; seed < kDocuments; seed++)
    all.push_back(DocumentGenerator(seed).document());
  return all;
}

std::string write_all(const std::vector<Element> &all)
{
  GString *str = g_string_new(nullptr);
  gint level = 0;
  for (const Element &document : all)
    if (!write_element(str, document, &level))
      g_string_append(str, "[write failed]");
  std::string text(str->str, str->len);
  g_string_free(str, TRUE);
  return text;
}

TEST(Threads, EachOnItsOwnBufferWritesWhatOneThreadWrites)
{
  const std::vector<Element> all = documents();
  const std::string expected = write_all(all);
  ASSERT_EQ(expected.find("[write failed]"), std::string::npos);

  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int &thread_mismatches : mismatches)
    threads.emplace_back([&all, &expected, &thread_mismatches] {
      for (int round = 0; round < 5; round++)
        thread_mismatches += write_all(all) != expected;
    });
  for (std::thread &thread : threads)
    thread.join();

  for (int thread_mismatches : mismatches)
    EXPECT_EQ(thread_mismatches, 0);
}

}  // namespace
