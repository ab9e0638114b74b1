#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include "UC_Utility.h"

namespace rbn {

UC_UIController::UC_UIController() : env_(DefaultLLDEnvironment()) {}
UC_UIController::UC_UIController(UC_LLDEnvironment env) : env_(env) {}

UC_UIController::~UC_UIController() {
  try {
    DeAllocateMemory();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Routing

UC_UIIDInfo* UC_UIController::route(uint32_t uiid) const {
  if (model_.stores.empty()) return nullptr;
  auto it = model_.stores.find(CM_PAGE_COMMON);
  if (it == model_.stores.end() || !it->second) return nullptr;
  if (UC_UIIDInfo::GetSaveFile(uiid) == SAVE_CLASS_PAGE) return currentStore_;
  return it->second.get();
}

int32_t UC_UIController::routedGetValue(uint32_t key, uint32_t index) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetValue(key, index) : -1;
}
int32_t UC_UIController::routedGetValueNum(uint32_t key) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetValueNum(key) : -1;
}
void UC_UIController::routedSetValue(uint32_t key, int32_t value, UIID_TYPE type) {
  if (UC_UIIDInfo* s = route(key)) s->SetValue(key, value, type);
}
void UC_UIController::routedDelValueAll(uint32_t key) {
  if (UC_UIIDInfo* s = route(key)) s->DelValueAll(key);
}
const QString* UC_UIController::routedGetString(uint32_t key, uint32_t index) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetString(key, index) : nullptr;
}
ICMSTR_CLASS* UC_UIController::routedGetStringCls(uint32_t key, uint32_t index) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetStringCls(key, index) : nullptr;
}
int32_t UC_UIController::routedGetStringNum(uint32_t key) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetStringNum(key) : -1;
}
void UC_UIController::routedSetString(uint32_t key, const QString& text, uint32_t length,
                                      uint32_t index, UIID_TYPE type, int32_t ctrlID) {
  if (UC_UIIDInfo* s = route(key)) s->SetString(key, text, length, index, type, ctrlID);
}
void UC_UIController::routedDelStringAll(uint32_t key) {
  if (UC_UIIDInfo* s = route(key)) s->DelStringAll(key);
}

const QString* UC_UIController::stringElement0(uint32_t key) const {
  if (routedGetStringNum(key) <= 0) return nullptr;
  return routedGetString(key, 0);
}
const QString* UC_UIController::settingsFolder() const { return stringElement0(UIID_SETTINGS_FOLDER); }
const QString* UC_UIController::launchingApp() const { return stringElement0(UIID_LAUNCH_APP); }

UC_UserSettings UC_UIController::files() const {
  const QString* folder = settingsFolder();
  if (!folder) throw kInvalidArgument;
  UC_UserSettings f(*folder);
  f.setLockTimeout(lockTimeoutMs_);
  return f;
}

void UC_UIController::readSettings(const std::function<void()>& f) {
  try {
    f();
  } catch (StatusCode code) {
    // The lock not obtained in time says nothing about the files themselves.
    if (code != kComTimeOut) settingsReadFailed_ = true;
    throw;
  }
}

UC_Control* UC_UIController::controlsOf(int32_t page) const {
  auto it = model_.controls.find(page);
  return it == model_.controls.end() ? nullptr : it->second.get();
}

UC_UIIDInfo* UC_UIController::storeOf(int32_t page) const {
  auto it = model_.stores.find(page);
  return it == model_.stores.end() ? nullptr : it->second.get();
}

int32_t UC_UIController::deviceNameCount() const {
  return std::max<int32_t>(0, routedGetStringNum(UIID_DEVICE_NAMES));
}

// ---------------------------------------------------------------------------
// Life cycle

void UC_UIController::Initialize() {
  UC_Torvex::LoadTorvexModule();
  model_.storeOf(CM_PAGE_COMMON);
  ui_ = std::make_unique<UC_UITorvex>();
  ui_->Initialize();
  lld_ = std::make_unique<UC_LLDTorvex>(env_);
  lld_->Initialize();
  scan_ = std::make_unique<UC_Scan>();
  scan_->Initialize();
  qlt_ = std::make_unique<UC_QLT>();
  saveParam_ = std::make_unique<UTLP_SaveParam>();
  std::memset(saveParam_.get(), 0, sizeof(UTLP_SaveParam));
  model_.deviceName = QStringLiteral("DEVICE_NO_SELECT");
  uiTableName_.clear();
  initialized_ = true;
}

QString UC_UIController::deviceNameToSave() const {
  return UC_UserSettings::DeviceNameToSave(storeOf(CM_PAGE_COMMON), currentDevice_,
                                           routedGetValue(UIID_DEVICE_NAMED, 0),
                                           scan_ && scan_->GetPushScanning(), model_.deviceName);
}

void UC_UIController::writeSettings(bool withVersion) {
  const QString* folder = settingsFolder();
  if (!folder) throw kInvalidArgument;
  const QString* app = launchingApp();
  UC_UserSettings f = files();
  bool exists = false;
  if (withVersion) f.AccessUIVersion(*folder, FILE_MODE_WRITE, exists);
  f.AccessCommonUserSettings(model_, *folder, app, FILE_MODE_WRITE, exists, false,
                             deviceNameToSave());
  const uint32_t index = currentDevice_ >= UIID_FIRST_DEVICE ? currentDevice_ - UIID_FIRST_DEVICE : 0;
  if (devicePagesBuilt() && static_cast<int32_t>(index) < routedGetStringNum(UIID_DEVICE_FOLDERS)) {
    const QString* df = routedGetString(UIID_DEVICE_FOLDERS, index);
    if (df) f.AccessUserSettings(model_, *df, app, FILE_MODE_WRITE, exists);
  }
}

// The per-device file is worth writing only while the device's pages are completely
// built: an update that failed halfway (or its retry) has freed the pages or built only
// some of them, and such a file, once read back, would stand in for the table's pages
// for good (without the common page it could not even be loaded).
bool UC_UIController::devicePagesBuilt() const {
  return pagesComplete_ && controlsOf(CM_PAGE_COMMON) != nullptr;
}

void UC_UIController::Terminate() {
  UC_Torvex::UnLoadTorvexModule();
  if (qlt_) {
    qlt_->CountUpBootData(0);
    qlt_->Terminate();
    qlt_->UnLoadQLTLibrary();
  }
  UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS);
  if (!settings) return;
  currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(CTRL_DEVICE));
  if (noSave_) return;
  writeSettings(true);
}

void UC_UIController::SaveSetting() {
  if (UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS))
    currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(CTRL_DEVICE));
  writeSettings(false);
}

void UC_UIController::DeletePreference(const QString* subfolder, uint32_t keep) {
  // The subfolder comes from a launch option: it must stay below the settings folder.
  if (subfolder && !subfolder->isEmpty()) {
    if (QDir::isAbsolutePath(*subfolder) || subfolder->split(QLatin1Char('/')).contains(".."))
      throw kInvalidArgument;
  }
  const QString* folder = settingsFolder();
  if (!folder) throw kInvalidArgument;
  ICMLOCK_CLASS* lock = nullptr;
  const QString& name = UC_UserSettings::LockName();
  StatusCode rc = NEW_CMLOCK_CLASS(&lock, folder, &name);
  if (rc != 0) throw rc;
  rc = lock->ComLock(lockTimeoutMs_);
  if (rc != 0) {
    DELETE_CMLOCK_CLASS(&lock);
    throw rc;
  }
  StatusCode failure = 0;
  if (keep == 0) {
    QString dir = *folder;
    if (subfolder && !subfolder->isEmpty()) {
      if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
      dir += *subfolder;
    }
    const QString* rawApp = launchingApp();
    const QString* app = UC_Utility::SafeApplicationName(rawApp);
    std::vector<QString> patterns;
    try {
      if (!rawApp || rawApp->isEmpty()) {
        patterns.push_back(UC_UserSettings::DeleteFileName() + UC_UserSettings::ExtensionName());
      } else if (app && (UC_Utility::MatchesPattern(*app, QStringLiteral("FHW*")) || *app == QLatin1String("QJ"))) {
        patterns.push_back(UC_UserSettings::DeleteFileName() + QLatin1Char('_') + *app + UC_UserSettings::ExtensionName());
      } else {
        // Any other name, and a name that could not form a file name safely (its
        // files are the plain ones).
        patterns.push_back(QStringLiteral("UICOM") + UC_UserSettings::ExtensionName());
        patterns.push_back(QStringLiteral("UIDEV") + UC_UserSettings::ExtensionName());
      }
      for (const QString& p : patterns) {
        failure = ComDeleteFiles(&dir, &p);
        if (failure) break;
      }
    } catch (StatusCode code) {
      failure = code;
    }
    if (!failure) noSave_ = true;
  }
  (void)lock->ComUnLock();
  DELETE_CMLOCK_CLASS(&lock);
  if (failure) throw failure;
}

