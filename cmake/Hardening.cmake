# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on (hardening=+all): a strong stack protector, fortified libc calls,
# RELRO with every symbol bound at load (BIND_NOW) and position-independent
# executables. The program serves HTTP and opens devices: what the package
# ships is built so, and so is every build, so that the tests run what is
# shipped. Without dpkg-buildflags (a build elsewhere), the same flags by
# hand.
option(PLOSTERA_HARDENING "Build with Debian's hardening flags" ON)
if(NOT PLOSTERA_HARDENING)
  return()
endif()

find_program(PLOSTERA_DPKG_BUILDFLAGS dpkg-buildflags)
set(hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
set(hardening_CXXFLAGS -fstack-protector-strong)
set(hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
if(PLOSTERA_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${PLOSTERA_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Only the hardening: the build type chooses optimisation and debug
    # information, cmake/Warnings.cmake the warnings.
    set(hardening_${kind} "")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-D_FORTIFY_SOURCE|-Wl,-z,)")
        list(APPEND hardening_${kind} ${flag})
      endif()
    endforeach()
  endforeach()
endif()

# Fortified calls need the optimiser (glibc warns without it), and
# AddressSanitizer checks the same calls its own way.
if(NOT PLOSTERA_SANITIZE)
  foreach(flag IN LISTS hardening_CPPFLAGS)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  endforeach()
endif()
add_compile_options(${hardening_CXXFLAGS})
add_link_options(${hardening_LDFLAGS})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
