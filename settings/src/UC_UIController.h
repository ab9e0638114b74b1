// The settings model behind one controller handle: a control set and a value store
// per page of the UI table, the queries of the UI table and of the current device's
// table, the settings files, the push event and the usage reports. Its members live
// in the files named by their role beside each group below.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "RBNStatus.h"
#include "UC_Codes.h"
#include "UC_Control.h"
#include "UC_LLDTorvex.h"
#include "UC_QLT.h"
#include "UC_Scan.h"
#include "UC_UIIDInfo.h"
#include "UC_UITorvex.h"
#include "UC_UserSettings.h"
#include <RBN/RBN.h>

class ISM_SCAN_PARAM;
class ISM_XFORM_INFO;

namespace rbn {

class UC_RequestBuilder;
class UC_SaveRecordBuilder;
class UC_DependencyDecider;

// The name the scan request and the transform settings give as the creating software.
inline constexpr char PVUC_SOFTWARE_NAME[] = "ZQ Pictavo";

enum DELETE_MEMORY : int32_t { DELETE_MEMORY_ALL = 0, DELETE_MEMORY_DEVICE = 1, DELETE_MEMORY_SETTING = 2 };
enum CALLED_FROM : int32_t { CALLED_FROM_BUILD = 0, CALLED_FROM_ACTION = 1 };

class UC_UIController {
public:
    // Controls collected for a decision: page -> entries (control id in the low 32 bits,
    // the entry's kind in the high 32 bits; kDecided once decided).
    using Collected = std::map<int32_t, std::vector<int64_t>>;
    enum : int32_t { ENTRY_VALUE = 0, ENTRY_STATE = 1 };  // the list, strings and value; or the state
    static constexpr int64_t kDecided = -1;
    static int32_t entryCtrl(int64_t e) { return static_cast<int32_t>(e & 0xFFFFFFFF); }
    static int32_t entryKind(int64_t e) { return static_cast<int32_t>(e >> 32); }
    static int64_t makeEntry(int32_t ctrl, int32_t kind)
    {
        return (static_cast<int64_t>(kind) << 32) | static_cast<uint32_t>(ctrl);
    }

    UC_UIController();
    explicit UC_UIController(UC_LLDEnvironment env);
    ~UC_UIController();
    UC_UIController(const UC_UIController&) = delete;
    UC_UIController& operator=(const UC_UIController&) = delete;

    // Life cycle, the current device and the current page (UC_UIController.cpp).
    void Initialize();
    void Terminate();
    void Update(uint32_t mode);
    void SetPageID(int32_t page);
    int32_t GetPageID() const { return currentPage_; }
    StatusCode GetUITorvexNum(uint16_t* number) const;
    void SearchDeviceList();
    void SearchNetworkDevice();
    void DeAllocateMemory();
    void DeAllocateMemoryForUIIDInfo(int32_t mode);
    void DeAllocateMemoryForMapObject(int32_t mode);

    // The settings files (UC_SettingsFiles.cpp).
    void SaveSetting();
    void DeletePreference(const QString* subfolder, uint32_t keep);

    // Values, strings and the queries and commands behind reserved identifiers
    // (UC_ItemValues.cpp).
    int32_t GetValue(uint32_t uiid);
    void SetValue(uint32_t uiid, int32_t value);
    const QString* GetString(uint32_t uiid);
    void SetString(uint32_t uiid, const QString& text, uint32_t length);

    // User actions (UC_UIActions.cpp).
    void SetUIAction(int32_t source, int32_t ctrlID, int32_t value);
    void CheckDeletedDropDownItem(int32_t ctrlID, int32_t value);
    void SynchronizeControl(int32_t ctrlID, int32_t value);

    // Dependency decisions (UC_DependencyDecisions.cpp).
    void DecideCtrlValue(Collected& collected, int32_t from, int32_t changedType);
    void UpdateControlForOpen();
    void AddSearchIDForSettingPage(std::vector<int32_t>& ids);