void UC_UIController::loadDeviceTable(UC_LLDTorvex& table, uint32_t index) const {
  const QString* path = index < static_cast<uint32_t>(std::max(0, routedGetStringNum(UIID_DEVICE_TABLES)))
                            ? routedGetString(UIID_DEVICE_TABLES, index)
                            : nullptr;
  table.SetTorvexTablePath(path ? *path : QString(), 1024);
  table.SetInterface(routedGetValueNum(UIID_INTERFACES) > static_cast<int32_t>(index)
                         ? routedGetValue(UIID_INTERFACES, index)
                         : -1);
  table.Update();
}

void UC_UIController::Update(uint32_t mode) {
  settingsReadFailed_ = false;
  if (mode > 3) return;
  const QString* folder = settingsFolder();
  const QString* app = launchingApp();

  if (mode == 0) {
    if (qlt_) qlt_->LoadQLTLibrary(stringElement0(UIID_USAGE_LIBRARY));
    if (!folder) throw kInvalidArgument;
    bool exists = false;
    readSettings([&] { files().AccessUIVersion(*folder, FILE_MODE_READ, exists); });
    const int32_t n = routedGetValueNum(UIID_PAGE_LIST);
    if (n > 0) {
      pushAllowed_ = false;
      appPages_.clear();
      for (int32_t i = 0; i < n; ++i) {
        const int32_t p = routedGetValue(UIID_PAGE_LIST, static_cast<uint32_t>(i));
        appPages_.push_back(p);
        if (p == CM_FUNCTION_PUSH_SCAN) pushAllowed_ = true;
      }
      routedDelValueAll(UIID_PAGE_LIST);
    }
    if (routedGetStringNum(UIID_SAVE_FOLDERS) > 0) {
      const QString* s = routedGetString(UIID_SAVE_FOLDERS, 0);
      if (s) keptSaveFolder_ = *s;
    }
    readSettings([&] {
      files().AccessCommonUserSettings(model_, *folder, app, FILE_MODE_READ, exists, false,
                                       QString());
    });
    if (exists) {
      if (scan_->GetPushScanning()) currentDevice_ = UIID_FIRST_DEVICE;
      return;
    }
    const QString pattern =
        UC_UserSettings::DevPrefName().mid(1) + UC_Utility::ApplicationSuffix(app) + UC_UserSettings::ExtensionName();
    UC_Utility::IsError(ComDeleteFiles(folder, &pattern));
    currentDevice_ = UIID_FIRST_DEVICE;
    return;
  }

  if (!folder) throw kInvalidArgument;
  if (mode == 3) {
    QString path;
    // Without a common file there is nothing to reload, unless an earlier reload failed
    // after freeing the pages (its retry comes here after the files were deleted): the
    // pages are then built again from the tables rather than left missing.
    if (!UC_Utility::CreatePathAndExist(path, 1024, *folder, UC_UserSettings::ComPrefName(), app,
                                        UC_UserSettings::ExtensionName()) &&
        devicePagesBuilt())
      return;
    pagesComplete_ = false;
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_DEVICE);
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_SETTING);
    DeAllocateMemoryForMapObject(DELETE_MEMORY_ALL);
    currentControls_ = nullptr;
    scanControls_ = nullptr;
    bool exists = false;
    readSettings([&] {
      files().AccessCommonUserSettings(model_, *folder, app, FILE_MODE_READ, exists, false,
                                       QString());
    });
    if (exists) {
      if (scan_->GetPushScanning()) currentDevice_ = UIID_FIRST_DEVICE;
      if (keptSaveFolder_)
        routedSetString(UIID_SAVE_FOLDERS, *keptSaveFolder_,
                        static_cast<uint32_t>(keptSaveFolder_->size()), 0,
                        UC_UIIDInfo::GetTypeInUIID(UIID_SAVE_FOLDERS + 1), -1);
    } else {
      const QString& pattern = UC_UserSettings::DeleteFileName();
      UC_Utility::IsError(ComDeleteFiles(folder, &pattern));
      currentDevice_ = UIID_FIRST_DEVICE;
    }
  } else if (mode == 2) {
    {
      const uint32_t index = currentDevice_ >= UIID_FIRST_DEVICE ? currentDevice_ - UIID_FIRST_DEVICE : 0;
      if (devicePagesBuilt() && static_cast<int32_t>(index) < routedGetStringNum(UIID_DEVICE_FOLDERS)) {
        if (const QString* df = routedGetString(UIID_DEVICE_FOLDERS, index)) {
          bool exists = false;
          files().AccessUserSettings(model_, *df, app, FILE_MODE_WRITE, exists);
        }
      }
    }
    pagesComplete_ = false;
    if (UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS))
      currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(CTRL_DEVICE));
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_DEVICE);
    DeAllocateMemoryForMapObject(DELETE_MEMORY_DEVICE);
    if (keptSaveFolder_)
      routedSetString(UIID_SAVE_FOLDERS, *keptSaveFolder_,
                      static_cast<uint32_t>(keptSaveFolder_->size()), 0,
                      UC_UIIDInfo::GetTypeInUIID(UIID_SAVE_FOLDERS + 1), -1);
    if (qlt_) {
      qlt_->CountUpBootData(1);
      qlt_->Terminate();
    }
  } else {  // mode 1
    pagesComplete_ = false;
    bool exists = false;
    readSettings([&] {
      files().AccessCommonUserSettings(model_, *folder, app, FILE_MODE_READ, exists, true,
                                       QString());
    });
    if (!exists && stringElement0(UIID_NETWORK_DEVICE) == nullptr) SearchNetworkDevice();
    usbPush_.clear();
    networkPush_.clear();
    const int32_t n = deviceNameCount();
    usbPush_.reserve(static_cast<size_t>(n));
    networkPush_.reserve(static_cast<size_t>(n));
    UC_LLDTorvex temp(env_);
    temp.Initialize();
    for (int32_t i = 0; i < n; ++i) {
      const QString* path = i < routedGetStringNum(UIID_DEVICE_TABLES)
                                ? routedGetString(UIID_DEVICE_TABLES, static_cast<uint32_t>(i))
                                : nullptr;
      temp.SetTorvexTablePath(path ? *path : QString(), 1024);
      temp.SetInterface(i < routedGetValueNum(UIID_INTERFACES)
                            ? routedGetValue(UIID_INTERFACES, static_cast<uint32_t>(i))
                            : -1);
      temp.Update();
      temp.PreReadLLDTorvex(usbPush_, networkPush_);
    }
  }
  commonSteps();
}

