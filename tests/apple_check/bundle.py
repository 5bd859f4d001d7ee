"""What the macOS configuration builds for the engine: a universal framework bundle that the
engine's exporter signs, and the extension file pointing at it."""

import plistlib
import re
import shlex
import subprocess
from pathlib import Path

FRAMEWORK = "libzo_ble.macos.framework"
EXECUTABLE = "libzo_ble.macos"


def link_command(build):
    commands = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "zo_ble"],
                              capture_output=True, text=True, check=True).stdout
    return shlex.split(commands.strip().splitlines()[-1].split("&&")[1])


def check_bundle(build, root):
    """Failures, as texts; none when the bundle and the extension file are right."""
    failures = []
    link = link_command(build)
    output = link[link.index("-o") + 1]
    if output != f"bin/{FRAMEWORK}/{EXECUTABLE}":
        failures.append(f"zo_ble links to {output}, not bin/{FRAMEWORK}/{EXECUTABLE}")
    arches = {link[i + 1] for i, arg in enumerate(link) if arg == "-arch"}
    if arches != {"x86_64", "arm64"}:
        failures.append(f"zo_ble is not universal: architectures {sorted(arches)}")
    if "-dynamiclib" not in link or not any(a.endswith("zo_ble.exports") for a in link):
        failures.append("zo_ble is not a dynamic library exporting only the listed symbol")
    # The real backends, every one of them, and nothing that simulates or plays the engine.
    archives = {Path(a).name for a in link if a.endswith(".a")}
    for backend in ("dispatch", "bluetooth", "dnssd", "appkit", "system"):
        if f"libzo_{backend}_apple.a" not in archives:
            failures.append(f"zo_ble does not link the macOS {backend} backend")
    stand_ins = sorted(a for a in archives
                       if re.search(r"_(sim|manual|fake|threads|host)\.a$", a))
    if stand_ins:
        failures.append(f"zo_ble links stand-ins: {', '.join(stand_ins)}")

    plist_path = build / "bin" / FRAMEWORK / "Resources" / "Info.plist"
    if not plist_path.exists():
        return failures + [f"no {plist_path}"]
    info = plistlib.loads(plist_path.read_bytes())
    expected = {"CFBundleExecutable": EXECUTABLE, "CFBundlePackageType": "FMWK",
                "LSMinimumSystemVersion": "11.0"}
    for key, value in expected.items():
        if info.get(key) != value:
            failures.append(f"Info.plist {key} is {info.get(key)!r}, not {value!r}")
    if not re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", info.get("CFBundleIdentifier", "")):
        failures.append("Info.plist has no reverse-DNS CFBundleIdentifier")

    gdextension = (root / "addons" / "zo_ble" / "zo_ble.gdextension").read_text()
    for tag in ("macos.debug", "macos.release"):
        entry = re.search(rf'^{re.escape(tag)}\s*=\s*"([^"]*)"', gdextension, re.M)
        if entry is None or entry.group(1) != f"res://addons/zo_ble/bin/{FRAMEWORK}":
            failures.append(f"zo_ble.gdextension: {tag} does not point at bin/{FRAMEWORK}")
    return failures


def check_package(build, root):
    """Failures of the addon that `cmake --install` lays out from the macOS configuration, as
    scripts/check_package.sh judges it. The link needs a Mac: an empty file takes the place of
    its output, so that the layout around it is what is checked."""
    library = build / "bin" / FRAMEWORK / EXECUTABLE
    if not library.exists():
        library.write_bytes(b"")
    prefix = build / "apple-check-package"
    subprocess.run(["rm", "-rf", str(prefix)], check=True)
    install = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix),
                              "--component", "addon"], capture_output=True, text=True)
    if install.returncode != 0:
        return ["cmake --install of the macOS configuration failed:\n" + install.stderr]
    addon = prefix / "addons" / "zo_ble"
    checked = package_check(root, addon)
    if checked.returncode != 0:
        return ["the macOS addon package is incomplete:\n" + checked.stdout + checked.stderr]
    return refused_bundles(root, addon, build / "apple-check-broken")


def package_check(root, addon):
    return subprocess.run(["bash", str(root / "scripts" / "check_package.sh"), str(addon),
                           "macos", "universal"], capture_output=True, text=True)


def refused_bundles(root, addon, work):
    """The package check must refuse bundles the exporter could not sign or the engine open."""
    def no_library(bundle):
        (bundle / EXECUTABLE).unlink()

    def other_executable(bundle):
        plist = bundle / "Resources" / "Info.plist"
        info = plistlib.loads(plist.read_bytes())
        info["CFBundleExecutable"] = "something_else"
        plist.write_bytes(plistlib.dumps(info))

    def symbolic_link(bundle):
        (bundle / "Versions").symlink_to("Resources")

    failures = []
    work.mkdir(exist_ok=True)
    for name, breakage in [("a bundle without its library", no_library),
                           ("an Info.plist naming another library", other_executable),
                           ("a bundle holding a symbolic link", symbolic_link)]:
        copy = work / breakage.__name__
        subprocess.run(["rm", "-rf", str(copy)], check=True)
        subprocess.run(["cp", "-R", str(addon), str(copy)], check=True)
        breakage(copy / "bin" / FRAMEWORK)
        if package_check(root, copy).returncode == 0:
            failures.append(f"the package check passed {name}")
    return failures
