# HALVO.COM: this same tree built once more, in dos/, with cmake/dosToolchain.cmake, and the program
# put beside halvo. CI insists on it; elsewhere a machine without clang and ld.lld builds the rest.
option(HALVO_DOS "Build HALVO.COM with clang and ld.lld" ON)
if(NOT HALVO_DOS)
  return()
endif()
find_program(HALVO_CLANG NAMES clang++ clang++-14)
find_program(HALVO_LLD NAMES ld.lld ld.lld-14)
if(NOT HALVO_CLANG OR NOT HALVO_LLD)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "clang++ and ld.lld are needed to build HALVO.COM")
  endif()
  # Not a fault of the build: the DOS program is an extra, which tools/install-deps --tests brings.
  message(STATUS "HALVO.COM: not built, clang++ or ld.lld not found (Debian: clang lld)")
  return()
endif()

include(ExternalProject)
set(HALVO_COM ${CMAKE_BINARY_DIR}/HALVO.COM)
ExternalProject_Add(halvo_dos
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/dos
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/dosToolchain.cmake
             -DHALVO_TESTS=${HALVO_TESTS} -DHALVO_WERROR=${HALVO_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/HALVO.COM ${HALVO_COM}
  BUILD_BYPRODUCTS ${HALVO_COM})

# For a Linux user with an emulator: the program as data, beside its zip (cmake/dist.cmake).
include(GNUInstallDirs)
install(FILES ${HALVO_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/halvo)
