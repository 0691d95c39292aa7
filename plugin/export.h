// The library's one entry point.
#pragma once

#include "editor_api/host_types.h"

#ifdef _WIN32
// The table getter is exported unmangled: stdcall on Windows, default visibility elsewhere.
#define VARNELO_EXPORT extern "C" __declspec(dllexport)
#define VARNELO_STDCALL __stdcall
#else
#define VARNELO_EXPORT extern "C" __attribute__((visibility("default")))
#define VARNELO_STDCALL
#endif

VARNELO_EXPORT FILTER_DLL* VARNELO_STDCALL GetFilterTable(void);
