# How godot-cpp is configured for this library, wherever it is built: in the library's own tree
# or once per compiler by scripts/bindings.sh (cmake/bindings/).
# The engine API the bindings are generated for: a library built for 4.6 loads in 4.6 and in
# every later 4.x engine.
set(GODOTCPP_API_VERSION "4.6" CACHE STRING "The engine API godot-cpp generates its bindings for")
# Only the engine classes the library uses are generated and compiled.
set(GODOTCPP_BUILD_PROFILE "${CMAKE_CURRENT_LIST_DIR}/godot_build_profile.json" CACHE FILEPATH
  "The engine classes godot-cpp builds bindings for")
# The bindings' headers are not ours to warn about.
set(GODOTCPP_SYSTEM_HEADERS ON CACHE BOOL "godot-cpp's headers are system headers" FORCE)
# The profile is read when CMake configures: a change to it configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GODOTCPP_BUILD_PROFILE}")
# The C++ runtime stays the system's: linked in, its static copy would raise the library's glibc
# floor (arc4random, _dl_find_object: glibc 2.36 on a Debian 12 build machine instead of 2.34).
set(GODOTCPP_USE_STATIC_CPP OFF CACHE BOOL "Link libgcc and libstdc++ statically" FORCE)
