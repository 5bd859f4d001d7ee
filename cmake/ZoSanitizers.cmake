# ZO_SANITIZE applies to every target of the tree, so that the instrumented code and the
# code it calls agree.
if(ZO_SANITIZE)
  set(_zo_san "")
  foreach(s ${ZO_SANITIZE})
    list(APPEND _zo_san "-fsanitize=${s}")
  endforeach()
  list(JOIN _zo_san " " _zo_san_flags)
  set(CMAKE_C_FLAGS "${CMAKE_C_FLAGS} ${_zo_san_flags} -fno-omit-frame-pointer -fno-sanitize-recover=all")
  set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${_zo_san_flags} -fno-omit-frame-pointer -fno-sanitize-recover=all")
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${_zo_san_flags}")
  set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} ${_zo_san_flags}")
endif()

# Fuzz builds give every target libFuzzer's coverage, so the fuzzers steer by the library's own
# branches; only the fuzz executables link the fuzzer's main.
if(ZO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZO_BUILD_FUZZ needs clang, for libFuzzer")
  endif()
  set(CMAKE_C_FLAGS "${CMAKE_C_FLAGS} -fsanitize=fuzzer-no-link")
  set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -fsanitize=fuzzer-no-link")
endif()

# A helper for test folders: one gtest executable per folder, registered with CTest; TIMEOUT
# (seconds, default 120) bounds each of its tests.
# Tests whose name starts with Threads are the real-thread tests that CI also runs under TSan.
function(zo_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main zo_warnings)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
