# The engine's bindings, godot-cpp, that the library is built against: the target
# zo_godot_bindings.
#
# ZO_GODOT_CPP_DIR names a checkout. Without it the pinned commit of the public repository is
# fetched, where a network is available. ZO_GODOT_CPP_BUILD may name a build of the same checkout
# made by scripts/bindings.sh with the same compiler: its archive and generated headers are used
# as they are, so that several configurations of one compiler build the bindings once.
set(ZO_GODOT_CPP_REPOSITORY "https://github.com/godotengine/godot-cpp.git" CACHE STRING
  "Where the build fetches godot-cpp from when ZO_GODOT_CPP_DIR is not given")
set(ZO_GODOT_CPP_COMMIT "9c8aeff0f58ad030f3d1030e8262de1322cd0ccd" CACHE STRING
  "The godot-cpp commit the build fetches")

if(NOT ZO_GODOT_CPP_DIR)
  # The pinned commit alone, fetched once into the build folder.
  set(_zo_fetched "${PROJECT_BINARY_DIR}/_deps/godot-cpp")
  if(NOT EXISTS "${_zo_fetched}/binding_generator.py")
    find_package(Git QUIET)
    message(STATUS "zo_ble: fetching godot-cpp ${ZO_GODOT_CPP_COMMIT} (set ZO_GODOT_CPP_DIR to use a checkout)")
    file(REMOVE_RECURSE "${_zo_fetched}")
    file(MAKE_DIRECTORY "${_zo_fetched}")
    set(_zo_fetch_result 1)
    if(GIT_EXECUTABLE)
      execute_process(COMMAND ${GIT_EXECUTABLE} init -q WORKING_DIRECTORY "${_zo_fetched}")
      execute_process(
        COMMAND ${GIT_EXECUTABLE} fetch -q --depth 1 ${ZO_GODOT_CPP_REPOSITORY} ${ZO_GODOT_CPP_COMMIT}
        WORKING_DIRECTORY "${_zo_fetched}" RESULT_VARIABLE _zo_fetch_result
        ERROR_VARIABLE _zo_fetch_error TIMEOUT 600)
    endif()
    if(_zo_fetch_result EQUAL 0)
      execute_process(COMMAND ${GIT_EXECUTABLE} checkout -q FETCH_HEAD
        WORKING_DIRECTORY "${_zo_fetched}" RESULT_VARIABLE _zo_fetch_result
        ERROR_VARIABLE _zo_fetch_error)
    endif()
    if(NOT _zo_fetch_result EQUAL 0)
      file(REMOVE_RECURSE "${_zo_fetched}")
      message(FATAL_ERROR "zo_ble: godot-cpp could not be fetched from ${ZO_GODOT_CPP_REPOSITORY} "
        "(${_zo_fetch_error}). Give a checkout of commit ${ZO_GODOT_CPP_COMMIT} with "
        "-DZO_GODOT_CPP_DIR=<path>, or build only the tests on the engine stand-in with "
        "-DZO_BUILD_LIBRARY=OFF.")
    endif()
  endif()
  set(ZO_GODOT_CPP_DIR "${_zo_fetched}" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${ZO_GODOT_CPP_DIR}/CMakeLists.txt" OR NOT EXISTS "${ZO_GODOT_CPP_DIR}/binding_generator.py")
  message(FATAL_ERROR "zo_ble: ZO_GODOT_CPP_DIR=${ZO_GODOT_CPP_DIR} is not a godot-cpp checkout")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ZoGodotCppOptions.cmake)
add_subdirectory(${ZO_GODOT_CPP_DIR} ${PROJECT_BINARY_DIR}/godot-cpp EXCLUDE_FROM_ALL)

# The bindings as the library uses them: godot-cpp's own target says how code using it is
# compiled; its archive and generated headers are this tree's or, with ZO_GODOT_CPP_BUILD, the
# given build's. godot-cpp's link options are left out: they strip optimised builds, and the
# built library keeps its symbols for the checks and for reading crash reports (the package
# strips the copy it ships).
add_library(zo_godot_bindings INTERFACE)
foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
  set_property(TARGET zo_godot_bindings APPEND PROPERTY INTERFACE_${property}
    "$<TARGET_PROPERTY:godot-cpp,INTERFACE_${property}>")
endforeach()
# The bindings' headers insist on being told which sanitizers instrument the code that uses them.
set(_zo_sanitizer_macros address=ASAN_ENABLED undefined=UBSAN_ENABLED thread=TSAN_ENABLED
  leak=LSAN_ENABLED memory=MSAN_ENABLED)
foreach(pair ${_zo_sanitizer_macros})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 sanitizer)
  list(GET pair 1 macro)
  if(sanitizer IN_LIST ZO_SANITIZE)
    target_compile_definitions(zo_godot_bindings INTERFACE ${macro})
  endif()
endforeach()
if(NOT ZO_GODOT_CPP_BUILD)
  target_include_directories(zo_godot_bindings SYSTEM INTERFACE
    "${PROJECT_BINARY_DIR}/godot-cpp/gen/include" "${ZO_GODOT_CPP_DIR}/include")
  target_link_libraries(zo_godot_bindings INTERFACE "$<TARGET_FILE:godot-cpp>")
  add_dependencies(zo_godot_bindings godot-cpp)
  return()
endif()

file(GLOB _zo_bindings_archive "${ZO_GODOT_CPP_BUILD}/bin/libgodot-cpp.*.a")
if(NOT _zo_bindings_archive OR NOT EXISTS "${ZO_GODOT_CPP_BUILD}/godot-cpp/gen/include")
  message(FATAL_ERROR "zo_ble: ZO_GODOT_CPP_BUILD=${ZO_GODOT_CPP_BUILD} holds no godot-cpp build "
    "(make one with scripts/bindings.sh)")
endif()
list(LENGTH _zo_bindings_archive _zo_archives)
if(NOT _zo_archives EQUAL 1)
  message(FATAL_ERROR "zo_ble: ZO_GODOT_CPP_BUILD=${ZO_GODOT_CPP_BUILD} holds several archives: ${_zo_bindings_archive}")
endif()
message(STATUS "zo_ble: the bindings are the prebuilt ${_zo_bindings_archive}")
target_include_directories(zo_godot_bindings SYSTEM INTERFACE
  "${ZO_GODOT_CPP_BUILD}/godot-cpp/gen/include" "${ZO_GODOT_CPP_DIR}/include")
target_link_libraries(zo_godot_bindings INTERFACE "${_zo_bindings_archive}")
