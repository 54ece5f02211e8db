# Helpers shared by all folders.
#
# lumeno_library(<target> [DEPS <libs>...])
#   A static library of every .cpp in the current folder except main.cpp
#   (a program's entry, built by the folder's own add_executable). Include paths are
#   rooted at the top of the source tree: #include "engine/storage/VnlError.h".
#   If the folder has tests/*.cpp, they become the test program <target>_tests,
#   registered with CTest.
#
# lumeno_tests(<target> SOURCES <files>... [DEPS <libs>...])
#   An extra test program, for tests that need a process of their own.

function(lumeno_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    lumeno_tests(${target}_tests SOURCES ${tests} DEPS ${target})
  endif()
endfunction()

function(lumeno_tests target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests are listed when CTest runs, not at build time.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
