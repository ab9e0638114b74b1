// The layer's classes and constants are used by the scan engine and the application across the
// library border; the agent compiles the record classes into its own program.
#pragma once

#define VORDAK_CLASS __attribute__((visibility("default")))
#define VORDAK_API extern "C" __attribute__((visibility("default")))
// A member of an exported class that only the layer itself calls: it stays out of the exports.
#define VORDAK_LOCAL __attribute__((visibility("hidden")))
