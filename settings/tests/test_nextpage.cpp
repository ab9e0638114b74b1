// The save record, the next-page decision, the transform settings and the save
// dialog page's mirrored settings.
#include "RequestFixture.h"
#include "UC_QLT.h"

using namespace rbntest;

namespace {

std::vector<uint32_t> identifiers(const UTLP_SaveParam& s) {
  return std::vector<uint32_t>(s.applications, s.applications + std::min<uint16_t>(s.count, 16));
}

}  // namespace

TEST_F(RequestTest, SaveRecordNamesTheChosenApplicationsFirst) {
  // Button code 8 gives the printer page 3317.
  ASSERT_TRUE(start(requestTable(), deviceTable({13, 12, 8}))) << std::hex << lastError(h);
  struct Case {
    int32_t page;
    std::vector<std::pair<int32_t, int32_t>> values;  // control, value on the scan page
    std::vector<uint32_t> ids;
    uint32_t fallback;
    uint32_t choice;
  };
  const std::vector<Case> cases = {
      // Four strings, the second selected: the selected one, then the others but the last.
      {3301, {{3577, 0x6030002}}, {0x6030002, 0x6030001, 0x6030003}, 0x2000A, 3619},
      {3301, {{3577, 0x6030001}}, {0x6030001, 0x6030002, 0x6030003}, 0x2000A, 3619},
      // Large-size scans open with their own list.
      {3301, {{3612, 4080}}, {0x6040001}, 0x2000A, 3619},
      {3301, {{3619, 4101}, {3620, 4100}}, {0x6000001}, 0x2000A, 3620},
      // A list with a single string holds no application: nothing to name.
      {3301, {{3619, 4101}, {3621, 4100}}, {}, 0x2000A, 3621},
      // No choice: the e-mail page mails, the printer page prints, others open nothing.
      {3337, {{3619, 4101}}, {0x6000001}, 0x2000A, 3620},
      {3317, {}, {0x2000D}, 0x2000D, 0},
      {3306, {{3619, 4101}}, {0x2000C}, 0x2000C, 3624},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << std::hex << c.ids.size());
    if (rbn::UC_Control* set = model().controlsOf(c.page)) {
      set->SetCtrlValue(3612, 4081);
      for (const auto& [ctrl, v] : c.values) set->SetCtrlValue(ctrl, v);
    }
    ScanRequest r;
    ASSERT_TRUE(scan(c.page, r)) << std::hex << lastError(h);
    const UTLP_SaveParam s = saveRecord();
    EXPECT_EQ(s.size, 80u);
    EXPECT_EQ(s.count, c.ids.size());
    EXPECT_EQ(identifiers(s), c.ids);
    for (size_t i = c.ids.size(); i < 16; ++i) EXPECT_EQ(s.applications[i], 0u);
    EXPECT_EQ(s.fallback, c.fallback);
    EXPECT_EQ(model().usage()->scanRecord()->afterScanAction, c.choice);
    if (model().controlsOf(c.page)) model().controlsOf(c.page)->SetCtrlValue(3619, 4100);
  }
  // The texts of the fixed identifiers come from the UI table.
  EXPECT_EQ(*UIController_GetString(h, 0x2000A), "@Filer");
  EXPECT_EQ(*UIController_GetString(h, 0x2000D), "@Printer");
  EXPECT_EQ(*UIController_GetString(h, 0x2000C), "@None");
}

TEST_F(RequestTest, SaveRecordOfThePhotoApplication) {
  const QString app = "FHWPhoto";
  ASSERT_TRUE(start(requestTable(), deviceTable({13, 12}), {}, &app));
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r));
  const UTLP_SaveParam s = saveRecord();
  EXPECT_EQ(identifiers(s), std::vector<uint32_t>({0x2000B}));
  EXPECT_EQ(s.fallback, 0u);
  EXPECT_EQ(*UIController_GetString(h, 0x2000B), "@NewApp");
}