void UC_UIController::commonSteps() {
  const QString* folder = settingsFolder();
  const QString* app = launchingApp();
  if (currentDevice_ == 0) SearchDeviceList();
  uint32_t index = currentDevice_ - UIID_FIRST_DEVICE;
  if (currentDevice_ < UIID_FIRST_DEVICE ||
      static_cast<int32_t>(index) >= std::max(0, routedGetStringNum(UIID_DEVICE_TABLES))) {
    currentDevice_ = UIID_FIRST_DEVICE;
    index = 0;
  }
  loadDeviceTable(*lld_, index);

  const QString* uiPath = static_cast<int32_t>(index) < routedGetStringNum(UIID_UI_TABLES)
                              ? routedGetString(UIID_UI_TABLES, index)
                              : nullptr;
  ui_->SetTorvexTablePath(uiPath ? *uiPath : QString(), 1024);
  uiTableName_ = uiPath ? QFileInfo(*uiPath).fileName() : QString();

  const int32_t rememberedPage = currentPage_;
  std::vector<int32_t> pushPages;
  lld_->GetPushPageID(pushPages);

  bool exists = false;
  const QString* devFolder = static_cast<int32_t>(index) < routedGetStringNum(UIID_DEVICE_FOLDERS)
                                 ? routedGetString(UIID_DEVICE_FOLDERS, index)
                                 : nullptr;
  if (!devFolder) throw kInvalidArgument;
  readSettings([&] { files().AccessUserSettings(model_, *devFolder, app, FILE_MODE_READ, exists); });
  (void)folder;

  int32_t ocrState = 0;
  Collected collected;
  if (exists) {
    ocrState = CheckOCRInstall();
    GetDeviceAndDicInfo(index);
    GetUndecidedCtrls(collected);
    AdjustSettingPageCtrls();
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
  } else {
    MakePage(collected, pushPages, -1);
    GetDeviceAndDicInfo(index);
    AdjustSettingPageCtrls();
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
    GetSavedEveryDocs(-1);
    SetOSLanguage();
  }

  if (scan_->GetPushScanning()) SetPageID(scan_->GetPushScanPageID(lld_->GetDeviceType()));
  else SetPageID(rememberedPage);

  SynchronizeControl(CTRL_DEVICE, static_cast<int32_t>(currentDevice_));

  if (!appPages_.empty()) {
    const int32_t n = GetValue(UIID_PAGE_COUNT);
    std::vector<int32_t> tablePages;
    for (int32_t i = 0; i < n; ++i)
      tablePages.push_back(routedGetValue(UIID_PAGE_LIST, static_cast<uint32_t>(i)));
    UC_Control* common = controlsOf(CM_PAGE_COMMON);
    if (common) common->DelCtrlList(CTRL_PAGE_LIST);
    routedDelValueAll(UIID_PAGE_LIST);
    for (int32_t p : appPages_) {
      if (p == CM_FUNCTION_PUSH_SCAN) continue;
      if (std::find(tablePages.begin(), tablePages.end(), p) == tablePages.end()) continue;
      if (common) common->SetCtrlList(CTRL_PAGE_LIST, p);
      routedSetValue(UIID_PAGE_LIST, p, UIID_TYPE_NUMBER_ELEMENT);
    }
  }
  if (pushAllowed_) {
    UC_Control* common = controlsOf(CM_PAGE_COMMON);
    for (int32_t p : pushPages) {
      if (common) common->SetCtrlList(CTRL_PAGE_LIST, p);
      if (p != CM_PUSH_SCANNER_NO_SCAN) routedSetValue(UIID_PAGE_LIST, p, UIID_TYPE_NUMBER_ELEMENT);
    }
  }

  if (ocrState == 2) {
    const int32_t before = currentPage_;
    std::vector<int32_t> pages;
    for (const auto& [page, set] : model_.controls)
      if (set) pages.push_back(page);
    for (int32_t page : pages) {
      SetPageID(page);
      UpdateControlForOpen();
    }
    SetPageID(before);
  }

  pagesComplete_ = true;

  if (qlt_) {
    const QString* name = static_cast<int32_t>(index) < deviceNameCount()
                              ? routedGetString(UIID_DEVICE_NAMES, index)
                              : nullptr;
    const QString& id = lld_->GetDeviceID();
    const QString* version = stringElement0(UIID_VERSION_TEXT);
    qlt_->Initialize(name, id.isEmpty() ? nullptr : &id, version);
    qlt_->SetVersion(version);
    qlt_->SetLaunchApp(routedGetStringNum(UIID_LAUNCH_APP) > 0 ? routedGetStringCls(UIID_LAUNCH_APP, 0)
                                                          : nullptr);
  }
}

void UC_UIController::SearchDeviceList() {
  currentDevice_ = UIID_FIRST_DEVICE;
  const int32_t n = deviceNameCount();
  for (int32_t i = 0; i < n; ++i) {
    const QString* name = routedGetString(UIID_DEVICE_NAMES, static_cast<uint32_t>(i));
    if (name && *name == model_.deviceName) {
      currentDevice_ = UIID_FIRST_DEVICE + static_cast<uint32_t>(i);
      return;
    }
  }
}

void UC_UIController::SearchNetworkDevice() {
  currentDevice_ = UIID_FIRST_DEVICE;
  const int32_t n = deviceNameCount();
  if (n < 1) return;
  const QString* first = routedGetString(UIID_DEVICE_NAMES, 0);
  if (!first) return;
  const QString twin = *first + QStringLiteral(" Network");
  for (int32_t i = 0; i < n; ++i) {
    const QString* name = routedGetString(UIID_DEVICE_NAMES, static_cast<uint32_t>(i));
    if (name && *name == twin) {
      currentDevice_ = UIID_FIRST_DEVICE + static_cast<uint32_t>(i);
      return;
    }
  }
}

void UC_UIController::SetPageID(int32_t page) {
  currentPage_ = page;
  currentStore_ = &model_.storeOf(page);
  if (UC_Control* set = controlsOf(page)) currentControls_ = set;
  UC_Control* common = controlsOf(CM_PAGE_COMMON);
  if (!common) return;
  common->SetCtrlValue(CTRL_INFO_CURRENT_PAGE, page);
  common->SetCtrlValueObject(CTRL_INFO_CURRENT_PAGE, TABLE_SLOT_PAGE);
  uint16_t number = 7;
  (void)GetUITorvexNum(&number);
  if (number >= 5) common->SetIsPageValue(page);
  lld_->SetPageID(page);
  const int32_t support[] = {
      lld_->GetPushSupportColor(),     lld_->GetPushSupportResolution(),
      lld_->GetPushSupportDocSize(),   lld_->GetPushSupportFormat(),
      lld_->GetPushSupportUnsharp(),   lld_->GetPushSupportDescreen(),
      lld_->GetPushSupportShowThrough(), lld_->GetPushSupportDocDirect(),
      lld_->GetPushSupportDuplexScan(), lld_->GetPushSupportDuplexBind(),
      lld_->GetPushSupportDuplexOutput()};
  for (int32_t i = 0; i < 11; ++i) {
    common->SetCtrlValue(CTRL_INFO_PUSH_SUPPORT + i, support[i]);
    common->SetCtrlValueObject(CTRL_INFO_PUSH_SUPPORT + i, TABLE_SLOT_PUSH_SUPPORT);
  }
}

StatusCode UC_UIController::GetUITorvexNum(uint16_t* number) const {
  static const char* const kNames[] = {"OVUI001.TBL", "OVUI002.TBL", "OVUI003.TBL", "OVUI004.TBL",
                                       "OVUI005.TBL", "OVUI006.TBL", "OVUI007.TBL"};
  for (uint16_t i = 0; i < 7; ++i) {
    if (uiTableName_ == QLatin1String(kNames[i])) {
      if (number) *number = static_cast<uint16_t>(i + 1);
      return 0;
    }
  }
  if (number) *number = 7;
  return kUnknownUITable;
}

// ---------------------------------------------------------------------------
// Freeing

void UC_UIController::DeAllocateMemoryForUIIDInfo(int32_t mode) {
  if (mode == DELETE_MEMORY_ALL) {
    if (model_.stores.empty()) return;
    model_.stores.clear();
    currentStore_ = nullptr;
    return;
  }
  UC_UIIDInfo* before = currentStore_;
  for (auto& [page, set] : model_.controls) {
    if (!set) continue;
    if (mode == DELETE_MEMORY_DEVICE ? page == CM_FUNCTION_SETTINGS : page != CM_FUNCTION_SETTINGS) continue;
    UC_UIIDInfo* store = storeOf(page);
    if (!store) continue;
    currentStore_ = store;
    for (const auto& prop : set->properties()) {
      const uint32_t uiid = static_cast<uint32_t>(prop->uiidDefStart);
      if (prop->uiidDefStart == static_cast<int32_t>(CM_NO_ITEM)) continue;
      const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
      const uint32_t cls = UC_UIIDInfo::GetSaveFile(uiid);
      const bool remove =
          prop->save == SAVE_CODE_RELOAD ||
          (mode == DELETE_MEMORY_DEVICE ? (cls == SAVE_CLASS_DEVICE || cls == SAVE_CLASS_PAGE)
                                        : cls == SAVE_CLASS_COMMON);
      if (prop->save == SAVE_CODE_RELOAD) routedDelValueAll(key);
      if (!remove) continue;
      const UIID_TYPE t = UC_UIIDInfo::GetTypeInUIID(uiid);
      if (t == UIID_TYPE_STRING || t == UIID_TYPE_STRING_ELEMENT || t == UIID_TYPE_STRING_LIST ||
          t == UIID_TYPE_STRING_COUNT)
        routedDelStringAll(key);
      else
        routedDelValueAll(key);
    }
  }
  currentStore_ = before;
}

