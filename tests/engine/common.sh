# Shared by the scripts that run the real engine (sourced, not run): a game project holding the
# addon as a build installs it, and the judging of what the engine printed.

# Variables the engine runs with, and only the engine (e.g. a sanitizer's runtime to preload).
engine_env=()

# run_engine <seconds> <argument...>: the engine, bounded in time.
run_engine() {
  timeout "$1" env "${engine_env[@]}" "$godot" "${@:2}"
}

# engine_project <build dir> <project dir>: lays out a game project in <project dir> from
# project/, installs the build's addon into it as a game would (cmake --install) and lets the
# editor scan it; sets `godot` to the engine. Returns 1, saying why, when there is no engine or
# the editor does not take the project.
engine_project() {
  local build=$1 project=$2
  local source
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  godot=$(bash "$source/../../scripts/find_godot.sh" "$build") || {
    echo "no engine to run in"
    return 1
  }
  run_engine 10 --headless --version
  rm -rf "$project"
  mkdir -p "$project"
  cp -r "$source/project/." "$project/"
  cmake --install "$build" --prefix "$project" --component addon >/dev/null
  # The editor's first scan of a new project writes .godot/ (extension_list.cfg among it); the
  # engine itself may crash at the end of that first run, so only the second one is judged.
  (cd "$project" && run_engine 120 --headless --editor --quit >"$project/scan-1.log" 2>&1) \
    >/dev/null 2>&1 || true
  if ! (cd "$project" && run_engine 120 --headless --editor --quit >"$project/scan-2.log" 2>&1); then
    cat "$project/scan-2.log"
    echo "the editor could not open the project"
    return 1
  fi
  grep -qxF "res://addons/zo_ble/zo_ble.gdextension" "$project/.godot/extension_list.cfg" || {
    echo "the editor did not list the addon's extension"
    return 1
  }
}

# engine_problems <log...>: prints each line where the engine reported a script error, an engine
# error or an instance left at exit; nothing when there is none. The editor build here has no
# fontconfig and says so each time it draws text (the engine's, not ours).
engine_problems() {
  grep -hE "^(SCRIPT )?ERROR:|Leaked instance|leaked at exit|Orphan StringName|ObjectDB instances" \
    "$@" | grep -vF "compiled without fontconfig" || true
}
