# Helpers shared by every folder's CMakeLists.txt.
#
#   ostel_library([DEPS lib...] [PUBLIC_DEPS lib...])
#       One static library per folder, named after the folder (media/core -> media_core,
#       tests/support -> tests_support),
#       from every .cpp/.c in that folder. Include paths start at the project root:
#       #include "media/core/char_code.h".
#   ostel_test([DEPS lib...] [SANITIZE] [TSAN])
#       One GoogleTest program per test folder (tests/media/core -> test_media_core), from
#       every .cpp there, labelled after the folder (media.core). SANITIZE marks the tests
#       of readers of outside data, which CI runs again under ASan and UBSan; TSAN marks the
#       tests of code shared with other threads, which CI runs again under ThreadSanitizer.
#   ostel_fuzz(NAME name SOURCES file... [DEPS lib...])
#       A libFuzzer target, built only in the fuzz build, with writer-made seeds in
#       build-fuzz/seeds/fuzz_<name>/ (tests/fuzz_seeds makes them; every target needs some).
#   ostel_bench(NAME name SOURCES file... [DEPS lib...] [PEER found-variable what])
#       A Google Benchmark program, built only in the normal build. PEER names the variable
#       that tells whether the peer's library was found (PIXMAN_FOUND "pixman"); without it
#       the program is not built. Every program of the normal build, and every one missing
#       with the reason, is listed in build/benchmarks.txt, which CI's benchmark stage runs.

set(OSTEL_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
cmake_path(NORMAL_PATH OSTEL_ROOT)

# Test, fuzz and benchmark code is compiled with line tables only: a failure's stack trace keeps
# its files and lines, and the test programs (heavy with GoogleTest's templates) build about a
# third faster than with full debug information. Set it empty for full information.
set(OSTEL_TEST_DEBUG_INFO "-g1" CACHE STRING "debug-information option of test, fuzz and benchmark code")

function(_ostel_test_code target)
  if(OSTEL_TEST_DEBUG_INFO AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE ${OSTEL_TEST_DEBUG_INFO})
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
    target_include_directories(${name} PUBLIC "${OSTEL_ROOT}")
    target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
    if(name MATCHES "^tests_")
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

function(ostel_test)
  cmake_parse_arguments(A "SANITIZE;TSAN" "" "DEPS" ${ARGN})
  if(OSTEL_BUILD_MODE STREQUAL "fuzz")
    return()
  endif()
  if(OSTEL_BUILD_MODE STREQUAL "sanitize" AND NOT A_SANITIZE)
    return()
  endif()
  if(OSTEL_BUILD_MODE STREQUAL "tsan" AND NOT A_TSAN AND NOT OSTEL_TSAN_ALL)
    return()
  endif()
  _ostel_folder_name(label "." STRIP)
  _ostel_folder_name(name "_" STRIP)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  _ostel_test_code(test_${name})
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label}" TIMEOUT 300
               ENVIRONMENT "OSTEL_HEADLESS=1;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;LIBGL_ALWAYS_SOFTWARE=1;OSTEL_FONT_FILES=${OSTEL_TEST_FONT_FILES}")
endfunction()

function(ostel_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT OSTEL_BUILD_MODE STREQUAL "fuzz")
    return()
  endif()
  add_executable(fuzz_${A_NAME} ${A_SOURCES})
  target_link_libraries(fuzz_${A_NAME} PRIVATE ${A_DEPS})
  target_link_options(fuzz_${A_NAME} PRIVATE -fsanitize=fuzzer)
  _ostel_test_code(fuzz_${A_NAME})
  set_property(GLOBAL APPEND PROPERTY OSTEL_FUZZ_TARGETS fuzz_${A_NAME})
endfunction()

# The rule that fills build-fuzz/seeds/ for every declared fuzz target (called at the end of
# the configuration by tests/fuzz_seeds). Each fuzz target depends on it.
function(ostel_fuzz_seeds)
  get_property(targets GLOBAL PROPERTY OSTEL_FUZZ_TARGETS)
  set(stamp "${CMAKE_BINARY_DIR}/seeds/made.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND make_fuzz_seeds "${CMAKE_BINARY_DIR}/seeds" ${targets}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS make_fuzz_seeds
    COMMENT "Writing the fuzz targets' seeds")
  add_custom_target(fuzz_seeds ALL DEPENDS "${stamp}")
  foreach(target IN LISTS targets)
    add_dependencies(${target} fuzz_seeds)
  endforeach()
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
  target_link_libraries(bench_${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  _ostel_test_code(bench_${A_NAME})
  set_property(GLOBAL APPEND PROPERTY OSTEL_BENCHMARKS "bench_${A_NAME} $<TARGET_FILE:bench_${A_NAME}>")
endfunction()

# Writes build/benchmarks.txt once every folder is configured: one line a benchmark program,
# its name and its path, or its name and why it is missing.
function(ostel_write_benchmark_list)
  get_property(lines GLOBAL PROPERTY OSTEL_BENCHMARKS)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/benchmarks.txt" CONTENT "${content}\n")
endfunction()
if(OSTEL_BUILD_MODE STREQUAL "normal")
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ostel_write_benchmark_list)
endif()
