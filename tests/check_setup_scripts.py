#!/usr/bin/env python3
"""./run and the test set-up, with apt-get and dpkg replaced by stubs that
only record their calls. ./run without a display stops before it installs
or builds anything. With one, it installs only its own packages and
enables no foreign architecture; it configures with the tests off and
builds every default target, so that cmake --install then installs both
programs, their manual pages, the command's bash completion and the
window's AppStream metadata. That is checked on a real configuration, in a
folder of its own, without compiling again what the tests' build has
compiled with the same options: the build is planned (ninja -n), every
file the plan makes is put in place empty, and cmake --install must find
every file it installs among them. The test set-up alone enables i386,
and says so.

    check_setup_scripts.py SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import checks
from checks import check


# What the window and the command never need.
TEST_ONLY = ("wine", "mingw", "xvfb", "xdotool", "openbox", "imagemagick", "xclip", "gtest", "googletest",
             ":i386", "clang", "python3", "lintian", "appstream", "bash-completion")
INSTALLED = ["bin/vantrel", "bin/vantrel-exports", "share/man/man1/vantrel.1.gz",
             "share/man/man1/vantrel-exports.1.gz", "share/applications/vantrel.desktop",
             "share/icons/hicolor/scalable/apps/vantrel.svg", "share/icons/hicolor/48x48/apps/vantrel.png",
             "share/bash-completion/completions/vantrel-exports", "share/metainfo/org.example.vantrel.metainfo.xml",
             "share/doc/vantrel/changelog.gz"]

# Records its call; dpkg-query answers per $STUB_INSTALLED.
STUB = """#!/bin/sh
echo "$(basename "$0") $*" >> "$STUB_LOG"
case "$(basename "$0")" in
  dpkg-query) [ "$STUB_INSTALLED" = yes ] && echo "install ok installed" || exit 1 ;;
  sudo) exec "$@" ;;
esac
exit 0
"""


# cmake as ./run calls it, except that a build is only planned: Ninja says
# what it would run (and fails where a file has no rule), and runs nothing.
PLANNING_CMAKE = """#!/bin/sh
if [ "$1" = --build ]; then
  exec "$REAL_CMAKE" "$@" -- -n
fi
exec "$REAL_CMAKE" "$@"
"""


def pretend_build(build):
    """Puts an empty file where the default build of build would make one,
    as Ninja's graph says; answers what the plan makes."""
    graph = subprocess.run(["ninja", "-C", build, "-t", "graph", "all"], capture_output=True, text=True,
                           check=True).stdout
    reached = set(re.findall(r'\[label="([^"]*)"', graph))
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True,
                             check=True).stdout
    outputs = {line.rsplit(": ", 1)[0] for line in targets.splitlines() if not line.endswith(": phony")}
    made = reached & outputs
    for path in made:
        path = os.path.join(build, path)
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
    return made


def installed(calls):
    """The packages of each apt-get install call."""
    return [[word for word in call.split()[2:] if not word.startswith("-")]
            for call in calls if call.startswith("apt-get install")]


def stub(folder, name):
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(STUB)
    os.chmod(path, 0o755)


