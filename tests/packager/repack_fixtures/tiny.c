/* Returns 3 through a pointer whose initialiser needs an absolute address. */
int value = 3;
int *pointer = &value;
int start(void) { return *pointer; }
