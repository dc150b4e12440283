/* A Windows build reached a glibc header: every one of them reads
 * <features.h> first, and the Windows toolchains have none, so the search
 * ended here, in the folder before the header-only libraries' /usr/include
 * (zqmon/CMakeLists.txt). A Windows header or a header library is missing. */
#error "a glibc header was taken by a Windows build: see zqmon/CMakeLists.txt"
