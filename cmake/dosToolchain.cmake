# The 16-bit DOS target: clang's code16 mode for an 80386 in real mode, linked by ld.lld into the flat
# image of a .COM program. The host build uses it for its sub-build of HALVO.COM; by hand:
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dosToolchain.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(HALVO_BUILD dos)

find_program(HALVO_DOS_CXX NAMES clang++ clang++-14 REQUIRED)
find_program(HALVO_DOS_ASM NAMES clang clang-14 REQUIRED)
find_program(HALVO_DOS_LINKER NAMES ld.lld ld.lld-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${HALVO_DOS_CXX})
set(CMAKE_ASM_COMPILER ${HALVO_DOS_ASM})
set(CMAKE_LINKER ${HALVO_DOS_LINKER})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none-code16)
set(CMAKE_ASM_COMPILER_TARGET i386-unknown-none-code16)
# A program links only with its own start-up and linker script: the compiler checks just compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -march=i386: the code uses 32-bit registers, and a later processor's instructions would not run on
# an 80386. -Oz: every byte of code is one less of the string space in the one segment. A build
# folder takes these once, when it is made: what the program chooses goes into its CMakeLists.
set(CMAKE_CXX_FLAGS_INIT "-march=i386 -Oz -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -mno-mmx -mno-sse -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "-march=i386")

# An executable is the image of a .COM program; an ELF of the same link, with its map, lies beside it
# for nm and the size report.
set(link "<CMAKE_LINKER> -m elf_i386 --gc-sections --fatal-warnings <LINK_FLAGS>")
set(CMAKE_CXX_LINK_EXECUTABLE
  "${link} -Map=<TARGET>.map -o <TARGET>.elf <OBJECTS> <LINK_LIBRARIES>"
  "${link} --oformat binary -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_ASM_LINK_EXECUTABLE ${CMAKE_CXX_LINK_EXECUTABLE})
