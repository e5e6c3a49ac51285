/* The ARM64EC half of the ARM64X test DLL: what an x64 or ARM64EC process
   sees. Shared is exported by both halves, at other addresses; the EC view
   also has a forwarder and an export with only an ordinal. */
__declspec(dllexport) int Shared(void) { return 10; }
#ifndef NEXT_BUILD
__declspec(dllexport) int EcOnly(void) { return 20; }
#endif
__declspec(dllexport) int EcSecond(int Value) { return Value + 30; }
__declspec(dllexport) int EcData = 40;
int EcHidden(void) { return 50; }
#ifndef NEXT_BUILD
#pragma comment(linker, "/export:EcForward=OTHER.Target")
#else
/* The next build, for --compare: EcOnly gone, so the names after it move
   down an ordinal, and EcForward forwarded elsewhere. */
#pragma comment(linker, "/export:EcForward=OTHER.Moved")
#endif
#pragma comment(linker, "/export:EcHidden,@9,NONAME")
