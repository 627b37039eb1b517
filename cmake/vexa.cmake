# The walls between the layers are include folders. No target sees the repository root: each layer
# has a folder of its own in the build tree that holds links to its own headers alone, at their
# repository path (build/include/<target>/shell/core/x.hpp), so "shell/core/x.hpp" resolves only
# for shell_core and for what declares it. A folder nested in a layer's folder
# (shell/services/updater) is another layer and stays out of the outer one's.

# vexa_include_folder(TARGET SCOPE DIR [FOLDER]): TARGET's include folder for the headers right in
# DIR (repository-relative), added to TARGET with SCOPE (PUBLIC, PRIVATE or INTERFACE). FOLDER
# names the folder under build/include (TARGET's own name unless given).
function(vexa_include_folder target scope dir)
  set(_folder "${target}")
  if(ARGC GREATER 3)
    set(_folder "${ARGV3}")
  endif()
  set(_root "${CMAKE_BINARY_DIR}/include/${_folder}")
  file(REMOVE_RECURSE "${_root}")
  file(MAKE_DIRECTORY "${_root}/${dir}")
  file(GLOB _headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.hpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
  foreach(_header ${_headers})
    get_filename_component(_name "${_header}" NAME)
    file(CREATE_LINK "${_header}" "${_root}/${dir}/${_name}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${_root}")
endfunction()

# vexa_library(NAME DIR [INTERNAL] DEPS ... PRIVATE_DEPS ...): a static library of every .cpp in
# DIR. DEPS are what its headers use (its dependants see them too), PRIVATE_DEPS what only its
# sources use. Together they are exactly the layers it includes from.
# INTERNAL: the headers of DIR/internal are the library's own. Its sources include them by their
# repository path; they sit in a folder of their own (build/include/NAME.internal) that only the
# library's sources see, so no dependant can include them.
# A folder with no sources yet becomes an INTERFACE library so the layout can grow file by file.
function(vexa_library name dir)
  cmake_parse_arguments(V "INTERNAL" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC ${V_DEPS} PRIVATE ${V_PRIVATE_DEPS})
    vexa_include_folder(${name} PUBLIC "${dir}")
    if(V_INTERNAL)
      vexa_include_folder(${name} PRIVATE "${dir}/internal" "${name}.internal")
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${V_DEPS})
    vexa_include_folder(${name} INTERFACE "${dir}")
  endif()
endfunction()

# vexa_test_code(TARGET): test code is built for build time. -Og keeps it quick to compile and
# still debuggable, and line tables (-g1) are enough for a failing test's backtrace; the code
# under test keeps the build type's flags. Test code builds three times in a CI run (plain,
# address and thread checks), and at -O2 -g it was three quarters of each build.
#
# The headers nearly every test parses (the test framework, JSON, fmt and the standard library's
# most used) are precompiled once per target.
function(vexa_test_code target)
  target_compile_options(${target} PRIVATE -Og -g1)
  target_precompile_headers(${target} PRIVATE
    <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>
    <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory> <optional>
    <string> <string_view> <vector>)
endfunction()

# vexa_unit_test(NAME DIR DEPS ...): one GoogleTest binary from every .cpp in DIR (relative to the
# calling folder). It sees the headers of DIR and of DEPS.
function(vexa_unit_test name dir)
  cmake_parse_arguments(V "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  vexa_test_code(${name})
  target_link_libraries(${name} PRIVATE ${V_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  vexa_include_folder(${name} PRIVATE "${_rel}")
  target_compile_definitions(${name} PRIVATE
    VEXA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VEXA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT V_LABELS)
    set(V_LABELS unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${V_LABELS}")
endfunction()
