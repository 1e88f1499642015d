// SPDX-License-Identifier: MIT
// A heap that shows, in a plain build, what otherwise only valgrind and
// AddressSanitizer show. Linking guarded_heap.cpp into a program replaces
// the C library's allocator for every library the program loads:
// - every block is followed by a guard area, checked when the block is
//   resized or freed, and on demand;
// - resizing always moves a block and overwrites the old one, and freeing
//   overwrites it too, so that reading a block after it moved shows up as
//   wrong bytes instead of going unnoticed.
// A damaged guard aborts the program with a message on stderr.
#pragma once

#include <cstddef>

// Bytes after each block that nothing may write, and what they hold.
constexpr size_t kGuardBytes = 256;
constexpr unsigned char kGuardByte = 0xA5;

// Whether @block, a live block of this heap, still has its guard intact.
bool guarded_heap_intact(const void *block);