void UC_UIController::DeAllocateMemoryForMapObject(int32_t mode) {
  if (model_.controls.empty()) return;
  for (auto it = model_.controls.begin(); it != model_.controls.end();) {
    if (mode != DELETE_MEMORY_ALL && it->first == CM_FUNCTION_SETTINGS) {
      ++it;
      continue;
    }
    if (it->second.get() == currentControls_) currentControls_ = nullptr;
    if (it->second.get() == scanControls_) scanControls_ = nullptr;
    it = model_.controls.erase(it);
  }
}

void UC_UIController::DeAllocateMemory() {
  DeAllocateMemoryForMapObject(DELETE_MEMORY_ALL);
  DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_ALL);
  ui_.reset();
  lld_.reset();
  scan_.reset();
  qlt_.reset();
  saveParam_.reset();
  keptSaveFolder_.reset();
  uiTableName_.clear();
}

// ---------------------------------------------------------------------------
// Page construction

void UC_UIController::MakePage(Collected& collected, const std::vector<int32_t>& pushPages,
                               int32_t page) {
  std::vector<int32_t> pages;
  if (page == -1) {
    ui_->GetInitializeList(pages);
    pages.insert(pages.end(), pushPages.begin(), pushPages.end());
  } else {
    pages.push_back(page);
  }
  for (int32_t p : pages) {
    if (controlsOf(p)) continue;
    model_.controls[p] = std::make_unique<UC_Control>();
    UC_Control* set = controlsOf(p);
    if (!set) throw kTableQueryFailed;
    const int32_t table = ui_->GetInitializeTable(p);
    std::vector<int32_t> ids;
    ui_->GetControlIDList(ids, table);
    std::vector<int64_t> entries;
    for (int32_t id : ids) {
      auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
      PVUC_CtrlProperty_struct* raw = prop.get();
      set->AddControlProperty(std::move(prop));
      ui_->GetControlProperty(*raw, id);
      if (raw->stateTableCategory == TABLE_PER_PAGE)
        raw->stateTableCategory = ui_->GetTableNoFromOtherList(id, p);
      if (raw->stateTableCategory != TABLE_NONE) entries.push_back(makeEntry(id, 1));
      if (raw->listTableCategory == TABLE_PER_PAGE) {
        raw->listTableCategory = ui_->GetTableNoFromOtherList(id, p);
        entries.push_back(makeEntry(id, 0));
      } else if (!(raw->listTableCategory == TABLE_NONE && raw->stringTableCategory == TABLE_NONE)) {
        entries.push_back(makeEntry(id, 0));
      }
      if (raw->uiidDefStart != static_cast<int32_t>(CM_NO_ITEM)) raw->value = raw->uiidDefStart;
    }
    if (!entries.empty()) collected[p] = std::move(entries);
  }
}

void UC_UIController::GetUndecidedCtrls(Collected& collected) {
  for (auto& [page, set] : model_.controls) {
    if (!set) continue;
    std::vector<int64_t> entries;
    std::vector<int32_t> ids;
    for (const auto& prop : set->properties())
      if (prop->save == SAVE_CODE_RELOAD) ids.push_back(prop->ctrlID);
    for (int32_t id : ids) {
      auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
      prop->ctrlID = id;
      PVUC_CtrlProperty_struct* raw = prop.get();
      if (!set->ModControlProperty(prop)) continue;
      ui_->GetControlProperty(*raw, id);
      if (raw->stateTableCategory != TABLE_NONE) entries.push_back(makeEntry(id, 1));
      if (!(raw->listTableCategory == TABLE_NONE && raw->stringTableCategory == TABLE_NONE))
        entries.push_back(makeEntry(id, 0));
      if (raw->uiidDefStart != static_cast<int32_t>(CM_NO_ITEM)) raw->value = raw->uiidDefStart;
    }
    if (!entries.empty()) collected[page] = std::move(entries);
  }
}

void UC_UIController::AdjustSettingPageCtrls() {
  UC_Control* set = controlsOf(CM_FUNCTION_SETTINGS);
  if (!set) throw kTableQueryFailed;
  std::vector<int32_t> ids;
  ui_->GetControlIDList(ids, ui_->GetInitializeTable(CM_FUNCTION_SETTINGS));
  for (size_t k = 0; k < ids.size(); ++k) {
    if (set->GetCtrlItemNum() == 0 || set->GetCtrlIDExist(ids[k])) continue;
    auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
    PVUC_CtrlProperty_struct* raw = prop.get();
    const int32_t at = std::min<int32_t>(static_cast<int32_t>(k),
                                         static_cast<int32_t>(set->GetCtrlItemNum()));
    set->InsertControlProperty(at, std::move(prop));
    ui_->GetControlProperty(*raw, ids[k]);
  }
  for (const auto& prop : set->properties()) {
    if (std::find(ids.begin(), ids.end(), prop->ctrlID) != ids.end()) continue;
    prop->enable = CM_DISABLED;
    prop->visible = CM_HIDDEN;
  }
}

