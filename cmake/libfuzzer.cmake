# The fuzz build (-DVK_BUILD_FUZZ=ON, clang): every library is compiled with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage, so that the
# fuzz targets link the very libraries the program links. Included before the layers.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VK_BUILD_FUZZ needs clang (libFuzzer): "
                      "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ in a build folder of its own")
endif()
set(vk_sanitize -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_compile_options(${vk_sanitize} -fsanitize=fuzzer-no-link)
add_link_options(${vk_sanitize})

set(VK_FUZZ_SECONDS 600 CACHE STRING "Length of one fuzz run (NAME_run) in seconds")
# Every target; tools/build.sh fuzz builds this one and runs the tests labelled fuzz.
add_custom_target(fuzz_targets)

# vk_libfuzzer(NAME SOURCES ... LIBS ... [SEEDS dir] [MAX_LEN n] [TIMEOUT s] [RUNS n]):
# a libFuzzer program in the build folder's fuzz/, with
# - the test fuzz.NAME (label fuzz): every seed once, then RUNS inputs mutated from
#   them with a fixed random seed, so that a finding is made again by the next run;
# - the target NAME_run, which fuzzes for VK_FUZZ_SECONDS from the seeds and keeps
#   growing its corpus.
# SEEDS (default: seeds) is relative to the calling folder. Corpus, findings and logs
# stay under the build folder's fuzz-work/NAME/, never in the source tree.
function(vk_libfuzzer name)
  cmake_parse_arguments(F "" "SEEDS;MAX_LEN;TIMEOUT;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SEEDS)
    set(F_SEEDS seeds)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 10)
  endif()
  if(NOT DEFINED F_RUNS)
    set(F_RUNS 5000)
  endif()
  get_filename_component(seeds ${F_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz AUTOMOC OFF)
  add_dependencies(fuzz_targets ${name})

  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  # A hang is a finding too; the limit is far above what any input needs.
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSEEDS=${seeds} -DWORK=${work}/regression
            -DMAX_LEN=${F_MAX_LEN} -DTIMEOUT=60 -DRUNS=${F_RUNS} -P ${PROJECT_SOURCE_DIR}/cmake/fuzzrun.cmake)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 1200)

  add_custom_target(${name}_run
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}/corpus ${work}/artifacts
    COMMAND $<TARGET_FILE:${name}> ${work}/corpus ${seeds}
            -artifact_prefix=${work}/artifacts/ -max_total_time=${VK_FUZZ_SECONDS}
            -timeout=${F_TIMEOUT} -rss_limit_mb=2048 -max_len=${F_MAX_LEN}
    WORKING_DIRECTORY ${work}
    DEPENDS ${name}
    USES_TERMINAL)
endfunction()
