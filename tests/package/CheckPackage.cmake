# Builds the consumer (a host, two add-ins and the library one ships for the other) against
# ZantAddin brought in one way, runs the host from its build tree, installs host and add-ins,
# and runs the installed host.
#   cmake -DMODE=<mode> -DBUILD_DIR=<build> [-DBUILD_CONFIG=<config>] [-DLIBDIR=<lib>]
#         -DSOURCE_DIR=<checkout> -DCONSUMER_DIR=<consumer> -DVERSION=<x.y.z>
#         [-DDEBUG_INFO=ON|OFF] [-DREBUILD_TYPE=<build type>]
#         -DWORK_DIR=<scratch> [-DGENERATOR=<generator>] [-DCONFIGS=<config;...>]
#         [-DEXECUTABLE_SUFFIX=.exe] [-DTOOLCHAIN_FILE=<file> "-DEMULATOR=<program;args>"]
#         [-DCXX_COMPILER=<c++>] [-DCXX_FLAGS=<flags>] [-D{EXE,MODULE,SHARED}_LINKER_FLAGS=<flags>]
#         -P CheckPackage.cmake
# Modes:
#   package      this build installed into a fresh prefix: find_package and pkg-config
#   build-tree   find_package with ZantAddin_DIR set to this build directory
#   debian       this build's Debian packages (cpack -G DEB, lintian), unpacked with dpkg -x
#   subproject   add_subdirectory of the checkout
#   fetchcontent FetchContent_Declare(SOURCE_DIR) of the checkout
# LIBDIR is the build's CMAKE_INSTALL_LIBDIR (lib unless told). VERSION is project(VERSION): every
# file and program that states a version must state it. DEBUG_INFO says whether the build's
# configuration has debug information (then the Debian packages come with debug packages).
# REBUILD_TYPE (debian mode): the checkout is built afresh in that build type (libraries and tool)
# and that build is packaged instead of BUILD_DIR.
# BUILD_CONFIG is the configuration of this build that is used (for a multi-configuration build).
# CONFIGS, with a multi-configuration generator, are the consumer's configurations built and run
# (Debug unless told).
# With a toolchain file the consumer is cross-built with it and the hosts run through the emulator.
cmake_minimum_required(VERSION 3.25)  # this script's policies, as the project's
foreach(variable MODE BUILD_DIR SOURCE_DIR CONSUMER_DIR WORK_DIR VERSION)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# Runs the command; fails with its output unless it exits with 0. The output goes to `out`.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
  message(STATUS "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Configures a small project that asks for the components of the package in `prefix_path`; fails
# unless it fails with `expected`.
function(expect_components_refused prefix_path components expected)
  set(dir ${WORK_DIR}/components)
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(Components LANGUAGES NONE)\n"
    "find_package(ZantAddin 1 CONFIG REQUIRED COMPONENTS ${components})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build "-DZantAddin_DIR=${prefix_path}/${LIBDIR}/cmake/ZantAddin"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  string(FIND "${flat}" "${expected}" found)
  if(result EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "COMPONENTS ${components}: expected a refusal with \"${expected}\", got (${result}):\n${output}")
  endif()
  file(REMOVE_RECURSE ${dir})
endfunction()

# Fails unless `actual` (white space around it aside) is `expected`, naming what gave it.
function(expect_text what actual expected)
  string(STRIP "${actual}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what} gives \"${actual}\", not \"${expected}\"")
  endif()
endfunction()

# The version and licence the CMake package in `prefix_path` gives to
# find_package(ZantAddin <VERSION> EXACT), and that it refuses the next major version.
function(expect_package_version prefix_path)
  set(dir ${WORK_DIR}/version)
  string(REGEX REPLACE "^([0-9]+).*" "\\1" major "${VERSION}")
  math(EXPR next "${major} + 1")
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(Version LANGUAGES NONE)\n"
    "find_package(ZantAddin ${VERSION} EXACT CONFIG REQUIRED)\n"
    "file(WRITE \${CMAKE_BINARY_DIR}/version.txt \"\${ZantAddin_VERSION} \${ZantAddin_LICENSE}\")\n"
    "find_package(ZantAddin ${next} CONFIG QUIET)\n"
    "file(APPEND \${CMAKE_BINARY_DIR}/version.txt \" \${ZantAddin_FOUND}\")\n")
  run(output ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build "-DZantAddin_DIR=${prefix_path}/${LIBDIR}/cmake/ZantAddin")
  file(READ ${dir}/build/version.txt found)
  expect_text("the CMake package (its version, licence and refusal of version ${next})" "${found}" "${VERSION} MIT 0")
  file(REMOVE_RECURSE ${dir})
