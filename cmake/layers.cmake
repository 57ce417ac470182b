# vk_layer(NAME [QT] DEPS ...):
# one static library per layer folder from every .cpp directly in it; the folder
# itself is the include root, so headers are included as "layer/header.h".
# Widgets code lives in the folder's ui/ subfolder and becomes NAME_ui.
function(vk_layer name)
  cmake_parse_arguments(L "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(srcs)
    add_library(vk_${name} STATIC ${srcs} ${hdrs})
    target_include_directories(vk_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vk_${name} PUBLIC ${L_DEPS})
    target_compile_options(vk_${name} PRIVATE -Wall -Wextra)
  endif()
  file(GLOB ui_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
  file(GLOB ui_extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.qrc)
  if(ui_srcs)
    add_library(vk_${name}_ui STATIC ${ui_srcs} ${ui_extra})
    target_include_directories(vk_${name}_ui PUBLIC ${PROJECT_SOURCE_DIR})
    if(TARGET vk_${name})
      target_link_libraries(vk_${name}_ui PUBLIC vk_${name})
    endif()
    target_link_libraries(vk_${name}_ui PUBLIC Qt6::Widgets ${L_UI_DEPS})
    target_compile_options(vk_${name}_ui PRIVATE -Wall -Wextra)
  endif()
endfunction()

# vk_gtest(NAME SOURCES... LIBS ...): one test program, its cases registered with CTest.
include(GoogleTest)
function(vk_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} vk_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             VK_PROGRAM_DIR="${VK_PROGRAM_DIR}/")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT 300)
endfunction()

# vk_bench(NAME SOURCES... LIBS ...): a Google Benchmark program in build/bench.
function(vk_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE VK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
