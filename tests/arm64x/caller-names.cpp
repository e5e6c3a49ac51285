// The EC view's C++ export, called without dllimport: through the ARM64EC
// symbol (?Scale@Ec@@$$hYAHH@Z) the import library defines for it.
namespace Ec {
int Scale(int Value);
}
extern "C" __declspec(dllexport) int CallScale(int Value) { return Ec::Scale(Value); }
