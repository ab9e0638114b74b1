// Queries of the current device's capability table and the device properties they
// give, with the push-scan support per push page.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

#include "UC_Codes.h"
#include "UC_Torvex.h"

namespace rbn {

// Keeps what has been read about one scanning device and answers queries from it. The reading
// methods return void, so what they find stays in the members, and the plain getters hand those
// members back without touching the table. Push support is kept in two layers, a record per push
// page and a feeder record chosen by that page record's mode. The push getters take no page, so
// their answers depend on the object's current state. In a fresh record of this type every setting
// is PUSH_NOT_SETTABLE until a reader fills it in.
struct PVUC_PushSupportStruct_struct {
  int32_t color = PUSH_NOT_SETTABLE;
  int32_t docSize = PUSH_NOT_SETTABLE;
  int32_t resolution = PUSH_NOT_SETTABLE;
  int32_t format = PUSH_NOT_SETTABLE;
  int32_t autoDocFix = PUSH_NOT_SETTABLE;
  int32_t unsharp = PUSH_NOT_SETTABLE;
  int32_t showThrough = PUSH_NOT_SETTABLE;
  int32_t descreen = PUSH_NOT_SETTABLE;
  int32_t removeShadow = PUSH_NOT_SETTABLE;
  int32_t adjustSkew = PUSH_NOT_SETTABLE;
  int32_t adjustDirection = PUSH_NOT_SETTABLE;
  // Starts at 0, which is neither mode, so a fresh record points to no feeder record.
  int32_t mode = 0;  // push mode (1 or 2) whose feeder record applies
};

// Feeder settings are kept apart from the page record because they go with the push mode: pages
// that share a mode can share one of these.
struct PVUC_PushADFSupportStruct_struct {
  int32_t docDirect = PUSH_NOT_SETTABLE;
  int32_t duplexScan = PUSH_NOT_SETTABLE;
  int32_t duplexBind = PUSH_NOT_SETTABLE;
  int32_t duplexOutput = PUSH_NOT_SETTABLE;
};

// Device parameter of the web-manual query built from a device name; nullopt when a
// needed word is missing.
std::optional<QString> GetDeviceForWebManual(const QString& name);

// Probes of the environment that the push rules read; replaceable in tests.
struct UC_LLDEnvironment {
  // All three start null, and calling through a null function pointer is undefined, so a
  // hand-built environment has to set each probe that will be called.
  bool (*isWindows)() = nullptr;
  bool (*twainExists)() = nullptr;
  bool (*olderProductExists)() = nullptr;
};
UC_LLDEnvironment DefaultLLDEnvironment();

// Cannot be copied, because strings_ holds unique_ptr elements; this also keeps currentPush_ and
// currentADF_ from being copied into an object whose maps are different ones.
class UC_LLDTorvex : public UC_Torvex {
 public:
  static constexpr int32_t kMainStringRows = 69;
  static constexpr int32_t kMainValueRows = 454;
  static constexpr int32_t kCategoryRows = 1024;
  static constexpr int32_t kButtonRows = 1;

  UC_LLDTorvex();
  explicit UC_LLDTorvex(UC_LLDEnvironment env);
  ~UC_LLDTorvex() override;

  void Initialize();
  // Only stores the code. Nothing read earlier is recomputed here, so a value that depends on the
  // interface stays as it was until it is read again.
  void SetInterface(int32_t code) { interface_ = code; }
  void Update();
  void PreReadLLDTorvex(std::vector<int32_t>& usbList, std::vector<int32_t>& networkList);
  bool SetPageID(int32_t page);
  void DeAllocateMemory(int32_t mode);

  int32_t GetDeviceType() const { return deviceType_; }
  int32_t GetScanMethod() const { return scanMethod_; }
  int32_t GetDuplexADF() const { return duplexADF_; }
  int32_t GetInterface() const { return interface_; }
  int32_t GetJpegTrans() const { return jpegTrans_; }
  int32_t GetReadBasePos() const { return readBasePos_; }
  int32_t GetMaxPDFWidth() const { return maxPDFWidth_; }
  int32_t GetMaxPDFLength() const { return maxPDFLength_; }
  int32_t GetMinPDFWidth() const { return minPDFWidth_; }
  int32_t GetMinPDFLength() const { return minPDFLength_; }
  int32_t GetLLDYear() const { return lldYear_; }
  int32_t GetWebManual() const { return webManual_; }
  int32_t GetSOHO() const { return soho_; }
  // This and the other text getters return a reference, not a copy; a caller that needs the text
  // after the device data is read again should copy it.
  const QString& GetProducer() const { return str(kProducer); }
  const QString& GetWebManual_FNC() const { return str(kFNC); }
  const QString& GetWebManual_DEV() const { return str(kDEV); }
  const QString& GetWebManual_TYP() const { return str(kTYP); }
  const QString& GetWebManual_CTV() const { return str(kCTV); }
  const QString& GetWebManual_CTN1() const { return str(kCTN1); }
  const QString& GetWebManual_CTN2() const { return str(kCTN2); }
  const QString& GetWebManual_CTN3() const { return str(kCTN3); }
  const QString& GetWebManual_CTN4() const { return str(kCTN4); }
  const QString& GetDeviceID() const { return str(kDeviceID); }
  int32_t GetTransSupportBook() const { return transBook_; }
  int32_t GetTransSupportADF() const { return transADF_; }
  int32_t GetTransSupportFAU() const { return transFAU_; }
  int32_t GetDeviceAutoSupport14A() const { return autoSupport_; }
  int32_t GetJpegXferDeviceCorrect() const { return jpegCorrect_; }
  int32_t GetADFDocSizeSupportOneside() const { return adfOneSide_; }
  int32_t GetADFDocSizeSupportDuplex() const { return adfDuplex_; }
  int32_t GetSFSButtonNum() const { return buttonNum_; }
  int32_t GetSFS4BTNPDF() const { return sfs4BtnPdf_; }

