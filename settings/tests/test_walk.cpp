// A walk over the project's table set: on every page of every stand-in model each
// control with a list takes each value it offers, and every one-click function still
// builds its scan request, the requests differing exactly where the chosen values do.
#include <gtest/gtest.h>

#include <Brask/Brask.h>

#include <map>
#include <set>
#include <string>

#include "ModelFixture.h"
#include "WrapUIController.h"

using namespace rbntest;

namespace {

const QString kUIDir = QStringLiteral(OSTREL_TABLESET_UI_DIR);
const QString kDeviceDir = QStringLiteral(OSTREL_TABLESET_DEVICE_DIR);

const std::vector<int32_t> kFunctionPages = {3301, 3302, 3303, 3304, 3305, 3306,
                                             3307, 3336, 3337, 3338};

struct Model {
  const char* name;
  const char* table;
  int32_t interfaceCode;
};
const std::vector<Model> kModels = {
    {"Ostrel ZQ100 series", "OVZQ100.TBL", 4720},
    {"Ostrel ZQ200 series", "OVZQ200.TBL", 4721},
    {"Ostrel ZQ90 series", "OVZQ90.TBL", 4720},
};

using Fields = std::map<std::string, QString>;

Fields fieldsOf(const ISM_SCAN_PARAM* p) {
  Fields f;
  auto n = [&](const char* name, int64_t v) { f[name] = QString::number(v); };
  auto s = [&](const char* name, const QString* v) { f[name] = v ? *v : QStringLiteral("<none>"); };
  f["ProductName"] = QString::fromUtf8(p->GetProductName());
  f["BonjourName"] = QString::fromUtf8(p->GetBonjourName());
  s("OutFileName", p->GetOutFileName());
  s("SoftwareName", p->GetSoftwareName());
  s("DeviceName", p->GetDeviceName());
  s("Producer", p->GetProducer());
#define N(x) n(#x, p->Get##x())
  N(OutFormat); N(OutFormatAutoDoc); N(OutFormatAutoPic); N(OriginalFormat); N(Index);
  N(MaxImageWidth); N(MaxImageLength); N(MinPDFPrintWidth); N(MinPDFPrintLength);
  N(MaxPDFPrintWidth); N(MaxPDFPrintLength); N(UIMode); N(PullPushScan); N(PullPushButtonType);
  N(DeviceCompression); N(ScanType); N(PaperSize); N(CustomWidth); N(CustomHeight); N(ColorMode);
  N(AskNextPage); N(ShowSaveDialog); N(Threshold); N(Brightness); N(LargeSizeScan); N(Resolution);
  N(ShowThumbnailWizard); N(ADFRotateRearImage); N(ADFRejection); N(ADFOrientation);
  N(ADFAsynchronousRead); N(ADFDuplexForAutoScan); N(USM); N(Descreen); N(CuBS);
  N(ReduceShowThrough); N(AutoImageProcess); N(OCRLanguage); N(SearchablePDF); N(AdjustSkew);
  N(AdjustDirection); N(CompressionQuality); N(PDFCompression); N(ResizeImage); N(PDFRotationByTag);
  N(Interface); N(DeviceType); N(DeviceXferType); N(XferTypeAutoBook); N(XferTypeAutoADF);
  N(XferTypeAutoFAU); N(JPEGXferQuality); N(PVTorvexNumber); N(SOHO);
#undef N
  return f;
}

std::set<std::string> diff(const Fields& a, const Fields& b) {
  std::set<std::string> out;
  for (const auto& [k, v] : a)
    if (b.at(k) != v) out.insert(k);
  return out;
}

// Request fields a setting reaches directly. A control whose value the request never
// carries (save folder, application lists, scaling, date handling) has an empty set.
const std::map<int32_t, std::set<std::string>>& directFields() {
  static const std::map<int32_t, std::set<std::string>> m = {
      {3572, {"ScanType"}},
      {3573, {"ColorMode"}},
      {3574, {"PaperSize"}},
      {3575, {"Resolution"}},
      {3576, {"OutFormat", "OriginalFormat"}},
      {3587, {"CompressionQuality"}},
      {3588, {"PDFCompression"}},
      {3589, {"OCRLanguage"}},
      {3594, {"OutFileName"}},
      {3645, {"Brightness"}},
  };
  return m;
}

// What a walk may never change: the device, the software and the fixed values.
const std::set<std::string> kFixed = {"ProductName", "BonjourName", "SoftwareName", "DeviceName",
                                      "Producer", "Index", "Interface", "DeviceType", "Threshold",
                                      "PullPushScan", "PullPushButtonType", "UIMode", "SOHO",
                                      "PVTorvexNumber", "MinPDFPrintWidth", "MaxPDFPrintWidth"};

class Walk : public ::testing::Test {
 protected:
  void TearDown() override {
    if (h) UIController_Terminate(&h);
  }
  int32_t value(uint32_t uiid) { return UIController_GetValue(h, uiid); }
  // Starts the model (made already when a push event had to come first).
  bool start(const Model& m) {
    if (!h && UIController_Initialize(&h) != 1) return false;
    std::vector<int32_t> pages = kFunctionPages;
    pages.push_back(3323);
    pages.push_back(3308);
    const Device d{m.name, kDeviceDir + "/" + m.table, kUIDir + "/OVUI007.TBL", m.interfaceCode};
    return giveEnvironment(h, env.settings, pages) && UIController_Update(h, 0) == 1 &&
           registerDevices(h, env, {d}) && UIController_Update(h, 1) == 1;
  }
  // The requests of every one-click function.
  std::map<int32_t, Fields> requests() {
    std::map<int32_t, Fields> out;
    for (int32_t page : kFunctionPages) {
      ISM_SCAN_PARAM* p = nullptr;
      NEW_SM_SCAN_PARAM(&p);
      EXPECT_EQ(UIController_SetValue(h, 0x10007, page), 1);
      const bool ok = UIController_GetScanningParam(h, p) == 1;
      EXPECT_TRUE(ok) << "function " << page << " code " << std::hex << lastError(h);
      if (ok) out[page] = fieldsOf(p);
      DELETE_SM_SCAN_PARAM(&p);
    }
    return out;
  }
  // Opens a page; its controls with the items each offers.
  std::vector<std::pair<int32_t, std::vector<int32_t>>> open(int32_t page) {
    std::vector<std::pair<int32_t, std::vector<int32_t>>> out;
    EXPECT_EQ(UIController_SetValue(h, 0x10002, page), 1);
    const int32_t n = value(0x1000FFFF);
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t at = static_cast<uint32_t>(i) + 1;
      const int32_t id = value(0x1F0F0000 + at);
      const int32_t size = value(0x1F6F0000 + at);
      std::vector<int32_t> items;
      for (int32_t j = 0; j < size && j < 240; ++j) {
        const int32_t v = value(0x100F0000 + 0x100000u * static_cast<uint32_t>(j) + at);
        // Entries that run a command (the "add" entry) and the device choice, which
        // only the device-change update applies, are not settings to walk.
        if (v != -1 && v != 4054) items.push_back(v);
      }
      if (!items.empty() && id != 3592 && id != 3656) out.push_back({id, items});
    }
    return out;
  }
  int32_t current(int32_t ctrl) {
    const int32_t n = value(0x1000FFFF);
    for (int32_t i = 0; i < n; ++i)
      if (value(0x1F0F0001 + static_cast<uint32_t>(i)) == ctrl)
        return value(0x1F5F0001 + static_cast<uint32_t>(i));
    return -2;
  }