void UC_UIController::GetDeviceAndDicInfo(uint32_t deviceIndex) {
  auto it = model_.controls.find(CM_PAGE_COMMON);
  if (it == model_.controls.end()) throw kTableQueryFailed;
  UC_Control* c = it->second.get();
  if (!c) return;
  auto put = [&](int32_t id, int32_t value, int32_t slot) {
    c->SetCtrlValue(id, value);
    if (slot >= 0) c->SetCtrlValueObject(id, slot);
  };
  auto ocr = [&](uint32_t uiid) { return routedGetValue(uiid, 0) == CM_OCR_INSTALLED; };
  put(CTRL_INFO_DEVICE_TYPE, lld_->GetDeviceType(), -1);
  put(CTRL_INFO_SCAN_METHOD, lld_->GetScanMethod(), -1);
  put(CTRL_INFO_INTERFACE, lld_->GetInterface(), 75);
  put(CTRL_INFO_JPEG_TRANSFER, lld_->GetJpegTrans(), 87);
  put(CTRL_INFO_SOHO, lld_->GetSOHO(), 111);
  put(CTRL_INFO_OCR_JAPANESE, ocr(UIID_OCR_JAPANESE) ? OCR_JAPANESE_INSTALLED : OCR_JAPANESE_MISSING, 82);
  put(CTRL_INFO_OCR_EUROPEAN, ocr(UIID_OCR_EUROPEAN) ? OCR_EUROPEAN_INSTALLED : OCR_EUROPEAN_MISSING, 83);
  put(CTRL_INFO_OCR_CHINESE_SIMPLIFIED, ocr(UIID_OCR_CHINESE_SIMPLIFIED) ? OCR_CHINESE_SIMPLIFIED_INSTALLED : OCR_CHINESE_SIMPLIFIED_MISSING, 84);
  put(CTRL_INFO_OCR_CHINESE_TRADITIONAL, ocr(UIID_OCR_CHINESE_TRADITIONAL) ? OCR_CHINESE_TRADITIONAL_INSTALLED : OCR_CHINESE_TRADITIONAL_MISSING, 85);
  put(CTRL_INFO_OCR_KOREAN, ocr(UIID_OCR_KOREAN) ? OCR_KOREAN_INSTALLED : OCR_KOREAN_MISSING, 86);
  const bool anyOCR = ocr(UIID_OCR_JAPANESE) || ocr(UIID_OCR_EUROPEAN) || ocr(UIID_OCR_CHINESE_SIMPLIFIED) || ocr(UIID_OCR_CHINESE_TRADITIONAL) || ocr(UIID_OCR_KOREAN);
  put(CTRL_INFO_OCR, anyOCR ? CM_OCR_INSTALLED : CM_OCR_MISSING, 81);
  put(CTRL_INFO_PAPER_STANDARD, routedGetValue(UIID_PAPER_STANDARD, 0), 70);
  put(CTRL_INFO_HELP_BOOK,
      routedGetValueNum(UIID_HELP_BOOKS) > static_cast<int32_t>(deviceIndex)
          ? routedGetValue(UIID_HELP_BOOKS, deviceIndex)
          : -1,
      76);
  put(CTRL_INFO_WEB_MANUAL, lld_->GetWebManual(), 105);
  int32_t launcher = LAUNCHER_MAIN;
  if (const QString* app = launchingApp()) {
    if (UC_Utility::MatchesPattern(*app, QStringLiteral("FHW_Benchloom*"))) launcher = LAUNCHER_BENCHLOOM;
    else if (UC_Utility::MatchesPattern(*app, QStringLiteral("FHW*"))) launcher = LAUNCHER_FHW;
  }
  put(CTRL_INFO_LAUNCHER, launcher, 90);
  put(CTRL_INFO_PLATFORM, PLATFORM_OWN, TABLE_SLOT_PLATFORM);
  put(CTRL_INFO_SEND_PAGE, controlsOf(CM_PUSH_SCANNER_SEND) ? SEND_PAGE_PRESENT : SEND_PAGE_ABSENT, 114);
  put(CTRL_INFO_FOUR_BUTTON_PDF, lld_->GetSFS4BTNPDF() == FOUR_BUTTON_PDF ? FOUR_BUTTON_PDF : NO_FOUR_BUTTON_PDF, 122);
  put(CTRL_INFO_FEEDER_SIZES, lld_->GetADFDocSizeSupportOneside(), 153);
  put(CTRL_INFO_FEEDER_SIZES_DUPLEX, lld_->GetADFDocSizeSupportDuplex(), 154);

  routedSetValue(UIID_READ_BASE_POSITION, lld_->GetReadBasePos(), UIID_TYPE_NUMBER);
  routedSetValue(UIID_TABLE_YEAR, lld_->GetLLDYear(), UIID_TYPE_NUMBER);
  routedSetValue(UIID_MANUAL_KIND, lld_->GetWebManual(), UIID_TYPE_NUMBER);

  auto putString = [&](uint32_t uiid, const QString& text) {
    routedSetString(uiid, text, static_cast<uint32_t>(text.size()), 0, UIID_TYPE_STRING, -1);
  };
  putString(UIID_WEB_MANUAL_FNC, lld_->GetWebManual_FNC());
  // A name the web-manual rule cannot split gives no device text; the device still loads.
  QString deviceText;
  if (static_cast<int32_t>(deviceIndex) < deviceNameCount()) {
    if (const QString* name = routedGetString(UIID_DEVICE_NAMES, deviceIndex))
      deviceText = GetDeviceForWebManual(*name).value_or(QString());
  }
  putString(UIID_WEB_MANUAL_DEVICE, deviceText);
  putString(UIID_WEB_MANUAL_TYP, lld_->GetWebManual_TYP());
  putString(UIID_WEB_MANUAL_CTV, lld_->GetWebManual_CTV());
  putString(UIID_WEB_MANUAL_CTN1, lld_->GetWebManual_CTN1());
  putString(UIID_WEB_MANUAL_CTN2, lld_->GetWebManual_CTN2());
  putString(UIID_WEB_MANUAL_CTN3, lld_->GetWebManual_CTN3());
  putString(UIID_WEB_MANUAL_CTN4, lld_->GetWebManual_CTN4());

  if (routedGetValue(UIID_AUTO_MESSAGE, 0) == -1) routedSetValue(UIID_AUTO_MESSAGE, CM_AUTO_MESSAGE_ON, UIID_TYPE_NUMBER);
  if (routedGetValueNum(UIID_USB_PUSH) <= 0)
    for (int32_t v : usbPush_) routedSetValue(UIID_USB_PUSH, v, UIID_TYPE_NUMBER_ELEMENT);
  if (routedGetValueNum(UIID_NETWORK_PUSH) <= 0)
    for (int32_t v : networkPush_) routedSetValue(UIID_NETWORK_PUSH, v, UIID_TYPE_NUMBER_ELEMENT);
  if (lld_->GetDeviceType() == CM_DEVICE_SCANNER) {
    if (routedGetValue(UIID_BUTTON_INFO, 0) == -1) routedSetValue(UIID_BUTTON_INFO, CM_BUTTON_INFO_ON, UIID_TYPE_NUMBER);
    routedSetValue(UIID_SCANNER_BUTTONS, lld_->GetSFSButtonNum(), UIID_TYPE_NUMBER);
  }
}

void UC_UIController::GetSavedEveryDocs(int32_t page) {
  for (auto& [p, set] : model_.controls) {
    if (!set || (page != -1 && p != page)) continue;
    const int32_t n = set->GetCtrlListSize(CTRL_DOCUMENT_TYPE);
    if (n <= 0) continue;
    std::vector<int32_t> ids;
    ui_->GetCtrlsSavedEveryDocs(ids);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t docType = set->GetCtrlList(CTRL_DOCUMENT_TYPE, static_cast<uint32_t>(j));
      for (int32_t id : ids)
        if (set->GetCtrlIDExist(id)) set->AddCtrlToSavedEveryDocs(docType, {id, 0});
    }
  }
}

void UC_UIController::SetOSLanguage() {
  UC_Control* set = controlsOf(CM_FUNCTION_SETTINGS);
  if (!set) return;
  struct Row {
    int32_t language;
    uint32_t component;
    int32_t code;
  };
  static constexpr Row kRows[] = {
      // Windows language id, the OCR component it needs, the OCR language code (4401 to 4427).
      {1028, UIID_OCR_CHINESE_TRADITIONAL, 4402}, {1041, UIID_OCR_JAPANESE, 4413},
      {1042, UIID_OCR_KOREAN, 4414},   {2052, UIID_OCR_CHINESE_SIMPLIFIED, 4401},
      {1029, UIID_OCR_EUROPEAN, 4403}, {1030, UIID_OCR_EUROPEAN, 4405}, {1031, UIID_OCR_EUROPEAN, 4404},
      {1033, UIID_OCR_EUROPEAN, 4423}, {1034, UIID_OCR_EUROPEAN, 4406}, {1035, UIID_OCR_EUROPEAN, 4407},
      {1036, UIID_OCR_EUROPEAN, 4408}, {1038, UIID_OCR_EUROPEAN, 4410}, {1040, UIID_OCR_EUROPEAN, 4412},
      {1043, UIID_OCR_EUROPEAN, 4415}, {1044, UIID_OCR_EUROPEAN, 4416}, {1045, UIID_OCR_EUROPEAN, 4417},
      {1046, UIID_OCR_EUROPEAN, 4418}, {1049, UIID_OCR_EUROPEAN, 4419}, {1053, UIID_OCR_EUROPEAN, 4420},
      {1055, UIID_OCR_EUROPEAN, 4422}};
  const int32_t language = routedGetValue(UIID_SYSTEM_LANGUAGE, 0);
  for (const Row& r : kRows) {
    if (r.language != language) continue;
    if (routedGetValue(r.component, 0) == CM_OCR_INSTALLED) set->SetCtrlValue(CTRL_OCR_LANGUAGE, r.code);
    return;
  }
}

int32_t UC_UIController::CheckOCRInstall() {
  UC_Control* c = controlsOf(CM_PAGE_COMMON);
  if (!c) throw kTableQueryFailed;
  bool any = false;
  for (uint32_t u = UIID_OCR_JAPANESE; u <= UIID_OCR_KOREAN; ++u) any = any || routedGetValue(u, 0) == CM_OCR_INSTALLED;
  const int32_t saved = c->GetCtrlValue(CTRL_INFO_OCR);
  if (any && saved == CM_OCR_MISSING) return 1;
  if (!any && saved == CM_OCR_INSTALLED) return 2;
  return 0;
}

// ---------------------------------------------------------------------------
// Dependent controls

int32_t UC_UIController::typeDefault(int32_t type) const {
  switch (type) {
    case CM_CONTROL_DISCLOSURE: return CM_DISCLOSURE_OPEN;
    case CM_CONTROL_RADIO: return CM_RADIO_OFF;
    case CM_CONTROL_CHECK_BOX: return CM_OFF;
    default: return -1;
  }
}

int32_t UC_UIController::resolveItemPage(int32_t page, int32_t decidingPage) const {
  if (page == PAGE_DECIDING) return decidingPage;
  if (page == PAGE_OPENER) {
    UC_Control* c = controlsOf(CM_PAGE_COMMON);
    if (!c) return 0;
    const int32_t opener = c->GetCtrlValue(CTRL_INFO_OPENER);
    return opener == OPENER_DEFAULT ? CM_FUNCTION_AUTO : opener;
  }
  return page;
}

