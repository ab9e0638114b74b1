// The settings controller's flat entry points over the handle block.
#define RBN_BUILDING 1
#include <RBN/RBN.h>

#include <Olvex/Olvex.h>

#include <new>

#include "RBNStatus.h"
#include "WrapUIController.h"

using rbn::WrapUIController;

namespace {

// The code of the last call of this thread that came without a handle.
thread_local uint32_t g_uiNullHandleError = 0;

// Each public call is one answer over the capability tables: the table reader looks each file
// up on disk once for the whole call instead of once for each of its queries.
struct TableQueryScope {
  TableQueryScope() { TXBeginQueryScope(); }
  ~TableQueryScope() { TXEndQueryScope(); }
  TableQueryScope(const TableQueryScope&) = delete;
  TableQueryScope& operator=(const TableQueryScope&) = delete;
};

// The common convention: a null handle fails without a record, a handle without a
// wrapper records 0xD9802, a failed call copies the wrapper's code into the handle.
template <class F>
uint8_t call(UIControllerHandle h, F&& f) {
  if (!h) return 0;
  if (!h->wrapper) {
    h->lastError = rbn::kComNotReady;
    return 0;
  }
  const TableQueryScope scope;
  try {
    if (f(*h->wrapper)) return 1;
    h->lastError = h->wrapper->lastError();
  } catch (const std::bad_alloc&) {
    h->lastError = rbn::kComOutOfMemory;
  } catch (...) {
    h->lastError = rbn::kComOutOfMemory;
  }
  return 0;
}

}  // namespace

extern "C" {

uint8_t UIController_Initialize(UIControllerHandle* handle) {
  if (!handle) return 0;
  UIControllerHandleBlock* h = new (std::nothrow) UIControllerHandleBlock();
  *handle = h;
  if (!h) return 0;
  h->wrapper = new (std::nothrow) WrapUIController();
  if (!h->wrapper) {
    h->lastError = rbn::kOutOfMemory;
    return 0;
  }
  const TableQueryScope scope;
  if (h->wrapper->Initialize()) return 1;
  h->lastError = h->wrapper->lastError();
  return 0;
}

uint8_t UIController_Terminate(UIControllerHandle* handle) {
  if (!handle || !*handle || !(*handle)->wrapper) return 0;
  UIControllerHandleBlock* h = *handle;
  const TableQueryScope scope;
  bool ok = false;
  try {
    ok = h->wrapper->Terminate();
  } catch (...) {
    ok = false;
  }
  delete h->wrapper;  // the model's destructor swallows its own failures
  delete h;
  *handle = nullptr;
  return ok ? 1 : 0;
}

uint8_t UIController_Update(UIControllerHandle h, uint32_t mode) {
  return call(h, [&](WrapUIController& w) { return w.Update(mode); });
}

uint8_t UIController_SetUIAction(UIControllerHandle h, int32_t source, int32_t ctrlID,
                                 int32_t value) {
  return call(h, [&](WrapUIController& w) { return w.SetUIAction(source, ctrlID, value); });
}

int32_t UIController_GetValue(UIControllerHandle h, uint32_t uiid) {
  // A null handle is a failure like any other: -1 with the argument code, never a
  // value the caller could take for an answer. The code cannot be kept anywhere, so
  // only the result tells.
  if (!h) {
    g_uiNullHandleError = rbn::kInvalidArgument;
    return -1;
  }
  int32_t value = -1;
  const uint8_t ok = call(h, [&](WrapUIController& w) {
    bool fine = false;
    value = w.GetValue(uiid, fine);
    return fine;
  });
  return ok ? value : -1;
}

uint8_t UIController_SetValue(UIControllerHandle h, uint32_t uiid, int32_t value) {
  return call(h, [&](WrapUIController& w) { return w.SetValue(uiid, value); });
}

const QString* UIController_GetString(UIControllerHandle h, uint32_t uiid) {
  const QString* s = nullptr;
  const uint8_t ok = call(h, [&](WrapUIController& w) {
    bool fine = false;
    s = w.GetString(uiid, fine);
    return fine;
  });
  return ok ? s : nullptr;
}

uint8_t UIController_SetString(UIControllerHandle h, uint32_t uiid, const QString* text,
                               uint32_t length) {
  return call(h, [&](WrapUIController& w) { return w.SetString(uiid, text, length); });
}

uint8_t UIController_GetScanningParam(UIControllerHandle h, ISM_SCAN_PARAM* param) {
  return call(h, [&](WrapUIController& w) { return w.GetScanningParam(param); });
}

uint8_t UIController_SetScanningParam(UIControllerHandle h, const UTLP_ScannedParam* param) {
  return call(h, [&](WrapUIController& w) { return w.SetScanningParam(param); });
}

uint8_t UIController_GetRequireNextParam(UIControllerHandle h, UTLP_RequireNextParam* param,
                                         uint32_t situation) {
  return call(h, [&](WrapUIController& w) { return w.GetRequireNextParam(param, situation); });
}

uint8_t UIController_GetSaveParam(UIControllerHandle h, UTLP_SaveParam* param) {
  return call(h, [&](WrapUIController& w) { return w.GetSaveParam(param); });
}

uint8_t UIController_SetPushScan(UIControllerHandle h, const uint8_t* data, uint32_t length) {
  return call(h, [&](WrapUIController& w) { return w.SetPushScan(data, length); });
}

uint8_t UIController_GetXFormInfo(UIControllerHandle h, ISM_XFORM_INFO* info, uint32_t mode) {
  return call(h, [&](WrapUIController& w) { return w.GetXFormInfo(info, mode); });
}

uint8_t UIController_DeletePreference(UIControllerHandle h, const QString* subfolder,
                                      uint32_t keep) {
  return call(h, [&](WrapUIController& w) { return w.DeletePreference(subfolder, keep); });
}

uint8_t UIController_GetLastError(UIControllerHandle h, uint32_t* codeOut) {
  if (!h) {
    // Still a failure; the code of the handle-less call is given for diagnosis.
    if (codeOut) *codeOut = g_uiNullHandleError;
    return 0;
  }
  if (!h->wrapper) {
    h->lastError = rbn::kComNotReady;
    return 0;
  }
  if (codeOut) *codeOut = h->wrapper->lastError();
  return 1;
}

uint8_t UIController_SaveSetting(UIControllerHandle h) {
  return call(h, [&](WrapUIController& w) { return w.SaveSetting(); });
}

}  // extern "C"