def main():
    source = sys.argv[1]
    run = os.path.join(source, "run")
    packages = {kind: subprocess.run(["bash", os.path.join(source, "scripts/setup.sh"), "--packages", kind],
                                     check=True, capture_output=True, text=True).stdout.split()
                for kind in ("run", "test")}
    leaked = [name for name in packages["run"] if any(word in name for word in TEST_ONLY)]
    check("./run's packages: none that only the tests need", packages["run"] and not leaked, leaked)
    check("the test set-up: ./run's packages and the rest",
          set(packages["run"]) < set(packages["test"]) and "wine32:i386" in packages["test"], packages["test"])

    with tempfile.TemporaryDirectory() as root:
        stubs, fake_cmake = os.path.join(root, "stubs"), os.path.join(root, "fake-cmake")
        for folder in (stubs, fake_cmake):
            os.makedirs(folder)
        for tool in ("apt-get", "dpkg", "dpkg-query", "sudo"):
            stub(stubs, tool)
        stub(fake_cmake, "cmake")
        # The window that ./run opens at the end, from the build folder.
        build = os.path.join(root, "build")
        os.makedirs(build)
        stub(build, "vantrel")
        log = os.path.join(root, "calls")
        env = {name: value for name, value in os.environ.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(PATH=os.pathsep.join([fake_cmake, stubs, env["PATH"]]), STUB_LOG=log, STUB_INSTALLED="no",
                   VANTREL_BUILD=build)

        def calls():
            if not os.path.exists(log):
                return []
            with open(log) as text:
                lines = text.read().splitlines()
            os.remove(log)
            return lines

        result = subprocess.run([run], env=env, capture_output=True, text=True)
        check("./run without a display: exit 1 with the hint",
              result.returncode == 1 and result.stderr.count("\n") == 1 and "no display" in result.stderr
              and "./run --build" in result.stderr and "vantrel-exports" in result.stderr,
              (result.returncode, result.stderr))
        made = calls()
        check("./run without a display: nothing installed or built first", made == [], made)

        # --build: the same set-up and build, and no window, with no display.
        result = subprocess.run([run, "--build"], env=env, capture_output=True, text=True)
        made = calls()
        check("./run --build without a display: installs and builds, opens no window",
              result.returncode == 0 and installed(made) == [packages["run"]] and
              [call for call in made if call.startswith("cmake --build")] == [f"cmake --build {build}"] and
              "vantrel " not in made, (result.returncode, result.stderr, made))

        result = subprocess.run([run], env={**env, "DISPLAY": ":99"}, capture_output=True, text=True)
        made = calls()
        check("./run: installs its own packages", result.returncode == 0 and installed(made) == [packages["run"]],
              (result.returncode, result.stderr, made))
        check("./run: enables no foreign architecture", not any("--add-architecture" in call for call in made), made)
        configure = [call for call in made if call.startswith("cmake -S")]
        check("./run: configures with the tests off",
              len(configure) == 1 and configure[0].split()[-1] == "-DVANTREL_TESTS=OFF", configure)
        check("./run: builds every default target", [call for call in made if call.startswith("cmake --build")] ==
              [f"cmake --build {build}"], made)
        check("./run: then opens the window", made[-1:] == ["vantrel "], made)

        # The test set-up, as ./test calls it.
        result = subprocess.run(["bash", "-c", f"source {source}/scripts/setup.sh && vantrel_setup test"], env=env,
                                capture_output=True, text=True)
        made = calls()
        check("the test set-up enables i386, and says why",
              result.returncode == 0 and "dpkg --add-architecture i386" in made and
              "i386 architecture for the tests" in result.stdout, (result.stdout, made))
        check("the test set-up installs everything", installed(made) == [packages["test"]], made)

        # ./run for real, with its packages there, its build planned only:
        # it then starts the window the build would have made.
        real = os.path.join(root, "real-build")
        planning = os.path.join(root, "planning-cmake")
        os.makedirs(planning)
        with open(os.path.join(planning, "cmake"), "w") as out:
            out.write(PLANNING_CMAKE)
        os.chmod(os.path.join(planning, "cmake"), 0o755)
        result = subprocess.run([run], env={**env, "PATH": os.pathsep.join([planning, stubs, os.environ["PATH"]]),
                                            "REAL_CMAKE": shutil.which("cmake"), "STUB_INSTALLED": "yes", "DISPLAY": ":99",
                                            "VANTREL_BUILD": real},
                                capture_output=True, text=True)
        made = calls()
        links = [line.split()[-1] for line in result.stdout.splitlines() if "Linking CXX executable" in line]
        check("./run, really: nothing installed; configured, and its build plans to link both programs",
              installed(made) == [] and {"vantrel", "vantrel-exports"} <= set(links),
              (made, links, result.stdout[-1000:], result.stderr[-2000:]))
        check("./run, really: then starts the window of its build", f"{real}/vantrel" in result.stderr,
              result.stderr[-2000:])
        pretend_build(real)
        prefix = os.path.join(root, "prefix")
        install = subprocess.run(["cmake", "--install", real, "--prefix", prefix], capture_output=True, text=True)
        missing = [path for path in INSTALLED if not os.path.isfile(os.path.join(prefix, path))]
        check("cmake --install after ./run's build takes only what that build makes: both programs, their manual "
              "pages, the desktop entry and icons", install.returncode == 0 and not missing, (install.stderr, missing))

    checks.finish()


if __name__ == "__main__":
    main()
