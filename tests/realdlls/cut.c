/* Exports whose names dlltool -k would cut (cut.def names them). */
__attribute__((section(".text"))) const long long badoff = -1;
int static_member = 2;
int __attribute__((fastcall)) Fast(int a, int b) { return a + b; }
int __stdcall Mul(int a, int b) { return a * b; }
int at_digit(void) { return 1; }
int at_digits(void) { return 2; }
int at_letter(void) { return 3; }
