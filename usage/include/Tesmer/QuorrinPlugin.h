/* The survey program's plug-in as the usage counters load it.
 *
 * The plug-in is the bundle folder
 *     "/Library/Application Support/Ostrel/Inkjet Kelmoor/Plugins/Quorrin.bundle"
 * (a system-wide fixed path, so under $OSTREL_ROOT). Its principal class is the shared library
 *     Quorrin.bundle/Contents/MacOS/Quorrin
 * which exports the one C function below. After every successful write of a device's counter
 * file the counters load the library, call the function once and unload it again.
 *
 * The library is loaded only when it is a regular file and it and every folder above it are owned
 * by root or by the user running the counters and are not writable by group or others (a folder
 * with the sticky bit, such as /tmp, may be writable by others).
 *
 * Arguments:
 *   contents        the counter file's exact text, UTF-8, followed by a terminating zero byte
 *   contentsLength  the length of that text in bytes, without the terminating zero
 *   name            "Pictavo" followed by the device id, UTF-8, zero-terminated
 *   option          always 0
 * All pointers are valid for the length of the call only.
 * Result: nonzero when the plug-in took the text, 0 when it did not.
 */
#ifndef TESMER_QUORRIN_PLUGIN_H
#define TESMER_QUORRIN_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORRIN_BUNDLE_PATH "/Library/Application Support/Ostrel/Inkjet Kelmoor/Plugins/Quorrin.bundle"
#define QUORRIN_LIBRARY_IN_BUNDLE "Contents/MacOS/Quorrin"
#define QUORRIN_WRITE_APP_INFO_SYMBOL "QuorrinWriteAppInfo"

typedef int32_t (*QuorrinWriteAppInfoFunc)(const char* contents, size_t contentsLength,
                                           const char* name, int32_t option);

/* The declaration a plug-in implements. */
int32_t QuorrinWriteAppInfo(const char* contents, size_t contentsLength, const char* name,
                            int32_t option);

#ifdef __cplusplus
}
#endif

#endif