    // Page construction and device information (UC_PageBuilder.cpp).
    void MakePage(Collected& collected, const std::vector<int32_t>& pushPages, int32_t page);
    void GetUndecidedCtrls(Collected& collected);
    void AdjustSettingPageCtrls();
    void GetDeviceAndDicInfo(uint32_t deviceIndex);
    void GetSavedEveryDocs(int32_t page);
    void SetOSLanguage();
    // Whether an OCR component came or went since the device's settings were saved.
    enum : int32_t { OCR_UNCHANGED = 0, OCR_ADDED = 1, OCR_REMOVED = 2 };
    int32_t CheckOCRInstall();
    void MergeUIIDInfo();
    void RestoreUserSettings(int32_t page);

    // The records exchanged around a scan: the push event and the scanned report
    // (UC_ScanReports.cpp), the scan request (UC_RequestBuilder.cpp), the save record
    // (UC_SaveRecordBuilder.cpp), the transform settings (UC_TransformSettings.cpp) and
    // the next page (UC_NextPage.cpp).
    void SetPushScan(const uint8_t* data, uint32_t length);
    void SetScanningParam(const UTLP_ScannedParam* param);
    void GetScanningParam(ISM_SCAN_PARAM* param);
    void GetSaveParam(UTLP_SaveParam* out) const;
    void CreateSaveParam();
    void GetXFormInfo(ISM_XFORM_INFO* info, uint32_t mode);
    void GetRequireNextParam(UTLP_RequireNextParam* param, uint32_t situation);

    // The save dialog page (UC_SaveDialogMirror.cpp). 0: it opens with the scan page's
    // save settings; 1: it closes and hands them back.
    void MergeSaveDlgInfo(int32_t state);

    // Readers of the scan request's controls (UC_ScanPageReaders.cpp).
    static int32_t GetRadioButtonParam(const UC_Control* set, std::initializer_list<int32_t> ids);
    static int32_t GetCheckBoxParam(const UC_Control* set, int32_t ctrlID);
    int32_t GetAutoDocPhotoFormat(const UC_Control* set, int32_t ctrlID) const;
    int32_t GetAutoDocPhotoFormat_14A(int32_t format) const;

    // Whether the failure that ended the last Update came from reading the user's
    // settings files (a damaged or unreadable file), the only failure that deleting the
    // settings can mend.
    bool lastFailureFromSettingsRead() const { return settingsReadFailed_; }

    // The settings lock wait; the system waits 20000 ms, tests shorten it.
    void setLockTimeout(uint32_t ms) { lockTimeoutMs_ = ms; }

    // Read access for tests (the lookups are in UC_ItemRouting.cpp).
    const UC_SettingsModel& model() const { return model_; }
    UC_Control* controlsOf(int32_t page) const;
    UC_UIIDInfo* storeOf(int32_t page) const;
    uint32_t currentDevice() const { return currentDevice_; }
    const std::vector<int32_t>& applicationPages() const { return appPages_; }
    bool pushPagesAllowed() const { return pushAllowed_; }
    bool noSave() const { return noSave_; }
    const QString& uiTableName() const { return uiTableName_; }
    const UC_LLDTorvex& deviceTable() const { return *lld_; }
    UC_QLT* usage() const { return qlt_.get(); }
    const UC_Scan& scanCodes() const { return *scan_; }

private:
    friend class UC_RequestBuilder;
    friend class UC_SaveRecordBuilder;
    friend class UC_DependencyDecider;

    // Value routing (UC_ItemRouting.cpp): page-class identifiers use the current store,
    // all others the store of the common page; null when the common page has no store.
    UC_UIIDInfo* route(uint32_t uiid) const;
    int32_t routedGetValue(uint32_t key, uint32_t index) const;
    int32_t routedGetValueNum(uint32_t key) const;
    void routedSetValue(uint32_t key, int32_t value, UIID_TYPE type);
    void routedDelValueAll(uint32_t key);
    const QString* routedGetString(uint32_t key, uint32_t index) const;
    ICMSTR_CLASS* routedGetStringCls(uint32_t key, uint32_t index) const;
    int32_t routedGetStringNum(uint32_t key) const;
    void routedSetString(uint32_t key, const QString& text, uint32_t length, uint32_t index, UIID_TYPE type,
                         int32_t ctrlID);
    void routedDelStringAll(uint32_t key);
    const QString* settingsFolder() const;
    const QString* launchingApp() const;
    const QString* stringElement0(uint32_t key) const;
    int32_t deviceNameCount() const;
    std::vector<int32_t> builtPages() const;  // the pages with a control set, ascending