  ModelEnv env;
  UIControllerHandle h = nullptr;
};

}  // namespace

TEST_F(Walk, EveryValueOfEveryPageBuildsTheRequestsItShould) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(start(m)) << std::hex << lastError(h);
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < value(0x102FFFF); ++i) pages.push_back(value(0x1020001 + static_cast<uint32_t>(i)));
    pages.push_back(3325);
    pages.push_back(3327);
    size_t steps = 0;
    for (int32_t page : pages) {
      SCOPED_TRACE(page);
      const bool function =
          std::find(kFunctionPages.begin(), kFunctionPages.end(), page) != kFunctionPages.end();
      for (const auto& [ctrl, items] : open(page)) {
        ASSERT_EQ(UIController_SetValue(h, 0x10002, page), 1);
        ASSERT_GE(value(0x1000FFFF), 0);
        const int32_t original = current(ctrl);
        for (int32_t v : items) {
          SCOPED_TRACE(testing::Message() << "control " << ctrl << " value " << v);
          // Requests leave the last scan page's controls current: reopen the page
          // as the application does before the user changes it.
          ASSERT_EQ(UIController_SetValue(h, 0x10002, page), 1);
          ASSERT_GE(value(0x1000FFFF), 0);
          const std::map<int32_t, Fields> before = requests();
          ASSERT_EQ(UIController_SetValue(h, 0x10002, page), 1);
          ASSERT_GE(value(0x1000FFFF), 0);
          const int32_t old = current(ctrl);
          ASSERT_EQ(UIController_SetUIAction(h, 0, ctrl, v), 1) << std::hex << lastError(h);
          ASSERT_EQ(current(ctrl), v);
          std::map<int32_t, Fields> after = requests();
          ASSERT_EQ(after.size(), kFunctionPages.size());
          ++steps;
          // The save dialog mirrors the last scan page while it is open; what it
          // changes reaches a request only after it closes.
          if (page == 3327) continue;
          bool anyChange = false;
          const rbn::UC_Control* set = h->wrapper->model()->controlsOf(page);
          const bool shared = set && set->GetCtrlAsync(ctrl) == 4150;
          for (int32_t f : kFunctionPages) {
            const std::set<std::string> d = diff(before.at(f), after.at(f));
            for (const std::string& k : d) EXPECT_EQ(kFixed.count(k), 0u) << f << " " << k;
            // A setting of one function never changes another function's request,
            // unless the table keeps it equal on every page.
            if (function && f != page && !shared) { EXPECT_TRUE(d.empty()) << f << " " << *d.begin(); }
            if (old == v) { EXPECT_TRUE(d.empty()) << f << " " << *d.begin(); }
            auto direct = directFields().find(ctrl);
            if (direct == directFields().end()) continue;
            for (const std::string& k : direct->second) anyChange = anyChange || d.count(k);
          }
          // A setting the request carries shows in it when its value changed (an OCR
          // language or a resize step is carried only where the page uses it).
          if (old != v && directFields().count(ctrl) && (function || ctrl == 3589)) {
            EXPECT_TRUE(anyChange);
          }
        }
        // Back to where the page started, so that the next setting is walked from
        // the table's defaults.
        ASSERT_EQ(UIController_SetValue(h, 0x10002, page), 1);
        ASSERT_GE(value(0x1000FFFF), 0);
        if (original >= 0) { ASSERT_EQ(UIController_SetUIAction(h, 0, ctrl, original), 1); }
      }
    }
    EXPECT_GT(steps, 0u);  // the table set offers settings to walk
    ASSERT_EQ(UIController_Terminate(&h), 1);
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
}

