#!/usr/bin/env python3
"""What each of the command's speed tricks buys: the command of a reference
commit, built as it is and built again with one trick at a time replaced by
the plain code (and with all of them), each variant timed side by side with
the reference on real DLLs and on the generated million-name files, in
processor time (user and system), which a shared machine disturbs far less
than the wall time.

    bench/tricks.py --build BUILD [--rounds N] [--cpu N] [--only VARIANT,...]

BUILD holds make-large-dll (bench/run's build-bench); the variants are built
in BUILD/tricks/. Each variant must list every file byte for byte as the
reference does; the table gives the reference's median, the variant's, and
the median of the rounds' ratios variant / reference (above 1: the trick
buys that much), with their spread (the rounds' quartiles)."""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

REFERENCE = "4371f31"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Each trick's plain code: (file, text in the reference, plain text).
PLAIN_WORDS = [
    ("src/WordBytes.h", """inline std::size_t NulAfter(const char* From)
{
    for (std::size_t At = 0;; At += sizeof(std::uint64_t)) {
        std::uint64_t Word;
        std::memcpy(&Word, From + At, sizeof Word);
        if (const std::uint64_t Zeros = BytesBelow(Word, 1))
            return At + static_cast<std::size_t>(std::countr_zero(Zeros)) / 8;
    }
}""", """inline std::size_t NulAfter(const char* From)
{
    return std::strlen(From);
}"""),
    ("src/WordBytes.h", """inline std::size_t SharedStartSize(std::string_view A, std::string_view B)
{""", """inline std::size_t SharedStartSize(std::string_view A, std::string_view B)
{
    if (A.size() <= B.size())
        return static_cast<std::size_t>(std::mismatch(A.begin(), A.end(), B.begin()).first - A.begin());
    return static_cast<std::size_t>(std::mismatch(B.begin(), B.end(), A.begin()).first - B.begin());
}
inline std::size_t SharedStartSizeWords(std::string_view A, std::string_view B)
{"""),
    ("src/WordBytes.h", """    return CompareFrom(A, B, SharedStartSize(A, B));""", """    return A.compare(B);"""),
    ("src/WordBytes.h", """struct TFoundBytes {
    TByteVector Least = ~TByteVector{};
    TByteVector Others{};
};""", """struct TFoundBytes {
    TByteVector Least = ~TByteVector{};
    TByteVector Others{};
    bool Any = false;
};"""),
    ("src/WordBytes.h", """template <typename TTest>
inline bool AnyFound(const TFoundBytes& Found)
{
    return AnyByteSet(TByteVector(Found.Least < TTest::kBelow) | Found.Others);
}""", """template <typename TTest>
inline bool AnyFound(const TFoundBytes& Found)
{
    return Found.Any;
}"""),
    ("src/WordBytes.h", """template <typename TTest>
[[gnu::always_inline]] inline char* PutNameFlagging(char* Out, std::string_view Name, TFoundBytes& Found)
{""", """template <typename TTest>
[[gnu::always_inline]] inline char* PutNameFlagging(char* Out, std::string_view Name, TFoundBytes& Found)
{
    if (!Name.empty())
        std::memcpy(Out, Name.data(), Name.size());
    for (const char Byte : Name)
        Found.Any |= TTest::Is(static_cast<unsigned char>(Byte));
    return Out + Name.size();
}
template <typename TTest>
[[gnu::always_inline]] inline char* PutNameFlaggingWords(char* Out, std::string_view Name, TFoundBytes& Found)
{"""),
    ("src/WordBytes.h", """template <typename TTest>
inline bool AnyByteFlagged(std::string_view Text)
{""", """template <typename TTest>
inline bool AnyByteFlagged(std::string_view Text)
{
    for (const char Byte : Text)
        if (TTest::Is(static_cast<unsigned char>(Byte)))
            return true;
    return false;
}
template <typename TTest>
inline bool AnyByteFlaggedWords(std::string_view Text)
{"""),
    ("src/WordBytes.h", """inline char* PutName(char* Out, std::string_view Name)
{""", """inline char* PutName(char* Out, std::string_view Name)
{
    if (!Name.empty())
        std::memcpy(Out, Name.data(), Name.size());
    return Out + Name.size();
}
inline char* PutNameWords(char* Out, std::string_view Name)
{"""),
    ("src/WordBytes.h", """struct TNoBytes {
    static constexpr unsigned char kBelow = 0;""", """struct TNoBytes {
    static bool Is(unsigned char) { return false; }
    static constexpr unsigned char kBelow = 0;"""),
    ("src/EscapedText.h", """struct TRowBreakingBytes {
    static constexpr unsigned char kBelow = 0x20;""", """struct TRowBreakingBytes {
    static bool Is(unsigned char Byte) { return Byte < 0x20 || Byte == 0x7F || Byte == '\\\\'; }
    static constexpr unsigned char kBelow = 0x20;"""),
    ("src/EscapedText.h", """struct TJsonSpecialBytes {
    static constexpr unsigned char kBelow = 0x20;""", """struct TJsonSpecialBytes {
    static bool Is(unsigned char Byte) { return Byte < 0x20 || Byte >= 0x7F || Byte == '"' || Byte == '\\\\'; }
    static constexpr unsigned char kBelow = 0x20;"""),
    ("src/command/ExportHash.cpp", """        Word = LowerAZWord(Word);""", """        for (std::size_t I = 0; I < sizeof Word; ++I)
            Bytes[At + I] = LowerAZByte(Bytes[At + I]);
        std::memcpy(&Word, Bytes + At, sizeof Word);"""),
]

