# Shared by the scripts that run the real engine (sourced, not run): a game project holding the
# addon as a build installs it, and the judging of what the engine printed.

# Variables the engine runs with, and only the engine (e.g. a sanitizer's runtime to preload).
engine_env=()

# run_engine <seconds> <argument...>: the engine, bounded in time.
run_engine() {
  timeout "$1" env "${engine_env[@]}" "$godot" "${@:2}"
}

# find_engine <build dir>: sets `godot` to the engine; returns 1, saying so, when there is none.
find_engine() {
  local source
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  godot=$(bash "$source/../../scripts/find_godot.sh" "$1") || {
    echo "no engine to run in"
    return 1
  }
}

# lay_out_project <build dir> <project dir> <source dir> [component]: a fresh game project in
# <project dir>, copied from <source dir>, with the build's addon (the install component, default
# addon) installed into it as a game would (cmake --install).
lay_out_project() {
  local build=$1 project=$2 from=$3 component=${4:-addon}
  rm -rf "$project"
  mkdir -p "$project"
  cp -r "$from/." "$project/"
  cmake --install "$build" --prefix "$project" --component "$component" >/dev/null
}

# scan_project <project dir> <extension>: lets the editor scan the project, which must then list
# <extension> (a res:// path) in .godot/extension_list.cfg. The editor's first scan of a new
# project writes .godot/ (extension_list.cfg among it); the engine itself may crash at the end of
# that first run, so only the second one is judged. Returns 1, saying why, when the editor does
# not take the project.
scan_project() {
  local project=$1 extension=$2
  (cd "$project" && run_engine 120 --headless --editor --quit >"$project/scan-1.log" 2>&1) \
    >/dev/null 2>&1 || true
  if ! (cd "$project" && run_engine 120 --headless --editor --quit >"$project/scan-2.log" 2>&1); then
    cat "$project/scan-2.log"
    echo "the editor could not open the project"
    return 1
  fi
  grep -qxF "$extension" "$project/.godot/extension_list.cfg" || {
    echo "the editor did not list $extension"
    return 1
  }
}

# engine_project <build dir> <project dir> [source dir]: finds the engine, lays out a game project
# with the shipped addon from <source dir> (default: project/ beside this file) and lets the
# editor scan it. Returns 1, saying why, when there is no engine or the editor does not take the
# project.
engine_project() {
  local build=$1 project=$2 from=${3:-}
  [ -n "$from" ] || from="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/project"
  find_engine "$build" || return 1
  run_engine 10 --headless --version
  lay_out_project "$build" "$project" "$from"
  scan_project "$project" "res://addons/zo_ble/zo_ble.gdextension"
}

# engine_problems <log...>: prints each line where the engine reported a script error, an engine
# error or an instance left at exit; nothing when there is none. The editor build here has no
# fontconfig and says so each time it draws text (the engine's, not ours).
engine_problems() {
  grep -hE "^(SCRIPT )?ERROR:|Leaked instance|leaked at exit|Orphan StringName|ObjectDB instances" \
    "$@" | grep -vF "compiled without fontconfig" || true
}
