// SPDX-License-Identifier: MIT
#include "allocation_counter.h"

#include <cerrno>

static size_t allocation_count;
static long blocks_live;
static size_t bytes_requested;
static size_t largest_request;

size_t heap_allocations() { return allocation_count; }
long heap_blocks_live() { return blocks_live; }
size_t heap_bytes_requested() { return bytes_requested; }
size_t heap_largest_request() { return largest_request; }
void heap_forget_largest() { largest_request = 0; }

// Counts a request for @size bytes.
static void count_request(size_t size)
{
  allocation_count++;
  bytes_requested += size;
  if (size > largest_request)
    largest_request = size;
}

extern "C" {
// Calling plain malloc from the wrapper would recurse into itself; these names reach glibc's
// allocator directly.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *memory);

// Counts a block returned by an allocation that did not resize one.
static void *counted_new_block(void *block)
{
  if (block)
    blocks_live++;
  return block;
}

void *malloc(size_t size)
{
  count_request(size);
  return counted_new_block(__libc_malloc(size));
}

void *calloc(size_t count, size_t size)
{
  count_request(count * size);
  return counted_new_block(__libc_calloc(count, size));
}

void *realloc(void *memory, size_t size)
{
  count_request(size);
  if (!memory)
    return counted_new_block(__libc_realloc(memory, size));
  void *resized = __libc_realloc(memory, size);
  // glibc frees the block when asked for zero bytes.
  if (size == 0 && !resized)
    blocks_live--;
  return resized;
}

void *memalign(size_t alignment, size_t size)
{
  count_request(size);
  return counted_new_block(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **memory, size_t alignment, size_t size)
{
  // Going through memalign counts the request once; on failure *memory is left untouched.
  void *p = memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *memory = p;
  return 0;
}

void free(void *memory)
{
  if (memory)
    blocks_live--;
  __libc_free(memory);
}
}