endfunction()

# Fails unless each warning in lintian's `output` is one that docs/packaging.md explains in its
# table of the warnings that stay.
function(expect_only_explained_warnings output)
  file(READ ${SOURCE_DIR}/docs/packaging.md doc)
  string(FIND "${doc}" "| Warning | Why it stays |" start)
  string(SUBSTRING "${doc}" ${start} -1 doc)
  string(REGEX REPLACE "\n\n.*" "" doc "${doc}")
  string(REGEX MATCHALL "\n\\| `[a-z0-9-]+`" rows "${doc}")
  set(explained "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n\\| `([a-z0-9-]+)`$" "\\1" tag "${row}")
    list(APPEND explained ${tag})
  endforeach()
  string(REGEX MATCHALL "W: [^\n]+" warnings "${output}")
  set(unexplained "")
  foreach(warning IN LISTS warnings)
    string(REGEX REPLACE "^W: [^ ]+ ([a-z0-9-]+).*" "\\1" tag "${warning}")
    if(NOT tag IN_LIST explained)
      string(APPEND unexplained "\n  ${warning}")
    endif()
  endforeach()
  if(unexplained OR NOT explained)
    message(FATAL_ERROR "lintian gives warnings that docs/packaging.md does not explain (it explains: ${explained}):${unexplained}")
  endif()
endfunction()

# The tool's documentation that its manual page and --help point to, under `prefix_path`.
function(expect_tool_documentation prefix_path)
  foreach(file zant-addin-json.md warnings.md)
    if(NOT EXISTS ${prefix_path}/share/doc/zant-addin/${file})
      message(FATAL_ERROR "the tool's documentation lacks share/doc/zant-addin/${file}")
    endif()
  endforeach()
endfunction()

if(NOT LIBDIR)
  set(LIBDIR lib)
endif()
# The changelog's newest version is the project's ("Unreleased" above it aside).
file(STRINGS ${SOURCE_DIR}/CHANGELOG.md headings REGEX "^## [0-9]")
list(GET headings 0 newest)
string(REGEX REPLACE "^## ([^ ]+).*" "\\1" newest "${newest}")
expect_text("CHANGELOG.md's newest section" "${newest}" "${VERSION}")
string(REGEX REPLACE "^([0-9]+).*" "\\1" VERSION_MAJOR "${VERSION}")
# This build's executables and DLLs, and the option that picks its configuration.
set(build_bin ${BUILD_DIR}/bin)
set(build_config "")
if(BUILD_CONFIG AND EXISTS ${BUILD_DIR}/bin/${BUILD_CONFIG})
  set(build_bin ${BUILD_DIR}/bin/${BUILD_CONFIG})
endif()
if(BUILD_CONFIG)
  set(build_config --config ${BUILD_CONFIG})