void UC_UIController::DecideCtrlValue(Collected& collected, int32_t from, int32_t changedType) {
  UC_Control* common = controlsOf(CM_PAGE_COMMON);
  if (!common) throw kTableQueryFailed;
  const int32_t platform = common->GetCtrlValue(CTRL_INFO_PLATFORM);
  size_t remaining = 0;
  for (const auto& [page, entries] : collected)
    for (int64_t e : entries)
      if (e != kDecided) ++remaining;

  auto undecided = [&](int32_t page, int32_t ctrl) {
    auto it = collected.find(page);
    if (it == collected.end()) return false;
    for (int64_t e : it->second)
      if (e != kDecided && entryCtrl(e) == ctrl) return true;
    return false;
  };

  while (remaining > 0) {
    size_t decidedThisPass = 0;
    for (auto& [page, entries] : collected) {
      SetPageID(page);
      for (int64_t& entry : entries) {
        if (entry == kDecided) continue;
        const int32_t ctrl = entryCtrl(entry);
        const int32_t kind = entryKind(entry);
        if (currentControls_ && !currentControls_->GetCtrlIDExist(ctrl)) {
          entry = kDecided;
          --remaining;
          ++decidedThisPass;
          continue;
        }
        std::vector<PVUC_SearchItem_struct> items;
        ui_->GetSearchItemList(items, ctrl, kind == 0 ? 1 : 0);
        bool wait = false;
        for (auto& item : items) {
          const int32_t itemPage = resolveItemPage(item.page, page);
          if (undecided(itemPage, item.ctrlID)) {
            wait = true;
            break;
          }
          UC_Control* src = controlsOf(itemPage);
          if (!src) throw kTableQueryFailed;
          item.value = src->GetCtrlValue(item.ctrlID);
          item.slot = src->GetCtrlValueObject(item.ctrlID);
          if (item.value == -1 && item.slot == 0) {
            PVUC_CtrlProperty_struct p;
            ui_->GetControlProperty(p, item.ctrlID);
            item.slot = p.valueObject;
            item.value = typeDefault(p.type);
          }
        }
        if (wait) continue;
        UC_Control* set = controlsOf(page);
        if (!set) throw kTableQueryFailed;
        PVUC_CtrlProperty_struct prop = set->GetCtrlProperty(ctrl);
        int32_t update = UPDATE_VALUE_DEFAULT;
        int32_t saved = 0;
        if (from != CALLED_FROM_BUILD) {
          const int32_t docType = set->GetCtrlValue(CTRL_DOCUMENT_TYPE);
          if (docType != -1 && set->GetIsCtrlIDExistInSavedEveryDocs(docType, ctrl)) {
            update = UPDATE_VALUE_GIVEN;
            saved = set->GetCtrlValueInSavedEveryDocs(docType, ctrl);
          } else {
            update = UPDATE_VALUE_KEEP;
          }
        }
        if (kind == 0) {
          if (prop.listTableCategory != TABLE_NONE) {
            ui_->DecideValueFromListTable(prop, items, update, saved);
            if (prop.uiidDefStart != static_cast<int32_t>(CM_NO_ITEM)) {
              const uint32_t u = static_cast<uint32_t>(prop.uiidDefStart);
              const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
              for (int32_t v : prop.list) routedSetValue(key, v, UC_UIIDInfo::GetTypeInUIID(u));
            }
            set->SetCtrlProperty(prop);
          }
          if (prop.stringTableCategory != TABLE_NONE) {
            const uint32_t u = static_cast<uint32_t>(prop.uiidDefStart);
            const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
            if (routedGetStringNum(key) <= 0) {
              if (ctrl == CTRL_SAVE_FOLDER) items.push_back({0, 0, platform, TABLE_SLOT_PLATFORM});
              std::vector<CWSTR_ALLOC> strings;
              ui_->DecideValueFromStringTable(prop, strings, items, update);
              for (size_t i = 0; i < strings.size(); ++i) {
                const QString* t = strings[i].get();
                const QString text = t ? *t : QString();
                routedSetString(key, text, std::max<uint32_t>(strings[i].GetMaxLength(),
                                                              static_cast<uint32_t>(text.size())),
                                static_cast<uint32_t>(i), UC_UIIDInfo::GetTypeInUIID(u), -1);
              }
            }
          }
        } else {
          ui_->DecideValueFromStateTable(prop, items, update, saved, changedType);
          set->SetCtrlProperty(prop);
        }
        entry = kDecided;
        --remaining;
        ++decidedThisPass;
      }
    }
    if (decidedThisPass == 0) throw kTableQueryFailed;
  }
}

void UC_UIController::collectDependents(Collected& collected, const std::vector<int32_t>& ids) const {
  auto& entries = collected[currentPage_];
  for (int32_t id : ids) {
    PVUC_CtrlProperty_struct p;
    ui_->GetControlProperty(p, id);
    if (p.stateTableCategory != TABLE_NONE) entries.push_back(makeEntry(id, 1));
    if (!(p.listTableCategory == TABLE_NONE && p.stringTableCategory == TABLE_NONE))
      entries.push_back(makeEntry(id, 0));
  }
  if (entries.empty()) collected.erase(currentPage_);
}

void UC_UIController::SetUIAction(int32_t source, int32_t ctrlID, int32_t value) {
  switch (ctrlID) {
    case CTRL_HELP_MAIN: if (qlt_) qlt_->IncrementHelpMain(); break;
    case CTRL_HELP_SCAN: if (qlt_) qlt_->IncrementHelpScan(); break;
    case CTRL_HELP_SPECIAL: if (qlt_) qlt_->IncrementHelpSpecial(); break;
    case CTRL_HELP_STITCH: if (qlt_) qlt_->IncrementHelpStitch(); break;
    case CTRL_RESTORE_DEFAULTS: RestoreUserSettings(currentPage_); break;
    case CTRL_APPLY_TO_ALL: {
      const int32_t before = currentPage_;
      std::vector<int32_t> pages;
      for (const auto& [page, set] : model_.controls)
        if (set) pages.push_back(page);
      for (int32_t page : pages) {
        SetPageID(page);
        UC_Control* set = controlsOf(page);
        const int32_t v = set->GetCtrlValue(CTRL_FILE_NAME);
        const int32_t u = set->GetCtrlUiidDefStart(CTRL_FILE_NAME);
        if (v != -1 && u != -1 && u != static_cast<int32_t>(CM_NO_ITEM)) {
          if (currentStore_ && v >= u)
            currentStore_->SwapString(UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(u)),
                                      static_cast<uint32_t>(v - u));
          set->SetCtrlValue(CTRL_FILE_NAME, u);
        }
        uint16_t number = 7;
        (void)GetUITorvexNum(&number);
        if (page == CM_PAGE_FORMAT && number < 5) {
          UpdateControlForOpen();
          MergeUIIDInfo();
        }
      }
      SetPageID(before);
      SaveSetting();
      break;
    }
    case CTRL_ROTATE_LEFT:
    case CTRL_ROTATE_RIGHT: if (qlt_) qlt_->SetRotateImage(1); break;
    default:
      if (currentControls_) currentControls_->SetCtrlValue(ctrlID, value);
  }
  if (currentControls_) {
    static constexpr int32_t kLists[] = {CTRL_OPEN_APPLICATIONS, CTRL_MAIL_APPLICATIONS, CTRL_SEND_APPLICATIONS, CTRL_COPY_FOLDERS, CTRL_OCR_APPLICATIONS, CTRL_SAVE_FOLDER, CTRL_SEND_DEVICE_APPLICATIONS};
    if (std::find(std::begin(kLists), std::end(kLists), ctrlID) != std::end(kLists))
      CheckDeletedDropDownItem(ctrlID, value);
    if (currentControls_->GetCtrlAsync(ctrlID) == ASYNC_ALL_PAGES) SynchronizeControl(ctrlID, value);
    const int32_t docType = currentControls_->GetCtrlValue(CTRL_DOCUMENT_TYPE);
    if (docType != -1 && ctrlID != CTRL_DOCUMENT_TYPE)
      currentControls_->SetCtrlValueInSavedEveryDocs(docType, ctrlID, value);
  }
  std::vector<int32_t> ids;
  ui_->GetListDependOnSearchID(ids, TABLE_SLOT_CONTROL, ctrlID);
  Collected collected;
  collectDependents(collected, ids);
  if (currentControls_) {
    const int32_t type = currentControls_->GetCtrlType(ctrlID);
    DecideCtrlValue(collected, CALLED_FROM_ACTION, type);
  }
  if (ctrlID == CTRL_LARGE_SIZE_SCAN && currentControls_) {
    bool allOff = true;
    for (int32_t c = CM_AFTER_OPEN_APPLICATION; c <= static_cast<int32_t>(CM_AFTER_NOTHING); ++c)
      allOff = allOff && currentControls_->GetCtrlValue(c) == CM_RADIO_OFF;
    if (allOff) SetUIAction(source, CM_AFTER_OPEN_APPLICATION, CM_RADIO_ON);
  }
}

