// The three settings files (version, common settings, per-device settings) and the
// named lock that guards every access to them.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

#include "UC_Codes.h"
#include "UC_Control.h"
#include "UC_Dat.h"
#include "UC_UIIDInfo.h"

namespace rbn {

inline constexpr uint32_t kSettingsVersion = 23;
inline constexpr uint32_t kSettingsLockTimeoutMs = 20000;

// The parts of the settings model that the settings files hold: one value store and
// one control set per page, and the device name kept with the common settings.
struct UC_SettingsModel {
  std::map<int32_t, std::unique_ptr<UC_UIIDInfo>> stores;
  std::map<int32_t, std::unique_ptr<UC_Control>> controls;
  QString deviceName;

  UC_UIIDInfo& storeOf(int32_t page);    // created empty when missing
  UC_Control& controlsOf(int32_t page);  // created empty when missing
};

class UC_UserSettings {
 public:
  static const QString& ComPrefName();    // "/UICOM"
  static const QString& DevPrefName();    // "/UIDEV"
  static const QString& VerPrefName();    // "/UIVER"
  static const QString& ExtensionName();  // ".DAT"
  static const QString& DeleteFileName(); // "UI*"
  static const QString& LockName();       // "OstrelZQPictavoUserSetting"

  // `settingsFolder` is where the settings lock lives (the settings folder item).
  explicit UC_UserSettings(QString settingsFolder);

  // The lock wait; the system waits 20000 ms, tests shorten it.
  void setLockTimeout(uint32_t ms) { lockTimeoutMs_ = ms; }
  uint32_t lockTimeout() const { return lockTimeoutMs_; }

  // The device name the common file keeps: the registered name of the current device
  // (::UIID::DeviceName + index, from the name list ::UIID::CurrentDevice of `names`), or the
  // model's own name when `deviceNamed` (item ::UIID::DeviceNamed) is CM_DEVICE_NAMED or a
  // push scan runs; the empty text when the current device has no registered name.
  static QString DeviceNameToSave(const UC_UIIDInfo* names, uint32_t currentDevice,
                                  int32_t deviceNamed, bool pushScanning,
                                  const QString& modelDeviceName);

  void AccessUIVersion(const QString& folder, FILE_MODE mode, bool& exists) const;
  // `deviceNameToSave` is written as the saved device name in write mode; reading
  // copies the saved name into model.deviceName.
  void AccessCommonUserSettings(UC_SettingsModel& model, const QString& folder,
                                const QString* app, FILE_MODE mode, bool& exists,
                                bool checkOnly, const QString& deviceNameToSave) const;
  void AccessUserSettings(UC_SettingsModel& model, const QString& folder, const QString* app,
                          FILE_MODE mode, bool& exists) const;

 private:
  QString settingsFolder_;
  uint32_t lockTimeoutMs_ = kSettingsLockTimeoutMs;
};

}  // namespace rbn
