# The host build takes the compiler and linker flags of a Debian package build, as dpkg-buildflags
# gives them with every hardening feature on (stack protector, _FORTIFY_SOURCE, read-only
# relocations bound at load time), so that the binary `cpack -G DEB` packs is built as Debian
# builds its packages. Left out where dpkg-buildflags is missing, and under the sanitizers, whose
# run-times replace the fortified functions.
find_program(HALVO_DPKG_BUILDFLAGS dpkg-buildflags)
option(HALVO_DEBIAN_FLAGS "Build with the flags of dpkg-buildflags" ON)
if(NOT HALVO_DEBIAN_FLAGS OR NOT HALVO_DPKG_BUILDFLAGS OR HALVO_SANITIZE)
  return()
endif()

function(halvo_buildflag variable)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${HALVO_DPKG_BUILDFLAGS} --get ${variable}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed)
    set(value "")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

halvo_buildflag(CPPFLAGS)
halvo_buildflag(CXXFLAGS)
halvo_buildflag(LDFLAGS)
string(STRIP "${CPPFLAGS} ${CXXFLAGS} ${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
string(STRIP "${LDFLAGS} ${CMAKE_EXE_LINKER_FLAGS}" CMAKE_EXE_LINKER_FLAGS)
message(STATUS "Flags of dpkg-buildflags: ${CPPFLAGS} ${CXXFLAGS} ${LDFLAGS}")
