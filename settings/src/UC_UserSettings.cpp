// The version, common and per-device settings files, read and written under the settings lock.
#include "UC_UserSettings.h"

#include <Brask/Brask.h>

#include "UC_Utility.h"

namespace rbn {

namespace {

// Holds the settings lock for one file operation. The lock is released only when
// this process obtained it; a lock that timed out belongs to somebody else.
class SettingsLock {
 public:
  // The destructor does not run when a constructor throws, so each failure path below has to clean
  // up for itself.
  SettingsLock(const QString& folder, uint32_t timeoutMs) {
    const QString& name = UC_UserSettings::LockName();
    const StatusCode rc = NEW_CMLOCK_CLASS(&lock_, &folder, &name);
    if (rc != 0) {
      lock_ = nullptr;
      throw rc;
    }
    const StatusCode lockRc = lock_->ComLock(timeoutMs);
    if (lockRc != 0) {
      // The lock was not obtained here, so the object is deleted without ComUnLock.
      DELETE_CMLOCK_CLASS(&lock_);
      throw lockRc;
    }
    held_ = true;
  }
  // Unlocking needs the object, so it comes before the deletion. Its result is dropped because a
  // destructor must not throw.
  ~SettingsLock() {
    if (held_) (void)lock_->ComUnLock();
    if (lock_) DELETE_CMLOCK_CLASS(&lock_);
  }
  // A copy would unlock and delete the same lock object a second time.
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  ICMLOCK_CLASS* lock_ = nullptr;
  bool held_ = false;
};

// Moves what a completed read put into `read` over into the model: stores and control
// sets the model lacks are taken whole, the others take the keys they lack and the
// controls read, exactly as reading straight into the model would have.
void adoptRead(UC_SettingsModel& model, UC_SettingsModel& read) {
  for (auto& [page, store] : read.stores) {
    if (!store) continue;
    // The index operator adds an empty pointer for a page the model lacks, which the next line
    // then fills.
    auto& slot = model.stores[page];
    if (!slot) slot = std::move(store);
    else slot->AdoptAbsentKeys(*store);
  }
  for (auto& [page, set] : read.controls) {
    if (!set) continue;
    auto& slot = model.controls[page];
    if (!slot) slot = std::move(set);
    else slot->AppendRead(*set);
  }
}

// The pattern fits the common, device and version names alike, so the version file is deleted
// together with the settings.
void deleteSettingsFiles(const QString& folder) {
  const QString& pattern = UC_UserSettings::DeleteFileName();
  UC_Utility::IsError(ComDeleteFiles(&folder, &pattern));
}

}  // namespace

// Also replaces an entry that exists but holds a null pointer. The reference stays good when other
// pages are added, because the store lives on the heap and is owned by the map entry.
UC_UIIDInfo& UC_SettingsModel::storeOf(int32_t page) {
  auto& slot = stores[page];
  if (!slot) slot = std::make_unique<UC_UIIDInfo>();
  return *slot;
}

UC_Control& UC_SettingsModel::controlsOf(int32_t page) {
  auto& slot = controls[page];
  if (!slot) slot = std::make_unique<UC_Control>();
  return *slot;
}

const QString& UC_UserSettings::ComPrefName() {
  static const QString s = QStringLiteral("/UICOM");
  return s;
}
const QString& UC_UserSettings::DevPrefName() {
  static const QString s = QStringLiteral("/UIDEV");
  return s;
}
const QString& UC_UserSettings::VerPrefName() {
  static const QString s = QStringLiteral("/UIVER");
  return s;
}
const QString& UC_UserSettings::ExtensionName() {
  static const QString s = QStringLiteral(".DAT");
  return s;
}
const QString& UC_UserSettings::DeleteFileName() {
  static const QString s = QStringLiteral("UI*");
  return s;
}
const QString& UC_UserSettings::LockName() {
  static const QString s = QStringLiteral("OstrelZQPictavoUserSetting");
  return s;
}

UC_UserSettings::UC_UserSettings(QString settingsFolder)
    : settingsFolder_(std::move(settingsFolder)) {}

QString UC_UserSettings::DeviceNameToSave(const UC_UIIDInfo* names, uint32_t currentDevice,
                                          int32_t deviceNamed, bool pushScanning,
                                          const QString& modelDeviceName) {
  // Tested first, so in these two cases the model's name is used even when names is null.
  if (deviceNamed == CM_DEVICE_NAMED || pushScanning) return modelDeviceName;
  // Must precede the subtraction: both numbers are unsigned, and a smaller currentDevice would
  // wrap round to a huge index.
  if (!names || currentDevice < ::UIID::DeviceName) return QString();
  const uint32_t index = currentDevice - ::UIID::DeviceName;
  // Widened so that the unsigned index and the signed count compare correctly. For DeviceName + 2
  // the index is 2, so at least 3 names must be registered.
  if (static_cast<int64_t>(index) >= names->GetStringNum(::UIID::CurrentDevice)) return QString();
  const QString* text = names->GetString(::UIID::CurrentDevice, index);
  // Returns a copy, since the stored text is valid only until that element changes.
  return text ? *text : QString();
}

void UC_UserSettings::AccessUIVersion(const QString& folder, FILE_MODE mode,
                                      bool& exists) const {
  // The lock lives in settingsFolder_, not in the folder passed in, so accesses to different
  // folders share it. It is held until the method returns.
  SettingsLock lock(settingsFolder_, lockTimeoutMs_);
  QString path;
  exists = UC_Utility::CreatePathAndExist(path, 1024, folder, VerPrefName(), nullptr,
                                          ExtensionName());
  if (mode == FILE_MODE_READ) {
    // A missing version file is treated like a wrong version: settings of unknown layout are
    // removed rather than read.
    if (!exists) {
      deleteSettingsFiles(folder);
      return;
    }
    uint32_t version = 0;
    {
      // The block ends the reader's life before the deletion below, which also covers the file it
      // had open.
      UC_Dat dat;
      dat.Open(path, FILE_MODE_READ);
      dat.IntAccess(0, version);
      dat.Close();
    }
    // Only an exact match is kept; with version 23 current, both 22 and 24 lead to deletion.
    // `exists` still tells what was found before it, and the new version is written only by a call
    // in write mode.
    if (version != kSettingsVersion) deleteSettingsFiles(folder);
    return;
  }
  UC_Dat dat;
  dat.Open(path, FILE_MODE_WRITE);
  // IntAccess takes a variable by reference because the same call also reads, so the constant is
  // copied first.
  uint32_t version = kSettingsVersion;
  dat.IntAccess(0, version);
  dat.Close();
}

void UC_UserSettings::AccessCommonUserSettings(UC_SettingsModel& model, const QString& folder,
                                               const QString* app, FILE_MODE mode, bool& exists,
                                               bool checkOnly,
                                               const QString& deviceNameToSave) const {
  SettingsLock lock(settingsFolder_, lockTimeoutMs_);
  QString path;
  exists = UC_Utility::CreatePathAndExist(path, 1024, folder, ComPrefName(), app,
                                          ExtensionName());
  // With checkOnly the caller learns only whether the file exists, and no file is opened in either
  // mode. Reading a missing file leaves the model unchanged.
  if (checkOnly || (mode == FILE_MODE_READ && !exists)) return;

  UC_Dat dat;
  dat.Open(path, mode);
  const bool writing = mode == FILE_MODE_WRITE;
  // A read goes aside first and enters the model only once the whole file was read, so
  // that a damaged file leaves nothing half read behind for the recovery to build on.
  UC_SettingsModel read;
  if (writing) {
    // A model without common values still writes a block, so the file keeps its layout. The lookup
    // uses find rather than storeOf so that saving adds no page to the model.
    UC_UIIDInfo empty;
    auto it = model.stores.find(CM_PAGE_COMMON);
    UC_UIIDInfo& store = (it != model.stores.end() && it->second) ? *it->second : empty;
    store.AccessUCUIIDInfo(&dat, SAVE_CLASS_COMMON);
  } else {
    read.storeOf(CM_PAGE_COMMON).AccessUCUIIDInfo(&dat, SAVE_CLASS_COMMON);
  }

  uint32_t one = 1;
  dat.IntAccess(1, one);
  // Writing stores this page number; reading replaces it with the file's, which then chooses the
  // control set to fill.
  int32_t page = CM_FUNCTION_SETTINGS;
  dat.IntAccess(2, page);
  if (writing) {
    UC_Control empty;
    auto it = model.controls.find(CM_FUNCTION_SETTINGS);
    UC_Control& set = (it != model.controls.end() && it->second) ? *it->second : empty;
    set.AccessUCControl(&dat);
  } else {
    read.controlsOf(page).AccessUCControl(&dat);
  }

  if (writing) {
    QString name = deviceNameToSave;
    uint32_t len = GetLengthWinEndPlus(&name);
    dat.StrAccess(0x70000, name, len);
  } else {
    QString name = model.deviceName;
    uint32_t len = 0;
    dat.StrAccess(0x70000, name, len);
    read.deviceName = name;
  }
  dat.Close();
  if (!writing) {
    adoptRead(model, read);
    model.deviceName = read.deviceName;
  }
}

void UC_UserSettings::AccessUserSettings(UC_SettingsModel& model, const QString& folder,
                                         const QString* app, FILE_MODE mode,
                                         bool& exists) const {
  SettingsLock lock(settingsFolder_, lockTimeoutMs_);
  QString path;
  exists = UC_Utility::CreatePathAndExist(path, 1024, folder, DevPrefName(), app,
                                          ExtensionName());
  if (mode == FILE_MODE_READ && !exists) return;

  UC_Dat dat;
  dat.Open(path, mode);
  if (mode == FILE_MODE_WRITE) {
    // The count goes ahead of the blocks and tells the reader how many to expect, so it must skip
    // exactly the entries the writing loop skips. Three entries with one null give n = 2 and two
    // blocks.
    uint32_t n = 0;
    for (const auto& [page, store] : model.stores)
      if (store) ++n;
    dat.IntAccess(0x10000, n);
    for (auto& [page, store] : model.stores) {
      if (!store) continue;
      int32_t p = page;
      dat.IntAccess(0x10001, p);
      store->AccessUCUIIDInfo(&dat, 0);
    }
    uint32_t m = 0;
    for (const auto& [page, set] : model.controls)
      if (set && page != CM_FUNCTION_SETTINGS) ++m;
    dat.IntAccess(0x40000, m);
    for (auto& [page, set] : model.controls) {
      if (!set || page == CM_FUNCTION_SETTINGS) continue;
      int32_t p = page;
      dat.IntAccess(0x40001, p);
      set->AccessUCControl(&dat);
    }
  } else {
    // Read aside first, as with the common file: a damaged file adds nothing.
    UC_SettingsModel read;
    uint32_t n = 0;
    dat.IntAccess(0x10000, n);
    for (uint32_t i = 0; i < n; ++i) {
      int32_t page = 0;
      dat.IntAccess(0x10001, page);
      // If the file names a page twice, storeOf returns the same store and both blocks go into it.
      read.storeOf(page).AccessUCUIIDInfo(&dat, 0);
    }
    uint32_t m = 0;
    dat.IntAccess(0x40000, m);
    for (uint32_t i = 0; i < m; ++i) {
      int32_t page = 0;
      dat.IntAccess(0x40001, page);
      read.controlsOf(page).AccessUCControl(&dat);
    }
    // Closed before the model is touched, so an error thrown up to this point leaves the model as
    // it was.
    dat.Close();
    adoptRead(model, read);
    return;
  }
  dat.Close();
}

}  // namespace rbn
