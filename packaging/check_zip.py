#!/usr/bin/env python3
"""Makes the Windows ZIP with cpack in the build folder and checks what it
holds: both programs and the README, in one top folder named after the
package, and nothing else.

    check_zip.py CPACK BUILD_DIR NAME
"""
import subprocess
import sys
import zipfile


def main():
    cpack, build, name = sys.argv[1:4]
    subprocess.run([cpack], cwd=build, check=True, capture_output=True)
    with zipfile.ZipFile(f"{build}/{name}.zip") as archive:
        files = sorted(entry.filename for entry in archive.infolist() if not entry.is_dir())
        bad = archive.testzip()
    expected = sorted(f"{name}/{file}" for file in ("README.md", "vantrel-exports.exe", "vantrel.exe"))
    ok = files == expected and bad is None
    print(f"{'ok  ' if ok else 'FAIL'} {name}.zip holds {files}")
    print(f"{int(ok)} passed, {int(not ok)} failed")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
