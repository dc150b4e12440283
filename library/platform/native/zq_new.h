// Placement new, from the C++ library.
#pragma once

#include <new>