endif()
if(GENERATOR MATCHES "Multi-Config|Visual Studio|Xcode" AND NOT CONFIGS)
  set(CONFIGS Debug)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(REBUILD_TYPE)
  # The checkout built afresh as a product's packaging would build it, with this build's compiler.
  set(BUILD_DIR ${WORK_DIR}/project)
  set(build_bin ${BUILD_DIR}/bin)
  set(build_config "")
  set(BUILD_CONFIG "")
  set(rebuild ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -DCMAKE_BUILD_TYPE=${REBUILD_TYPE}
    -DZANT_BUILD_TESTS=OFF -DZANT_BUILD_EXAMPLES=OFF)
  if(GENERATOR)
    list(APPEND rebuild -G ${GENERATOR})
  endif()
  if(CXX_COMPILER)
    list(APPEND rebuild -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  endif()
  foreach(flags CXX_FLAGS EXE_LINKER_FLAGS MODULE_LINKER_FLAGS SHARED_LINKER_FLAGS)
    if(${flags})
      list(APPEND rebuild "-DCMAKE_${flags}=${${flags}}")
    endif()
  endforeach()
  if(GENERATOR MATCHES "Multi-Config")
    # The build type is then a configuration: the one built, installed and packaged.
    list(APPEND rebuild -DCMAKE_CONFIGURATION_TYPES=${REBUILD_TYPE})
    set(BUILD_CONFIG ${REBUILD_TYPE})
    set(build_config --config ${REBUILD_TYPE})
    set(build_bin ${BUILD_DIR}/bin/${REBUILD_TYPE})
  endif()
  run(output ${rebuild})
  run(output ${CMAKE_COMMAND} --build ${BUILD_DIR} ${build_config})
  file(STRINGS ${BUILD_DIR}/CMakeCache.txt flags REGEX "^CMAKE_CXX_FLAGS(_[A-Z]+)?:")
  string(TOUPPER "${REBUILD_TYPE}" upper)
  list(FILTER flags INCLUDE REGEX "^CMAKE_CXX_FLAGS(_${upper})?:")
  string(REGEX REPLACE "[^;=]*=" " " flags "${flags}")
  string(REPLACE ";" " " flags " ${flags} ")
  set(DEBUG_INFO OFF)
  if(flags MATCHES " -g[^ ]* " AND NOT flags MATCHES " -g0 ")
    set(DEBUG_INFO ON)
  endif()
endif()
set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build)
set(dll_path "")    # where the hosts find ZantAddin's DLLs under Wine
set(tool "")        # the packaged zant-addin, when the mode has one

if(MODE STREQUAL "package")
  set(prefix ${WORK_DIR}/prefix)
  run(output ${CMAKE_COMMAND} --install ${BUILD_DIR} ${build_config} --prefix ${prefix})
  foreach(file include/zant/addin/IAddinManager.h include/zant/addin/AddinEntry.h include/zant/common/any.h
      include/zant/platform/FilePath.h ${LIBDIR}/cmake/ZantAddin/ZantAddinConfig.cmake
      ${LIBDIR}/cmake/ZantAddin/ZantAddinFunctions.cmake ${LIBDIR}/cmake/ZantAddin/ZantAddinToolTargets.cmake
      ${LIBDIR}/pkgconfig/zantaddin.pc)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the package lacks ${file}")
    endif()
  endforeach()
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(flags pkg-config --cflags --libs zantaddin)
  if(NOT flags MATCHES "-lZantAddin")
    message(FATAL_ERROR "pkg-config gives no -lZantAddin: ${flags}")
  endif()
  # Plain paths, as a build log shows them: no "lib/pkgconfig/../.." on the way.
  run(cflags pkg-config --cflags zantaddin)
  expect_text("pkg-config --cflags (the include directory)" "${cflags}" "-I${prefix}/include")
  run(pc_version pkg-config --modversion zantaddin)
  expect_text("zantaddin.pc" "${pc_version}" "${VERSION}")
  expect_package_version(${prefix})
  if(NOT EXISTS ${prefix}/share/doc/libzantaddin${VERSION_MAJOR}/LICENSE)
    message(FATAL_ERROR "the installation lacks the licence, share/doc/libzantaddin${VERSION_MAJOR}/LICENSE")
  endif()
  expect_tool_documentation(${prefix})
  expect_components_refused(${prefix} "Addin Drawing" "Drawing is no component of ZantAddin (components: Addin;DevService;ModelInterface;Database;Common;Tool)")
  list(APPEND configure -DCMAKE_PREFIX_PATH=${prefix} -DZANT_CONSUMER_PKGCONFIG=ON)
  set(dll_path ${prefix}/bin)
  set(tool ${prefix}/bin/zant-addin${EXECUTABLE_SUFFIX})
