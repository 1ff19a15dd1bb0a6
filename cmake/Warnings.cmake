# SPDX-License-Identifier: GPL-3.0-or-later
# Every target of ours compiles with these warnings on. The project's own
# builds (scripts/test.sh, the Makefile, CI) also treat them as errors; a build
# from source by anyone else leaves that off, so that a newer or older compiler
# with a false alarm of its own (g++ 12 at -O3 sees a -Wrestrict inside
# std::string) still builds the program.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
if(PLOSTERA_WERROR)
  add_compile_options(-Werror)
endif()