    // Values and queries (UC_ItemValues.cpp).
    int32_t openCurrentPage();
    int32_t controlQuery(uint32_t uiid) const;
    bool pushPagesLeftToOlderProduct() const;
    int32_t pageCount() const;
    int32_t pageListValue(uint32_t i) const;
    int32_t dateSubfolderValue() const;
    int32_t listChoice(uint32_t uiid) const;
    void switchPage(int32_t page);
    void nameScanPage(int32_t page);

    // User actions (UC_UIActions.cpp).
    void applyToAllPages();
    void shareChangedValue(int32_t ctrlID, int32_t value);

    // Page construction (UC_PageBuilder.cpp).
    void putInformationControls(UC_Control& common, uint32_t deviceIndex);
    void putDeviceItems(uint32_t deviceIndex);

    // Life cycle (UC_UIController.cpp): the steps of the updates.
    void firstLoad(const QString* folder, const QString* app);
    bool reloadSettings(const QString& folder, const QString* app);
    void leaveDevice(const QString* app);
    void readRegisteredDevices(const QString& folder, const QString* app);
    void keepSaveFolder();
    void commonSteps();
    uint32_t chooseCurrentDevice();
    void loadTables(uint32_t index);
    int32_t buildPages(uint32_t index, const std::vector<int32_t>& pushPages);
    void listPages(const std::vector<int32_t>& pushPages);
    void reopenPages();
    void startUsage(uint32_t index);
    void loadDeviceTable(UC_LLDTorvex& table, uint32_t index) const;

    // The settings files (UC_SettingsFiles.cpp).
    UC_UserSettings files() const;
    // Runs a read of the settings files and notes a failure that is not the lock's.
    void readSettings(const std::function<void()>& f);
    void writeSettings(bool withVersion);
    bool devicePagesBuilt() const;
    QString deviceNameToSave() const;

    // Dependency decisions (UC_DependencyDecisions.cpp).
    void collectDependents(Collected& collected, const std::vector<int32_t>& ids) const;
    int32_t typeDefault(int32_t type) const;
    int32_t resolveItemPage(int32_t page, int32_t decidingPage) const;

    // Readers of a scan's settings (UC_ScanPageReaders.cpp).
    int32_t resizeCode(const UC_Control* scanSet, int32_t scanPage) const;
    int32_t ocrLanguageCode() const;
    const QString* selectedDeviceName(int32_t* index) const;
    static int32_t jpegQualityCode(const UC_Control* formatSet);
    static int32_t searchablePDFCode(const UC_Control* formatSet);
    int32_t pdfCompressionCode(const UC_Control* formatSet, const UC_Control* scanSet) const;

    // The save record (UC_SaveRecordBuilder.cpp).
    const QString* saveRecordApplication() const;
    bool specialLauncher() const;

    UC_SettingsModel model_;  // stores, control sets, device name
    std::unique_ptr<UC_UITorvex> ui_;
    std::unique_ptr<UC_LLDTorvex> lld_;
    std::unique_ptr<UC_Scan> scan_;
    std::unique_ptr<UC_QLT> qlt_;
    std::unique_ptr<UTLP_SaveParam> saveParam_;
    UC_Control* currentControls_ = nullptr;
    UC_Control* scanControls_ = nullptr;
    UC_UIIDInfo* currentStore_ = nullptr;
    int32_t currentPage_ = 0;
    uint32_t currentDevice_ = 0;
    bool noSave_ = false;
    std::vector<int32_t> appPages_;
    bool pushAllowed_ = true;
    std::optional<QString> keptSaveFolder_;
    QString uiTableName_;
    std::vector<int32_t> usbPush_;
    std::vector<int32_t> networkPush_;
    UC_LLDEnvironment env_;
    uint32_t lockTimeoutMs_ = kSettingsLockTimeoutMs;
    bool settingsReadFailed_ = false;
    bool pagesComplete_ = false;  // the last update built every page of the current device
    bool initialized_ = false;
};

}  // namespace rbn
