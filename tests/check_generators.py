#!/usr/bin/env python3
"""The generators besides Ninja that CMake offers on Debian, Unix Makefiles
and Ninja Multi-Config: each configures the project afresh and builds, two
jobs at a time, every target made of custom commands (the real DLLs, the
program without exports, the manual pages, the icons). Where Ninja makes an
output's folder itself, the others need the command to.

    check_generators.py SOURCE_DIR WORK_DIR GUI(ON|OFF)
"""
import os
import shutil
import subprocess
import sys

import checks
from checks import check

source, work, gui = sys.argv[1:4]
targets = ["real_dlls", "real_program", "man_pages"] + (["icons"] if gui == "ON" else [])
for generator in ("Unix Makefiles", "Ninja Multi-Config"):
    build = os.path.join(work, generator.replace(" ", "-"))
    shutil.rmtree(build, ignore_errors=True)
    steps = [["cmake", "-S", source, "-B", build, "-G", generator, f"-DVANTREL_GUI={gui}"],
             ["cmake", "--build", build, "-j2", "--target", *targets]]
    for step in steps:
        result = subprocess.run(step, capture_output=True, text=True)
        if not check(f"{generator}: {' '.join(step)}", result.returncode == 0,
                     f"\n{result.stdout[-3000:]}{result.stderr[-3000:]}"):
            break
    shutil.rmtree(build, ignore_errors=True)
checks.finish()
