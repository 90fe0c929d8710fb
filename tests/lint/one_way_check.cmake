# Each recurring thing of the library is done one way, in one home: a use
# elsewhere is a second way that the next change will miss.  Fails naming
# every file that does one of them outside its home.
#   cmake -DSRC=<source tree> -P one_way_check.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/backend/*.h ${SRC}/backend/*.cpp)

# rule name @ regular expression @ files that are its home (comma separated)
set(rules
  "a raw test of the debug mask (HAL_BRX_LOG_BITS_ON, HAL_BRX_DBG_ON)@hal_brx_logging &@backend/brx/core/hal_brx_log.h,backend/brx/core/hal_brx_logging.cpp"
  "a private logging macro (use the HAL_BRX_ log family)@#define [A-Za-z0-9_]+\\(\\.\\.\\.\\)@backend/brx/core/hal_brx_log.h"
  "a raw allocation (HAL_BRX_CALLOC, HAL_BRX_TRY_CALLOC)@(^|[^A-Za-z0-9_])(std::)?(malloc|calloc|realloc|strdup|strndup) *\\(@backend/brx/utils/hal_brx_alloc.h"
  "a stdio file of the daemon (the file helpers)@kestd_fopen@backend/brx/utils/hal_brx_file.cpp"
  "a hand cast of a module's blocks (hal_brx::ops_of, hal_brx::data_of)@_cast<[^>]*\\*>\\([^()]*(->|\\.)(mdata|module_ops)\\)@backend/brx/core/hal_brx_module.h"
)

set(found "")
foreach(rule IN LISTS rules)
  string(REPLACE "@" ";" parts "${rule}")
  list(GET parts 0 what)
  list(GET parts 1 regex)
  list(GET parts 2 homes)
  string(REPLACE "," ";" homes "${homes}")
  foreach(f IN LISTS files)
    if(f IN_LIST homes)
      continue()
    endif()
    file(READ ${SRC}/${f} text)
    string(REGEX MATCH "${regex}" hit "${text}")
    if(hit)
      string(APPEND found "\n  ${f}: ${what}: '${hit}'")
    endif()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "second ways found:${found}")
endif()
message(STATUS "no second way in the library's sources")
