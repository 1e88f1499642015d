/* SPDX-License-Identifier: MIT */
/* Prints the widest scanning body the processor this runs on has the
 * features for: avx2, ssse3 or sse2. */
#include <stdio.h>

int main(void)
{
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    puts("avx2");
  else if (__builtin_cpu_supports("ssse3"))
    puts("ssse3");
  else
    puts("sse2");
  return 0;
}
