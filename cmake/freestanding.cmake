# The program, the run-time and the machine interface compiled as a real DOS program is: 16-bit
# freestanding objects. CI insists on it; elsewhere a machine without clang builds and tests the rest.
if(HALVO_FREESTANDING_CHECK)
  find_program(HALVO_CLANG NAMES clang++ clang++-14)
  if(NOT HALVO_CLANG AND DEFINED ENV{CI})
    message(FATAL_ERROR "clang++ is needed for the freestanding compile")
  elseif(NOT HALVO_CLANG)
    message(WARNING "clang++ not found: the freestanding compile is skipped")
    set(HALVO_FREESTANDING_CHECK OFF)
  endif()
endif()

if(HALVO_FREESTANDING_CHECK)
  # -Oz: every byte of code is one less of the string space in the one segment of HALVO.COM.
  set(HALVO_FREESTANDING_FLAGS
    --target=i386-unknown-none-code16 -march=i386 -Oz -ffreestanding -fno-exceptions -fno-rtti
    -nostdlib -fno-threadsafe-statics -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables
    -mno-mmx -mno-sse -ffunction-sections -fdata-sections -std=c++20 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR})

  set(HALVO_FREESTANDING_ASM_FLAGS --target=i386-unknown-none-code16 -march=i386 -Werror)

  # halvo_freestanding_compile(<variable> <source>...): one 16-bit object per source, C++ or assembly.
  function(halvo_freestanding_compile variable)
    set(objects)
    foreach(source ${ARGN})
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
      string(REPLACE "/" "_" object_name ${relative})
      set(object ${CMAKE_BINARY_DIR}/freestanding/${object_name}.o)
      if(source MATCHES "\\.S$")
        set(flags ${HALVO_FREESTANDING_ASM_FLAGS})
      else()
        set(flags ${HALVO_FREESTANDING_FLAGS})
      endif()
      add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/freestanding
        COMMAND ${HALVO_CLANG} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "Freestanding 16-bit compile of ${relative}"
        VERBATIM)
      list(APPEND objects ${object})
    endforeach()
    set(${variable} ${objects} PARENT_SCOPE)
  endfunction()

  # halvo_freestanding_objects(<variable> <target>...): one 16-bit object per source of the targets.
  function(halvo_freestanding_objects variable)
    set(sources)
    foreach(target ${ARGN})
      get_target_property(target_sources ${target} SOURCES)
      get_target_property(directory ${target} SOURCE_DIR)
      foreach(source ${target_sources})
        list(APPEND sources ${directory}/${source})
      endforeach()
    endforeach()
    halvo_freestanding_compile(objects ${sources})
    set(${variable} ${objects} PARENT_SCOPE)
  endfunction()

  halvo_freestanding_objects(HALVO_FREESTANDING_OBJECTS halvo_check halvo_services halvo_machine)
  add_custom_target(freestanding ALL DEPENDS ${HALVO_FREESTANDING_OBJECTS})
  include(${CMAKE_SOURCE_DIR}/cmake/dosProgram.cmake)
endif()
