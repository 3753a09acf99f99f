# The fuzz harnesses, built by clang in a sub-build of this tree and run by CTest for a fixed number
# of executions each. On by default when clang++ links a libFuzzer program; CI insists on them.
find_program(HALVO_FUZZ_CLANG NAMES clang++ clang++-14)
set(halvo_fuzz_available OFF)
if(HALVO_FUZZ_CLANG)
  set(probe ${CMAKE_BINARY_DIR}/fuzzProbe)
  file(WRITE ${probe}.cpp
    "#include <stddef.h>\n#include <stdint.h>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${HALVO_FUZZ_CLANG} -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(halvo_fuzz_available ON)
  endif()
endif()

option(HALVO_FUZZ "Build the libFuzzer harnesses with clang and run them in the tests" ${halvo_fuzz_available})
if(HALVO_FUZZ AND NOT halvo_fuzz_available)
  message(FATAL_ERROR "HALVO_FUZZ needs clang++ with the libFuzzer runtime (Debian: libclang-rt-14-dev)")
endif()
if(DEFINED ENV{CI} AND NOT halvo_fuzz_available)
  message(FATAL_ERROR "CI runs the fuzz harnesses: clang++ with the libFuzzer runtime is needed (libclang-rt-14-dev)")
endif()
if(NOT HALVO_FUZZ)
  if(NOT halvo_fuzz_available)
    halvo_skipped_test(fuzz.notBuilt "the fuzz harnesses need clang++ with libFuzzer (libclang-rt-14-dev)")
  endif()
  return()
endif()

# The harnesses' build: this same tree built once more with clang, HALVO_BUILD=fuzz.
include(ExternalProject)
set(HALVO_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
# A folder configured from another source (tests/fuzz, when the harnesses were a project of their
# own) is one CMake refuses to reuse: it is made anew.
if(EXISTS ${HALVO_FUZZ_BINARY_DIR}/CMakeCache.txt)
  file(STRINGS ${HALVO_FUZZ_BINARY_DIR}/CMakeCache.txt home REGEX "^CMAKE_HOME_DIRECTORY:")
  if(NOT home STREQUAL "CMAKE_HOME_DIRECTORY:INTERNAL=${CMAKE_SOURCE_DIR}")
    file(REMOVE_RECURSE ${HALVO_FUZZ_BINARY_DIR})
  endif()
endif()
ExternalProject_Add(halvo_fuzz
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${HALVO_FUZZ_BINARY_DIR}
  CMAKE_ARGS -DHALVO_BUILD=fuzz -DCMAKE_CXX_COMPILER=${HALVO_FUZZ_CLANG} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DHALVO_WERROR=${HALVO_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# Executions per harness in CTest: about a minute each when run side by side at -j8.
set(HALVO_FUZZ_RUNS_readers 60000 CACHE STRING "Executions of the readers harness in the tests")
set(HALVO_FUZZ_RUNS_fullName 300000 CACHE STRING "Executions of the full-name harness in the tests")
set(HALVO_FUZZ_RUNS_run 160000 CACHE STRING "Executions of the whole-run harness in the tests")
set(HALVO_FUZZ_RUNS_image 100000 CACHE STRING "Executions of the disk-image harness in the tests")
foreach(harness readers fullName run)
  add_test(NAME fuzz.${harness}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh ${HALVO_FUZZ_BINARY_DIR}/${harness}Fuzz
            ${CMAKE_CURRENT_LIST_DIR}/corpus/${harness} ${CMAKE_CURRENT_LIST_DIR}/halvo.dict
            ${CMAKE_BINARY_DIR}/fuzz-runs/${harness} ${HALVO_FUZZ_RUNS_${harness}})
  set_tests_properties(fuzz.${harness} PROPERTIES TIMEOUT 600 LABELS fuzz)
endforeach()

# The image harness's seed is made at test time with mkfs.fat and mtools, like the images of the tests.
add_test(NAME fuzz.image
  COMMAND bash -c "bash \"$0\"/imageSeed.sh \"$1\"/seeds && bash \"$0\"/run.sh \"$2\" \"$1\"/seeds \"$0\"/image.dict \"$1\"/run $3"
          ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/fuzz-runs/image ${HALVO_FUZZ_BINARY_DIR}/imageFuzz
          ${HALVO_FUZZ_RUNS_image})
set_tests_properties(fuzz.image PROPERTIES TIMEOUT 600 LABELS fuzz SKIP_RETURN_CODE 77)
