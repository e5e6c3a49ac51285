#!/usr/bin/env python3
"""Runs the benchmarks and prints one table (see bench/run)."""
import argparse
import glob
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time
import shlex

HERE = os.path.dirname(os.path.abspath(__file__))
REF = "4371f31"  # the reference build's commit (--reference-name)


def sh(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs).stdout


def count_rows(tool, dll, lister):
    """How many named exports a tool lists for dll."""
    if tool == "vantrel-exports":
        return sh([lister, dll]).count(b"\n")
    if tool == "pefile":
        return sh(["/usr/bin/python3", os.path.join(HERE, "pefile-exports.py"), dll]).count(b"\n")
    if tool == "llvm-readobj":
        text = sh(["llvm-readobj", "--coff-exports", dll])
        return len(re.findall(rb"^\s*Name: \S", text, re.M))
    objdump = TOOLS[tool](dll, lister)[0]
    text = sh([objdump, "-p", dll]).decode("latin-1")
    _, found, rest = text.partition("[Ordinal/Name Pointer] Table\n")
    rows = 0
    for line in rest.splitlines() if found else []:
        if not re.match(r"\s*\[\s*\d+\] ", line):
            break
        rows += 1
    return rows


def objdump_for(dll):
    machine = sh(["objdump", "-f", dll]).decode()
    return "i686-w64-mingw32-objdump" if "pei-i386" in machine else "x86_64-w64-mingw32-objdump"


TOOLS = {
    "vantrel-exports": lambda dll, lister: [lister, dll],
    "objdump -p": lambda dll, lister: [objdump_for(dll), "-p", dll],
    "llvm-readobj": lambda dll, lister: ["llvm-readobj", "--coff-exports", dll],
    "pefile": lambda dll, lister: ["/usr/bin/python3", os.path.join(HERE, "pefile-exports.py"), dll],
}


