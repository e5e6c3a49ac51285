// In-process figures on one large DLL: the reader alone, the window's whole
// load up to its first paint, a Find across every row, and the list's
// memory per row.
//
//   vantrel-bench --dll=FILE [Google Benchmark flags]
#include "DllTools.h"
#include "MainU.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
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
        Form.OpenDll(QString::fromLocal8Bit(DllPath));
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
    Form.OpenDll(QString::fromLocal8Bit(DllPath));
    SearchText = LowerAZ("No Such Export Anywhere");
    for (auto _ : State) {
        if (Form.FindRow(0) != -1)
            State.SkipWithError("found a text that is not there");
    }
    State.counters["rows"] = Form.Rows->rowCount();
}

std::size_t HeapInUse()
{
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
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

// What the loaded list keeps per row beyond the names' own bytes: the heap
// it holds after the load, less the names.
void BM_ListMemoryPerRow(benchmark::State& State)
{
    for (auto _ : State) {
        TForm1 Form;
        Form.show();
        Form.repaint();
        malloc_trim(0);
        const std::size_t Before = HeapInUse();
        Form.OpenDll(QString::fromLocal8Bit(DllPath));
        Form.repaint();
        const std::size_t After = HeapInUse();
        std::size_t NameBytes = 0;
        for (std::size_t Row = 0; Row < Form.Rows->Count(); ++Row)
            NameBytes += Form.Rows->Name(Row).size();
        const double Rows = static_cast<double>(Form.Rows->Count());
        State.counters["rows"] = Rows;
        State.counters["name_bytes_per_row"] = static_cast<double>(NameBytes) / Rows;
        State.counters["list_bytes_per_row"] = (static_cast<double>(After - Before) - NameBytes) / Rows;
        State.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024.0;
    }
}

} // namespace

BENCHMARK(BM_ListDLLExports)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_FindMissingText)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ListMemoryPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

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
