# Precompiled headers: the heavy libraries are parsed once per build and reused by every target
# (the compile flags are the same throughout one build, which reuse requires).
include_guard(GLOBAL)

set(pelbrook_common_headers
  <chrono> <functional> <map> <memory> <optional> <string> <string_view> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

add_library(pelbrook_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
target_link_libraries(pelbrook_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
target_precompile_headers(pelbrook_pch PRIVATE ${pelbrook_common_headers})

if(PELBROOK_TESTS)
  # Test code is compiled with light optimisation in an optimised build: it only drives the
  # libraries under test (compiled as the build says), and at -O2 the expanded test macros cost a
  # third more compile time for nothing a test needs.
  set(pelbrook_test_compile_options $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
  add_library(pelbrook_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(pelbrook_test_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt GTest::gtest GTest::gmock)
  target_precompile_headers(pelbrook_test_pch PRIVATE ${pelbrook_common_headers} <gmock/gmock.h> <gtest/gtest.h>)
  target_compile_options(pelbrook_test_pch PRIVATE ${pelbrook_test_compile_options})
endif()

# pelbrook_use_pch(TARGET [TEST]): the target's units start from the shared precompiled headers.
# The libraries of those headers come along, so that their definitions (e.g. FMT_SHARED) match
# the ones the headers were precompiled with; otherwise GCC would not use them.
function(pelbrook_use_pch target)
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
  if(ARGN STREQUAL "TEST")
    target_precompile_headers(${target} REUSE_FROM pelbrook_test_pch)
    target_compile_options(${target} PRIVATE ${pelbrook_test_compile_options})
  else()
    target_precompile_headers(${target} REUSE_FROM pelbrook_pch)
  endif()
endfunction()
