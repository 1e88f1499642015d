// SPDX-License-Identifier: MIT
// Runs the fuzz target over files and directories of inputs, without
// libFuzzer, so that the corpus replays under any compiler.
#include <glib.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Replays @path, a file or a directory tree of them, adding to @count.
// Returns FALSE when something could not be read.
bool replay(const char *path, int &count)
{
  GError *error = nullptr;
  if (g_file_test(path, G_FILE_TEST_IS_DIR)) {
    GDir *dir = g_dir_open(path, 0, &error);
    if (!dir) {
      fprintf(stderr, "%s\n", error->message);
      g_error_free(error);
      return false;
    }
    bool ok = true;
    while (const gchar *name = g_dir_read_name(dir)) {
      gchar *child = g_build_filename(path, name, nullptr);
      ok = replay(child, count) && ok;
      g_free(child);
    }
    g_dir_close(dir);
    return ok;
  }

  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, &error)) {
    fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return false;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(contents), length);
  g_free(contents);
  count++;
  return true;
}

}  // namespace

int main(int argc, char **argv)
{
  int count = 0;
  bool ok = true;
  for (int i = 1; i < argc; i++)
    ok = replay(argv[i], count) && ok;
  printf("replayed %d inputs\n", count);
  return ok && count > 0 ? 0 : 1;
}
