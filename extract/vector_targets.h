// Which vector search a build of the engine holds, told by the compiler's own processor
// macros, so that each source compiles only the code (and includes only the headers) of the
// processor it is built for, also in a build for several processors at once.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define EXTRACT_SEARCH_X86_64 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#define EXTRACT_SEARCH_NEON 1
#endif