def time_command(command, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        sh(["hyperfine", "-N", "--style", "none", "--output", "null", "--warmup", "1",
            "--min-runs", str(runs[0]), "--max-runs", str(runs[1]),
            "--export-json", out.name, " ".join(command)])
        times = json.load(open(out.name))["results"][0]["times"]
    return [t * 1000 for t in times]


def paired_times(commands, rounds):
    """Runs each shell command once a round, in turn, so that the machine's
    drift touches all alike; the wall times in ms, by command."""
    times = {name: [] for name in commands}
    for _ in range(rounds + 1):
        for name, command in commands.items():
            start = time.perf_counter()
            subprocess.run(["sh", "-c", command], check=True)
            times[name].append((time.perf_counter() - start) * 1000)
    return {name: values[1:] for name, values in times.items()}  # the first round warms up


# The DLLs of Debian's wine64 and wine32 packages (libwine, both
# architectures).
WINE_FOLDERS = ["/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/i386-linux-gnu/wine/i386-windows"]
MEMORY_CALLS = {"mmap", "munmap", "mremap", "brk", "madvise", "mprotect"}


def syscall_counts(command):
    """How many times command makes each system call (strace -c)."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as out:
        subprocess.run(["strace", "-f", "-qq", "-c", "-o", out.name] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        counts = {}
        for line in open(out.name):
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                counts[parts[-1]] = int(parts[3])
    return counts


def peak_memory_kib(command):
    """The peak resident memory of command, output to /dev/null. GNU time
    starts it: a process's peak counts its parent's memory at the fork, and
    time is small where Python is not."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(open(out.name).read().split()[-1])


def folder_table(args, lister, verdicts):
    """Every DLL of Wine's two folders listed in one process, side by side
    with objdump -p on the same files and with the floor: what opening each
    file and reading its headers and export directory costs at least."""
    folders = [folder for folder in WINE_FOLDERS if os.path.isdir(folder)]
    dlls = [dll for folder in folders for dll in sorted(glob.glob(os.path.join(folder, "*.dll")))]
    if len(folders) < 2 or not dlls:
        sys.exit(f"Wine's DLLs are missing: {WINE_FOLDERS} (Debian's wine64 and wine32:i386)")
    floor = os.path.join(args.build, "bench", "folder-floor")
    quoted = " ".join(shlex.quote(dll) for dll in dlls)
    listing = subprocess.run([lister, "--all", *dlls], capture_output=True)
    rows = listing.stdout.count(b"\n")
    size = sum(os.path.getsize(dll) for dll in dlls)
    with tempfile.TemporaryDirectory() as links:
        # The same files for -r: links to them, one folder per architecture.
        for folder in folders:
            os.makedirs(os.path.join(links, os.path.basename(folder)))
        for dll in dlls:
            os.symlink(dll, os.path.join(links, os.path.basename(os.path.dirname(dll)), os.path.basename(dll)))
        commands = {
            "vantrel-exports --all FILES": f"{shlex.quote(lister)} --all {quoted} 2>/dev/null | cat >/dev/null",
            "vantrel-exports -r --all (the same files as links in 2 folders)":
                f"{shlex.quote(lister)} -r --all {shlex.quote(links)} 2>/dev/null | cat >/dev/null",
            "objdump -p FILES": f"objdump -p {quoted} | cat >/dev/null",
            "folder-floor FILES (open, read headers and export directory, close)": f"{floor} {quoted} >/dev/null",
        }
        rounds = 5 if args.quick else 31
        times = paired_times(commands, rounds)
        recursive_peak = peak_memory_kib([lister, "-r", "--all", links])
    med = {name: statistics.median(values) for name, values in times.items()}
    ours, objdump, least = (med[name] for name in ("vantrel-exports --all FILES", "objdump -p FILES",
                                                  "folder-floor FILES (open, read headers and export directory, close)"))
    print(f"\nEvery DLL of Wine's two folders ({', '.join(folders)}): {len(dlls):,} files of "
          f"{size / 1e9:.2f} GB, {rows:,} rows with --all; one process each, output piped to `cat >/dev/null`; "
          f"medians of {rounds} paired runs (ms):\n")
    print("| command | median | min-max | x floor | x vantrel-exports |")
    print("|---|---:|---:|---:|---:|")
    for name, values in times.items():
        print(f"| {name} | {med[name]:.1f} | {min(values):.1f}-{max(values):.1f} | {med[name] / least:.2f} | "
              f"{med[name] / ours:.2f} |")
    verdicts += [("Wine's DLLs: vantrel-exports within 3 x the floor", ours / least <= 3, ours / least),
                 ("Wine's DLLs: objdump -p / vantrel-exports >= 10", objdump / ours >= 10, objdump / ours)]

    # System calls: all files against the first alone, so that what each
    # further file costs shows.
    every = syscall_counts([lister, "--all", *dlls])
    first = syscall_counts([lister, "--all", dlls[0]])
    print(f"\nSystem calls of `vantrel-exports --all` (strace -c): all {len(dlls):,} files, and the first alone:\n")
    print("| system call | all files | first file alone | per further file |")
    print("|---|---:|---:|---:|")
    for name in sorted(set(every) | set(first), key=lambda call: -every.get(call, 0)):
        further = (every.get(name, 0) - first.get(name, 0)) / (len(dlls) - 1)
        print(f"| {name}{' (memory)' if name in MEMORY_CALLS else ''} | {every.get(name, 0):,} | "
              f"{first.get(name, 0):,} | {further:.2f} |")
    memory_calls = sum(every.get(name, 0) - first.get(name, 0) for name in MEMORY_CALLS)
    verdicts.append((f"Wine's DLLs: memory system calls for the {len(dlls) - 1:,} files after the first "
                     f"(total, not per file) <= 2", memory_calls <= 2, memory_calls))

    # Peak memory: the whole folder against each of its files alone. What a
    # process touches depends on the file: a file that fails also brings in
    # the exception unwinder's code and tables.
    single = {dll: peak_memory_kib([lister, "--all", dll]) for dll in dlls}
    largest = max(dlls, key=os.path.getsize)
    most = max(dlls, key=single.get)
    folder_peak = peak_memory_kib([lister, "--all", *dlls])
    buffer_kib = 128
    print("\nPeak memory (resident, KiB):\n")
    print("| listing | peak |")
    print("|---|---:|")
    print(f"| all {len(dlls):,} files, named on the command line | {folder_peak:,} |")
    print(f"| the same files with -r, through 2 folders of links | {recursive_peak:,} |")
    print(f"| the largest file alone ({os.path.basename(largest)}, {os.path.getsize(largest) / 1e6:.1f} MB) | "
          f"{single[largest]:,} |")
    print(f"| the most of any file alone ({os.path.basename(os.path.dirname(most))}/{os.path.basename(most)}) | "
          f"{single[most]:,} |")
    bound = single[most] + buffer_kib
    verdicts.append((f"Wine's DLLs, -r: peak memory <= the most of one file alone + the {buffer_kib} KiB output "
                     f"buffer ({bound:,} KiB)", recursive_peak <= bound, recursive_peak))
    if args.cold:
        cold_table(lister, floor, dlls, 3 if args.quick else 7)


def cold_table(lister, floor, dlls, rounds):
    """The same listing from a cold page cache: the system's caches dropped
    before each run (as root). The floor with read-ahead hints shows what
    asking for the next files' first bytes early would buy."""
    commands = {
        "vantrel-exports --all FILES": [lister, "--all", *dlls],
        "folder-floor FILES": [floor, *dlls],
        "folder-floor --ahead 16 FILES (posix_fadvise of the next 16 files' first 64 KiB)":
            [floor, "--ahead", "16", *dlls],
    }
    times = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            subprocess.run(["sh", "-c", "sync; echo 3 > /proc/sys/vm/drop_caches"], check=True)
            start = time.perf_counter()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[name].append((time.perf_counter() - start) * 1000)
    print(f"\nThe same files from a cold page cache (`echo 3 > /proc/sys/vm/drop_caches` before each run), "
          f"output to /dev/null; medians of {rounds} rounds (ms):\n")
    print("| command | median | min-max |")
    print("|---|---:|---:|")
    for name, values in times.items():
        print(f"| {name} | {statistics.median(values):.1f} | {min(values):.1f}-{max(values):.1f} |")


def paired_runs(commands, rounds):
    """Runs each command (no shell) once a round, in turn, output to
    /dev/null; the wall times in ms, by command. Each must exit 0."""
    times = {name: [] for name in commands}
    for _ in range(rounds + 1):
        for name, command in commands.items():
            start = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            times[name].append((time.perf_counter() - start) * 1000)
    return {name: values[1:] for name, values in times.items()}  # the first round warms up


def ratio_of_rounds(times, name, base):
    """The median over rounds of name's time over base's in the same round."""
    return statistics.median(t / b for t, b in zip(times[name], times[base]))


def shared_libraries(program):
    """The shared libraries a program loads at start, as ldd names them."""
    text = sh(["ldd", program]).decode()
    return [line.split()[0] for line in text.splitlines() if line.strip() and "vdso" not in line]


def start_table(args, lister, reference, verdicts):
    """What a run that lists a small real DLL costs, side by side with the
    command before the output forms (the reference) and with the least a
    piped process costs (/bin/true in the same pipeline)."""
    small = sorted(glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*-win32/libgcc_s_seh-1.dll"))
    if not small:
        sys.exit("MinGW's libgcc_s_seh-1.dll is missing (Debian's g++-mingw-w64-x86-64)")
    small = small[-1]
    rows = sh([lister, small]).count(b"\n")
    q = shlex.quote
    commands = {
        "vantrel-exports DLL": f"{q(lister)} {q(small)} | cat >/dev/null",
        f"{REF} DLL": f"{q(reference)} {q(small)} | cat >/dev/null",
        "/bin/true DLL": f"/bin/true {q(small)} | cat >/dev/null",
        "vantrel-exports --version": f"{q(lister)} --version | cat >/dev/null",
        f"{REF} --version": f"{q(reference)} --version | cat >/dev/null",
    }
    rounds = 11 if args.quick else 61
    times = paired_times(commands, rounds)
    print(f"\nStart: a small real DLL (MinGW's {os.path.basename(small)}, {rows} names), output piped to "
          f"`cat >/dev/null` through `sh -c`; {REF} is the reference build of main, built alike; "
          f"medians of {rounds} paired rounds (ms):\n")
    print(f"| command | median | min-max | x /bin/true | x {REF} |")
    print("|---|---:|---:|---:|---:|")
    for name, values in times.items():
        floor = ratio_of_rounds(times, name, "/bin/true DLL")
        base = f"{REF} --version" if name.endswith("--version") else f"{REF} DLL"
        print(f"| {name.replace('DLL', os.path.basename(small))} | {statistics.median(values):.2f} | "
              f"{min(values):.2f}-{max(values):.2f} | {floor:.2f} | {ratio_of_rounds(times, name, base):.2f} |")
    print("\nShared libraries loaded at start (ldd):\n")
    for name, program in (("vantrel-exports", lister), (REF, reference)):
        print(f"- {name}: {', '.join(shared_libraries(program))}")
    to_true = ratio_of_rounds(times, "vantrel-exports DLL", "/bin/true DLL")
    to_reference = ratio_of_rounds(times, "vantrel-exports DLL", f"{REF} DLL")
    verdicts += [("small DLL, piped: vantrel-exports / /bin/true <= 1.5", to_true <= 1.5, to_true),
                 (f"small DLL, piped: vantrel-exports / {REF} <= 1.1", to_reference <= 1.1, to_reference)]


def window_start_table(args, verdicts):
    """Each window from exec to shown, against a minimal window of its
    library that the benchmark builds (see window-start.py)."""
    bench = os.path.join(args.build, "bench")
    starts = json.loads(sh(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp -noreset", sys.executable,
                            os.path.join(HERE, "window-start.py"),
                            "--window-start", os.path.join(bench, "window-start"),
                            "--qt", os.path.join(args.build, "vantrel"),
                            "--minimal-qt", os.path.join(bench, "minimal-qt-window"),
                            "--wine-run", args.wine_run, "--exe", os.path.join(args.windows_build, "vantrel.exe"),
                            "--minimal-exe", os.path.join(args.windows_build, "bench", "minimal-win32-window.exe"),
                            "--wine-prefix", os.path.join(args.build, "wine-prefix"),
                            "--rounds", "5" if args.quick else "21"]))
    print("\nWindows from exec to shown (mapped on the X server, Xvfb), against a minimal window of the same "
          "library built by the benchmark (Qt: QApplication, one QWidget of the same size, show(); Win32: one "
          "window of the same size, shown); paired rounds (ms):\n")
    print("| window | ours: median | min-max | minimal: median | min-max | ours / minimal (median of rounds) | "
          "rounds |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for figure, times in starts.items():
        ratio = ratio_of_rounds(times, "ours", "minimal")
        ours, least = times["ours"], times["minimal"]
        print(f"| {figure} | {statistics.median(ours):.0f} | {min(ours):.0f}-{max(ours):.0f} | "
              f"{statistics.median(least):.0f} | {min(least):.0f}-{max(least):.0f} | {ratio:.2f} | {len(ours)} |")
        if figure == "Linux window (Qt), with a window manager":
            verdicts.append(("the Linux window from exec to shown / a minimal Qt window <= 1.5", ratio <= 1.5,
                             ratio))


def profiles(args, lister, big):
    """perf's top entries for the command's start, its listing of the
    million names, and the window's start."""
    small = sorted(glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*-win32/libgcc_s_seh-1.dll"))[-1]
    q = shlex.quote
    runs = {
        "vantrel-exports": (f"{os.path.basename(small)} >/dev/null", 200,
                            ["sh", "-c", f"for i in $(seq 200); do {q(lister)} {q(small)} >/dev/null; done"]),
        "vantrel-exports ": (f"{os.path.basename(big)} >/dev/null", 10,
                             ["sh", "-c", f"for i in $(seq 10); do {q(lister)} {q(big)} >/dev/null; done"]),
        # Under a session bus, as the start is timed (window-start.py).
        "vantrel": ("from exec to shown (bare X server, a session bus)", 10,
                    ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp -noreset", "sh", "-c",
                     f"for i in $(seq 10); do {q(os.path.join(args.build, 'bench', 'window-start'))} "
                     f"{q(os.path.join(args.build, 'vantrel'))} >/dev/null; done"]),
    }
    frequency = 10000
    for program, (what, count, command) in runs.items():
        program = program.strip()
        with tempfile.TemporaryDirectory() as work:
            data = os.path.join(work, "perf.data")
            env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work)
            env.pop("QT_QPA_PLATFORM", None)
            sh(["perf", "record", "-q", "-F", str(frequency), "-o", data, "--", *command], env=env)
            comms = sh(["perf", "report", "-i", data, "--sort", "comm", "-n", "--stdio"]).decode(errors="replace")
            samples = sum(int(line.split()[1]) for line in comms.splitlines()
                          if line.strip() and not line.startswith("#") and line.split()[-1] == program)
            report = sh(["perf", "report", "-i", data, "--comms", program, "--percentage", "relative",
                         "--no-children", "--sort", "dso,sym", "--stdio", "--percent-limit", "1"])
        print(f"\nperf, {program} {what}: {samples / frequency * 1000 / count:.1f} ms of CPU a run in its main "
              f"thread ({count} runs at {frequency} Hz); entries of 1 % or more of it, self time:\n")
        print("```")
        for line in report.decode(errors="replace").splitlines():
            if line.strip() and not line.startswith("#"):
                print(line.rstrip())
        print("```")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--reference", required=True,
                        help="vantrel-exports as built from the reference commit")
    parser.add_argument("--reference-name", default="4371f31", help="the reference commit's short name")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--folder", action="store_true", help="only the table of Wine's folders")
    parser.add_argument("--cold", action="store_true",
                        help="also list Wine's folders from a cold page cache (drops the system's caches: root)")
    parser.add_argument("--profile", action="store_true",
                        help="only perf's profiles of the command's start and listing and of the window's start")
    args = parser.parse_args()
    global REF
    REF = args.reference_name
    lister = os.path.join(args.build, "vantrel-exports")
    if args.folder:
        verdicts = []
        folder_table(args, lister, verdicts)
        print_verdicts(verdicts)
        return
    data = os.path.join(args.build, "bench-data")
    os.makedirs(data, exist_ok=True)

    generated = []
    # Today's shapes (a few, in order) and varied names (of varied length
    # and characters, the export address table shuffled against them).
    for names, flags, label in [(65535, ["--pe32plus"], "gen-65535-names-64.dll"),
                                (1000000, ["--pe32plus"], "gen-1000000-names-64.dll"),
                                (1000000, [], "gen-1000000-names-32.dll"),
                                (1000000, ["--pe32plus", "--varied"], "gen-1000000-varied-names-64.dll")]:
        path = os.path.join(data, label)
        generator = os.path.join(args.build, "bench", "make-large-dll")
        # Written again by a generator that changed since.
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(generator):
            sh([generator] + flags + [str(names), path])
        generated.append(path)
    if args.profile:
        profiles(args, lister, generated[1])
        return
    runtime = sorted(glob.glob("/usr/lib/gcc/*-w64-mingw32/*-win32/libstdc++-6.dll"))
    files = runtime + generated

    # The in-process figures first, before minutes of other tools' work.
    big = generated[1]
    out = sh([os.path.join(args.build, "bench", "vantrel-bench"), f"--dll={big}",
              "--benchmark_format=json"] + (["--benchmark_min_time=0.2"] if args.quick else []),
             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    results = json.loads(out)["benchmarks"]
    print(f"Machine: {platform.processor() or platform.machine()}, {os.cpu_count()} cores, "
          f"{open('/proc/cpuinfo').read().split('model name')[1].split(':')[1].splitlines()[0].strip()}")
    print("Whole-process times, output to /dev/null (hyperfine; median, min-max, ms).\n")
    print("| file | tool | rows listed | median | min-max | runs | x Vantrel |")
    print("|---|---|---:|---:|---:|---:|---:|")
    verdicts = []
    for dll in files:
        expected = count_rows("vantrel-exports", dll, lister)
        name = os.path.basename(dll)
        if "mingw32" in dll:
            name = ("x86 " if "i686" in dll else "x64 ") + name
        medians = {}
        for tool, command in TOOLS.items():
            fast = tool in ("vantrel-exports", "objdump -p")
            runs = (3, 5) if args.quick else ((10, 30) if fast else (3, 5))
            times = time_command(command(dll, lister), runs)
            rows = expected if tool == "vantrel-exports" else count_rows(tool, dll, lister)
            medians[tool] = statistics.median(times)
            ratio = medians[tool] / medians["vantrel-exports"]
            rows_text = f"{rows:,}" + ("" if rows == expected else f" (of {expected:,})")
            print(f"| {name} | {tool} | {rows_text} | {medians[tool]:.1f} | "
                  f"{min(times):.1f}-{max(times):.1f} | {len(times)} | {ratio:.1f} |")
            if tool == "pefile" and rows == expected:
                verdicts.append((f"{name}: pefile / Vantrel >= 10", ratio >= 10, ratio))

    # The other output forms read the file through the same walk: each within
    # 2 x the plain listing's time. Each round runs every form once, in turn,
    # so that a busy machine slows all alike; a form's ratio is the median
    # of its time over the plain listing's of the same round.
    big64 = generated[1]
    rounds = 5 if args.quick else 21
    forms = {"plain listing": [], "--json": ["--json"], "--exphash": ["--exphash"], "--def": ["--def"],
             "--compare (the file with itself)": ["--compare", big64]}
    times = paired_runs({form: [lister, *options, big64] for form, options in forms.items()}, rounds)
    print(f"\nThe output forms on {os.path.basename(big64)}, output to /dev/null; {rounds} paired rounds (ms):\n")
    print("| form | median | min-max | x plain listing (median of rounds) |")
    print("|---|---:|---:|---:|")
    for form, values in times.items():
        ratio = statistics.median(t / p for t, p in zip(values, times["plain listing"]))
        print(f"| {form} | {statistics.median(values):.1f} | {min(values):.1f}-{max(values):.1f} | {ratio:.2f} |")
        if form != "plain listing":
            verdicts.append((f"{form} within 2 x the plain listing", ratio <= 2, ratio))

    start_table(args, lister, args.reference, verdicts)

    # Against what the machine allows (cat reads the file and writes it
    # out), and against the command before the output forms.
    rounds = 5 if args.quick else 31
    print(f"\nThe 1,000,000-name files, each command's output piped to `cat >/dev/null` or sent to /dev/null; "
          f"medians of {rounds} paired runs (ms); the ratio to {REF} is the median of the rounds' ratios:\n")
    print(f"| file | output | vantrel-exports | {REF} | cat FILE | objdump -p | vantrel-exports / {REF} | "
          "vantrel-exports / cat | objdump -p / vantrel-exports |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for dll in generated[1:]:
        name = os.path.basename(dll)
        for output, tail in (("pipe", " | cat >/dev/null"), ("/dev/null", " >/dev/null")):
            commands = {tool: " ".join(shlex.quote(part) for part in TOOLS[tool](dll, lister)) + tail
                        for tool in ("vantrel-exports", "objdump -p")}
            commands[REF] = f"{shlex.quote(args.reference)} {shlex.quote(dll)}{tail}"
            commands["cat"] = f"cat {shlex.quote(dll)}{tail}"
            times = paired_times(commands, rounds)
            med = {tool: statistics.median(values) for tool, values in times.items()}
            to_cat = med["vantrel-exports"] / med["cat"]
            objdump = med["objdump -p"] / med["vantrel-exports"]
            to_reference = ratio_of_rounds(times, "vantrel-exports", REF)
            print(f"| {name} | {output} | {med['vantrel-exports']:.1f} | {med[REF]:.1f} | {med['cat']:.1f} | "
                  f"{med['objdump -p']:.1f} | {to_reference:.3f} | {to_cat:.2f} | {objdump:.1f} |")
            if output == "pipe":
                verdicts.append((f"{name}, piped: vantrel-exports within 2.5 x cat", to_cat <= 2.5, to_cat))
            verdicts.append((f"{name}, {output}: objdump -p / vantrel-exports >= 6", objdump >= 6, objdump))
            verdicts.append((f"{name}, {output}: vantrel-exports / {REF} <= 1.05", to_reference <= 1.05,
                             to_reference))

    folder_table(args, lister, verdicts)

    print("\nIn-process (Google Benchmark, offscreen):\n")
    print(f"On {os.path.basename(big)}:\n")
    print("| figure | value | target |")
    print("|---|---:|---|")

    def pick(prefix, aggregate="median"):
        for r in results:
            if r["name"].startswith(prefix) and r.get("aggregate_name", aggregate) == aggregate:
                return r
    listing = pick("BM_ListDLLExports")["real_time"]
    load = pick("BM_WindowLoad")["real_time"]
    find = pick("BM_FindMissingText")["real_time"]
    memory = pick("BM_ListMemoryPerRow")
    mapped = pick("BM_MapWholeFileAndTouchIt")["real_time"]
    print(f"| ListDLLExports, all rows | {listing:.1f} ms | <= 20 ms |")
    print(f"| window load of all rows, first paint included | {load:.1f} ms | <= 80 ms |")
    print(f"| Find of a missing text across all rows | {find:.1f} ms | < 30 ms |")
    print(f"| list memory per row beyond the names' bytes | {memory['list_bytes_per_row']:.1f} B "
          f"(names: {memory['name_bytes_per_row']:.1f} B/row; peak RSS {memory['peak_rss_MiB']:.0f} MiB) | <= 100 B |")
    print(f"| mapping the whole file and touching every page (what it does not do) | {mapped:.1f} ms | |")
    verdicts += [("ListDLLExports <= 20 ms", listing <= 20, listing),
                 ("window load <= 80 ms", load <= 80, load),
                 ("Find < 30 ms", find < 30, find),
                 ("list memory <= 100 B/row", memory["list_bytes_per_row"] <= 100, memory["list_bytes_per_row"])]

    # Crafted 16 MB DLLs whose name pointers share one long name, each in a
    # process of its own so that the peak memory is the file's.
    print("\nCrafted DLLs of 16 MB, name pointers into one 16 MB name, in the Linux window (offscreen):\n")
    print("| file | rows kept | outcome | load | a frame | Find | peak memory | bound 3 x file + 100 MiB |")
    print("|---|---:|---|---:|---:|---:|---:|---:|")
    for shape, pointers in (("aliases", 400), ("aliases", 2000), ("overlapping:4", 2000)):
        path = os.path.join(data, f"crafted-{shape.replace(':', '-')}-{pointers}.dll")
        if not os.path.exists(path):
            sh([os.path.join(args.build, "bench", "make-large-dll"), "--shared-names", shape, "16000000",
                str(pointers), path])
        out = sh([os.path.join(args.build, "bench", "vantrel-bench"), f"--dll={path}",
                  "--benchmark_filter=BM_CraftedDll", "--benchmark_format=json"],
                 env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        figures = json.loads(out)["benchmarks"][0]
        bound = 3 * os.path.getsize(path) / 2**20 + 100
        name = f"{pointers} {'aliases' if shape == 'aliases' else 'overlapping names'}"
        print(f"| {name} | {figures['rows']:.0f} | {'failed load' if figures['failed'] else 'listed'} | "
              f"{figures['load_ms']:.0f} ms | {figures['frame_ms']:.1f} ms | {figures['find_ms']:.2f} ms | "
              f"{figures['peak_rss_MiB']:.0f} MiB | {bound:.0f} MiB |")
        verdicts += [(f"{name}: load < 5 s", figures["load_ms"] < 5000, figures["load_ms"]),
                     (f"{name}: a frame < 100 ms", figures["frame_ms"] < 100, figures["frame_ms"]),
                     (f"{name}: peak memory <= 3 x file + 100 MiB", figures["peak_rss_MiB"] <= bound,
                      figures["peak_rss_MiB"])]

    # Both windows in a real X session: Return in the file dialog to the
    # caption that names the file.
    loads = json.loads(sh(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", sys.executable,
                           os.path.join(HERE, "window-load.py"), "--qt", os.path.join(args.build, "vantrel"),
                           "--wine-run", args.wine_run, "--exe", os.path.join(args.windows_build, "vantrel.exe"),
                           "--dll", big, "--runs", "3" if args.quick else "7"]))
    print(f"\nReal windows under Xvfb, {os.path.basename(big)}: from Return in the file dialog to the caption "
          "that names the file (ms):\n")
    print("| window | median | min-max | runs |")
    print("|---|---:|---:|---:|")
    for window, times in loads.items():
        if isinstance(times, str):
            print(f"| {window} | {times} | | |")
            verdicts.append((f"{window}: loads the DLL in a real window", False, 0))
            continue
        print(f"| {window} | {statistics.median(times):.0f} | {min(times):.0f}-{max(times):.0f} | {len(times)} |")

    window_start_table(args, verdicts)

    print_verdicts(verdicts)


def print_verdicts(verdicts):
    print("\nTargets:")
    for what, met, value in verdicts:
        print(f"  {'met ' if met else 'MISSED'}  {what}  ({value:.2f})")


if __name__ == "__main__":
    main()
