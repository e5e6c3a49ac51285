/* Calls the ARM64X test DLL's exports through an import library: built
   for ARM64, it takes the native view's; for ARM64EC, the EC view's,
   through __imp_ where dllimport says so and through the ARM64EC symbols
   (#EcSecond) where it does not. ord_9 is the export with only an
   ordinal, as the library names it. */
__declspec(dllimport) int Shared(void);
#ifdef __arm64ec__
__declspec(dllimport) int EcOnly(void);
__declspec(dllimport) extern int EcData;
int EcSecond(int Value);
__declspec(dllimport) int ord_9(void);
#else
__declspec(dllimport) int NativeOnly(void);
__declspec(dllimport) extern int NativeData;
#endif

__declspec(dllexport) int Call(void)
{
#ifdef __arm64ec__
    return Shared() + EcOnly() + EcData + EcSecond(1) + ord_9();
#else
    return Shared() + NativeOnly() + NativeData;
#endif
}

#ifdef __arm64ec__
/* The C runtime's helper of calls through exit thunks: linked, never run. */
void __icall_helper_arm64ec(void) {}
#endif
