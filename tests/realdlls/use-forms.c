/* Linked against the import library that dlltool builds from vantrel-exports
   --def: prints what the DLL holds. */
#include <stdio.h>

__declspec(dllimport) int Add(int a, int b);
__declspec(dllimport) int __stdcall Mul(int a, int b);
__declspec(dllimport) extern int Counter;
/* The ordinal-only export, by the name the .def file gives it. */
int ord_7(void);

int main(void)
{
    printf("Add(2, 3) = %d\nMul(4, 5) = %d\nCounter = %d\nord_7() = %d\n", Add(2, 3), Mul(4, 5), Counter, ord_7());
    return 0;
}
