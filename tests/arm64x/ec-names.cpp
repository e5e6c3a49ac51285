// A C++ export of the ARM64EC half, for -C on the EC view.
namespace Ec {
__declspec(dllexport) int Scale(int Value) { return Value * 2; }
}
