# Cross build of the 64-bit (x86-64) ZQ_IOC.dll in the Visual C++ ABI with
# Debian's LLVM 14.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZQ_MSVC_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-common.cmake)
