# SPDX-License-Identifier: MIT
# Sets XML_TAG_DYNAMIC_LOADER to the platform's dynamic loader, as
# dynamic-loader.sh reads it from the C library's linker script; the Meson
# build asks the same script.
execute_process(
  COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/dynamic-loader.sh" ${CMAKE_C_COMPILER}
  OUTPUT_VARIABLE XML_TAG_DYNAMIC_LOADER
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE dynamic_loader_found)
if(NOT dynamic_loader_found EQUAL 0)
  message(FATAL_ERROR "cannot find the dynamic loader")
endif()
