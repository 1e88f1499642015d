// SPDX-License-Identifier: MIT
// How large GLib's own appends leave a string.
#pragma once

#include <glib.h>

// The allocation a GString of @allocated bytes has once GLib's appends have
// made it @len bytes long: unchanged while the text and its NUL fit, else
// the next power of two above @len.
inline gsize glib_allocation(gsize allocated, gsize len)
{
  if (len < allocated)
    return allocated;
  gsize power = 1;
  while (power <= len)
    power <<= 1;
  return power;
}
