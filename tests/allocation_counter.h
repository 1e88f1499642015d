// SPDX-License-Identifier: MIT
// Counts the heap allocations of the whole process. Linking
// allocation_counter.cpp into a program wraps the C library's allocator for
// every library the program loads.
#pragma once

#include <cstddef>

// Allocations so far: calls of malloc, calloc, realloc and the aligned forms.
size_t heap_allocations();
// Blocks allocated and not yet freed; resizing a block does not change it.
long heap_blocks_live();
// Bytes asked for so far, a resized block's new size counted whole.
size_t heap_bytes_requested();
// The largest block asked for since the last heap_forget_largest().
size_t heap_largest_request();
void heap_forget_largest();
