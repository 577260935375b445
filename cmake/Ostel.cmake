# Helpers shared by every folder's CMakeLists.txt.
#
#   ostel_library([DEPS lib...] [PUBLIC_DEPS lib...])
#       One static library per folder, named after the folder (media/core -> media_core,
#       tests/support -> tests_support),
#       from every .cpp/.c in that folder. Include paths start at the project root:
#       #include "media/core/char_code.h".
#   ostel_test([DEPS lib...] [SANITIZE] [TSAN] [PACED] [SHARDS n] [SANITIZE_SHARDS n]
#              [SANITIZE_RUNS pattern...] [SANITIZE_ONLY_RUNS pattern...] [ALONE_RUNS pattern...])
#       One GoogleTest program per test folder (tests/media/core -> test_media_core), from
#       every .cpp there, labelled after the folder (media.core). SANITIZE marks the tests
#       of readers of outside data, which CI runs again under ASan and UBSan; TSAN marks the
#       tests of code shared with other threads, which CI runs again under ThreadSanitizer.
#       SANITIZE_RUNS in place of SANITIZE repeats only the runs it names (GoogleTest filter
#       patterns, each naming its suite whole: Suite.*, Suite.Case, Prefix/Suite.*/Param) under
#       the sanitizers, from the files that hold their suites (tests/app: the runs of readers).
#       SANITIZE_ONLY_RUNS (the same kind of patterns) names runs that the sanitize build runs
#       as well and the normal build leaves out: runs whose every check holds there too.
#       CTest runs the program whole: one entry (test_media_core), or with SHARDS n, n entries
#       (test_app.0 ... test_app.15) that each run every n-th test, side by side.
#       SANITIZE_SHARDS n splits it so under the sanitizers (ASan and UBSan, and ThreadSanitizer)
#       alone, where a program runs several times slower: in the normal build it stays one entry,
#       whose shuffled run is its whole run in one process. PACED marks a program whose games
#       play at their frame rate (an entry takes half of ctest's share of a core in the normal
#       build). ALONE_RUNS (GoogleTest filter patterns) leave the shards of the normal build
#       for one more entry (test_app.alone) that ctest runs with no other entry beside it: runs
#       whose timing a machine loaded by the other entries would stretch past their bounds.
#       One case alone: build/_/tests/media/core/test_media_core --gtest_filter='Suite.Case'.
#   ostel_compile_as_test(target)
#       Compiles a target's own code as the test programs' is (OSTEL_TEST_OPTIMIZATION).
#   ostel_fuzz(NAME name SOURCES file... [DEPS lib...])
#       A libFuzzer target, built only in the sanitize build (from its objects), with
#       writer-made seeds in build-sanitize/seeds/fuzz_<name>/ (tests/fuzz_seeds makes them;
#       every target needs some).
#   ostel_bench(NAME name SOURCES file... [DEPS lib...] [PEER found-variable what])
#       A Google Benchmark program, built only in the normal build. PEER names the variable
#       that tells whether the peer's library was found (PIXMAN_FOUND "pixman"); without it
#       the program is not built. Every program of the normal build, and every one missing
#       with the reason, is listed in build/benchmarks.txt, which CI's benchmark stage runs.

