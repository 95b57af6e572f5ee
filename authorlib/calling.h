// The calling convention of the library's exported calls: the standard call convention (the callee
// removes the arguments) on 32-bit Windows, where it matters; the platform's own elsewhere. The
// portable calls that ferrow.dll exports unchanged (paths.h, text_search.h) are declared with it, so
// the native tests run exactly the exported functions.
#pragma once

#if defined(_WIN32)
#define FERROW_CALL __stdcall
#else
#define FERROW_CALL
#endif
