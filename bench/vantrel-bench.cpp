// In-process figures on one large DLL: the reader alone, the window's whole
// load up to its first paint, a Find across every row, and the list's
// memory per row; and on a crafted DLL (BM_CraftedDll) what the window does
// with it.
//
//   vantrel-bench --dll=FILE [Google Benchmark flags]
#include "DllTools.h"
#include "MainU.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

std::string DllPath;

void BM_ListDLLExports(benchmark::State& State)
{
    std::size_t Rows = 0;
    for (auto _ : State) {
        Rows = 0;
        ListDLLExports(DllPath, [&Rows](const std::string& Name, std::int32_t, std::uintptr_t) {
            benchmark::DoNotOptimize(Name.data());
            ++Rows;
            return true;
        });
    }
    State.counters["rows"] = static_cast<double>(Rows);
}

// Get functions without its dialog, then the window's first paint.
void BM_WindowLoad(benchmark::State& State)
{
    TForm1 Form;
    Form.show();
    for (auto _ : State) {
        Form.MainForm.OpenDll(DllPath);
        Form.repaint();
    }
    if (Form.windowTitle() == "Vantrel - v1.0")
        State.SkipWithError("the load failed");
    State.counters["rows"] = Form.Rows->rowCount();
}

void BM_FindMissingText(benchmark::State& State)
{
    TForm1 Form;
    Form.show();
    Form.MainForm.OpenDll(DllPath);
    SearchText = LowerAZ("No Such Export Anywhere");
    for (auto _ : State) {
        if (Form.MainForm.FindRow(0) != -1)
            State.SkipWithError("found a text that is not there");
    }
    State.counters["rows"] = Form.Rows->rowCount();
}

// What mapping the whole file would cost: the image-help layer reads only
// the bytes it needs into private memory, so that a file that shrinks
// meanwhile gives an error instead of a bus error.
std::size_t FileSize(int Fd)
{
    struct stat Info {};
    fstat(Fd, &Info);
    return static_cast<std::size_t>(Info.st_size);
}

void BM_MapWholeFileAndTouchIt(benchmark::State& State)
{
    const int Fd = open(DllPath.c_str(), O_RDONLY | O_CLOEXEC);
    const std::size_t Size = FileSize(Fd);
    for (auto _ : State) {
        void* Region = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, Fd, 0);
        std::size_t Sum = 0;
        for (std::size_t At = 0; At < Size; At += 4096)
            Sum += static_cast<const unsigned char*>(Region)[At];
        benchmark::DoNotOptimize(Sum);
        munmap(Region, Size);
    }
    close(Fd);
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Size));
}

// Resident memory now, in bytes: the rows' blocks come straight from the
// system, so the heap's own figures miss them.
std::size_t ResidentBytes()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmRSS:", 0) == 0)
            return std::stoul(Line.substr(6)) * 1024;
    return 0;
}

std::size_t PeakResidentKiB()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::stoul(Line.substr(6));
    return 0;
}

// What the loaded list keeps per row beyond the names' own bytes: the
// memory the process holds after the load, less the names.
void BM_ListMemoryPerRow(benchmark::State& State)
{
    for (auto _ : State) {
        TForm1 Form;
        Form.show();
        Form.repaint();
        malloc_trim(0);
        const std::size_t Before = ResidentBytes();
        Form.MainForm.OpenDll(DllPath);
        Form.repaint();
        const std::size_t After = ResidentBytes();
        std::size_t NameBytes = 0;
        for (std::size_t Row = 0; Row < Form.MainForm.Rows().Count(); ++Row)
            NameBytes += Form.MainForm.Rows().Name(Row).size();
        const double Rows = static_cast<double>(Form.MainForm.Rows().Count());
        State.counters["rows"] = Rows;
        State.counters["name_bytes_per_row"] = static_cast<double>(NameBytes) / Rows;
        State.counters["list_bytes_per_row"] = (static_cast<double>(After - Before) - NameBytes) / Rows;
        State.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024.0;
    }
}

double MillisecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

// A crafted DLL whose name pointers share one long name, as a person meets
// it: the window's load (its "Can't open the dll file" answered at once), a
// frame of painting and scrolling what it shows, a Find across it, and the
// process's peak memory. Run alone in a process for that peak to be the
// file's.
void BM_CraftedDll(benchmark::State& State)
{
    TForm1 Form;
    Form.resize(800, 600);
    Form.show();
    Form.repaint();
    // Answers the message box of a failed load as soon as it shows.
    QTimer Answer;
    QObject::connect(&Answer, &QTimer::timeout, [] {
        if (QWidget* Box = QApplication::activeModalWidget())
            Box->close();
    });
    Answer.start(0);
    for (auto _ : State) {
        const auto LoadStart = std::chrono::steady_clock::now();
        Form.MainForm.OpenDll(DllPath);
        Form.repaint();
        State.counters["load_ms"] = MillisecondsSince(LoadStart);

        constexpr int kFrames = 20;
        const auto FramesStart = std::chrono::steady_clock::now();
        for (int Frame = 0; Frame < kFrames; ++Frame) {
            QScrollBar* Across = Form.ListView->horizontalScrollBar();
            Across->setValue(Frame % 2 ? Across->maximum() : 0);
            Form.ListView->viewport()->repaint();
        }
        State.counters["frame_ms"] = MillisecondsSince(FramesStart) / kFrames;

        SearchText = LowerAZ("No Such Export Anywhere");
        const auto FindStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Form.MainForm.FindRow(0));
        State.counters["find_ms"] = MillisecondsSince(FindStart);
    }
    State.counters["rows"] = Form.Rows->rowCount();
    State.counters["failed"] = Form.windowTitle() == "Vantrel - v1.0" ? 1 : 0;
    State.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024.0;
}

} // namespace

BENCHMARK(BM_ListDLLExports)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_FindMissingText)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_MapWholeFileAndTouchIt)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ListMemoryPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CraftedDll)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int Arg = 1; Arg < argc; ++Arg)
        if (std::strncmp(argv[Arg], "--dll=", 6) == 0)
            DllPath = argv[Arg] + 6;
    if (DllPath.empty()) {
        std::fprintf(stderr, "usage: vantrel-bench --dll=FILE [benchmark flags]\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int QtArgc = 1;
    QApplication Application(QtArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