set(OSTEL_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
cmake_path(NORMAL_PATH OSTEL_ROOT)
include("${OSTEL_ROOT}/tests/run_costs.cmake")

# Test, fuzz and benchmark code is compiled with line tables only: a failure's stack trace keeps
# its files and lines, and the test programs (heavy with GoogleTest's templates) build about a
# third faster than with full debug information. Set it empty for full information.
set(OSTEL_TEST_DEBUG_INFO "-g1" CACHE STRING "debug-information option of test, fuzz and benchmark code")

function(_ostel_test_code target)
  if(OSTEL_TEST_DEBUG_INFO AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE ${OSTEL_TEST_DEBUG_INFO})
  endif()
endfunction()

# The test programs' own code (their cases, not the libraries they test, nor tests/support, the
# fuzz targets or the benchmarks) is compiled with OSTEL_TEST_OPTIMIZATION: the cases, heavy
# with GoogleTest's macros, are most of what a build compiles, and the optimiser spent more time
# on them than on everything else; what they test is compiled as the build type says. g++'s -Og
# takes about half the time of -O2; under the sanitizers (clang, whose -Og is its -O1) -O0 takes
# about half the time of -O1. Set it empty for the build type's own.
if(OSTEL_BUILD_MODE STREQUAL "normal")
  set(_ostel_test_optimization_default "-Og")
else()
  set(_ostel_test_optimization_default "-O0")
endif()
set(OSTEL_TEST_OPTIMIZATION "${_ostel_test_optimization_default}" CACHE STRING
    "optimisation option of the test programs' own code")

function(ostel_compile_as_test target)
  _ostel_test_code(${target})
  if(OSTEL_TEST_OPTIMIZATION AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE ${OSTEL_TEST_OPTIMIZATION})
  endif()
endfunction()

# Batches: each library, test, fuzz and benchmark program is compiled from files that each
# include up to OSTEL_UNITY_BATCH_SIZE of its sources, by their paths from the project root.
# CMake's own unity build names them by absolute path, which puts the clone's place into every
# batch, its __FILE__ names and its line markers, so that the compiler cache served no batch to
# a clone made in another folder. Sources marked SKIP_UNITY_BUILD_INCLUSION, generated ones and
# those outside the project are compiled on their own.
set(OSTEL_UNITY_BUILD ON CACHE BOOL "compile each target's sources in batches")
set(OSTEL_UNITY_BATCH_SIZE 16 CACHE STRING "the most sources in one batch")

function(_ostel_write_batch target index content out)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "// Made by cmake/Ostel.cmake: a batch of ${target}'s sources.\n${content}" @ONLY)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

