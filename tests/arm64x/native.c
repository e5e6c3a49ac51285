/* The native ARM64 half of the ARM64X test DLL: what an ARM64 process
   sees. */
__declspec(dllexport) int Shared(void) { return 1; }
__declspec(dllexport) int NativeOnly(void) { return 2; }
__declspec(dllexport) int NativeData = 3;
