/* The native ARM64 half of the ARM64X test DLL: what an ARM64 process
   sees. */
__declspec(dllexport) int Shared(void) { return 1; }
__declspec(dllexport) int NativeOnly(void) { return 2; }
#ifdef NEXT_BUILD
/* The next build, for --compare, adds TailNative, named after the others:
   its native view keeps every export and ordinal of the first, and its EC
   view does not. */
__declspec(dllexport) int TailNative(void) { return 4; }
#endif
__declspec(dllexport) int NativeData = 3;
