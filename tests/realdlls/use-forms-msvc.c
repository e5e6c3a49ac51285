/* Linked by lld-link, with no C runtime, against the import libraries that
   vantrel-exports --implib writes from forms.dll and kernel32.dll: a bit of
   the exit code for each export that holds what it should. */
__declspec(dllimport) int Add(int a, int b);
__declspec(dllimport) int __stdcall Mul(int a, int b);
__declspec(dllimport) extern int Counter;
/* The ordinal-only export, by the name the import library gives it, through
   its thunk rather than __imp_. */
int ord_7(void);
/* kernel32.dll exports ExitProcess undecorated, so an import library made
   from the DLL alone names it _ExitProcess on x86, not _ExitProcess@4: it is
   declared without __stdcall. It never returns, so whose convention cleans
   the stack does not matter. */
__declspec(dllimport) void ExitProcess(unsigned Code);

void start(void)
{
    ExitProcess((Add(2, 3) == 5) | (Mul(4, 5) == 20) << 1 | (Counter == 42) << 2 | (ord_7() == 7) << 3);
}
