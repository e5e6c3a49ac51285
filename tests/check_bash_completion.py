#!/usr/bin/env python3
"""The bash completion of vantrel-exports in a bash with Debian's
bash-completion loaded, which finds it on first use in a
share/bash-completion/completions folder as it finds the installed one.

It offers the options --help lists, no more and no fewer (--js completes
to --json); after them files and folders; only folders after -r, alone,
long or among combined short options; and past -- file names even when
they start with -.

    check_bash_completion.py VANTREL_EXPORTS COMPLETION_FILE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Completes the words given as arguments, the last one being typed, the way
# bash does on Tab, and prints one candidate a line.
COMPLETE = r"""
source "$BASH_COMPLETION"
__load_completion vantrel-exports || { echo "no completion found for vantrel-exports" >&2; exit 3; }
spec=$(complete -p vantrel-exports) || exit 3
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<< "$spec")
COMP_WORDS=(vantrel-exports "$@")
COMP_CWORD=$#
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" vantrel-exports "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def main():
    program, completion = sys.argv[1], sys.argv[2]
    if not os.path.isfile(BASH_COMPLETION):
        sys.exit(f"FAIL no {BASH_COMPLETION}: install bash-completion (the test set-up does)")
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    # Every long option the help names anywhere, the usage lines included,
    # and the short ones that start a line of its option table.
    long_options = set(re.findall(r"(?<![\w-])--[A-Za-z0-9][A-Za-z0-9-]*", help_text))
    short_options = set(re.findall(r"(?m)^\s+(-[A-Za-z0-9])\b", help_text))
    failures = []
    with tempfile.TemporaryDirectory() as root:
        completions = os.path.join(root, "share", "bash-completion", "completions")
        os.makedirs(completions)
        shutil.copy(completion, os.path.join(completions, "vantrel-exports"))
        work = os.path.join(root, "work")
        os.makedirs(os.path.join(work, "libraries"))
        for name in ("library.dll", "-odd.dll", "other.dll"):
            open(os.path.join(work, name), "w").close()
        env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "none"),
                   XDG_DATA_DIRS=os.path.join(root, "share"), BASH_COMPLETION=BASH_COMPLETION)

        def complete(words):
            result = subprocess.run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "bash", *words], cwd=work,
                                    env=env, capture_output=True, text=True)
            if result.returncode != 0:
                return f"bash failed ({result.returncode}): {result.stderr.strip()}"
            return set(filter(None, result.stdout.split("\n")))

        files_and_folders = {"library.dll", "libraries"}
        cases = [
            (["--js"], {"--json"}),
            (["--"], long_options),
            (["-"], long_options | short_options),
            (["lib"], files_and_folders),
            (["-C", "lib"], files_and_folders),
            # --implib's OUT.lib is a file name too.
            (["--implib", "lib"], files_and_folders),
            (["--json", "-C", "library.dll", "o"], {"other.dll"}),
            (["-r", "lib"], {"libraries"}),
            (["--recursive", "lib"], {"libraries"}),
            (["-Cr", "lib"], {"libraries"}),
            (["-rH", "lib"], {"libraries"}),
            (["-r", "--", "lib"], {"libraries"}),
            (["--", "-o"], {"-odd.dll"}),
            (["--", "-r", "lib"], files_and_folders),
        ]
        for words, expected in cases:
            got = complete(words)
            ok = got == expected
            print(f"{'ok  ' if ok else 'FAIL'} vantrel-exports {' '.join(words)}<Tab>: {sorted(got) if ok else ''}"
                  + ("" if ok else f"{sorted(got) if isinstance(got, set) else got}, not {sorted(expected)}"))
            if not ok:
                failures.append(words)
    if not long_options or not short_options:
        sys.exit(f"FAIL found no options in {program} --help")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