# Called at the end of the folder's CMakeLists.txt, when every source and property is set.
function(_ostel_batch_sources target)
  get_target_property(sources ${target} SOURCES)
  set(content "")
  set(count 0)
  set(index 0)
  set(batches "")
  set(alone "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX OSTEL_ROOT "${path}" NORMALIZE inside)
    get_source_file_property(skip "${source}" SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated "${source}" GENERATED)
    if(NOT inside OR skip OR generated OR NOT path MATCHES "\\.cpp$")
      list(APPEND alone "${source}")
      continue()
    endif()
    file(RELATIVE_PATH relative "${OSTEL_ROOT}" "${path}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL OSTEL_UNITY_BATCH_SIZE)
      _ostel_write_batch(${target} ${index} "${content}" file)
      list(APPEND batches "${file}")
      math(EXPR index "${index} + 1")
      set(content "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    _ostel_write_batch(${target} ${index} "${content}" file)
    list(APPEND batches "${file}")
  endif()
  # The target's own list: another target of the folder may compile the same source alone.
  if(batches)
    set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${batches})
    target_include_directories(${target} PRIVATE "${OSTEL_ROOT}")
  endif()
endfunction()

function(_ostel_batch target)
  if(OSTEL_UNITY_BUILD)
    # The target's name is put into the call now, not read when it runs.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _ostel_batch_sources [[${target}]])")
  endif()
endfunction()

function(ostel_add_folders)
  foreach(root IN LISTS ARGN)
    if(EXISTS "${OSTEL_ROOT}/${root}/CMakeLists.txt")
      add_subdirectory("${OSTEL_ROOT}/${root}" "${CMAKE_BINARY_DIR}/_/${root}")
      continue()
    endif()
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${OSTEL_ROOT}/${root}/*/CMakeLists.txt")
    list(SORT lists)
    foreach(list IN LISTS lists)
      get_filename_component(dir "${list}" DIRECTORY)
      file(RELATIVE_PATH rel "${OSTEL_ROOT}" "${dir}")
      # tests/support is added on its own, before the other test folders
      if(rel STREQUAL "tests/support" AND NOT root STREQUAL "tests/support")
        continue()
      endif()
      add_subdirectory("${dir}" "${CMAKE_BINARY_DIR}/_/${rel}")
    endforeach()
  endforeach()
endfunction()

# A CTest entry's limit, in seconds: a test program's whole run (or one shard of it) on a busy
# two-core machine, under a sanitizer. It only ends a hang; every run inside is bounded by frames.
set(OSTEL_TEST_TIMEOUT 1800 CACHE STRING "time limit of one test program's run under ctest, in seconds")

function(_ostel_folder_name out sep)
  file(RELATIVE_PATH rel "${OSTEL_ROOT}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARGN)
    string(REGEX REPLACE "^tests/" "" rel "${rel}")
  endif()
  string(REPLACE "/" "${sep}" name "${rel}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(ostel_library)
  cmake_parse_arguments(A "" "" "DEPS;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  _ostel_folder_name(name "_")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  set(all "")
  if(NOT OSTEL_BUILD_MODE STREQUAL "normal")
    set(all EXCLUDE_FROM_ALL)
  endif()
  if(sources)
    add_library(${name} STATIC ${all} ${sources})
    _ostel_batch(${name})
    target_include_directories(${name} PUBLIC "${OSTEL_ROOT}")
    target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
    # tests/support's libraries serve the benchmarks and the fuzz targets too, whose speed they
    # share; in the tsan build, which has neither, they are compiled as the test programs are.
    if(name MATCHES "^tests_" AND OSTEL_BUILD_MODE STREQUAL "tsan")
      ostel_compile_as_test(${name})
    elseif(name MATCHES "^tests_")
      _ostel_test_code(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${OSTEL_ROOT}")
    target_link_libraries(${name} INTERFACE ${A_DEPS} ${A_PUBLIC_DEPS} Threads::Threads)
  endif()
endfunction()

# The font files tests may see: those of the font packages scripts/packages.txt names, so
# that no test depends on what else a machine has installed.
set(_ostel_font_packages fonts-dejavu-core fonts-ipafont-gothic fonts-ipafont-mincho fonts-nanum
    fonts-wqy-microhei)
execute_process(COMMAND dpkg -L ${_ostel_font_packages} OUTPUT_VARIABLE _ostel_font_listing
                ERROR_QUIET)
string(REGEX MATCHALL "[^\n]+\\.(ttf|ttc|otf)" _ostel_font_files "${_ostel_font_listing}")
list(SORT _ostel_font_files)
string(REPLACE ";" ":" OSTEL_TEST_FONT_FILES "${_ostel_font_files}")

# The sources of `all` that a run of `runs` (GoogleTest filter patterns: Suite.Case, Suite.*,
# Prefix/Suite.Case/Param) needs: each file whose cases belong to a suite a pattern names, and
# each file that holds no case. A pattern names its suite whole, without wildcards.
function(_ostel_sources_of_runs out all runs)
  set(suites "")
  foreach(run IN LISTS runs)
    string(REGEX REPLACE "\\..*$" "" suite "${run}")
    string(REGEX REPLACE "^.*/" "" suite "${suite}")
    if(suite MATCHES "[*?]" OR suite STREQUAL "")
      message(FATAL_ERROR "SANITIZE_RUNS: ${run} does not name its suite whole")
    endif()
    list(APPEND suites "${suite}")
  endforeach()
  # Which file holds which suite is read again whenever a file changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${all})
  set(kept "")
  set(named "")
  foreach(source IN LISTS all)
    file(STRINGS "${source}" cases REGEX "^(TEST|TEST_F|TEST_P)\\([A-Za-z0-9_]+,")
    set(keep TRUE)
    if(cases)
      set(keep FALSE)
      foreach(case IN LISTS cases)
        string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+),.*$" "\\1" suite "${case}")
        if(suite IN_LIST suites)
          set(keep TRUE)
          list(APPEND named "${suite}")
        endif()
      endforeach()
    endif()
    if(keep)
      list(APPEND kept "${source}")
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    if(NOT suite IN_LIST named)
      message(FATAL_ERROR "SANITIZE_RUNS: no source holds the suite ${suite}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

function(ostel_test)
  cmake_parse_arguments(A "SANITIZE;TSAN;PACED" "SHARDS;SANITIZE_SHARDS" "DEPS;SANITIZE_RUNS;SANITIZE_ONLY_RUNS;ALONE_RUNS"
                        ${ARGN})
  if(OSTEL_BUILD_MODE STREQUAL "sanitize" AND NOT A_SANITIZE AND NOT A_SANITIZE_RUNS AND NOT A_SANITIZE_ONLY_RUNS)
    return()
  endif()
  if(OSTEL_BUILD_MODE STREQUAL "tsan" AND NOT A_TSAN AND NOT OSTEL_TSAN_ALL)
    return()
  endif()
  _ostel_folder_name(label "." STRIP)
  _ostel_folder_name(name "_" STRIP)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  # The sanitize build of a program of which only some runs are repeated there runs only those
  # (in SANITIZE_SHARDS shards) and compiles only the files that hold their suites, with every
  # file that holds no test case. The normal build's shards leave out the runs of the sanitize
  # build alone and those of the entry alone.
  set(filter "")
  set(sanitize_runs ${A_SANITIZE_RUNS} ${A_SANITIZE_ONLY_RUNS})
  if(OSTEL_BUILD_MODE STREQUAL "sanitize" AND sanitize_runs)
    _ostel_sources_of_runs(sources "${sources}" "${sanitize_runs}")
    list(JOIN sanitize_runs ":" filter)
    set(filter "--gtest_filter=${filter}")
  endif()
  set(alone "")
  set(left_out ${A_SANITIZE_ONLY_RUNS} ${A_ALONE_RUNS})
  if(OSTEL_BUILD_MODE STREQUAL "normal" AND left_out)
    list(JOIN left_out ":" filter)
    set(filter "--gtest_filter=-${filter}")
  endif()
  if(OSTEL_BUILD_MODE STREQUAL "normal" AND A_ALONE_RUNS)
    list(JOIN A_ALONE_RUNS ":" alone)
    set(alone "--gtest_filter=${alone}")
  endif()
  if(OSTEL_BUILD_MODE MATCHES "^(sanitize|tsan)$" AND A_SANITIZE_SHARDS)
    set(A_SHARDS ${A_SANITIZE_SHARDS})
  endif()
  add_executable(test_${name} ${sources})
  _ostel_batch(test_${name})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} tests_support_lock_folder GTest::gtest GTest::gtest_main GTest::gmock
                        Threads::Threads)
  ostel_compile_as_test(test_${name})
  # One block of the media layer's memory heap held through the run (tests/support/heap_keeper),
  # in the programs that use the media layer but the one that checks how the heap's regions come
  # and go.
  if(NOT name STREQUAL "media_core" AND A_DEPS MATCHES "(^|;)(media|engine)_")
    target_link_libraries(test_${name} PRIVATE tests_support_heap_keeper)
  endif()
  # The program runs whole, in as many processes as its SHARDS (GoogleTest's sharding: the n-th
  # test goes to shard n modulo SHARDS), so that a heavy program spreads over the cores.
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  set(sanitizer_options "")
  if(OSTEL_BUILD_MODE STREQUAL "sanitize")
    set(sanitizer_options "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;LSAN_OPTIONS=suppressions=${OSTEL_ROOT}/tests/lsan.supp:print_suppressions=0;ASAN_SYMBOLIZER_PATH=${OSTEL_SYMBOLIZER}")
  elseif(OSTEL_BUILD_MODE STREQUAL "tsan")
    set(sanitizer_options "TSAN_OPTIONS=suppressions=${OSTEL_ROOT}/tests/tsan.supp:second_deadlock_stack=1")
  endif()
  # CTest's job slots: a test entry takes two, one of a PACED program takes one, since its games
  # play at their frame rate and leave about half of a core idle. scripts/test gives ctest two
  # slots a core, so that paced entries run two to a core and the others one. Under a sanitizer
  # the games fall behind their frame rate: their runs are no longer paced.
  set(slots 2)
  if(A_PACED AND OSTEL_BUILD_MODE STREQUAL "normal")
    set(slots 1)
  endif()
  set(environment "OSTEL_HEADLESS=1;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;LIBGL_ALWAYS_SOFTWARE=1;OSTEL_FONT_FILES=${OSTEL_TEST_FONT_FILES};${sanitizer_options}")
  math(EXPR last "${A_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(entry test_${name})
    set(sharding "")
    if(A_SHARDS GREATER 1)
      set(entry test_${name}.${shard})
      set(sharding "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test(NAME ${entry} COMMAND test_${name} --gtest_brief=1 ${filter}
             WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${entry} PROPERTIES LABELS "${label}" TIMEOUT ${OSTEL_TEST_TIMEOUT} PROCESSORS ${slots}
      ENVIRONMENT "${environment};${sharding}")
    # The order of the runs: the costliest first (tests/run_costs.cmake).
    foreach(cost IN LISTS OSTEL_RUN_COSTS_${OSTEL_BUILD_MODE})
      if(cost MATCHES "^${entry}=([0-9]+)$")
        set_tests_properties(${entry} PROPERTIES COST ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  if(alone)
    add_test(NAME test_${name}.alone COMMAND test_${name} --gtest_brief=1 ${alone}
             WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    # First of all (the highest cost), so that no entry waits for the others to end midway.
    set_tests_properties(test_${name}.alone PROPERTIES LABELS "${label}" TIMEOUT ${OSTEL_TEST_TIMEOUT} RUN_SERIAL TRUE
      COST 100000 ENVIRONMENT "${environment}")
  endif()
endfunction()

function(ostel_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT OSTEL_BUILD_MODE STREQUAL "sanitize")
    return()
  endif()
  # Built by the fuzz stage (the target fuzz_targets), not by the sanitize stage's tests.
  add_executable(fuzz_${A_NAME} EXCLUDE_FROM_ALL ${A_SOURCES})
  _ostel_batch(fuzz_${A_NAME})
  target_link_libraries(fuzz_${A_NAME} PRIVATE ${A_DEPS})
  target_compile_options(fuzz_${A_NAME} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(fuzz_${A_NAME} PRIVATE -fsanitize=fuzzer)
  # The fuzzer's coverage guides it through the libraries the target names, whose objects the
  # sanitize build's tests share. The rest (the pixel kernels, the devices) stays without it:
  # there it would only slow the tests down, several times over in the blit loops.
  foreach(dep IN LISTS A_DEPS)
    if(TARGET ${dep} AND dep MATCHES "^(platform|media|engine|tests)_")
      get_target_property(options ${dep} COMPILE_OPTIONS)
      if(NOT "-fsanitize=fuzzer-no-link" IN_LIST options)
        set_property(TARGET ${dep} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
      endif()
    endif()
  endforeach()
  _ostel_test_code(fuzz_${A_NAME})
  set_property(GLOBAL APPEND PROPERTY OSTEL_FUZZ_TARGETS fuzz_${A_NAME})
endfunction()

# The rule that fills build-sanitize/seeds/ for every declared fuzz target (called at the end of
# the configuration by tests/fuzz_seeds). Each fuzz target depends on it.
function(ostel_fuzz_seeds)
  get_property(targets GLOBAL PROPERTY OSTEL_FUZZ_TARGETS)
  set(stamp "${CMAKE_BINARY_DIR}/seeds/made.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND make_fuzz_seeds "${CMAKE_BINARY_DIR}/seeds" ${targets}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS make_fuzz_seeds
    COMMENT "Writing the fuzz targets' seeds")
  add_custom_target(fuzz_seeds DEPENDS "${stamp}")
  add_custom_target(fuzz_targets)
  add_dependencies(fuzz_targets fuzz_seeds ${targets})
endfunction()

function(ostel_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PEER" ${ARGN})
  if(NOT OSTEL_BUILD_MODE STREQUAL "normal")
    return()
  endif()
  if(NOT TARGET benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY OSTEL_BENCHMARKS "bench_${A_NAME} missing: Google Benchmark")
    return()
  endif()
  if(A_PEER)
    list(GET A_PEER 0 found)
    list(SUBLIST A_PEER 1 -1 what)
    if(NOT ${found})
      set_property(GLOBAL APPEND PROPERTY OSTEL_BENCHMARKS "bench_${A_NAME} missing: its peer ${what}")
      return()
    endif()
  endif()
  add_executable(bench_${A_NAME} ${A_SOURCES})
  _ostel_batch(bench_${A_NAME})
  target_link_libraries(bench_${A_NAME} PRIVATE ${A_DEPS} tests_support_lock_folder benchmark::benchmark Threads::Threads)
  _ostel_test_code(bench_${A_NAME})
  set_property(GLOBAL APPEND PROPERTY OSTEL_BENCHMARKS "bench_${A_NAME} $<TARGET_FILE:bench_${A_NAME}>")
  set_property(GLOBAL APPEND PROPERTY OSTEL_BENCHMARK_TARGETS bench_${A_NAME})
endfunction()

# Writes build/benchmarks.txt once every folder is configured: one line a benchmark program,
# its name and its path, or its name and why it is missing.
function(ostel_write_benchmark_list)
  get_property(lines GLOBAL PROPERTY OSTEL_BENCHMARKS)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/benchmarks.txt" CONTENT "${content}\n")
  # What the benchmark stage builds: every program of the list.
  get_property(targets GLOBAL PROPERTY OSTEL_BENCHMARK_TARGETS)
  add_custom_target(benchmarks)
  if(targets)
    add_dependencies(benchmarks ${targets})
  endif()
endfunction()
if(OSTEL_BUILD_MODE STREQUAL "normal")
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ostel_write_benchmark_list)
endif()
