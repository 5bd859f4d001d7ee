# Runs every case file in res://suite/cases/ (or those named on the command line after `--`) and
# ends with one line "N passed, M failed"; the exit code is the number failed.
extends SceneTree

const CASES := "res://suite/cases"
var _log := preload("res://suite/error_log.gd").new()


func _init() -> void:
	OS.add_logger(_log)
	_run.call_deferred()


func _run() -> void:
	var only := OS.get_cmdline_user_args()
	var passed := 0
	var failed := 0
	var files := Array(DirAccess.get_files_at(CASES)).filter(func(f): return f.ends_with(".gd"))
	files.sort()
	for file in files:
		if not only.is_empty() and not only.has(file.get_basename()):
			continue
		var script: GDScript = load(CASES.path_join(file))
		if script == null or not script.can_instantiate():
			failed += 1
			print("FAIL ", file.get_basename(), " does not load")
			continue
		for method in script.get_script_method_list():
			var name: String = method.name
			if not name.begins_with("test_"):
				continue
			var case: SuiteCase = script.new()
			case.log = _log
			_log.take()
			await Callable(case, name).call()
			case.expect_no_errors()
			# Named so that the run's check of the engine's output lets exactly these lines pass.
			for line in case.errors_expected:
				print("expected engine output: ", line)
			var label := "%s %s" % [file.get_basename(), name]
			if case.failures.is_empty():
				passed += 1
				print("ok   ", label)
			else:
				failed += 1
				print("FAIL ", label)
				for what in case.failures:
					print("     ", what)
	OS.remove_logger(_log)
	print("%d passed, %d failed" % [passed, failed])
	quit(failed)
