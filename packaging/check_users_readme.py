#!/usr/bin/env python3
"""The users' README (packaging/README.txt, shipped with the Windows
programs) must list the command's options as its --help does: every option
of the help in the README, and no option in the README that the help lacks.

    check_users_readme.py LISTER README
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def options(text):
    """The options that open an indented line, as a usage lists them."""
    found = set()
    for line in text.splitlines():
        if re.match(r"\s+-", line):
            found.update(OPTION.findall(re.split(r"\s{2,}", line.strip())[0]))
    return found


def main():
    lister, readme = sys.argv[1:3]
    help_text = subprocess.run([lister, "--help"], check=True, capture_output=True, text=True).stdout
    with open(readme) as f:
        readme_text = f.read()
    in_help, in_readme = options(help_text), options(readme_text)
    problems = []
    if len(in_help) < 2:
        problems.append(f"--help lists no options: {help_text!r}")
    problems += [f"README.txt does not list {option}" for option in sorted(in_help - in_readme)]
    problems += [f"README.txt lists {option}, which --help does not" for option in sorted(in_readme - in_help)]
    for problem in problems:
        print("FAIL", problem)
    print("users' README options:", "bad" if problems else f"ok, {sorted(in_help)}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