TEST_F(RequestTest, SaveRecordKeepsSixteenApplicationsAndRefusesAMissingList) {
  UIBuilder b = requestUI();
  std::vector<SRow> many;
  for (int i = 0; i < 20; ++i) many.push_back({{}, 0, QString("/Applications/App%1").arg(i), 9000});
  b.strings(43577, many);
  b.strings(43580, {});  // the printer list holds no string at all
  // Page 3302 has no printer list, though its printer choice can be on.
  std::vector<int32_t> ids = scanControls();
  ids.erase(std::find(ids.begin(), ids.end(), 3580));
  b.page(3302, ids);
  ASSERT_TRUE(start(requestTable(b)));
  page(3301).SetCtrlValue(3577, 0x6030005);
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r));
  UTLP_SaveParam s = saveRecord();
  ASSERT_EQ(s.count, 16);
  EXPECT_EQ(s.applications[0], 0x6030005u);
  std::vector<uint32_t> expected = {0x6030005};
  for (uint32_t id = 0x6030001; expected.size() < 16; ++id)
    if (id != 0x6030005) expected.push_back(id);
  EXPECT_EQ(identifiers(s), expected);

  // An empty list names nothing.
  page(3301).SetCtrlValue(3619, 4101);
  page(3301).SetCtrlValue(3621, 4100);
  ASSERT_TRUE(scan(3301, r));
  s = saveRecord();
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.applications[0], 0u);
  EXPECT_EQ(s.fallback, 0x2000Au);

  page(3302).SetCtrlValue(3619, 4101);
  page(3302).SetCtrlValue(3621, 4100);
  EXPECT_FALSE(scan(3302, r));
  EXPECT_EQ(lastError(h), 0xECA03u);
}

TEST_F(RequestTest, NextPageDecision) {
  ASSERT_TRUE(start());
  struct Case {
    int32_t page, format, docType;
    uint32_t situation;
    std::vector<int32_t> feederOn;  // radios of page 3325 that are on
    uint32_t mode;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {3301, 4326, 4162, 0, {3613, 3615}, 1, 0},
      {3305, 4326, 4162, 0, {3613, 3615}, 0, 0},  // the driver's dialog asks itself
      {3301, 4321, 4162, 0, {3613, 3615}, 0, 0},
      {3301, 4326, 4162, 1, {3613, 3615}, 0, 0},
      {3301, 4326, 4162, 4, {3613, 3615}, 0, 0},
      // Manual two-sided: the feeder options decide, unless the caller says 3.
      {3301, 4326, 4168, 0, {3613, 3615}, 2, 0},
      {3301, 4321, 4168, 0, {3613, 3616}, 3, 0},
      {3301, 4321, 4168, 0, {3614, 3615}, 4, 0},
      {3301, 4321, 4168, 0, {3614, 3616}, 5, 0},
      {3301, 4321, 4168, 3, {3614, 3616}, 0, 0},
      {3301, 4326, 4168, 3, {3614, 3616}, 1, 0},
      {3301, 4321, 4168, 0, {}, 0, 0xECA00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << c.format << " " << c.docType << " "
                                    << c.situation << " " << c.mode);
    page(c.page).SetCtrlValue(3576, c.format);
    page(c.page).SetCtrlValue(3572, c.docType);
    for (int32_t id : {3613, 3614, 3615, 3616})
      page(3325).SetCtrlValue(id, std::count(c.feederOn.begin(), c.feederOn.end(), id) ? 4100 : 4101);
    ASSERT_EQ(UIController_SetValue(h, 0x10007, c.page), 1);
    UTLP_RequireNextParam next{99, 99};
    EXPECT_EQ(UIController_GetRequireNextParam(h, &next, c.situation), c.code == 0 ? 1 : 0);
    if (c.code) { EXPECT_EQ(lastError(h), c.code); }
    EXPECT_EQ(next.size, 8u);
    EXPECT_EQ(next.nextMode, c.mode);
  }
}

