#!/usr/bin/python3
"""Compile-checks every Apple-only source on a machine without Apple's SDK.

The project is configured as if for macOS, as the shipped library is built (Release, warnings
as errors); each Apple-only entry of its compile database is rerun with -fsyntax-only, with the
same flags and warnings (errors included), against GNUstep's Foundation and AppKit, the Avahi
dns_sd header and the declarations in declarations/, which stand in for what those lack. It
also checks that the same configuration builds the universal framework bundle the engine loads
and the addon package around it (bundle.py). The check must be able to fail, so each snippet
in wrong/ is compiled the same way and must be refused with the diagnostic it names.
constants.mm holds the static assertions of the constants the portable code copies.

Usage: check.py [BUILD_DIR]   (default: build-apple-check)
"""

import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

from bundle import check_bundle, check_package

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
DECLARATIONS = HERE / "declarations"
GNUSTEP = Path("/usr/include/GNUstep")
GCC_RUNTIME_H = "objc/runtime.h"

OBJC_FLAGS = [
    "-fblocks", "-fobjc-runtime=gnustep-2.0", "-fobjc-exceptions", "-DGNUSTEP",
    "-DGNUSTEP_BASE_LIBRARY=1", "-DGNU_GUI_LIBRARY=1", "-DGNU_RUNTIME=1",
    "-D_NATIVE_OBJC_EXCEPTIONS", "-Wmethod-signatures",
]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def godot_cpp_dir():
    """The bindings the library is built against: $ZO_GODOT_CPP_DIR, else the checkout beside
    this one."""
    return Path(os.environ.get("ZO_GODOT_CPP_DIR") or ROOT.parent / "shared" / "engine" / "godot-cpp")


def configure(build):
    env = dict(os.environ, CC="clang", CXX="clang++", OBJCXX="clang++")
    result = run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                  "-DCMAKE_SYSTEM_NAME=Darwin", "-DCMAKE_OSX_SYSROOT=/",
                  "-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY",
                  "-DCMAKE_INSTALL_NAME_TOOL=/bin/true", "-DCMAKE_BUILD_TYPE=Release",
                  "-DZO_WERROR=ON", "-DZO_BUILD_TESTS=OFF", "-DZO_BUILD_EXAMPLES=OFF",
                  "-DZO_BUILD_BENCH=OFF", "-DZO_GODOT_CPP_DIR=" + str(godot_cpp_dir())], env=env)
    if result.returncode != 0:
        sys.exit("configure as if for macOS failed:\n" + result.stdout + result.stderr)


def gcc_objc_dir():
    include = run(["gcc", "-print-file-name=include"]).stdout.strip()
    if not (Path(include) / "objc" / "objc.h").exists():
        sys.exit("GCC's objc/objc.h not found under " + include)
    return Path(include)


def write_fixups(build, gcc_include):
    """Stand-ins for two runtime headers that Debian's GNUstep expects from GCC's runtime."""
    fixups = build / "apple-check-fixups"
    (fixups / "objc").mkdir(parents=True, exist_ok=True)
    (fixups / "objc" / "blocks_runtime.h").write_text("#include <Block.h>\n")
    text = (gcc_include / GCC_RUNTIME_H).read_text()
    text = re.sub(r'#include\s+"([^"]+)"', r"#include <objc/\1>", text)
    text = text.replace("object->class_pointer",
                        "((struct objc_object *)(__bridge void *)object)->class_pointer")
    text = text.replace("Protocol **", "Protocol * __unsafe_unretained *")
    (fixups / "objc" / "runtime.h").write_text(text)
    # GNUstep's -[NSUUID initWithUUIDBytes:] takes a mutable array where Apple's takes const.
    uuid = (GNUSTEP / "Foundation" / "NSUUID.h").read_text()
    uuid = uuid.replace("initWithUUIDBytes:(gsuuid_t)", "initWithUUIDBytes:(const gsuuid_t)")
    (fixups / "Foundation").mkdir(exist_ok=True)
    (fixups / "Foundation" / "NSUUID.h").write_text(uuid)
    return fixups


