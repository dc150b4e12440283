# What both Visual C++ ABI toolchain files share: clang-cl compiles, lld-link
# links. There is no Windows SDK and no Visual C++ run time here, and none is
# needed: the DLL declares the few kernel functions it calls and links none
# of the system's libraries by default. Each toolchain file sets
# CMAKE_SYSTEM_PROCESSOR and ZQ_MSVC_TARGET first.
set(CMAKE_SYSTEM_NAME Windows)
# The LLVM installation whose clang-cl, lld-link and binary tools build this
# flavour: Debian's LLVM 14 by default (-DZQ_LLVM_ROOT=... for another).
# Compiler checks configure projects of their own: they get it passed on.
set(ZQ_LLVM_ROOT /usr/lib/llvm-14 CACHE PATH "LLVM installation with clang-cl and lld-link")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZQ_LLVM_ROOT)
set(ZQ_LLVM_BIN ${ZQ_LLVM_ROOT}/bin)
set(CMAKE_C_COMPILER ${ZQ_LLVM_BIN}/clang-cl)
set(CMAKE_CXX_COMPILER ${ZQ_LLVM_BIN}/clang-cl)
set(CMAKE_C_COMPILER_TARGET ${ZQ_MSVC_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${ZQ_MSVC_TARGET})
set(CMAKE_LINKER ${ZQ_LLVM_BIN}/lld-link)
set(CMAKE_AR ${ZQ_LLVM_BIN}/llvm-lib)
set(CMAKE_RC_COMPILER ${ZQ_LLVM_BIN}/llvm-rc)
set(CMAKE_MT ${ZQ_LLVM_BIN}/llvm-mt)
set(ZQ_DLLTOOL ${ZQ_LLVM_BIN}/llvm-dlltool)
set(ZQ_READOBJ ${ZQ_LLVM_BIN}/llvm-readobj)
# The compiler checks link nothing (there is no run time to link), and no
# link asks for kernel32.lib, user32.lib ... of an SDK that is not here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