PLAIN_NUMBERS = [
    ("src/ExportRows.h", """inline char* WriteAddressText(char* Out, std::uint32_t Address)
{""", """inline char* WriteAddressText(char* Out, std::uint32_t Address)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (int Digit = 7; Digit >= 0; --Digit, Address >>= 4)
        Out[Digit] = Hex[Address & 15];
    return Out + kAddressTextSize;
}
inline char* WriteAddressTextWords(char* Out, std::uint32_t Address)
{"""),
    ("src/ExportRows.h", """inline char* WriteIndexText(char* Out, std::int32_t Index)
{""", """inline char* WriteIndexText(char* Out, std::int32_t Index)
{
    char Digits[10];
    std::size_t Count = 0;
    auto Value = static_cast<std::uint32_t>(Index);
    if (Index < 0) {
        *Out++ = '-';
        Value = 0u - Value;
    }
    do {
        Digits[Count++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value);
    while (Count)
        *Out++ = Digits[--Count];
    return Out;
}
inline char* WriteIndexTextPairs(char* Out, std::int32_t Index)
{"""),
]

PLAIN_PREFETCH = [
    ("src/DllTools.cpp",
     "        __builtin_prefetch(&FNameable[std::min<std::size_t>(FOrdinalTable.Ahead(kPrefetchRows), FNameableCount - 1)]);\n",
     ""),
]

PLAIN_PAGES = [
    ("src/platform/posix/BlockMemory.cpp",
     "    madvise(Block, Size, Pages == TPages::Large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);\n",
     "    (void)Pages;\n"),
    ("src/platform/posix/ImageFile.cpp", "    madvise(Region, Size, MADV_HUGEPAGE);\n", ""),
]

PLAIN_ALLOCATOR = [
    ("src/platform/posix/BlockMemory.cpp", """    void* Block = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        throw std::bad_alloc();""", """    void* Block = std::malloc(Size);
    if (!Block)
        throw std::bad_alloc();
    return Block;"""),
    ("src/platform/posix/BlockMemory.cpp", "        munmap(Block, Size);", "        std::free(Block);"),
    ("src/platform/posix/BlockMemory.cpp", "#include <new>\n", "#include <cstdlib>\n#include <new>\n"),
]

# The .def writer's set of name hashes, by open addressing in blocks, as a
# standard set of the same hashes.
PLAIN_DEF_SET = [
    ("src/command/DefFile.h", """class THashSet {""", """#include <unordered_set>
class THashSet {"""),
    ("src/command/DefFile.h", """    std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>> FSlots;
    std::size_t FUsed = 0;
};""", """    std::unordered_set<std::uint64_t> FSet;
};"""),
    ("src/command/DefFile.cpp", """void THashSet::Reserve(std::size_t Count)
{""", """void THashSet::Reserve(std::size_t Count)
{
    FSet.reserve(Count);
}
bool THashSet::Contains(std::uint64_t Hash) const
{
    return FSet.count(Hash) != 0;
}
void THashSet::Insert(std::uint64_t Hash)
{
    FSet.insert(Hash);
}
[[maybe_unused]] static void OpenAddressing(std::size_t Count)
{
    std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>> FSlots;
    std::size_t FUsed = 0;
    auto Insert = [](std::uint64_t) {};"""),
    ("src/command/DefFile.cpp", """bool THashSet::Contains(std::uint64_t Hash) const
{
    if (FSlots.empty())""", """[[maybe_unused]] static bool OpenContains(const std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>>& FSlots, std::uint64_t Hash)
{
    if (FSlots.empty())"""),
    ("src/command/DefFile.cpp", """void THashSet::Insert(std::uint64_t Hash)
{
    if (FUsed + 1 > FSlots.size() / 5 * 4)
        Reserve(2 * FSlots.size());""", """[[maybe_unused]] static void OpenInsert(std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>>& FSlots, std::size_t& FUsed, std::uint64_t Hash)
{"""),
]

VARIANTS = {
    "word-at-a-time scans": PLAIN_WORDS,
    "number writers": PLAIN_NUMBERS,
    "prefetch": PLAIN_PREFETCH,
    "large pages": PLAIN_PAGES,
    "mmap allocator": PLAIN_ALLOCATOR,
    "the .def writer's set": PLAIN_DEF_SET,
    "all of them": PLAIN_WORDS + PLAIN_NUMBERS + PLAIN_PREFETCH + PLAIN_PAGES + PLAIN_ALLOCATOR,
}


def slug(name):
    return "".join(c if c.isalnum() else "-" for c in name)