def syntax_command(command, fixups, gcc_include):
    """The compile command turned into a syntax-only run against the stand-in headers."""
    args = shlex.split(command)
    out, skip = [args[0]], False
    for i, arg in enumerate(args[1:], 1):
        if skip:
            skip = False
            continue
        if arg in ("-o", "-arch", "-isysroot"):
            skip = True
            continue
        if arg == "-c" or arg.startswith("-mmacosx-version-min"):
            continue
        out.append(arg)
    source = out.pop()
    objc = any(a == "objective-c++" for a in out) or source.endswith(".mm")
    extra = ["-fsyntax-only", "-isystem", str(DECLARATIONS), "-isystem", str(fixups)]
    if objc:
        extra += ["-isystem", str(GNUSTEP), "-idirafter", str(gcc_include)] + OBJC_FLAGS
    return out + extra + [source]


def apple_sources():
    return sorted(str(p) for p in (ROOT / "platform").rglob("*")
                  if "apple" in p.relative_to(ROOT).parts and p.suffix in (".mm", ".cpp"))


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-apple-check").resolve()
    configure(build)
    gcc_include = gcc_objc_dir()
    fixups = write_fixups(build, gcc_include)
    database = json.loads((build / "compile_commands.json").read_text())
    commands = {e["file"]: e["command"] for e in database}
    failures = []

    # Every Apple-only source must be part of the macOS build, and must compile.
    for source in apple_sources():
        if source not in commands:
            failures.append(source + ": not compiled by the macOS configuration")
            continue
        if "-Werror" not in shlex.split(commands[source]):
            failures.append(source + ": the macOS build does not treat its warnings as errors")
            continue
        result = run(syntax_command(commands[source], fixups, gcc_include), cwd=build)
        status = "ok" if result.returncode == 0 else "FAILED"
        print(f"  {status:6} {os.path.relpath(source, ROOT)}")
        if result.returncode != 0:
            failures.append(source + ":\n" + result.stderr)

    # The same flags as the source each snippet stands for; each must be refused as it says.
    for snippet in sorted((HERE / "wrong").glob("*.*")) + [HERE / "constants.mm"]:
        text = snippet.read_text()
        like = re.search(r"^// like: (\S+)", text, re.M)
        expect = re.search(r"^// expect: (.+)$", text, re.M)
        template = commands.get(str(ROOT / like.group(1))) if like else None
        if template is None:
            failures.append(f"{snippet}: no '// like:' line naming a compiled Apple source")
            continue
        args = syntax_command(template, fixups, gcc_include)
        includes = ["-I" + str(ROOT / "platform" / p / "include")
                    for p in ("bluetooth", "dispatch", "dnssd", "appkit")]
        args = args[:-1] + includes + [str(snippet)]
        result = run(args, cwd=build)
        name = os.path.relpath(snippet, ROOT)
        if expect is None:
            ok = result.returncode == 0
            print(f"  {'ok' if ok else 'FAILED':6} {name}")
            if not ok:
                failures.append(str(snippet) + ":\n" + result.stderr)
        else:
            refused = result.returncode != 0 and expect.group(1).strip() in result.stderr
            print(f"  {'refused' if refused else 'FAILED':7} {name}")
            if not refused:
                failures.append(f"{snippet}: expected to be refused with "
                                f"'{expect.group(1).strip()}', got:\n{result.stderr}")

    # What the engine loads: the universal framework bundle and the extension file's entries.
    bundle = check_bundle(build, ROOT)
    print(f"  {'ok' if not bundle else 'FAILED':6} universal {os.path.basename(build)}/bin/"
          "libzo_ble.macos.framework, its backends and its .gdextension entries")
    failures += bundle
    package = check_package(build, ROOT)
    print(f"  {'ok' if not package else 'FAILED':6} the macOS addon package laid out by "
          "cmake --install, and three broken bundles refused")
    failures += package

    if failures:
        print("\n".join(["", "Apple compile check failed:"] + failures), file=sys.stderr)
        return 1
    print("Apple compile check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