void UC_UIController::UpdateControlForOpen() {
  std::vector<int32_t> ids;
  if (currentPage_ == CM_FUNCTION_SETTINGS) AddSearchIDForSettingPage(ids);
  ui_->GetListDependOnSearchID(ids, TABLE_SLOT_PAGE, currentPage_);
  Collected collected;
  collectDependents(collected, ids);
  DecideCtrlValue(collected, CALLED_FROM_ACTION, -1);
  if (!currentControls_) return;
  const int32_t v = currentControls_->GetCtrlValue(CTRL_CORRECTIONS_DISCLOSURE);
  if (v == -1) return;
  if (v == CM_DISCLOSURE_CLOSED) SetUIAction(0, CTRL_CORRECTIONS_DISCLOSURE, CM_DISCLOSURE_OPEN);
  bool anyShown = false;
  for (int32_t c : {CTRL_AUTO_FIX, CTRL_AUTO_FIX_2, CTRL_UNSHARP_MASK, CTRL_SHOW_THROUGH, CTRL_DESCREEN, CTRL_CUBS, CTRL_CUBS_2, CTRL_ADJUST_SKEW, CTRL_ADJUST_DIRECTION})
    anyShown = anyShown || currentControls_->GetCtrlVisible(c) == CM_SHOWN;
  currentControls_->SetCtrlVisible(CTRL_CORRECTIONS_LABEL, anyShown ? CM_SHOWN : CM_HIDDEN);
  currentControls_->SetCtrlVisible(CTRL_CORRECTIONS_DISCLOSURE, anyShown ? CM_SHOWN : CM_HIDDEN);
  if (v == CM_DISCLOSURE_CLOSED) SetUIAction(0, CTRL_CORRECTIONS_DISCLOSURE, CM_DISCLOSURE_CLOSED);
}

void UC_UIController::AddSearchIDForSettingPage(std::vector<int32_t>& ids) {
  if (currentPage_ != CM_FUNCTION_SETTINGS) return;
  UC_Control* set = controlsOf(CM_FUNCTION_SETTINGS);
  if (!set) throw kTableQueryFailed;
  if (set->GetCtrlIDExist(CTRL_SEND_RESIZE) && std::find(ids.begin(), ids.end(), CTRL_RESIZE) == ids.end()) {
    ids.push_back(CTRL_RESIZE_LABEL);
    ids.push_back(CTRL_RESIZE);
  }
}

void UC_UIController::MergeUIIDInfo() {
  if (!currentControls_) return;
  std::vector<int32_t> ids;
  for (const auto& p : currentControls_->properties()) ids.push_back(p->ctrlID);
  for (int32_t id : ids) {
    const int32_t start = currentControls_->GetCtrlUiidDefStart(id);
    const int32_t end = currentControls_->GetCtrlUiidDefEnd(id);
    if (start == static_cast<int32_t>(CM_NO_ITEM) || end == static_cast<int32_t>(CM_NO_ITEM)) continue;
    const uint32_t u = static_cast<uint32_t>(start);
    if (UC_UIIDInfo::GetTypeInUIID(u) != UIID_TYPE_STRING_ELEMENT) continue;
    const int32_t count = std::max(0, routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(u)));
    currentControls_->SetCtrlList(id, start, count);
    const int32_t special = currentControls_->GetCtrlSpecialRun(id);
    if (special != CM_ACTS_FOR_ITSELF) currentControls_->SetCtrlList(id, special);
  }
}

void UC_UIController::RestoreUserSettings(int32_t page) {
  if (UC_Control* set = controlsOf(page)) {
    if (set == currentControls_) currentControls_ = nullptr;
    if (set == scanControls_) scanControls_ = nullptr;
    model_.controls.erase(page);
    if (storeOf(page) == currentStore_) currentStore_ = nullptr;
    model_.stores.erase(page);
    Collected collected;
    MakePage(collected, {}, page);
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
    GetSavedEveryDocs(page);
    if (page == CM_FUNCTION_SETTINGS) {
      controlsOf(CM_FUNCTION_SETTINGS)->SetCtrlValue(CTRL_DEVICE, static_cast<int32_t>(currentDevice_));
      SetOSLanguage();
    }
  } else if (page == PAGE_CUSTOM_SIZE || page == PAGE_CUSTOM_SCALING) {
    // The custom size and scaling dialogs: their defaults live on the common page.
    Collected collected;
    if (page == PAGE_CUSTOM_SIZE) {
      collected[CM_PAGE_COMMON] = {makeEntry(CTRL_CUSTOM_SIZE_WIDTH, 0), makeEntry(CTRL_CUSTOM_SIZE_HEIGHT, 0)};
    } else {
      collected[CM_PAGE_COMMON] = {makeEntry(CTRL_CUSTOM_SCALING, 0)};
    }
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
    if (page == PAGE_CUSTOM_SIZE) {
      const int32_t unit = routedGetValue(UIID_LENGTH_UNIT, 0);
      routedSetValue(UIID_DISPLAY_UNIT, unit == -1 ? CM_UNIT_MM : unit, UIID_TYPE_NUMBER);
    }
  }
  SetPageID(page);
}

void UC_UIController::CheckDeletedDropDownItem(int32_t ctrlID, int32_t value) {
  const int32_t n =
      std::max(0, routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(value))));
  for (auto& [page, set] : model_.controls) {
    if (!set || !set->GetCtrlIDExist(ctrlID)) continue;
    if (set->GetCtrlValue(ctrlID) - set->GetCtrlUiidDefStart(ctrlID) >= n)
      set->SetCtrlValue(ctrlID, value);
  }
}

void UC_UIController::SynchronizeControl(int32_t ctrlID, int32_t value) {
  for (auto& [page, set] : model_.controls)
    if (set && set->GetCtrlIDExist(ctrlID)) set->SetCtrlValue(ctrlID, value);
}

// ---------------------------------------------------------------------------
// Values, strings and queries