TEST_F(RequestTest, NextPageOfAPushScanFollowsThePanelsPdfButton) {
  // 0x40 in byte 0 is the PDF button (page 3318); 0x00 0x00 the plain scan button.
  for (const auto& [event, mode] : std::vector<std::pair<std::vector<uint8_t>, uint32_t>>{
           {{0x40, 0x00}, 1}, {{0x00, 0x00}, 0}}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(start(requestTable(), deviceTable({13, 12}), event)) << std::hex << lastError(h);
    const int32_t pushPage = model().GetPageID();
    page(pushPage).SetCtrlValue(3576, 4326);
    ASSERT_EQ(UIController_SetValue(h, 0x10007, pushPage), 1);
    UTLP_RequireNextParam next{};
    ASSERT_EQ(UIController_GetRequireNextParam(h, &next, 0), 1);
    EXPECT_EQ(next.nextMode, mode);
    ASSERT_EQ(UIController_Terminate(&h), 1);
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
}

TEST_F(RequestTest, TransformSettingsForSavingAndLaterConversions) {
  ASSERT_TRUE(start());
  std::unique_ptr<ISM_XFORM_INFO, void (*)(ISM_XFORM_INFO*)> info(nullptr, [](ISM_XFORM_INFO* p) {
    DELETE_SM_XFORM_INFO(&p);
  });
  {
    ISM_XFORM_INFO* raw = nullptr;
    ASSERT_EQ(NEW_SM_XFORM_INFO(&raw), 0u);
    info.reset(raw);
  }
  struct Case {
    int32_t page, format, dialogFormat, saveDialog, largeSize;
    uint32_t mode;
    uint32_t input, output;
    uint16_t direction;
  };
  const std::vector<Case> cases = {
      // Saving the pages of a scan: the save dialog page has the scan page's format.
      {3301, 4326, 4321, 4081, 4081, 0, 4322, 4326, 4081},
      {3301, 4326, 4321, 4081, 4080, 0, 4330, 4326, 4081},
      {3301, 4322, 4321, 4081, 4080, 0, 4330, 4330, 4081},
      // Later conversions: the scan page's format, or the dialog's when it was shown.
      {3301, 4325, 4321, 4081, 4081, 1, 4322, 4325, 4080},
      {3301, 4325, 4323, 4080, 4081, 1, 4322, 4323, 4080},
      {3306, 4326, 4321, 4081, 4081, 1, 4322, 4322, 4080},
      {3306, 4326, 4321, 4081, 4081, 2, 4322, 4326, 4080},
      {3306, 4326, 4321, 4080, 4081, 2, 4322, 4322, 4080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << c.format << " mode " << c.mode);
    page(c.page).SetCtrlValue(3576, c.format);
    page(c.page).SetCtrlValue(3609, c.saveDialog);
    page(c.page).SetCtrlValue(3612, c.largeSize);
    page(3327).SetCtrlValue(3576, c.dialogFormat);
    ScanRequest r;
    ASSERT_TRUE(scan(c.page, r)) << std::hex << lastError(h);
    ASSERT_EQ(UIController_GetXFormInfo(h, info.get(), c.mode), 1) << std::hex << lastError(h);
    EXPECT_EQ(info->GetXformInputType(), c.input);
    EXPECT_EQ(info->GetXformOutputType(), c.output);
    EXPECT_EQ(info->GetAdjustDocumentDirection(), c.direction);
    EXPECT_EQ(info->GetAdjustSkew(), 4080);  // the save dialog page's
    EXPECT_EQ(info->GetImageRotationByPDFTag(), c.format == 4325 || c.format == 4326 ? 4080 : 4081);
    EXPECT_EQ(*info->GetSoftwareName(), "ZQ Pictavo");
    EXPECT_EQ(*info->GetDeviceName(), "Ostrel ZQ100 series");
    EXPECT_EQ(info->GetOCRLanguage(), 4423u);
    EXPECT_EQ(info->GetMaxPDFPrintWidth(), 9600u);
  }
  // The direction correction needs the scan page's own control shown.
  page(3301).SetCtrlVisible(3608, 4001);
  page(3301).SetCtrlValue(3612, 4081);
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r));
  ASSERT_EQ(UIController_GetXFormInfo(h, info.get(), 1), 1);
  EXPECT_EQ(info->GetAdjustDocumentDirection(), 4081);
  EXPECT_EQ(UIController_GetXFormInfo(h, nullptr, 1), 0);
  EXPECT_EQ(lastError(h), 0xECA01u);
}

TEST_F(RequestTest, SaveDialogPageMirrorsTheScanPageWhileOpen) {
  ASSERT_TRUE(start());
  page(3301).SetCtrlValue(3576, 4326);
  page(3301).SetCtrlList(3576, 4325);
  page(3301).SetCtrlList(3576, 4326);
  ASSERT_EQ(UIController_SetValue(h, 0x10007, 3301), 1);
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3327), 1);
  // Entered: the scan page's format, its list, file name history and choices.
  EXPECT_EQ(page(3327).GetCtrlValue(3576), 4326);
  EXPECT_EQ(page(3327).GetCtrlListSize(3576), 2);
  EXPECT_EQ(page(3327).GetCtrlValue(3703), 4081);
  ASSERT_NE(UIController_GetString(h, 0x0C100001), nullptr);
  EXPECT_EQ(*UIController_GetString(h, 0x0C100001), "IMG");

  // The user picks another format and types a new prefix in the dialog.
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3576, 4325), 1);
  const QString prefix = "Invoice";
  ASSERT_EQ(UIController_SetString(h, 0x0C100001, &prefix, prefix.size()), 1);
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  // Left: both go back to the scan page; the history keeps the older prefix after it.
  EXPECT_EQ(page(3301).GetCtrlValue(3576), 4325);
  EXPECT_EQ(*UIController_GetString(h, 0x0C100001), "Invoice");
  EXPECT_EQ(*UIController_GetString(h, 0x0C100002), "IMG");
  EXPECT_EQ(page(3301).GetCtrlListSize(3576), 2);
}