def build(tree, out):
    subprocess.run(["cmake", "-S", tree, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVANTREL_TESTS=OFF", "-DVANTREL_GUI=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", out, "-j4", "--target", "vantrel-exports"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(out, "vantrel-exports")


def reference_tree(work):
    tree = os.path.join(work, "reference", "src")
    if not os.path.isfile(os.path.join(tree, "CMakeLists.txt")):
        os.makedirs(tree, exist_ok=True)
        archive = subprocess.run(["git", "-C", ROOT, "archive", REFERENCE], check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
    return tree


def variant_tree(work, reference, name, patches):
    tree = os.path.join(work, slug(name), "src")
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(reference, tree)
    for path, old, new in patches:
        file = os.path.join(tree, path)
        text = open(file).read()
        if old not in text:
            sys.exit(f"tricks.py: {name}: {path} no longer holds the text to replace")
        open(file, "w").write(text.replace(old, new, 1))
    return tree


def workloads(build_dir):
    data = os.path.join(build_dir, "bench-data")
    os.makedirs(data, exist_ok=True)
    generator = os.path.join(build_dir, "bench", "make-large-dll")
    generated = []
    for flags, label in [(["--pe32plus"], "gen-1000000-names-64.dll"),
                         (["--pe32plus", "--varied"], "gen-1000000-varied-names-64.dll")]:
        path = os.path.join(data, label)
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(generator):
            subprocess.run([generator, *flags, "1000000", path], check=True)
        generated.append(path)
    small = sorted(glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*-win32/libgcc_s_seh-1.dll"))[:1]
    runtime = sorted(glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*-win32/libstdc++-6.dll"))[:1]
    wine = sorted(glob.glob("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll") +
                  glob.glob("/usr/lib/i386-linux-gnu/wine/i386-windows/*.dll"))
    mingw = sorted(glob.glob("/usr/lib/gcc/*-w64-mingw32/*-win32/*.dll"))
    loads = [("small DLL (libgcc_s_seh-1.dll)", [], small),
             ("x64 libstdc++-6.dll", [], runtime),
             (f"MinGW's {len(mingw)} runtime DLLs, --all", ["--all"], mingw),
             (f"Wine's {len(wine)} DLLs, --all", ["--all"], wine),
             ("1,000,000 names, today's shapes", [], generated[:1]),
             ("1,000,000 varied names, shuffled ordinals", [], generated[1:]),
             ("varied: --exphash", ["--exphash"], generated[1:]),
             ("varied: --def", ["--def"], generated[1:]),
             ("varied: --compare with itself", ["--compare", generated[1]], generated[1:])]
    return [load for load in loads if load[2]]


def run_cpu_ms(command):
    """The processor time (user and system, ms) of one run of command,
    output to /dev/null: on a shared machine, far steadier than the wall
    time, which waits for other programs."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return (usage.ru_utime + usage.ru_stime) * 1000


def paired(a, b, rounds, cpu):
    """Processor times (ms) of a and b in turn, a round each, after a
    warm-up."""
    pin = ["taskset", "-c", str(cpu)] if cpu is not None else []
    times = ([], [])
    for round_ in range(rounds + 1):
        for command, out in ((a, times[0]), (b, times[1])):
            spent = run_cpu_ms(pin + command)
            if round_:
                out.append(spent)
    return times


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=31)
    parser.add_argument("--cpu", type=int, help="run every command on this processor (taskset)")
    parser.add_argument("--only", help="the variants to time, by name, separated by commas")
    args = parser.parse_args()
    work = os.path.join(args.build, "tricks")
    reference = reference_tree(work)
    reference_lister = build(reference, os.path.join(work, "reference", "build"))
    chosen = VARIANTS if not args.only else {name: VARIANTS[name] for name in args.only.split(",")}
    loads = workloads(args.build)
    print(f"Each trick of {REFERENCE} against its plain code: {args.rounds} paired rounds, output to /dev/null, "
          "processor time (user and system)"
          + (f", on processor {args.cpu}" if args.cpu is not None else "") + "; medians (ms), and the median of the "
          "rounds' ratios plain / with the trick, with its quartiles.\n")
    print("| trick | workload | with the trick | plain | plain / with | quartiles |")
    print("|---|---|---:|---:|---:|---:|")
    for name, patches in chosen.items():
        lister = build(variant_tree(work, reference, name, patches), os.path.join(work, slug(name), "build"))
        for label, options, files in loads:
            for file in files[:3]:
                same = [subprocess.run([tool, *options, file], capture_output=True).stdout
                        for tool in (reference_lister, lister)]
                if same[0] != same[1]:
                    sys.exit(f"tricks.py: {name}: {label}: the output differs from the reference's")
            with_trick, plain = paired([reference_lister, *options, *files], [lister, *options, *files],
                                       args.rounds, args.cpu)
            ratios = [p / w for p, w in zip(plain, with_trick)]
            low, high = quartiles(ratios)
            print(f"| {name} | {label} | {statistics.median(with_trick):.2f} | {statistics.median(plain):.2f} | "
                  f"{statistics.median(ratios):.3f} | {low:.3f}-{high:.3f} |", flush=True)


if __name__ == "__main__":
    main()
