# build/HALVO.COM: the check and the run-time over the DOS machine, linked by ld.lld into the flat
# image of a .COM program. CI insists on the linker; elsewhere a machine without it skips the program.
find_program(HALVO_LLD NAMES ld.lld ld.lld-14)
if(NOT HALVO_LLD AND DEFINED ENV{CI})
  message(FATAL_ERROR "ld.lld is needed to link HALVO.COM")
elseif(NOT HALVO_LLD)
  message(WARNING "ld.lld not found: HALVO.COM is not built")
  return()
endif()

halvo_freestanding_compile(HALVO_DOS_OBJECTS
  ${CMAKE_SOURCE_DIR}/entry/dosStart.S
  ${CMAKE_SOURCE_DIR}/entry/dosMain.cpp
  ${CMAKE_SOURCE_DIR}/entry/dosMemory.S
  ${CMAKE_SOURCE_DIR}/platform/dos/dosMachine.cpp
  ${CMAKE_SOURCE_DIR}/platform/dos/dosMemory.cpp
  ${CMAKE_SOURCE_DIR}/platform/dos/interrupts.S
  ${CMAKE_SOURCE_DIR}/platform/dos/memoryPool.cpp)
# The objects of the freestanding compile, but for the host's string space: DOS has its own.
set(HALVO_DOS_LIBRARY_OBJECTS ${HALVO_FREESTANDING_OBJECTS})
list(FILTER HALVO_DOS_LIBRARY_OBJECTS EXCLUDE REGEX "platform_stringSpaceMemory\\.cpp\\.o$")
list(APPEND HALVO_DOS_OBJECTS ${HALVO_DOS_LIBRARY_OBJECTS})

set(HALVO_DOS_SCRIPT ${CMAKE_SOURCE_DIR}/entry/dosProgram.ld)
set(HALVO_DOS_LINK ${HALVO_LLD} -m elf_i386 -T ${HALVO_DOS_SCRIPT} --gc-sections
    --fatal-warnings)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/HALVO.COM ${CMAKE_BINARY_DIR}/dos/HALVO.ELF
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
  COMMAND ${HALVO_DOS_LINK} -Map=${CMAKE_BINARY_DIR}/dos/HALVO.map -o ${CMAKE_BINARY_DIR}/dos/HALVO.ELF
          ${HALVO_DOS_OBJECTS}
  COMMAND ${HALVO_DOS_LINK} --oformat binary -o ${CMAKE_BINARY_DIR}/HALVO.COM ${HALVO_DOS_OBJECTS}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${CMAKE_BINARY_DIR}/HALVO.COM -DMAP=${CMAKE_BINARY_DIR}/dos/HALVO.map
          -P ${CMAKE_SOURCE_DIR}/cmake/dosProgramSize.cmake
  DEPENDS ${HALVO_DOS_OBJECTS} ${HALVO_DOS_SCRIPT} ${CMAKE_SOURCE_DIR}/cmake/dosProgramSize.cmake
  COMMENT "Linking HALVO.COM"
  VERBATIM)
add_custom_target(dos_program ALL DEPENDS ${CMAKE_BINARY_DIR}/HALVO.COM)
