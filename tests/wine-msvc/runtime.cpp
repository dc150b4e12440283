/*
 * Supplies the entry point, text output, heap operators and memory functions that a test program
 * needs, using kernel calls only. mainCRTStartup splits the command line, hands the words to
 * test_main and ends the process with its result. The number printer formats its digits and passes
 * them on to the text printer.
 */
#include "runtime.h"

#include "win32.h"

extern "C" int _fltused = 0;

extern "C" void *memset(void *dest, int value, size_t count) {
    // The volatile pointer keeps the compiler from turning this loop into a call to memset, which
    // would recurse without end.
    volatile unsigned char *d = static_cast<unsigned char *>(dest);
    while (count--)
        *d++ = static_cast<unsigned char>(value);
    return dest;
}

extern "C" void *memcpy(void *dest, const void *src, size_t count) {
    volatile unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    while (count--)
        *d++ = *s++;
    return dest;
}

void *operator new(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
}

void operator delete(void *block) noexcept {
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

void operator delete(void *block, size_t) noexcept {
    operator delete(block);
}

void out(const char *text) {
    size_t n = 0;
    while (text[n])
        ++n;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
}

void out_int(long value) {
    char text[16];
    char *p = text + sizeof text;
    *--p = 0;
    // Negating as unsigned keeps the lowest long defined: -2147483648 gives 2147483648.
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : value;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    out(p);
}

// Splits the command line at blanks; the tests' own words are never quoted.
extern "C" void __cdecl mainCRTStartup() {
    static char line[512];
    static char *words[16];
    const char *command = GetCommandLineA();
    size_t n = 0;
    // Room for the terminator is kept, so at most 511 characters are copied.
    while (command[n] && n + 1 < sizeof line) {
        line[n] = command[n];
        ++n;
    }
    line[n] = 0;
    int count = 0;
    char *p = line;
    // The program's name may be quoted: it is skipped whole.
    if (*p == '"') {
        words[count++] = ++p;
        while (*p && *p != '"')
            ++p;
        if (*p)
            *p++ = 0;
    }
    while (*p && count < 16) {
        while (*p == ' ')
            *p++ = 0;
        if (!*p)
            break;
        words[count++] = p;
        while (*p && *p != ' ')
            ++p;
    }
    // For "t.exe" a b, count is 3 and test_main gets 2 words.
    ExitProcess(static_cast<unsigned>(test_main(count - 1, words + 1)));
}
