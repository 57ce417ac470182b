# vk_libfuzzer(NAME SOURCES ... [LIBS ...] [MAX_LEN n]): a libFuzzer target under the
# sanitizers (clang only), and NAME_run, which fuzzes for VK_FUZZ_SECONDS seconds
# from the seeds beside the CMakeLists. Corpus, findings and log stay under the build
# folder (fuzz-work), never in the source tree.
set(VK_FUZZ_SECONDS 600 CACHE STRING "Length of one fuzz run in seconds")

function(vk_libfuzzer name)
  cmake_parse_arguments(F "" "MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  get_filename_component(vk_root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${vk_root})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # Beside its build files, never in the program folder.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(${name} PRIVATE ${sanitize})
  target_link_options(${name} PRIVATE ${sanitize})
  set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work)
  file(MAKE_DIRECTORY ${fuzz_work})
  add_custom_target(${name}_run
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_work}/corpus ${fuzz_work}/artifacts
    COMMAND $<TARGET_FILE:${name}> ${fuzz_work}/corpus ${CMAKE_CURRENT_SOURCE_DIR}/seeds
            -artifact_prefix=${fuzz_work}/artifacts/ -max_total_time=${VK_FUZZ_SECONDS}
            -timeout=10 -rss_limit_mb=2048 -max_len=${F_MAX_LEN}
    WORKING_DIRECTORY ${fuzz_work}
    DEPENDS ${name}
    USES_TERMINAL)
endfunction()
