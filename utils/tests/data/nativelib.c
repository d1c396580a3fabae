/* Plain C function that returns the constant 42 and keeps no state. */
int x(void) { return 42; }
