# SPDX-License-Identifier: MIT
# Sets XML_TAG_DYNAMIC_LOADER to the platform's dynamic loader, as
# dynamic-loader.sh reads it from the C library's linker script; the Meson
# build asks the same script.
# The compiler is asked as the build will run it: for its target, in its
# sysroot and with the build's flags, so that a cross build (clang's too)
# finds the target's C library, not the host's.
set(dynamic_loader_compiler ${CMAKE_C_COMPILER})
if(CMAKE_C_COMPILER_TARGET)
  list(APPEND dynamic_loader_compiler "--target=${CMAKE_C_COMPILER_TARGET}")
endif()
if(CMAKE_SYSROOT)
  list(APPEND dynamic_loader_compiler "--sysroot=${CMAKE_SYSROOT}")
endif()
separate_arguments(dynamic_loader_flags UNIX_COMMAND "${CMAKE_C_FLAGS}")
list(APPEND dynamic_loader_compiler ${dynamic_loader_flags})
execute_process(
  COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/dynamic-loader.sh" ${dynamic_loader_compiler}
  OUTPUT_VARIABLE XML_TAG_DYNAMIC_LOADER
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE dynamic_loader_found)
if(NOT dynamic_loader_found EQUAL 0)
  message(FATAL_ERROR "cannot find the dynamic loader")
endif()
# A sysroot's linker script names the loader by its path on the target.
if(CMAKE_SYSROOT AND NOT EXISTS "${XML_TAG_DYNAMIC_LOADER}"
   AND EXISTS "${CMAKE_SYSROOT}${XML_TAG_DYNAMIC_LOADER}")
  set(XML_TAG_DYNAMIC_LOADER "${CMAKE_SYSROOT}${XML_TAG_DYNAMIC_LOADER}")
endif()
