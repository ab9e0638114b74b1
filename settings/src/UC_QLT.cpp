// The usage reports: launch and scan data collected and handed to the usage counters.
#include "UC_QLT.h"

#include <Brask/Brask.h>

#include "RBNStatus.h"
#include "UC_Utility.h"

namespace rbn {

namespace {

// Gathers texts and counters in two heap records and sends them through the PVQLT calls. The
// records hold bare pointers into the optional text members, so the setters store a copy first and
// then refresh the pointers through relink. Sending opens handler_, counts and closes it again
// within one method. Initialize has to run before the counters in the records can take values.
int32_t Wrap_Call_PVQLT_Initialize(PVQLT_Handler** out, const QString* name, const QString* alt,
                                   const QString* version) {
  return PVQLT_Initialize(out, name, alt, version);
}
int32_t Wrap_Call_PVQLT_Terminate(PVQLT_Handler** h) { return PVQLT_Terminate(h); }
int32_t Wrap_Call_PVQLT_CountUpBootData(PVQLT_Handler* h, const PVQLT_BootData* d) {
  return PVQLT_CountUpBootData(h, d);
}
int32_t Wrap_Call_PVQLT_CountUpScanData(PVQLT_Handler* h, const ISM_SCAN_PARAM* s,
                                        const PVQLT_ScanExtraData* e, const ISM_XFORM_INFO* x) {
  return PVQLT_CountUpScanData(h, s, e, x);
}

}  // namespace

UC_QLT::~UC_QLT() {
  // The count methods null handler_ when they finish, so it is set here only if an exchange was
  // cut short.
  if (handler_) (void)Wrap_Call_PVQLT_Terminate(&handler_);
  UnLoadQLTLibrary();
}

void UC_QLT::assign(std::optional<QString>& slot, const QString* text) {
  if (text) slot = *text;
  else slot.reset();
}

// An emptied slot must become a null pointer in its record, and a newly created record must pick
// up texts set before it existed.
void UC_QLT::relink() {
  if (boot_) {
    boot_->version = ptr(bootVersion_);
    boot_->launchingApplication = ptr(launchApp_);
  }
  if (scan_) scan_->application = ptr(openAppName_);
}

// Existing records are kept with their counts, so a second call only replaces the three texts.
void UC_QLT::Initialize(const QString* deviceName, const QString* altName,
                        const QString* version) {
  if (!boot_) {
    boot_.reset(new (std::nothrow) PVQLT_BootData{});
    if (!boot_) throw kOutOfMemory;
  }
  if (!scan_) {
    scan_.reset(new (std::nothrow) PVQLT_ScanExtraData{});
    if (!scan_) throw kOutOfMemory;
  }
  assign(deviceName_, deviceName);
  assign(altName_, altName);
  assign(version_, version);
  relink();
}

void UC_QLT::SetVersion(const QString* text) {
  assign(bootVersion_, text);
  relink();
}

void UC_QLT::SetLaunchApp(const ICMSTR_CLASS* app) {
  launchApp_.reset();
  if (app) {
    uint32_t len = 0;
    UC_Utility::IsError(app->ComWStrlen(&len));
    if (len > 0 && app->ComGetWString()) launchApp_ = *app->ComGetWString();
  }
  relink();
}

void UC_QLT::SetOpenAppName(const QString* text) {
  assign(openAppName_, text);
  relink();
}

// The boot record is not cleared afterwards: 3 help calls report 3, and one more before the next
// report makes it 4.
void UC_QLT::CountUpBootData(uint8_t flag) {
  if (!boot_) return;
  boot_->doNotCountThisStart = flag;
  (void)Wrap_Call_PVQLT_Initialize(&handler_, ptr(deviceName_), ptr(altName_), ptr(version_));
  (void)Wrap_Call_PVQLT_CountUpBootData(handler_, boot_.get());
  (void)Wrap_Call_PVQLT_Terminate(&handler_);
  handler_ = nullptr;
}

void UC_QLT::CountUpScanData(const ISM_SCAN_PARAM* scan, const ISM_XFORM_INFO* xform) {
  // One report per scan: the flag stays set until InitParameter clears it, which the request
  // builder does for a new request.
  if (reported_) return;
  (void)Wrap_Call_PVQLT_Initialize(&handler_, ptr(deviceName_), ptr(altName_), ptr(version_));
  (void)Wrap_Call_PVQLT_CountUpScanData(handler_, scan, scan_.get(), xform);
  (void)Wrap_Call_PVQLT_Terminate(&handler_);
  handler_ = nullptr;
  // The fresh record has a null application pointer, which matches the text emptied next, so no
  // relink is needed.
  if (scan_) *scan_ = PVQLT_ScanExtraData{};
  openAppName_.reset();
  reported_ = true;
}

void UC_QLT::LoadQLTLibrary(const QString* path) {
  if (!path) return;
  // The counters are linked in; the common library gives an empty handle.
  library_ = ComLoadLibrary(path);
}

void UC_QLT::UnLoadQLTLibrary() {
  if (library_) {
    (void)ComUnloadLibrary(library_);
    library_ = nullptr;
  }
}

// The records go before the texts they point into.
void UC_QLT::Terminate() {
  boot_.reset();
  scan_.reset();
  deviceName_.reset();
  altName_.reset();
  version_.reset();
  bootVersion_.reset();
  launchApp_.reset();
  openAppName_.reset();
}

}  // namespace rbn
