// SPDX-License-Identifier: MIT
#include "guarded_heap.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// Replaces the C library's allocation functions with versions built on its __libc_malloc and
// __libc_free. allocate() lays out padding, a Header, the block and its guard; release() finds the
// Header just before the block, checks it and the guard, overwrites the contents and frees the
// original pointer. The state lives in these headers, so resizing and size queries read them too.
void *__libc_malloc(size_t size);
void __libc_free(void *memory);
}

namespace {

constexpr uint64_t kMagic = 0x6775617264656421;  // "guarded!"
constexpr unsigned char kFreedByte = 0xDD;

// Stands just before each block handed out.
struct alignas(16) Header {
  size_t size;
  size_t offset;  // from the start of what the C library allocated
  uint64_t magic;
};

Header *header_of(const void *block)
{
  return reinterpret_cast<Header *>(const_cast<char *>(static_cast<const char *>(block))) - 1;
}

[[noreturn]] void fail(const char *what, const void *block)
{
  fprintf(stderr, "guarded heap: %s at %p\n", what, block);
  abort();
}

bool guard_intact(const Header *header)
{
  const unsigned char *guard = reinterpret_cast<const unsigned char *>(header + 1) + header->size;
  for (size_t i = 0; i < kGuardBytes; i++)
    if (guard[i] != kGuardByte)
      return false;
  return true;
}

void *allocate(size_t size, size_t alignment)
{
  // The minimum also covers the 0 that malloc passes, and keeps the Header in front of the block
  // aligned.
  if (alignment < alignof(Header))
    alignment = alignof(Header);
  // A size near SIZE_MAX would wrap the sum below into a small allocation.
  if (size > SIZE_MAX / 2) {
    errno = ENOMEM;
    return nullptr;
  }
  char *base = static_cast<char *>(__libc_malloc(sizeof(Header) + alignment + size + kGuardBytes));
  if (!base)
    return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(base) + sizeof(Header);
  // Rounds up to a power-of-two alignment. With a 32-byte Header, base 0x1010 and alignment 64,
  // first is 0x1030, the block 0x1040 and the offset 48.
  char *block = reinterpret_cast<char *>((first + alignment - 1) & ~(uintptr_t)(alignment - 1));
  Header *header = header_of(block);
  header->size = size;
  header->offset = static_cast<size_t>(block - base);
  header->magic = kMagic;
  memset(block + size, kGuardByte, kGuardBytes);
  return block;
}

void release(void *block)
{
  Header *header = header_of(block);
  // Comes before the guard check, which relies on the header's size to find the guard.
  if (header->magic != kMagic)
    fail("free of a block this heap did not hand out", block);
  if (!guard_intact(header))
    fail("write past the end of a block", block);
  memset(block, kFreedByte, header->size);
  header->magic = 0;
  // The offset is still readable because the overwrite above starts at the block, after the
  // Header.
  __libc_free(static_cast<char *>(block) - header->offset);
}

}  // namespace

bool guarded_heap_intact(const void *block)
{
  const Header *header = header_of(block);
  return header->magic == kMagic && guard_intact(header);
}

extern "C" {

void *malloc(size_t size) { return allocate(size, 0); }

void free(void *block)
{
  if (block)
    release(block);
}

void *calloc(size_t count, size_t size)
{
  // Testing size first avoids dividing by zero.
  if (size && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  void *block = allocate(count * size, 0);
  if (block)
    memset(block, 0, count * size);
  return block;
}

// Always moves the block, so that a stale pointer to it reads freed bytes.
void *realloc(void *block, size_t size)
{
  if (!block)
    return allocate(size, 0);
  if (size == 0) {
    release(block);
    return nullptr;
  }
  void *moved = allocate(size, 0);
  // On failure the old block stays allocated and unchanged.
  if (!moved)
    return nullptr;
  const size_t old_size = header_of(block)->size;
  memcpy(moved, block, old_size < size ? old_size : size);
  release(block);
  return moved;
}

void *memalign(size_t alignment, size_t size) { return allocate(size, alignment); }
void *aligned_alloc(size_t alignment, size_t size) { return allocate(size, alignment); }
void *valloc(size_t size) { return allocate(size, 4096); }
// Rounds up to whole 4096-byte pages: 5000 becomes 8192.
void *pvalloc(size_t size) { return allocate((size + 4095) & ~(size_t)4095, 4096); }

void *reallocarray(void *block, size_t count, size_t size)
{
  if (size && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, count * size);
}

int posix_memalign(void **block, size_t alignment, size_t size)
{
  void *p = allocate(size, alignment);
  // The error is the return value, and the caller's pointer is left as it was.
  if (!p)
    return ENOMEM;
  *block = p;
  return 0;
}

// Reports exactly the size requested, so callers don't count the guard as usable.
size_t malloc_usable_size(void *block) { return block ? header_of(block)->size : 0; }
}
