/* The native ARM64 half of the ARM64X test DLL: what an ARM64 process
   sees. */
__declspec(dllexport) int Shared(void) { return 1; }
#ifndef NEXT_BUILD
__declspec(dllexport) int NativeOnly(void) { return 2; }
#else
/* The next build, for --compare: NativeOnly gone, NativeNew added. */
__declspec(dllexport) int NativeNew(void) { return 4; }
#endif
__declspec(dllexport) int NativeData = 3;
