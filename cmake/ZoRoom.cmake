# The virtual room: a room file's reader, the runner that plays it on the simulated radio, LAN
# and desktop, and the room library a game loads in place of the shipped one to build and test
# against sensors, lobbies and a share sheet that are not there. Never part of the shipped addon.
set(_zo_room ${PROJECT_SOURCE_DIR}/room)
include(${PROJECT_SOURCE_DIR}/cmake/ZoFeatureTags.cmake)

# The default room is a JSON file, compiled in as its text.
file(READ ${_zo_room}/default_room.json ZO_DEFAULT_ROOM_JSON)
configure_file(${_zo_room}/default_room.cpp.in ${PROJECT_BINARY_DIR}/room/default_room.cpp @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zo_room}/default_room.json)

add_library(zo_room_description STATIC ${_zo_room}/json.cpp ${_zo_room}/description.cpp
  ${_zo_room}/generator.cpp ${PROJECT_BINARY_DIR}/room/default_room.cpp)
target_include_directories(zo_room_description PUBLIC ${_zo_room}/include)
target_link_libraries(zo_room_description PUBLIC zo_bluetooth_sim PRIVATE zo_system_api zo_warnings)

add_library(zo_room_runner STATIC ${_zo_room}/runner.cpp)
target_link_libraries(zo_room_runner PUBLIC zo_room_description zo_bluetooth_sim zo_dnssd_sim
  zo_appkit_sim PRIVATE zo_warnings)

# The room library: the library's logic built against the real bindings, on the thread-backed
# queues and the simulations, with an entry of its own that starts the room.
if(TARGET zo_ble_engine_objects AND NOT APPLE)
  set(ZO_ROOM_LIBRARY_NAME "libzo_ble_room.linux.${ZO_ARCH_TAG}")
  add_library(zo_ble_room SHARED ${_zo_room}/engine/entry.cpp)
  target_link_libraries(zo_ble_room PRIVATE zo_ble_engine_objects zo_room_runner zo_dispatch_threads
    ${ZO_SYSTEM_BACKEND} zo_warnings)
  # The room's queues run on detached threads that may still be waiting on a timer when the
  # engine unloads its extensions at exit: the library stays mapped until the process ends.
  target_link_options(zo_ble_room PRIVATE
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/zo_ble_room.map" "LINKER:-z,nodelete")
  if(NOT ZO_SANITIZE)
    target_link_options(zo_ble_room PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(zo_ble_room PROPERTIES PREFIX "" OUTPUT_NAME ${ZO_ROOM_LIBRARY_NAME}
    SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The same class reference as the shipped library: the one generated source both compile.
  if(TARGET generate_doc_source)
    set(_zo_doc_source ${PROJECT_BINARY_DIR}/src/gen/doc_source.cpp)
    set_source_files_properties(${_zo_doc_source} PROPERTIES GENERATED TRUE)
    target_sources(zo_ble_room PRIVATE ${_zo_doc_source})
    add_dependencies(zo_ble_room generate_doc_source)
  endif()

  # `cmake --install <build> --component room` lays out addons/zo_ble_room/.
  set(_zo_room_addon addons/zo_ble_room)
  install(FILES ${PROJECT_SOURCE_DIR}/addons/zo_ble_room/zo_ble_room.gdextension
    ${PROJECT_SOURCE_DIR}/addons/zo_ble_room/README.md ${_zo_room}/default_room.json
    DESTINATION ${_zo_room_addon} COMPONENT room)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/addons/zo_ble/doc_classes
    ${PROJECT_SOURCE_DIR}/addons/zo_ble/examples DESTINATION ${_zo_room_addon} COMPONENT room)
  foreach(notice LICENSE NOTICE)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${notice})
      install(FILES ${PROJECT_SOURCE_DIR}/${notice} DESTINATION ${_zo_room_addon} COMPONENT room)
    endif()
  endforeach()
  install(TARGETS zo_ble_room LIBRARY DESTINATION ${_zo_room_addon}/bin COMPONENT room)

  # The demo's Godot project played headless in the engine on this build's room addon. Sanitizer
  # builds leave their runtime's symbols to the executable, which the engine is not.
  if(ZO_BUILD_TESTS AND NOT ZO_SANITIZE)
    add_test(NAME demo_in_engine COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/run_demo_project.sh
      ${PROJECT_BINARY_DIR} --copy ${PROJECT_BINARY_DIR}/demo-project)
    # It plays in real time against the room's schedule, so it runs alone.
    set_tests_properties(demo_in_engine PROPERTIES LABELS "demo;engine" TIMEOUT 300 RUN_SERIAL ON)
    # The room file as the engine reads it from the game project, good and refused.
    add_test(NAME room_file_in_engine
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/room/engine/room_file.sh ${PROJECT_BINARY_DIR})
    set_tests_properties(room_file_in_engine PROPERTIES LABELS "engine" TIMEOUT 300)
  endif()
endif()

if(ZO_BUILD_TESTS)
  add_executable(room_tests ${PROJECT_SOURCE_DIR}/tests/room/room_description_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/room/room_generator_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/room/room_runner_test.cpp)
  target_link_libraries(room_tests PRIVATE zo_room_runner zo_demo_core zo_test_support
    GTest::gtest_main zo_warnings)
  add_test(NAME RoomTests COMMAND room_tests)
  # The demo project's scripts are held to what the README asks of a game's scripts.
  add_test(NAME demo_gdscript
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/check_gdscript.py --examples examples/demo
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endif()
