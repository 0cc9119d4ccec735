// Export marker of the library's internal helpers that the project's own tests, benchmarks and
// fuzzers call directly (target ZantAddinDetail): they reach the library's own code and state.
#pragma once

#include "zant/common/Export.h"

#if defined(ZANT_ADDIN_BUILD)
#define ZANT_ADDIN_DETAIL_API ZANT_EXPORT
#else
// Functions only (member functions included; no variables), which Windows calls through the
// import library without an import marker: a program that links its own copy of a helper's
// object (MemoryTests on Windows) calls that copy.
#define ZANT_ADDIN_DETAIL_API
#endif