elseif(MODE STREQUAL "build-tree")
  list(APPEND configure -DZantAddin_DIR=${BUILD_DIR})
  set(dll_path ${build_bin})
  set(tool ${build_bin}/zant-addin${EXECUTABLE_SUFFIX})
elseif(MODE STREQUAL "debian")
  # The packages of this build, checked by lintian when it is there (scripts/install-deps.sh
  # linux installs it), then unpacked into a scratch root: the libraries and the development
  # files first, which do not make the tool a component, then the tool.
  file(GLOB old ${BUILD_DIR}/*.deb ${BUILD_DIR}/*.ddeb)
  if(old)
    file(REMOVE ${old})
  endif()
  set(cpack_config "")
  if(BUILD_CONFIG)
    set(cpack_config -C ${BUILD_CONFIG})
  endif()
  run(output ${CMAKE_CPACK_COMMAND} -G DEB ${cpack_config} WORKING_DIRECTORY ${BUILD_DIR})
  file(GLOB packages ${BUILD_DIR}/*.deb)
  file(GLOB debug_packages ${BUILD_DIR}/*.ddeb)
  list(LENGTH packages count)
  list(LENGTH debug_packages debug_count)
  # Debug packages hold what was stripped; a build without debug information has none to give.
  set(expected_debug 0)
  if(DEBUG_INFO)
    set(expected_debug 2)
  endif()
  if(NOT count EQUAL 3 OR NOT debug_count EQUAL expected_debug)
    message(FATAL_ERROR "cpack made not 3 packages and ${expected_debug} debug packages: ${packages} ${debug_packages}")
  endif()
  foreach(package IN LISTS packages debug_packages)
    run(package_version dpkg-deb -f ${package} Version)
    expect_text(${package} "${package_version}" "${VERSION}-1")
  endforeach()
  find_program(LINTIAN lintian)
  if(LINTIAN)
    run(output ${LINTIAN} --allow-root --fail-on error ${packages} ${debug_packages})
    if(output MATCHES "(^|\n)E: ")
      message(FATAL_ERROR "lintian reports errors:\n${output}")
    endif()
    expect_only_explained_warnings("${output}")
  else()
    message(STATUS "lintian is not installed: the packages are not checked by it")
  endif()
  set(root ${WORK_DIR}/root)
  file(MAKE_DIRECTORY ${root})
  foreach(package IN LISTS packages)
    get_filename_component(name ${package} NAME)
    if(name MATCHES "^libzantaddin")
      run(output dpkg -x ${package} ${root})
    else()
      set(tools_package ${package})
    endif()
  endforeach()
  foreach(library ZantAddin ZantDevService ZantModelInterface ZantDatabase)
    set(file ${root}/usr/${LIBDIR}/lib${library}.so.${VERSION})
    if(NOT EXISTS ${file} OR NOT EXISTS ${root}/usr/${LIBDIR}/lib${library}.so)
      message(FATAL_ERROR "the runtime and development packages lack lib${library}.so.${VERSION} or its name link")
    endif()
    run(dynamic objdump -p ${file})
    string(REGEX MATCH "SONAME +[^\n]+" soname "${dynamic}")
    string(REGEX REPLACE "^SONAME +" "" soname "${soname}")
    expect_text("the SONAME of lib${library}" "${soname}" "lib${library}.so.${VERSION_MAJOR}")
  endforeach()
  expect_components_refused(${root}/usr "Addin Tool" "Tool is not installed: Zant::zant-addin is missing")
  run(output dpkg -x ${tools_package} ${root})
  expect_tool_documentation(${root}/usr)
  # The manual page states the version and names the installed schema.
  run(page gzip -dc ${root}/usr/share/man/man1/zant-addin.1.gz)
  if(NOT page MATCHES "\"ZantAddin ${VERSION}\"" OR NOT page MATCHES "/usr/share/doc/zant\\\\-addin/")
    message(FATAL_ERROR "the manual page names no version ${VERSION} or not the installed schema")
  endif()
  # The debug files hold what was stripped: one per library and one for the tool.
  foreach(package IN LISTS debug_packages)
    run(output dpkg -x ${package} ${root})
  endforeach()
  file(GLOB_RECURSE debug_files ${root}/usr/lib/debug/.build-id/*.debug)
  list(LENGTH debug_files count)
  math(EXPR expected "${expected_debug} / 2 * 5")
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "the debug packages hold not ${expected} debug files: ${debug_files}")
  endif()
  # Each package's documentation: the licence in its copyright file, both changelogs.
  file(GLOB docs LIST_DIRECTORIES true ${root}/usr/share/doc/*)
  foreach(doc IN LISTS docs)
    if(IS_SYMLINK ${doc})
      continue()  # a debug package's, linked to its package's
    endif()
    file(READ ${doc}/copyright copyright)
    if(NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted, free of charge,")
      message(FATAL_ERROR "${doc}/copyright does not hold the MIT (Expat) licence:\n${copyright}")
    endif()
    run(changelog gzip -dc ${doc}/changelog.gz)
    string(FIND "${changelog}" "\n## ${VERSION} " found)
    run(debian_changelog gzip -dc ${doc}/changelog.Debian.gz)
    if(found EQUAL -1 OR NOT debian_changelog MATCHES "^[a-z0-9-]+ \\(${VERSION}-1\\)")
      message(FATAL_ERROR "${doc}: the changelogs do not start at ${VERSION}:\n${debian_changelog}")
    endif()
  endforeach()
  # The .pc file names /usr; pkg-config puts the unpacked root in front of its paths.
  set(ENV{PKG_CONFIG_PATH} ${root}/usr/${LIBDIR}/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
  run(cflags pkg-config --cflags zantaddin)
  expect_text("pkg-config --cflags (the include directory)" "${cflags}" "-I${root}/usr/include")
  expect_package_version(${root}/usr)
  list(APPEND configure -DCMAKE_PREFIX_PATH=${root}/usr -DZANT_CONSUMER_PKGCONFIG=ON)
  set(tool ${root}/usr/bin/zant-addin)
elseif(MODE STREQUAL "subproject" OR MODE STREQUAL "fetchcontent")
  list(APPEND configure -DZANT_CONSUMER_MODE=${MODE} -DZANT_SOURCE_DIR=${SOURCE_DIR})
else()
  message(FATAL_ERROR "MODE is none of package, build-tree, debian, subproject, fetchcontent: ${MODE}")
endif()

if(GENERATOR)
  list(APPEND configure -G ${GENERATOR})
endif()
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  if(MODE STREQUAL "subproject" OR MODE STREQUAL "fetchcontent")
    # ZantAddin's own dependency, cross-built, comes from the same prefix as this build's.
    file(STRINGS ${BUILD_DIR}/CMakeCache.txt prefix_path REGEX "^CMAKE_PREFIX_PATH:")
    string(REGEX REPLACE "^[^=]*=" "" prefix_path "${prefix_path}")
    list(APPEND configure "-DCMAKE_PREFIX_PATH=${prefix_path}")
  endif()
elseif(CXX_COMPILER)
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
foreach(flags CXX_FLAGS EXE_LINKER_FLAGS MODULE_LINKER_FLAGS SHARED_LINKER_FLAGS)
  if(${flags})
    list(APPEND configure "-DCMAKE_${flags}=${${flags}}")
  endif()
endforeach()
run(output ${configure})

if(MODE STREQUAL "subproject" OR MODE STREQUAL "fetchcontent")
  # Only the libraries: no test suite, tool or example (so no GoogleTest or libelf), and the
  # parent's build type as it was: none given, none set.
  file(STRINGS ${WORK_DIR}/build/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
  if(NOT CONFIGS AND NOT build_type MATCHES "=$")
    message(FATAL_ERROR "ZantAddin changed the parent's build type: ${build_type}")
  endif()
  file(GLOB_RECURSE directories RELATIVE ${WORK_DIR}/build ${WORK_DIR}/build/*/cmake_install.cmake)
  list(FILTER directories INCLUDE REGEX "(^|/)(tests|examples|tools|bench|fuzz)/cmake_install.cmake$")
  set(extra ${directories})
  if(extra)
    message(FATAL_ERROR "as a subproject, ZantAddin set up more than its libraries: ${extra}")
  endif()
