# SPDX-License-Identifier: GPL-3.0-or-later
# No test may reach a real serial device: every test starts with COM1 and COM2
# mapped to paths that do not exist. A test that drives an emulated device
# overrides them with its own ENVIRONMENT.
set(PLOSTERA_SAFE_PORTS
    "PORT_COM1=/nonexistent/plostera-com1"
    "PORT_COM2=/nonexistent/plostera-com2")
# Every test starts in the C.UTF-8 locale, where the texts are the program's
# own Czech whatever the shell running the suite speaks; a test of another
# language sets LANG, LC_MESSAGES or LC_ALL in its own ENVIRONMENT (an empty
# value counts as unset).
set(PLOSTERA_TEST_LOCALE "LANG=C.UTF-8" "LC_ALL=" "LC_MESSAGES=")
# The record of readings goes to each test's own data folder in the build
# tree, never into the home of whoever runs the suite; so do the adapters'
# proven profiles, which no test may read from that home either.
set(PLOSTERA_TEST_DATA "${PROJECT_BINARY_DIR}/test-data")

# plostera_test(NAME name COMMAND cmd... [ENVIRONMENT var=value...]
#               [TIMEOUT seconds] [LABELS label...] [RUN_SERIAL])
function(plostera_test)
  cmake_parse_arguments(T "RUN_SERIAL" "NAME;TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "${PLOSTERA_SAFE_PORTS};${PLOSTERA_TEST_LOCALE};XDG_DATA_HOME=${PLOSTERA_TEST_DATA}/${T_NAME};XDG_STATE_HOME=${PLOSTERA_TEST_DATA}/${T_NAME}/state;${T_ENVIRONMENT}"
    TIMEOUT ${T_TIMEOUT}
    RUN_SERIAL ${T_RUN_SERIAL})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# plostera_gtest(target [ENVIRONMENT var=value...] [TIMEOUT seconds] [LABELS ...] [RUN_SERIAL])
# registers a GoogleTest executable as one test with the safe ports.
function(plostera_gtest target)
  plostera_test(NAME ${target} COMMAND $<TARGET_FILE:${target}> ${ARGN})
endfunction()
