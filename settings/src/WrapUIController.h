// The exception boundary between the flat functions and the settings model: thrown
// codes become a kept last error and a false result.
#pragma once

#include <RBN/RBN.h>

#include <QString>

#include <cstdint>
#include <memory>

#include "RBNStatus.h"
#include "UC_UIController.h"

namespace rbn {

class WrapUIController {
 public:
  WrapUIController() = default;
  // Tests hand in a model of their own (for example with a short lock wait).
  explicit WrapUIController(std::unique_ptr<UC_UIController> model) : model_(std::move(model)) {}

  uint32_t lastError() const { return lastError_; }
  UC_UIController* model() const { return model_.get(); }

  bool Initialize();
  bool Terminate();
  bool Update(uint32_t mode);
  bool SetUIAction(int32_t source, int32_t ctrlID, int32_t value);
  // Sets ok; the value, or -1 on failure.
  int32_t GetValue(uint32_t uiid, bool& ok);
  bool SetValue(uint32_t uiid, int32_t value);
  const QString* GetString(uint32_t uiid, bool& ok);
  bool SetString(uint32_t uiid, const QString* text, uint32_t length);
  bool GetScanningParam(ISM_SCAN_PARAM* param);
  bool SetScanningParam(const UTLP_ScannedParam* param);
  bool GetRequireNextParam(UTLP_RequireNextParam* param, uint32_t situation);
  bool GetSaveParam(UTLP_SaveParam* param);
  bool SetPushScan(const uint8_t* data, uint32_t length);
  bool GetXFormInfo(ISM_XFORM_INFO* info, uint32_t mode);
  bool DeletePreference(const QString* subfolder, uint32_t keep);
  bool SaveSetting();

 private:
  template <class F>
  bool run(F&& f);

  uint32_t lastError_ = 0;
  std::unique_ptr<UC_UIController> model_;
};

}  // namespace rbn

// The handle block the flat functions hand out.
struct UIControllerHandleBlock {
  uint32_t lastError = 0;
  rbn::WrapUIController* wrapper = nullptr;
};
