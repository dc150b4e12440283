// The Visual C++ toolchain marks every object that uses floating point
// with a reference to _fltused, which its C run time defines; the DLL links
// none, and the converters use doubles.
extern "C" int _fltused = 0;
