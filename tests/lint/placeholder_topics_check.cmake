# Every placeholder marker of the library names a topic of the fixed list
# (backend/brx/hal_brx_placeholder_topics.h), checked by scripts/placeholders;
# and that script, over a small tree of its own, lists a marker of a listed
# topic under that topic and refuses one whose topic is not listed.
#   cmake -DSRC=<source tree> -DWORK=<scratch folder> -P placeholder_topics_check.cmake
cmake_minimum_required(VERSION 3.20)
set(script ${SRC}/scripts/placeholders)

execute_process(COMMAND bash ${script} --check ${SRC} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "placeholder markers outside the topic list:\n${out}${err}")
endif()

# The fixture: one marker of a listed topic, one whose topic differs only in
# case, and the marker's own description, which is no placeholder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/backend/brx)
file(COPY ${SRC}/backend/brx/hal_brx_placeholder_topics.h DESTINATION ${WORK}/backend/brx)
file(WRITE ${WORK}/backend/brx/fixture.cpp
  "// Write a marker as // HAL_BRX_PLACEHOLDER(<topic>): <what it does meanwhile>\n"
  "// HAL_BRX_PLACEHOLDER(NAT): keeps no rule\n"
  "int f();\n"
  "// HAL_BRX_PLACEHOLDER(nat): keeps no rule either\n")
execute_process(COMMAND bash ${script} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(listed "NAT (#56): 1 open\n  backend/brx/fixture.cpp:2: keeps no rule\n")
set(refused "1 marker(s) name a topic outside backend/brx/hal_brx_placeholder_topics.h:\n  backend/brx/fixture.cpp:4: HAL_BRX_PLACEHOLDER(nat)\n")
if(rc EQUAL 0 OR NOT out STREQUAL "${listed}1 open placeholder(s)\n${refused}")
  message(FATAL_ERROR "the listing of the fixture (exit ${rc}) is not what it should be:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "every placeholder names a listed topic")
