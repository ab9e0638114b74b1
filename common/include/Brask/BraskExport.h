// Flat functions of the library are exported unmangled; the interface classes keep default
// visibility so that their type information and virtual tables are shared across libraries.
#pragma once

#define BRASK_API extern "C" __attribute__((visibility("default")))
#define BRASK_CLASS __attribute__((visibility("default")))
