# SPDX-License-Identifier: MIT
# Sets XML_TAG_DYNAMIC_LOADER to the platform's dynamic loader, read from the
# C library's linker script (the entry it wraps in AS_NEEDED). The library is
# linked to it explicitly so that it records the loader as needed.
execute_process(
  COMMAND ${CMAKE_C_COMPILER} -print-file-name=libc.so
  OUTPUT_VARIABLE libc_linker_script
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${libc_linker_script}")
  message(FATAL_ERROR "cannot find the C library's linker script libc.so")
endif()
file(READ "${libc_linker_script}" libc_linker_script_text)
if(NOT libc_linker_script_text MATCHES "AS_NEEDED *\\( *([^ )]+ld[^ )]*\\.so[^ )]*)")
  message(FATAL_ERROR "cannot find the dynamic loader in ${libc_linker_script}")
endif()
set(XML_TAG_DYNAMIC_LOADER "${CMAKE_MATCH_1}")