TEST_F(Walk, PushScanOfEveryModelsPanelBuildsItsRequest) {
  struct Push {
    size_t model;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // event bytes besides the settings
    int32_t page;
  };
  // Mode and function (bytes 5 and 6) for the printers, the button bits of byte 0 for
  // the scanner.
  const std::vector<Push> pushes = {
      {0, {{5, 1}, {6, 3}}, 3309}, {0, {{5, 1}, {6, 1}}, 3311}, {1, {{5, 2}, {6, 1}}, 3314},
      {1, {{5, 2}, {6, 3}}, 3340}, {2, {}, 3316},               {2, {{0, 0x20}}, 3317},
      {2, {{0, 0x40}}, 3318}};
  for (const Push& push : pushes) {
    SCOPED_TRACE(push.page);
    // Colour, source, paper, format and resolution as the panel sends them.
    std::vector<uint8_t> event(19, 0);
    event[7] = 1;
    event[8] = 1;
    event[10] = 1;
    event[11] = 2;
    event[12] = 3;
    for (auto [i, v] : push.bytes) event[i] = v;
    ASSERT_EQ(UIController_Initialize(&h), 1);
    ASSERT_EQ(UIController_SetPushScan(h, event.data(), static_cast<uint32_t>(event.size())), 1);
    ASSERT_TRUE(start(kModels[push.model])) << std::hex << lastError(h);
    EXPECT_EQ(h->wrapper->model()->GetPageID(), push.page);
    ISM_SCAN_PARAM* p = nullptr;
    NEW_SM_SCAN_PARAM(&p);
    EXPECT_EQ(UIController_SetValue(h, 0x10007, push.page), 1);
    EXPECT_EQ(UIController_GetScanningParam(h, p), 1) << std::hex << lastError(h);
    EXPECT_EQ(p->GetPullPushScan(), 4771);
    EXPECT_EQ(p->GetPullPushButtonType(), push.page);
    EXPECT_EQ(p->GetColorMode(), 4220);
    EXPECT_EQ(p->GetResolution(), 4284);
    EXPECT_EQ(p->GetPaperSize(), 4258);
    DELETE_SM_SCAN_PARAM(&p);
    ASSERT_EQ(UIController_Terminate(&h), 1);
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
}
