// Symbol export and import markers shared by every library of the project.
#pragma once

#if defined(_WIN32)
#define ZANT_EXPORT __declspec(dllexport)
#define ZANT_IMPORT __declspec(dllimport)
#else
// Libraries build with hidden visibility; what hosts and add-ins call is marked visible.
#define ZANT_EXPORT __attribute__((visibility("default")))
#define ZANT_IMPORT __attribute__((visibility("default")))
#endif