endif()

if(NOT CONFIGS)
  set(CONFIGS "-")
endif()
foreach(config IN LISTS CONFIGS)
  set(bin ${WORK_DIR}/build/bin)
  set(installed ${WORK_DIR}/installed)
  set(config_option "")
  if(NOT config STREQUAL "-")
    set(bin ${bin}/${config})
    set(installed ${installed}/${config})
    set(config_option --config ${config})
  endif()
  run(output ${CMAKE_COMMAND} --build ${WORK_DIR}/build ${config_option})
  run(output ${CMAKE_COMMAND} --install ${WORK_DIR}/build ${config_option} --prefix ${installed})
  if(MODE STREQUAL "subproject" OR MODE STREQUAL "fetchcontent")
    # The parent's plain install ships ZantAddin's libraries and licence with the host, not its
    # development files; those come with the component Development.
    set(development include/zant/addin/IAddinManager.h ${LIBDIR}/cmake/ZantAddin/ZantAddinConfig.cmake
      ${LIBDIR}/cmake/ZantAddin/ZantAddinTargets.cmake ${LIBDIR}/pkgconfig/zantaddin.pc
      share/doc/libzantaddin-dev/warnings.md)
    if(NOT EXECUTABLE_SUFFIX)
      list(APPEND development ${LIBDIR}/libZantAddin.so)
    endif()
    foreach(file IN LISTS development)
      if(EXISTS ${installed}/${file} OR IS_SYMLINK ${installed}/${file})
        message(FATAL_ERROR "the parent's install holds ZantAddin's development file ${file}")
      endif()
    endforeach()
    if(NOT EXISTS ${installed}/share/doc/libzantaddin${VERSION_MAJOR}/LICENSE)
      message(FATAL_ERROR "the parent's install lacks ZantAddin's licence")
    endif()
    run(output ${CMAKE_COMMAND} --install ${WORK_DIR}/build ${config_option} --prefix ${installed}
      --component Development)
    foreach(file IN LISTS development)
      if(NOT EXISTS ${installed}/${file})
        message(FATAL_ERROR "the component Development lacks ${file}")
      endif()
    endforeach()
  endif()

  # Under Wine the hosts find ZantAddin's DLLs (and the run time it carries) through WINEPATH:
  # those of the package, or those installed with the host.
  set(launch ${CMAKE_COMMAND} -E env "WINE_RUN_DLLPATH=${dll_path}:${installed}/bin" ${EMULATOR})
  set(hosts ${bin}/host${EXECUTABLE_SUFFIX} ${installed}/bin/host${EXECUTABLE_SUFFIX})
  if(EXISTS ${bin}/host_pkgconfig${EXECUTABLE_SUFFIX})
    list(APPEND hosts ${bin}/host_pkgconfig${EXECUTABLE_SUFFIX})
  endif()
  foreach(host IN LISTS hosts)
    run(output ${launch} ${host})
    # The host has checked the order and the name; its output shows that each load of Drawing
    # ran on fresh statics, with Shapes already loaded and its shapes known to Drawing.
    string(REGEX MATCHALL "\\[Drawing\\] InitializeAddin[^\r\n]*" loads "${output}")
    set(load "[Drawing] InitializeAddin, load 1 of this module, Shapes loaded, 2 shapes")
    if(NOT loads STREQUAL "${load};${load}")
      message(FATAL_ERROR "${host}: Drawing was not loaded twice on fresh statics after Shapes:\n${output}")
    endif()
  endforeach()

  # The diagnosis host names, for each failure of its broken installation, the add-in, the kind
  # and the explanation, every record under the step, batch, unload or descriptor it was made in
  # (the host fails itself on a record heard outside its step).
  run(output ${launch} ${bin}/diagnose${EXECUTABLE_SUFFIX})
  set(cut_short "ModuleCutShort: [^\n]*CutShort[^\n]*")
  if(EXECUTABLE_SUFFIX)
    set(cut_short "ModuleRefused: [^\n]+")  # the system's loader refuses such a DLL itself
  endif()
  set(expected
    "descriptor Twin[12]\\.addin: DuplicateId id Twin won by Twin[12]\\.addin\n  record DuplicateId 386 about Twin: another descriptor"
    "descriptor Unreadable\\.addin: Unreadable \\(Start-end tags mismatch at line 2, column 19\\)\n  record DescriptorUnreadable 390 about -: the descriptor was skipped"
    "descriptor Vanished\\.addin: ModuleMissing id Vanished tried Vanished[^ ]* tried Vanished[^\n]*\n  record DescriptorModuleMissing 316 about Vanished: RelativePath was tried[^\n]*\n  record DescriptorUnreadable 390 about Vanished"
    "load Throws \\(attempt 1\\): Failed, InitializeThrew: no licence for this add-in\n  record InitializeEntryThrew 227 about Throws: the add-in's InitializeAddin threw"
    "load Throws \\(attempt 2\\): Failed, InitializeThrew: no licence for this add-in\n  record InitializeEntryThrew 227 about Throws: the add-in's InitializeAddin threw"
    "load NeedsThrows \\(attempt 1\\): Succeeded, DependencyFailed Throws\n"
    "load NoEntry \\(attempt 2\\): Failed, InitializeMissing\n  record InitializeEntryMissing 225 about NoEntry: the module does not export InitializeAddin"
    "load CutShort \\(attempt 2\\): Failed, ${cut_short}\n  record ModuleLoadFailed 231 about CutShort: the system loader refused the module"
    "load CycleB \\(attempt 1\\): Succeeded, DependencyCycle CycleA\n  record DependencyCycle 169 about CycleB: a dependency cycle"
    "load Disabled \\(attempt 1\\): NotLoaded, Disabled\n  record BatchDisabled 713 about Disabled: the host put this add-in on its disabled list"
    "batch 1 intrinsic, [0-9]+ start-up\n(  record [^\n]*\n)*  record DirectoryStartUpFailed 488 about Throws: a start-up add-in failed to load twice"
    "unload Keeper: Refused, Refused\n  refusal UnloadIntrinsic 0 about Keeper: an intrinsic \\(built-in\\) add-in is never unloaded"
    "table InitializeEntryThrew: the add-in's InitializeAddin threw")
  if(NOT EXECUTABLE_SUFFIX)
    list(APPEND expected "load Undefined \\(attempt 2\\): Failed, ModuleRefused: [^\n]*undefined symbol: zant_consumer_nowhere\n  record ModuleLoadFailed 231 about Undefined")
  endif()
  string(REPLACE "\r" "" output "${output}")
  foreach(pattern IN LISTS expected)
    if(NOT output MATCHES "${pattern}")
      message(FATAL_ERROR "the diagnosis host does not show \"${pattern}\":\n${output}")
    endif()
  endforeach()

  # The packaged tool reads the installed consumer's descriptors. Installed, Shapes names its
  # module relative to the host's directory, so from the tool's directory it is missing, and the
  # tool says so with status 1.
  if(tool)
    # Its line alone: under Wine the output may carry the emulator's own messages.
    run(tool_output ${launch} ${tool} --version)
    string(REGEX MATCH "zant-addin [^\r\n]*" tool_version "${tool_output}")
    expect_text("${tool} --version" "${tool_version}" "zant-addin ${VERSION}")
    if(NOT MODE STREQUAL "build-tree")
      # The help's pointer to the JSON schema names the file installed with the tool.
      run(help ${launch} ${tool} graph --help)
      string(REGEX REPLACE "[ \r\n]+" " " help "${help}")
      if(NOT help MATCHES "described in zant-addin-json.md of the tool's documentation \\(share/doc/zant-addin/")
        message(FATAL_ERROR "${tool} graph --help does not name the installed JSON schema:\n${help}")
      endif()
    endif()
    execute_process(COMMAND ${launch} ${tool} list ${installed}/bin/plugin_config
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 1 OR NOT output MATCHES "Drawing" OR NOT output MATCHES "module missing")
      message(FATAL_ERROR "the packaged zant-addin did not list the consumer's add-ins (${result}):\n${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
