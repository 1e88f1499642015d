// SPDX-License-Identifier: MIT
#include "allocation_counter.h"

#include <cerrno>

static size_t allocation_count;

size_t heap_allocations() { return allocation_count; }

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *memory);

void *malloc(size_t size)
{
  allocation_count++;
  return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
  allocation_count++;
  return __libc_calloc(count, size);
}

void *realloc(void *memory, size_t size)
{
  allocation_count++;
  return __libc_realloc(memory, size);
}

void *memalign(size_t alignment, size_t size)
{
  allocation_count++;
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **memory, size_t alignment, size_t size)
{
  void *p = memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *memory = p;
  return 0;
}

void free(void *memory) { __libc_free(memory); }
}
