#!/usr/bin/env python3
"""vantrel-exports.exe under Wine with file names outside the ANSI code page
(Wine's is 1252): a Japanese folder, a Greek and Cyrillic one, an emoji one
and an emoji file name. Each lists the rows the Linux build lists for the
same file; -H, --json, --exphash and the error lines carry the path in
UTF-8; -r walks down through such folders and finds every file.

Exits 77 (skipped) when this machine cannot run programs of that
architecture under Wine.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from wine_checks import check, finish, own_lines, windows_path


def lines(output):
    return output.replace(b"\r\n", b"\n").splitlines()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--lister", "--linux-lister", "--dll"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    wine = [args.wine_run, f"--arch={args.arch}"]
    if subprocess.run(wine + ["--can-run"]).returncode != 0:
        sys.exit(77)

    def windows(*arguments):
        return subprocess.run(wine + [args.lister, *arguments], capture_output=True, timeout=300)

    def linux(*arguments):
        return subprocess.run([args.linux_lister, *arguments], capture_output=True, timeout=300)

    with tempfile.TemporaryDirectory() as root:
        # None of these characters is in code page 1252.
        japanese = os.path.join(root, "日本語のフォルダ")
        greek_cyrillic = os.path.join(root, "Ελληνικά και Кириллица")
        emoji = os.path.join(root, "emoji 🦀")
        deeper = os.path.join(japanese, "下位 Ω")
        files = [os.path.join(japanese, "a.dll"), os.path.join(greek_cyrillic, "b.dll"),
                 os.path.join(emoji, "c.dll"), os.path.join(emoji, "🦊 exports.dll"),
                 os.path.join(deeper, "d.dll")]
        for file in files:
            os.makedirs(os.path.dirname(file), exist_ok=True)
            shutil.copyfile(args.dll, file)
        with open(os.path.join(greek_cyrillic, "Пример.txt"), "w") as text:
            text.write("not an image\n")

        for file in files:
            shown = windows_path(file).encode()
            got = windows("-H", "-C", windows_path(file))
            expected = linux("-H", "-C", file)
            rows = [row.split(b"\t", 1) for row in lines(got.stdout)]
            check(f"{os.path.relpath(file, root)}: exit 0, nothing on stderr",
                  got.returncode == 0 and own_lines(got.stderr) == [], (got.returncode, got.stderr))
            check(f"{os.path.relpath(file, root)}: -H starts each row with the path in UTF-8",
                  rows and all(len(row) == 2 and row[0] == shown for row in rows), rows[:1])
            check(f"{os.path.relpath(file, root)}: the Linux build's rows",
                  rows and [row[1] for row in rows] == [row.split(b"\t", 1)[1] for row in lines(expected.stdout)],
                  (len(rows), len(lines(expected.stdout))))

        fox = files[3]
        got = windows("--json", windows_path(fox))
        listing = json.loads(got.stdout) if got.returncode == 0 and got.stdout else {}
        expected = json.loads(linux("--json", fox).stdout)
        # In the visible form of names: characters as they are, a backslash doubled.
        check("--json: the file field is the path, its characters as they are",
              listing.get("file") == windows_path(fox).replace("\\", "\\\\"), listing.get("file"))
        check("--json: the Linux build's exports", listing.get("exports") == expected.get("exports"))
        got = windows("--exphash", windows_path(fox))
        expected = linux("--exphash", fox).stdout.split(b"  ")[0]
        check("--exphash: the Linux build's hash, then the path",
              lines(got.stdout) == [expected + b"  " + windows_path(fox).encode()], got.stdout)

        # Every file under the folders, found by -r, with the same rows.
        got = windows("-r", windows_path(root))
        expected = linux("-r", root)
        as_linux = sorted(row.replace(b"\\", b"/").replace(b"Z:", b"", 1) for row in lines(got.stdout))
        check("-r: exit 0 (the text file is skipped quietly)", got.returncode == 0 and own_lines(got.stderr) == [],
              (got.returncode, got.stderr))
        check(f"-r: the {len(lines(expected.stdout))} rows of the Linux build, in every folder",
              as_linux == sorted(lines(expected.stdout)), (len(as_linux), len(lines(expected.stdout))))
        check("-r: all five files listed",
              {row.split(b"\t", 1)[0] for row in as_linux} == {file.encode() for file in files})

        # Errors say the name as it is.
        missing = windows_path(os.path.join(greek_cyrillic, "нет.dll"))
        text = windows_path(os.path.join(greek_cyrillic, "Пример.txt"))
        got = windows(missing, text)
        check("error lines carry the paths in UTF-8",
              got.returncode == 1 and own_lines(got.stderr) == [f"vantrel-exports: {missing}: No such file".encode(),
                                                            f"vantrel-exports: {text}: not a PE image".encode()],
              got.stderr)

    finish()


if __name__ == "__main__":
    main()
