# Where the packages put zqmon.exe, in one place: read by the package build
# (build-msi.cmake: the install folder's name, and zqmon.exe checked to be
# staged there) and by the contrib suite, which holds every path in
# contrib/ against it and against the built packages' tables.
#
# Both packages install into Program Files\<folder> of their own
# architecture: the x64 package into C:\Program Files on 64-bit Windows,
# the x86 package into C:\Program Files on 32-bit Windows (C:\Program
# Files (x86) when it is put on a 64-bit PC). Both append the folder of
# zqmon.exe to the system PATH.
set(ZQ_PACKAGE_FOLDER "ZQ_IOC")
# Below the install folder, as cmake --install lays it out.
set(ZQ_PACKAGE_ZQMON "bin/zqmon.exe")
