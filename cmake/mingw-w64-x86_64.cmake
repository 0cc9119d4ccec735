# CMake toolchain file: cross-compile for 64-bit Windows with Debian's mingw-w64
# (posix threading model compilers), tests run under wine64 via wine-run.sh.
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=/path/to/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=/path/to/deps-prefix
#
# Options (cache variables):
#   MINGW_STATIC_RUNTIME  OFF (default): libstdc++/libgcc/winpthread are DLLs
#                         (one copy shared by all modules -- the safe choice for
#                         C++ APIs across DLLs). The project must copy
#                         ${MINGW_RUNTIME_DLLS} into its bin/ folder, e.g.
#                           file(COPY ${MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/bin)
#                         (or run with WINE_RUN_DLLPATH / WINEPATH set to their dirs).
#                         ON: link them statically into every .exe/.dll. Each module
#                         then has its OWN libstdc++/winpthread: std::thread,
#                         std::error_code categories etc. do not work across DLLs
#                         (std::wstring, std::function, exceptions do). The project keeps
#                         OFF: its top-level CMakeLists.txt copies the DLLs into bin/, and
#                         its package installs them beside the libraries.
#   WINE_PREFIX_DIR       throw-away WINEPREFIX used by the emulator wrapper
#                         (default: <build dir>/wineprefix, created on first use).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)
# binutils are not suffixed; CMake finds ar/ranlib/nm via the compiler prefix,
# but be explicit (gcc-ar would also work).
set(CMAKE_AR      /usr/bin/${MINGW_TRIPLET}-ar     CACHE FILEPATH "")
set(CMAKE_RANLIB  /usr/bin/${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Where the target environment lives. With the *_MODE_* = ONLY settings, every
# search is re-rooted below CMAKE_FIND_ROOT_PATH; a path that already lies below
# one of the roots is used as it is, so each CMAKE_PREFIX_PATH entry (the deps
# prefix holding the cross-built pugixml / GTest) is added as a root below.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})   # keeps a -DCMAKE_FIND_ROOT_PATH=...
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # build tools come from the host
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Let a deps prefix passed with -DCMAKE_PREFIX_PATH=... be found in ONLY mode:
# add each CMAKE_PREFIX_PATH entry as an extra find root as well.
# (Without this, find_package(pugixml) fails: the prefix would be searched as
#  /usr/x86_64-w64-mingw32/<prefix>.)
set(_env_prefix_path "$ENV{CMAKE_PREFIX_PATH}")
string(REPLACE ":" ";" _env_prefix_path "${_env_prefix_path}")
foreach(_p IN LISTS CMAKE_PREFIX_PATH _env_prefix_path)
  list(APPEND CMAKE_FIND_ROOT_PATH "${_p}")
endforeach()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

# --- mingw runtime (libgcc / libstdc++ / winpthread) -------------------------
option(MINGW_STATIC_RUNTIME "Link libgcc, libstdc++ and winpthread statically" OFF)
set(MINGW_GCC_LIBDIR /usr/lib/gcc/${MINGW_TRIPLET}/12-posix)
set(MINGW_RUNTIME_DLLS
    ${MINGW_GCC_LIBDIR}/libstdc++-6.dll
    ${MINGW_GCC_LIBDIR}/libgcc_s_seh-1.dll
    /usr/${MINGW_TRIPLET}/lib/libwinpthread-1.dll)
if(MINGW_STATIC_RUNTIME)
  # "-static" = -static-libgcc -static-libstdc++ + static winpthread (and any
  # other -lfoo that has a libfoo.a). Windows system libraries (kernel32, user32,
  # ws2_32, ...) are import libraries (libkernel32.a) and stay DLL imports;
  # msvcrt.dll stays the (shared) C runtime of every module.
  # NOTE: "-static-libgcc -static-libstdc++" alone still imports
  # libwinpthread-1.dll (the posix-threads libstdc++ needs it, and the driver
  # adds -lpthread after -Bdynamic). An equivalent alternative to -static is
  #   -static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic
  set(_mingw_rt "-static")
  set(CMAKE_EXE_LINKER_FLAGS_INIT    "${_mingw_rt}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_mingw_rt}")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_mingw_rt}")
endif()

# --- running target binaries: wine64 wrapper ---------------------------------
if(NOT DEFINED WINE_PREFIX_DIR)
  set(WINE_PREFIX_DIR "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Throw-away WINEPREFIX for running tests")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;--prefix=${WINE_PREFIX_DIR}")
