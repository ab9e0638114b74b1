// The flat functions' boundary: thrown codes become the kept last error and a false result.
#include "WrapUIController.h"

#include <Brask/Brask.h>

#include <cstring>
#include <new>

#include "UC_Utility.h"

namespace rbn {

// Forwards calls to the settings model it owns and keeps a failure's code in lastError_. Most
// calls go through run, which refuses with kInvalidArgument while there is no model, so Initialize
// must come first unless the constructor was given one. Exceptions other than StatusCode and
// std::bad_alloc pass through run to its caller. Update and GetValue also delete saved settings
// after certain failures. A successful call does not reset lastError_, so look at the result
// before the code.
template <class F>
bool WrapUIController::run(F&& f) {
  try {
    if (!model_) throw kInvalidArgument;
    f();
    return true;
  } catch (StatusCode code) {
    lastError_ = code;
  } catch (const std::bad_alloc&) {
    lastError_ = kOutOfMemory;
  }
  return false;
}

// Does not use run, which would refuse the missing model this call has to create. An existing
// model is kept and initialised again; if its Initialize throws, the object stays for a later try.
bool WrapUIController::Initialize() {
  try {
    if (!model_) model_ = std::make_unique<UC_UIController>();
    model_->Initialize();
    return true;
  } catch (StatusCode code) {
    lastError_ = code;
  } catch (const std::bad_alloc&) {
    lastError_ = kOutOfMemory;
  }
  return false;
}

bool WrapUIController::Terminate() {
  try {
    // run handles status codes and exhausted memory; the outer catch stops whatever else is
    // thrown, and then lastError_ keeps its earlier value.
    return run([&] { model_->Terminate(); });
  } catch (...) {
    return false;
  }
}

bool WrapUIController::Update(uint32_t mode) {
  StatusCode first = 0;
  try {
    if (!model_) throw kInvalidArgument;
    model_->Update(mode);
    return true;
  } catch (StatusCode code) {
    first = code;
  } catch (const std::bad_alloc&) {
    lastError_ = kOutOfMemory;
    // Returning here keeps a memory shortage away from the step below that deletes settings.
    return false;
  }
  // Deleting the settings mends only a damaged or unreadable settings file; any other
  // failure leaves the files in place.
  if (!model_->lastFailureFromSettingsRead()) {
    lastError_ = first;
    return false;
  }
  // One retry with the same mode. If the delete or the second update throws, run stores that newer
  // code and the result is false.
  const bool ok = run([&] {
    model_->DeletePreference(nullptr, 0);
    model_->Update(mode);
  });
  // The recovered failure stays readable.
  if (ok) lastError_ = first;
  return ok;
}

bool WrapUIController::SetUIAction(int32_t source, int32_t ctrlID, int32_t value) {
  return run([&] { model_->SetUIAction(source, ctrlID, value); });
}

int32_t WrapUIController::GetValue(uint32_t uiid, bool& ok) {
  int32_t v = -1;
  ok = run([&] { v = model_->GetValue(uiid); });
  // The call still reports failure with the original code, whether or not the delete works.
  if (!ok && uiid == ::UIID::PageEntryCount && model_) {
    // A page that cannot be opened leaves settings the user cannot reach; start afresh.
    const uint32_t code = lastError_;
    try {
      model_->DeletePreference(nullptr, 0);
    } catch (...) {
    }
    lastError_ = code;
  }
  return ok ? v : -1;
}

bool WrapUIController::SetValue(uint32_t uiid, int32_t value) {
  return run([&] { model_->SetValue(uiid, value); });
}

const QString* WrapUIController::GetString(uint32_t uiid, bool& ok) {
  const QString* s = nullptr;
  ok = run([&] { s = model_->GetString(uiid); });
  return ok ? s : nullptr;
}

bool WrapUIController::SetString(uint32_t uiid, const QString* text, uint32_t length) {
  return run([&] { model_->SetString(uiid, text ? *text : QString(), length); });
}

bool WrapUIController::GetScanningParam(ISM_SCAN_PARAM* param) {
  return run([&] {
    if (!param) throw kInvalidArgument;
    UC_Utility::IsError(param->InitParameter());
    model_->GetScanningParam(param);
  });
}

bool WrapUIController::SetScanningParam(const UTLP_ScannedParam* param) {
  return run([&] {
    if (!param) throw kInvalidArgument;
    model_->SetScanningParam(param);
  });
}

bool WrapUIController::GetRequireNextParam(UTLP_RequireNextParam* param, uint32_t situation) {
  return run([&] {
    if (!param) throw kInvalidArgument;
    param->size = 0;
    param->nextMode = 0;
    model_->GetRequireNextParam(param, situation);
  });
}

bool WrapUIController::GetSaveParam(UTLP_SaveParam* param) {
  return run([&] {
    if (!param) throw kInvalidArgument;
    // Clears whatever the caller put in the record, so size has to be set after this line.
    std::memset(param, 0, sizeof(*param));
    param->size = sizeof(UTLP_SaveParam);
    model_->GetSaveParam(param);
  });
}

bool WrapUIController::SetPushScan(const uint8_t* data, uint32_t length) {
  return run([&] {
    if (!data) throw kInvalidArgument;
    model_->SetPushScan(data, length);
  });
}

bool WrapUIController::GetXFormInfo(ISM_XFORM_INFO* info, uint32_t mode) {
  return run([&] {
    if (!info) throw kInvalidArgument;
    model_->GetXFormInfo(info, mode);
  });
}

bool WrapUIController::DeletePreference(const QString* subfolder, uint32_t keep) {
  return run([&] { model_->DeletePreference(subfolder, keep); });
}

bool WrapUIController::SaveSetting() {
  return run([&] { model_->SaveSetting(); });
}

}  // namespace rbn
