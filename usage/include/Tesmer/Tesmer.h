// Usage counters: per-device counts of how the application is launched and which settings each
// scan uses. Every report opens a handle (which reads the device's counter file), counts one
// launch or one scan and closes the handle again (which writes the file and hands it to the
// survey program's plug-in when that is installed).
//
// Texts are passed as pointers to QString; a null pointer stands for "no text".
#pragma once

#include <cstdint>

#include <QString>

#if defined(TESMER_BUILDING)
#define TESMER_EXPORT __attribute__((visibility("default")))
#else
#define TESMER_EXPORT
#endif

class ISM_SCAN_PARAM;
class ISM_XFORM_INFO;

// Opaque counter handle of one device, alive for one report.
struct PVQLT_Handler;

// What the caller reports for a launch.
struct PVQLT_BootData {
    const QString* launchingApplication;  // the launch source; null when there is none
    const QString* version;               // not read by the counters
    uint32_t helpMain;                    // times the main help was opened
    uint32_t helpScan;                    // times the scan help was opened
    uint32_t helpStitch;                  // times the stitch help was opened
    uint32_t helpSpecial;                 // times the special help was opened
    uint8_t doNotCountThisStart;          // nonzero: only the help counts are added
};

// What the caller reports about a scan beyond the scan request itself.
struct PVQLT_ScanExtraData {
    uint32_t scannedPages;        // pages of the scan
    uint32_t imageType;           // CM_IMAGE_* of the scan (photo or document under the
                                  // automatic format; feeder pages of a 4163 scan)
    uint32_t afterScanAction;     // the chosen after-scan action (CM_AFTER_*)
    const QString* application;   // the application or target key opened after the scan
    uint8_t imageRotated;         // nonzero when the user rotated an image
};

extern "C" {

// Makes a handle for the device and reads its stored counts. The device id is `altName` when
// given (not empty), else it is derived from `deviceName`. The handle holds the lock of the
// device's file until PVQLT_Terminate, so other reports for the device (from any process or
// thread) wait for it; a thread must close its handle before it opens another for the device. Returns 1 with *out set, or 0 (with *out untouched)
// when `out` is null, a required text is missing, the device id cannot name a file safely or the
// stored file cannot be read.
TESMER_EXPORT int32_t PVQLT_Initialize(PVQLT_Handler** out, const QString* deviceName,
                                       const QString* altName, const QString* version);

// Writes the counts, hands them to the survey program's plug-in, frees the handle and sets *handle
// to null. Returns 0 when `handle` or *handle is null, else 1 (a failed write or hand-off is not
// reported).
TESMER_EXPORT int32_t PVQLT_Terminate(PVQLT_Handler** handle);

// Counts one launch and adds the help counts. Returns 0 when an argument is null, else 1.
TESMER_EXPORT int32_t PVQLT_CountUpBootData(PVQLT_Handler* handle, const PVQLT_BootData* data);

// Counts one scan. Returns 0 for a null handle; 1 without counting when `request` or `extra` is
// null; 0 without counting when the save dialog is shown (CM_ON) and no transform is given; 0 when
// a code is met that has no counter (what was counted before that point stays counted); else 1.
TESMER_EXPORT int32_t PVQLT_CountUpScanData(PVQLT_Handler* handle, const ISM_SCAN_PARAM* request,
                                            const PVQLT_ScanExtraData* extra,
                                            const ISM_XFORM_INFO* transform);

}  // extern "C"
