/* The DLL the .def round trip starts from: a function, a stdcall function
   (decorated on 32-bit), a data export and, from forms.def, an ordinal-only
   export. */
__declspec(dllexport) int Add(int a, int b) { return a + b; }
__declspec(dllexport) int __stdcall Mul(int a, int b) { return a * b; }
__declspec(dllexport) int Counter = 42;
int Secret(void) { return 7; }
