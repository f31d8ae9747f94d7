# Fuzz targets: a libFuzzer harness built with g++ and the sanitizers, linked against
# libFuzzer's driver from the LLVM runtime. (clang on this machine cannot compile the code
# base, so the compiler is the project's own and only the driver comes from LLVM.)
include_guard(GLOBAL)

# pelbrook_add_fuzz_target(NAME HARNESS file [TRACED sources...] [LIBS libs...] [ROOTS folders...]
#                          [INPUTS dirs...])
# The harness and the TRACED sources are compiled with comparison tracing, which gives libFuzzer
# its feedback. The test NAME_bounded runs the target for 20 s over the kept INPUTS (only read)
# and a corpus of new inputs in the build tree; a crash input is written to the build tree too.
# ROOTS names the folders whose headers the TRACED sources include when no library in LIBS
# brings them.
# Only in the sanitized build; there a missing driver stops the configuration (scripts/setup
# installs it; -DPELBROOK_FUZZ=OFF leaves the fuzz runs out knowingly).
option(PELBROOK_FUZZ "Run the bounded fuzz targets in the sanitized build" ON)
function(pelbrook_add_fuzz_target name)
  cmake_parse_arguments(F "" "HARNESS" "TRACED;LIBS;ROOTS;INPUTS" ${ARGN})
  if(NOT PELBROOK_SANITIZE OR NOT PELBROOK_FUZZ)
    return()
  endif()
  file(GLOB drivers /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT drivers)
    message(FATAL_ERROR "The fuzz runs need libFuzzer's driver (libclang-rt-14-dev; run ./scripts/setup, or configure with -DPELBROOK_FUZZ=OFF)")
  endif()
  list(GET drivers 0 driver)
  add_executable(${name} ${F_HARNESS} ${F_TRACED} ${PROJECT_SOURCE_DIR}/cmake/fuzz_trace_hooks.cpp)
  foreach(folder tests ${F_ROOTS})
    pelbrook_include_root(${name} PRIVATE ${folder})
  endforeach()
  target_compile_options(${name} PRIVATE -fsanitize-coverage=trace-cmp)
  # A library's batch holding a traced unit would bring a second copy of that unit into the link:
  # there those units stay objects of their own.
  foreach(lib ${F_LIBS})
    set_source_files_properties(${F_TRACED} TARGET_DIRECTORY ${lib} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_link_libraries(${name} PRIVATE ${driver} ${F_LIBS} Threads::Threads)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}_bounded
           COMMAND ${name} -max_total_time=20 -use_value_profile=1 -rss_limit_mb=2048
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${corpus} ${F_INPUTS})
  # Started early (a cost for ctest): the run is long and would otherwise come last.
  set_tests_properties(${name}_bounded PROPERTIES TIMEOUT 120 COST 20)
endfunction()
