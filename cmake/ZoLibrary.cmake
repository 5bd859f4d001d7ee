# The shared library the engine loads, and the link sets of the tests and the demo.

# Each platform layer names the backend the library links (ZO_<LAYER>_BACKEND): a real one, or
# its honest fallback. Simulations, fakes and virtual time are for the link sets below only.
set(_zo_production_backends "")
foreach(var ZO_DISPATCH_BACKEND ZO_BLUETOOTH_BACKEND ZO_SYSTEM_BACKEND ZO_DNSSD_BACKEND
    ZO_APPKIT_BACKEND)
  if(NOT ${var} OR NOT TARGET ${${var}})
    message(FATAL_ERROR "zo_ble: ${var} names no backend target ('${${var}}')")
  endif()
  if(${var} MATCHES "_(sim|fake|manual)$")
    message(FATAL_ERROR "zo_ble: the shared library must not link ${${var}} (${var})")
  endif()
  list(APPEND _zo_production_backends ${${var}})
endforeach()

include(${PROJECT_SOURCE_DIR}/cmake/ZoFeatureTags.cmake)

# A shared library as the engine loads it: the given logic objects (zo_ble_engine_objects, or the
# stand-in's zo_ble_objects) with the given backends, exporting exactly one symbol, in bin/
# under OUTPUT_NAME (without the platform's suffix).
function(zo_add_shared_library target)
  cmake_parse_arguments(ARG "" "OBJECTS;OUTPUT_NAME" "BACKENDS" ${ARGN})
  add_library(${target} SHARED)
  target_link_libraries(${target} PRIVATE ${ARG_OBJECTS} ${ARG_BACKENDS})
  if(APPLE)
    target_link_options(${target} PRIVATE
      "LINKER:-exported_symbols_list,${PROJECT_SOURCE_DIR}/cmake/zo_ble.exports")
  else()
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/zo_ble.map")
    # Sanitizer runtimes come with the executable, so only a plain build can insist on this.
    if(NOT ZO_SANITIZE)
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${ARG_OUTPUT_NAME}"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# A library a game project loads: the logic built against the real bindings, the given backends
# and the class reference for the editor's help.
function(zo_add_engine_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "BACKENDS" ${ARGN})
  zo_add_shared_library(${target} OBJECTS zo_ble_engine_objects OUTPUT_NAME ${ARG_OUTPUT_NAME}
    BACKENDS ${ARG_BACKENDS})
  set_target_properties(${target} PROPERTIES SUFFIX ".so")
  zo_add_class_reference(${target})
endfunction()

include(${PROJECT_SOURCE_DIR}/cmake/ZoDocs.cmake)
# The library's file name: what zo_ble.gdextension names for this platform and architecture
# (ZO_LIBRARY_NAME, without ".so"), and the file the package holds (ZO_LIBRARY_FILE_NAME).
if(ZO_BUILD_LIBRARY)
  if(APPLE)
    add_library(zo_ble SHARED)
    target_link_libraries(zo_ble PRIVATE zo_ble_engine_objects ${_zo_production_backends})
    target_link_options(zo_ble PRIVATE
      "LINKER:-exported_symbols_list,${PROJECT_SOURCE_DIR}/cmake/zo_ble.exports")
    zo_add_class_reference(zo_ble)
    include(${PROJECT_SOURCE_DIR}/cmake/ZoFramework.cmake)
  else()
    set(ZO_LIBRARY_NAME "libzo_ble.linux.${ZO_ARCH_TAG}")
    set(ZO_LIBRARY_FILE_NAME "${ZO_LIBRARY_NAME}.so")
    zo_add_engine_library(zo_ble OUTPUT_NAME ${ZO_LIBRARY_NAME}
      BACKENDS ${_zo_production_backends})
  endif()
  # `cmake --install` lays out the addon folder a game project copies.
  include(${PROJECT_SOURCE_DIR}/cmake/ZoPackage.cmake)
endif()

# The same library linked against the engine stand-in, for the tests that load it from its file
# through the stand-in's host. The engine can do nothing with it, and no package holds it.
if(ZO_BUILD_TESTS AND NOT APPLE)
  zo_add_shared_library(zo_ble_standin OBJECTS zo_ble_objects
    OUTPUT_NAME "libzo_ble.linux.${ZO_ARCH_TAG}.standin" BACKENDS ${_zo_production_backends})
endif()

# A link set for executables that play the engine: the logic (object files do not travel
# through interface libraries by themselves), the stand-in with its host, the given queues and
# whichever of the given platform backends exist.
function(zo_add_support_set name dispatch)
  add_library(${name} INTERFACE)
  target_sources(${name} INTERFACE $<TARGET_OBJECTS:zo_ble_objects>)
  target_link_libraries(${name} INTERFACE zo_ble_objects zo_godot_host ${dispatch})
  foreach(backend ${ARGN})
    if(TARGET ${backend})
      target_link_libraries(${name} INTERFACE ${backend})
    endif()
  endforeach()
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/tests/support)
endfunction()

# Tests: virtual time and the simulated platforms, with fake processes.
zo_add_support_set(zo_test_support zo_dispatch_manual
  zo_bluetooth_sim zo_system_fake zo_dnssd_sim zo_appkit_sim)
# Tests of a platform that has none of the services: the fallbacks the shared library links
# where a platform lacks a backend.
zo_add_support_set(zo_none_support zo_dispatch_manual
  zo_bluetooth_none zo_system_fake zo_dnssd_none zo_appkit_none)
# The demo and real-thread tests: the same on the production thread-backed queues.
zo_add_support_set(zo_demo_support zo_dispatch_threads
  zo_bluetooth_sim ${ZO_SYSTEM_BACKEND} zo_dnssd_sim zo_appkit_sim)