  // The push getters are const and take no page, so the page has to be settled before they are
  // called.
  int32_t GetPushSupportColor() const;
  int32_t GetPushSupportDocSize() const;
  int32_t GetPushSupportResolution() const;
  int32_t GetPushSupportFormat() const;
  int32_t GetPushSupportAutoDocFix() const;
  int32_t GetPushSupportUnsharp() const;
  int32_t GetPushSupportShowThrough() const;
  int32_t GetPushSupportDescreen() const;
  int32_t GetPushSupportRemoveShadow() const;
  int32_t GetPushSupportAdjustSkew() const;
  int32_t GetPushSupportAdjustDirection() const;
  int32_t GetPushSupportDocDirect() const;
  int32_t GetPushSupportDuplexScan() const;
  int32_t GetPushSupportDuplexBind() const;
  int32_t GetPushSupportDuplexOutput() const;

  void GetPushPageID(std::vector<int32_t>& pages) const;
  bool IsSendDevice() const;

 private:
  // Numbering starts at 0, so kDeviceID is 9 and kStringCount is 10, the number of texts. A new
  // text goes before kStringCount or the count no longer covers it.
  enum StringIndex { kProducer, kFNC, kDEV, kTYP, kCTV, kCTN1, kCTN2, kCTN3, kCTN4, kDeviceID,
                     kStringCount };
  const QString& str(StringIndex i) const;

  void readMainRows(const std::vector<tagResultS>& strings,
                    const std::vector<tagTXCommonV>& values);
  void GetTransMethodInfo();
  void GetReadBasePosInfo();
  void readPrinterPush(const std::vector<tagTXCommonV>& values);
  void readScannerPush(const std::vector<tagTXCommonV>& values);
  void GetPushSupport(int32_t page, int32_t interfaceNo, int32_t mode, int32_t function);
  void GetPushSupportReadSet(int32_t page, int32_t mode, int32_t function);
  void GetPushADFSupport(int32_t mode);

  UC_LLDEnvironment env_;
  int32_t deviceType_ = 0;
  int32_t scanMethod_ = 0;
  int32_t duplexADF_ = 0;
  int32_t interface_ = 0;
  int32_t jpegTrans_ = 0;
  int32_t readBasePos_ = 0;
  // Until a reader replaces them, the four PDF limits allow 16 to 9600 in both directions.
  int32_t maxPDFWidth_ = 9600;
  int32_t maxPDFLength_ = 9600;
  int32_t minPDFWidth_ = 16;
  int32_t minPDFLength_ = 16;
  int32_t lldYear_ = 0;
  int32_t webManual_ = 0;
  int32_t soho_ = CM_SOHO_NONE;
  std::vector<std::unique_ptr<QString>> strings_;
  int32_t transBook_ = 0;
  int32_t transADF_ = 0;
  int32_t transFAU_ = 0;
  int32_t autoSupport_ = 0;
  int32_t jpegCorrect_ = JPEG_CORRECT_NONE;
  int32_t adfOneSide_ = 0;
  int32_t adfDuplex_ = 0;
  std::map<int32_t, PVUC_PushSupportStruct_struct> pushRecords_;
  std::map<int32_t, PVUC_PushADFSupportStruct_struct> adfRecords_;
  // Non-owning. A std::map element keeps its address when other keys are inserted, but erasing it
  // or clearing the map would leave a pointer to it dangling, so reset both pointers whenever the
  // records are dropped.
  const PVUC_PushSupportStruct_struct* currentPush_ = nullptr;
  const PVUC_PushADFSupportStruct_struct* currentADF_ = nullptr;
  std::vector<int32_t> pushPages_;
  int32_t buttonNum_ = 0;
  int32_t sfs4BtnPdf_ = NO_FOUR_BUTTON_PDF;
};

}  // namespace rbn
