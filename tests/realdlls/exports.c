/* Functions for the test DLLs; the .def files choose what is exported. */
int Alpha(void) { return 1; }
int Beta(void) { return 2; }
int Gamma(void) { return 3; }
int Hidden(void) { return 4; }
int lower_case_name(void) { return 5; }
int Data_Value = 42;
