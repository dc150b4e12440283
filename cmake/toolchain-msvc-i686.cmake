# Cross build of ZQ_IOC.dll in the Visual C++ ABI with Debian's LLVM 14.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZQ_MSVC_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-common.cmake)
