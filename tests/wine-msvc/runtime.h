// The test programs' own small run time: entry point, output, the heap
// operators of a Visual C++ program and the memory functions. There is no
// Visual C++ run time on this machine; this one does what the parts the
// tests rely on do. In particular, operator new and delete use the process
// heap, as Visual C++'s run time has since 2012.
#pragma once

#include <stddef.h>

// The program's body: its command-line words after the program's name.
int test_main(int argc, char **argv);

void out(const char *text);
void out_int(long value);

inline void *operator new(size_t, void *where) noexcept {
    return where;
}