int32_t UC_UIController::GetValue(uint32_t uiid) {
  if (uiid == UIID_OPEN_PAGE) {
    UC_Control* set = controlsOf(currentPage_);
    if (!set) return -1;
    SetPageID(currentPage_);
    const int32_t n = currentControls_ ? static_cast<int32_t>(currentControls_->GetCtrlItemNum()) : -1;
    UpdateControlForOpen();
    MergeUIIDInfo();
    return n;
  }
  if (uiid >= UIID_CONTROL_QUERY_FIRST && uiid <= UIID_CONTROL_QUERY_LAST) {
    const uint32_t upper = uiid >> 16;
    const uint32_t index = (uiid & 0xFFFF) - 1;
    const int32_t id = currentControls_ ? currentControls_->GetCtrlID(index) : 0;
    UC_Control* c = currentControls_;
    switch (upper) {
      case QUERY_CONTROL_ID: return id;
      case QUERY_TYPE: return c ? c->GetCtrlType(id) : -1;
      case QUERY_STRING_ID: return c ? c->GetCtrlStringID(id) : -1;
      case QUERY_ENABLE: return c ? c->GetCtrlEnable(id) : -1;
      case QUERY_VISIBLE: return c ? c->GetCtrlVisible(id) : -1;
      case QUERY_VALUE: return c ? c->GetCtrlValue(id) : -1;
      case QUERY_LIST_SIZE: return c ? c->GetCtrlListSize(id) : -1;
      default: break;
    }
    const uint32_t j = (uiid - UIID_LIST_ITEMS) >> 20;
    if (!c) return -1;
    const int32_t item = c->GetCtrlList(id, j);
    if (id == CTRL_FORMAT || id == CTRL_AUTO_DOCUMENT_FORMAT || id == CTRL_AUTO_PHOTO_FORMAT) {
      UC_UIIDInfo* s = route(UIID_ALLOWED_FORMATS);
      if (s && s->GetValueNum(UIID_ALLOWED_FORMATS) > 0 && !s->IsValue(UIID_ALLOWED_FORMATS, item)) return -1;
    }
    return item;
  }
  if (uiid == UIID_CURRENT_PAGE || uiid == UIID_SCAN_PAGE) return currentPage_;
  if (uiid == UIID_SCALING_CHOICE) {
    if (!currentControls_) return -1;
    const int32_t v = currentControls_->GetCtrlValue(CTRL_SCALING);
    return (v == CM_SCALE_FIT && scan_ && scan_->GetAutoFilmDetect() == 2) ? CM_SCALE_FIT_TURNED : v;
  }
  if (uiid == UIID_COPY_SCALING) return scan_ ? scan_->GetCopyScaling() : 100;
  if (uiid == UIID_SETTINGS_CHECK) {
    UC_Control* s = controlsOf(CM_FUNCTION_SETTINGS);
    return s ? s->GetCtrlValue(CTRL_SETTINGS_CHECK) : -1;
  }
  if (uiid == UIID_PAGE_COUNT) {
    int32_t n = routedGetValueNum(UIID_PAGE_LIST);
    if (n < 0) n = 0;
    if (ComPictavo1Exist() && ComTWAINExist() && lld_ && lld_->GetLLDYear() <= 8) {
      UC_UIIDInfo* s = route(UIID_PAGE_LIST);
      n -= s ? static_cast<int32_t>(s->GetPushValueNum()) : 0;
    }
    return n;
  }
  if (uiid > UIID_PAGE_LIST && uiid <= UIID_PAGE_LIST_LAST) {
    const uint32_t i = uiid - UIID_PAGE_LIST - 1;
    int32_t v = routedGetValue(UIID_PAGE_LIST, i);
    if (IsPushPage(v) && ComPictavo1Exist() && ComTWAINExist() && lld_ && lld_->GetLLDYear() < 9) {
      UC_UIIDInfo* s = route(UIID_PAGE_LIST);
      v = routedGetValue(UIID_PAGE_LIST, i + (s ? s->GetPushValueNum() : 0));
    }
    return v;
  }
  if (uiid == UIID_DATE_SUBFOLDER) {
    if (!scanControls_) return -1;
    int32_t v;
    if (scanControls_->GetCtrlValue(CTRL_SAVE_DIALOG) != CM_ON) {
      v = scanControls_->GetCtrlValue(CTRL_DATE_SUBFOLDER);
    } else if (currentPage_ == CM_PAGE_SAVE_DIALOG && currentControls_) {
      v = currentControls_->GetCtrlValue(CTRL_DATE_SUBFOLDER);
    } else {
      v = scanControls_->GetCtrlValue(CTRL_DATE_SUBFOLDER);
    }
    return v == -1 ? CM_OFF : v;
  }
  if (uiid == UIID_OCR_LANGUAGE) {
    UC_Control* s = controlsOf(CM_FUNCTION_SETTINGS);
    if (!s) return -1;
    if (s->GetCtrlVisible(CTRL_OCR_LANGUAGE) != CM_SHOWN) return CM_OCR_LANGUAGE_DEFAULT;
    const int32_t v = s->GetCtrlValue(CTRL_OCR_LANGUAGE);
    return v == -1 ? CM_OCR_LANGUAGE_DEFAULT : v;
  }
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  switch (UC_UIIDInfo::GetTypeInUIID(uiid)) {
    case UIID_TYPE_NUMBER_COUNT: return routedGetValueNum(key);
    case UIID_TYPE_STRING_COUNT: return routedGetStringNum(key);
    case UIID_TYPE_NUMBER_LIST:
    case UIID_TYPE_STRING_LIST: {
      if (uiid == UIID_DEVICE_NAMES) return static_cast<int32_t>(currentDevice_);
      if (!scan_) return -1;
      if (uiid == UIID_SAVE_FOLDERS && scan_->GetScanPageID() == CM_PUSH_SCANNER_COPY) return UIID_TEMP_FOLDER;
      auto valueOf = [&](UC_Control* c) {
        if (!c) return -1;
        const int32_t id = c->GetCtrlIDFromUIID(static_cast<int32_t>(uiid + 1));
        return id == -1 ? -1 : c->GetCtrlValue(id);
      };
      const bool dialog = scanControls_ && scanControls_->GetCtrlValue(CTRL_SAVE_DIALOG) == CM_ON;
      if (scanControls_ && !dialog) {
        const int32_t v = valueOf(scanControls_);
        if (v != -1) return v;
      }
      if (dialog) {
        const int32_t v = valueOf(currentControls_);
        if (v != -1) return v;
      }
      return valueOf(currentControls_);
    }
    case UIID_TYPE_NUMBER:
    case UIID_TYPE_STRING: return routedGetValue(key, 0);
    default: return routedGetValue(key, (uiid & 0xFFFF) - 1);
  }
}

void UC_UIController::SetValue(uint32_t uiid, int32_t value) {
  if (uiid == UIID_SETTINGS_CHECK) {
    if (UC_Control* s = controlsOf(CM_FUNCTION_SETTINGS)) s->SetCtrlValue(CTRL_SETTINGS_CHECK, value);
    return;
  }
  if (uiid == UIID_CURRENT_PAGE) {
    UC_Control* common = controlsOf(CM_PAGE_COMMON);
    if ((value == CM_PAGE_FEEDER || value == CM_PAGE_FORMAT || value == CM_PAGE_DUPLEX_OUTPUT) && common) {
      common->SetCtrlValue(CTRL_INFO_OPENER, currentPage_);
      common->SetCtrlValueObject(CTRL_INFO_OPENER, TABLE_SLOT_PAGE);
    }
    if (currentPage_ == CM_PAGE_SAVE_DIALOG && value != CM_PAGE_SAVE_DIALOG) MergeSaveDlgInfo(1);
    SetPageID(value);
    if (currentPage_ == CM_PAGE_SAVE_DIALOG) MergeSaveDlgInfo(0);
    return;
  }
  if (uiid == UIID_SCAN_PAGE) {
    if (UC_Control* set = controlsOf(value)) scanControls_ = set;
    routedSetValue(UIID_SCAN_PAGE, value, UIID_TYPE_NUMBER);
    scan_->SetScanPageID(value);
    if (UC_Control* common = controlsOf(CM_PAGE_COMMON)) {
      common->SetCtrlValue(CTRL_INFO_SCAN_PAGE, scan_->GetScanPageID());
      common->SetCtrlValueObject(CTRL_INFO_SCAN_PAGE, TABLE_SLOT_PAGE);
    }
    return;
  }
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(uiid);
  switch (type) {
    case UIID_TYPE_NUMBER_COUNT:
      if (UC_UIIDInfo* s = route(key)) s->SetValueNum(key, static_cast<uint32_t>(value));
      return;
    case UIID_TYPE_STRING_COUNT:
      if (UC_UIIDInfo* s = route(key)) s->SetStringNum(key, static_cast<uint32_t>(value));
      return;
    case UIID_TYPE_NUMBER_LIST:
    case UIID_TYPE_STRING_LIST:
      if (uiid == UIID_DEVICE_NAMES) {
        currentDevice_ = static_cast<uint32_t>(value);
      } else if (currentControls_) {
        const int32_t id = currentControls_->GetCtrlIDFromUIID(static_cast<int32_t>(uiid + 1));
        if (id != -1) currentControls_->SetCtrlValue(id, value);
      }
      return;
    default:
      routedSetValue(key, value, type);
  }
}

const QString* UC_UIController::GetString(uint32_t uiid) {
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  const uint32_t index =
      UC_UIIDInfo::GetTypeInUIID(uiid) == UIID_TYPE_STRING_ELEMENT ? uiid - 1 - key : 0;
  if (routedGetStringNum(key) <= 0) return nullptr;
  return routedGetString(key, index);
}

void UC_UIController::SetString(uint32_t uiid, const QString& text, uint32_t length) {
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(uiid);
  const uint32_t index = type == UIID_TYPE_STRING_ELEMENT ? uiid - 1 - key : 0;
  const int32_t ctrl =
      currentControls_ ? currentControls_->GetCtrlIDFromUIID(static_cast<int32_t>(key + 1)) : -1;
  routedSetString(key, text, length, index, type, ctrl);
}

// ---------------------------------------------------------------------------
// Parameters

// The scan request and the records around a scan are in UC_ScanParam.cpp and
// UC_SaveParam.cpp.

}  // namespace rbn
