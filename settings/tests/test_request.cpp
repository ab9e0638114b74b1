// The scan request built from the scan page's settings.
#include "RequestFixture.h"
#include "TestUtil.h"

using namespace rbntest;

TEST_F(RequestTest, OutputFormatsFollowFormatSaveDialogPageAndLargeSize) {
  ASSERT_TRUE(start()) << std::hex << lastError(h);
  struct Case {
    int32_t page, format, saveDialog, largeSize;
    uint32_t out, original;
    uint16_t askNext, rotationByTag;
    bool lxHPDF, askNextFlag;
    uint32_t saveMode;
  };
  const std::vector<Case> cases = {
      {3301, 4326, 4081, 4081, 4322, 4326, 4080, 4080, false, true, 4},
      {3301, 4326, 4081, 4080, 4330, 4326, 4080, 4080, false, true, 4},
      {3301, 4326, 4080, 4081, 4322, 4322, 4080, 4080, false, true, 1},
      {3301, 4321, 4080, 4081, 4322, 4322, 4081, 4081, false, false, 1},
      {3301, 4321, 4081, 4081, 4321, 4321, 4081, 4081, false, false, 0},
      {3301, 4322, 4081, 4080, 4330, 4330, 4081, 4081, false, false, 0},
      // The driver's own dialog: a PDF is scanned to TIFF and joined afterwards.
      {3305, 4325, 4081, 4081, 4322, 4325, 4081, 4080, true, false, 3},
      {3305, 4326, 4081, 4081, 4322, 4326, 4080, 4080, true, true, 4},
      // Stitch: always TIFF, never a next page.
      {3306, 4326, 4081, 4081, 4322, 4326, 4081, 4080, false, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << c.format << " " << c.saveDialog << " "
                                    << c.largeSize);
    page(c.page).SetCtrlValue(3576, c.format);
    page(c.page).SetCtrlValue(3609, c.saveDialog);
    page(c.page).SetCtrlValue(3612, c.largeSize);
    ScanRequest r;
    ASSERT_TRUE(scan(c.page, r)) << std::hex << lastError(h);
    EXPECT_EQ(r->GetOutFormat(), c.out);
    EXPECT_EQ(r->GetOriginalFormat(), c.original);
    EXPECT_EQ(r->GetAskNextPage(), c.askNext);
    EXPECT_EQ(r->GetPDFRotationByTag(), c.rotationByTag);
    EXPECT_EQ(r->GetShowSaveDialog(), c.saveDialog);
    EXPECT_EQ(r->GetLargeSizeScan(), c.largeSize);
    EXPECT_EQ(r->GetUIMode(), c.page == 3305 ? 4080 : 4081);
    EXPECT_EQ(r->GetPullPushButtonType(), c.page);
    EXPECT_EQ(model().scanCodes().GetLXHPDF(), c.lxHPDF);
    EXPECT_EQ(model().scanCodes().GetPVAskNextPage(), c.askNextFlag);
    EXPECT_EQ(model().scanCodes().GetHugeImage(), c.largeSize == 4080);
    EXPECT_EQ(saveRecord().saveMode, c.saveMode);
    // The converter keeps its own copy of the finished request.
    ASSERT_NE(model().scanCodes().GetSMScanParamRef(), nullptr);
    EXPECT_NE(model().scanCodes().GetSMScanParamRef(), r.p);
    EXPECT_EQ(model().scanCodes().GetSMScanParamRef()->GetOutFormat(), c.out);
  }
}

TEST_F(RequestTest, PaperSizeAndMaximumImage) {
  ASSERT_TRUE(start());
  struct Case {
    int32_t page, format, docType, paper, largeSize;
    uint16_t paperOut;
    uint32_t maxWidth, maxLength;
  };
  const std::vector<Case> cases = {
      {3306, 4321, 4162, 4258, 4081, 4261, 10208, 14032},  // stitch forces its size
      {3306, 4325, 4162, 4258, 4081, 4261, 10208, 14032},
      {3301, 4321, 4162, 4258, 4081, 4258, 10208, 14032},
      {3301, 4325, 4162, 4258, 4081, 4258, 9600, 9600},    // PDF: the device's PDF limits
      {3301, 4326, 4162, 4258, 4080, 4258, 0xFFFFFFFF, 0xFFFFFFFF},
      // Automatic size: whole-platen crops only for photos.
      {3301, 4321, 4160, 4241, 4081, 4241, 10208, 14032},
      {3301, 4321, 4162, 4241, 4081, 4240, 10208, 14032},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << c.format << " " << c.paper);
    page(c.page).SetCtrlValue(3576, c.format);
    page(c.page).SetCtrlValue(3572, c.docType);
    page(c.page).SetCtrlValue(3574, c.paper);
    page(c.page).SetCtrlValue(3612, c.largeSize);
    ScanRequest r;
    ASSERT_TRUE(scan(c.page, r)) << std::hex << lastError(h);
    EXPECT_EQ(r->GetPaperSize(), c.paperOut);
    EXPECT_EQ(r->GetMaxImageWidth(), c.maxWidth);
    EXPECT_EQ(r->GetMaxImageLength(), c.maxLength);
    EXPECT_EQ(r->GetScanType(), static_cast<uint32_t>(c.docType));
  }
}

TEST_F(RequestTest, NewApplicationTargetLimitsAPdfStitch) {
  ASSERT_TRUE(start());
  page(3306).SetCtrlValue(3576, 4325);
  page(3306).SetCtrlValue(3577, 0x6030003);  // "@NewApp"
  ScanRequest r;
  ASSERT_TRUE(scan(3306, r));
  EXPECT_EQ(r->GetMaxImageLength(), 10208u);
  page(3306).SetCtrlValue(3577, 0x6030001);  // "@Filer"
  ASSERT_TRUE(scan(3306, r));
  EXPECT_EQ(r->GetMaxImageLength(), 14032u);
}

TEST_F(RequestTest, PhotoApplicationLaunchLimitsAPdfStitch) {
  const QString app = "FHWPhoto";
  ASSERT_TRUE(start(requestTable(), deviceTable({13, 12}), {}, &app)) << std::hex << lastError(h);
  page(3306).SetCtrlValue(3576, 4325);
  ScanRequest r;
  ASSERT_TRUE(scan(3306, r));
  EXPECT_EQ(r->GetMaxImageWidth(), 10208u);
  EXPECT_EQ(r->GetMaxImageLength(), 10208u);
}

TEST_F(RequestTest, SettingsOfTheScanPageReachTheRequest) {
  ASSERT_TRUE(start());
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r));
  EXPECT_STREQ(r->GetProductName(), "Ostrel ZQ100 series");
  EXPECT_EQ(*r->GetDeviceName(), "Ostrel ZQ100 series");
  EXPECT_EQ(*r->GetSoftwareName(), "ZQ Pictavo");
  EXPECT_EQ(*r->GetProducer(), "Stand-in");
  EXPECT_EQ(*r->GetOutFileName(), "IMG");
  EXPECT_EQ(r->GetInterface(), 4720);
  EXPECT_EQ(r->GetDeviceType(), 4621);
  EXPECT_EQ(r->GetColorMode(), 4220);
  EXPECT_EQ(r->GetResolution(), 4284);
  EXPECT_EQ(r->GetBrightness(), 100);  // index 5
  EXPECT_EQ(r->GetCompressionQuality(), 4462);
  EXPECT_EQ(r->GetPDFCompression(), 4481);
  EXPECT_EQ(r->GetSearchablePDF(), 4080);
  EXPECT_EQ(r->GetAdjustDirection(), 4080);
  EXPECT_EQ(r->GetAdjustSkew(), 4081);  // not on the page
  EXPECT_EQ(r->GetDeviceCompression(), 4081);
  EXPECT_EQ(r->GetResizeImage(), 4553);  // not sent by e-mail
  EXPECT_EQ(r->GetOCRLanguage(), 4423);
  EXPECT_EQ(r->GetThreshold(), 183);
  EXPECT_EQ(r->GetADFAsynchronousRead(), 4080);
  EXPECT_EQ(r->GetShowThumbnailWizard(), 4081);
  EXPECT_EQ(r->GetPullPushScan(), 4770);
  EXPECT_EQ(r->GetPVTorvexNumber(), 7);
  EXPECT_EQ(r->GetJPEGXferQuality(), 5160u);
  EXPECT_EQ(r->GetMinPDFPrintWidth(), 16u);
  EXPECT_EQ(r->GetMaxPDFPrintLength(), 9600u);
  // The feeder options come from their own pages: orientation and binding from 3325,
  // the output order from 3333.
  EXPECT_EQ(r->GetADFOrientation(), 3613);
  EXPECT_EQ(r->GetADFRotateRearImage(), 3615);
  EXPECT_EQ(r->GetADFRejection(), 3618);
  page(3325).SetCtrlValue(3613, 4101);
  page(3325).SetCtrlValue(3614, 4100);
  page(3325).SetCtrlValue(3616, 4100);
  page(3325).SetCtrlValue(3615, 4101);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetADFOrientation(), 3614);
  EXPECT_EQ(r->GetADFRotateRearImage(), 3616);
  // Transfer types from the UI table: compressed feeder transfer for a multi-page PDF.
  EXPECT_EQ(r->GetXferTypeAutoADF(), 5150u);
  page(3301).SetCtrlValue(3576, 4326);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetDeviceXferType(), 5150u);
  EXPECT_EQ(r->GetXferTypeAutoADF(), 5151u);
  // Black and white never takes the high-compression PDF.
  page(3301).SetCtrlValue(3573, 4222);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetPDFCompression(), 4480);
  // E-mail resizes by the settings page's choice.
  page(3301).SetCtrlValue(3619, 4101);
  page(3301).SetCtrlValue(3620, 4100);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetResizeImage(), 4551);
  page(3323).SetCtrlValue(3583, 4556);  // outside the resize steps
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetResizeImage(), 4553);
}

TEST_F(RequestTest, SendDeviceResizesByItsOwnChoice) {
  // Button code 17 is the panel's send button (page 3339).
  ASSERT_TRUE(start(requestTable(), deviceTable({13, 17}))) << std::hex << lastError(h);
  ASSERT_TRUE(model().deviceTable().IsSendDevice());
  page(3301).SetCtrlValue(3619, 4101);
  page(3301).SetCtrlValue(3620, 4100);
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetResizeImage(), 4552);
  page(3323).SetCtrlValue(3708, 4556);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetResizeImage(), 4553);
}

TEST_F(RequestTest, RefusedRequests) {
  ASSERT_TRUE(start());
  ScanRequest r;
  // Not among the page list: the page is missing (235), not a disk fault (234).
  EXPECT_FALSE(scan(3316 + 100, r));
  EXPECT_EQ(lastError(h), 0xEEB00u);
  // No record: refused before the model is asked.
  EXPECT_EQ(UIController_GetScanningParam(h, nullptr), 0);
  EXPECT_EQ(lastError(h), 0xECA01u);
  // A brightness outside the slider's eight steps.
  page(3301).SetCtrlValue(3645, 8);
  EXPECT_FALSE(scan(3301, r));
  EXPECT_EQ(lastError(h), 0xECA01u);
}

TEST_F(RequestTest, HiddenPushPageWithoutControlsStillGivesTheDeviceAndFixedValues) {
  ASSERT_TRUE(start());
  ScanRequest r;
  ASSERT_TRUE(scan(3334, r)) << std::hex << lastError(h);  // always accepted, no controls
  EXPECT_STREQ(r->GetProductName(), "Ostrel ZQ100 series");
  EXPECT_EQ(r->GetOutFormat(), 0u);  // no format control: 0, which counts as given
  EXPECT_EQ(r->GetOriginalFormat(), 0u);
  EXPECT_EQ(r->GetPDFRotationByTag(), 4081);
  EXPECT_EQ(r->GetOCRLanguage(), 4423);
  EXPECT_EQ(r->GetADFAsynchronousRead(), 4080);
  // The rows that need the page's controls keep their reset values.
  EXPECT_EQ(r->GetDeviceCompression(), 0);
  EXPECT_EQ(r->GetAskNextPage(), 0);
  EXPECT_EQ(r->GetPaperSize(), 0);
  EXPECT_EQ(r->GetDeviceXferType(), 0u);
}

TEST_F(RequestTest, UnknownUITableNameRefusesTheRequest) {
  ASSERT_TRUE(start(requestTable(), deviceTable({13, 12}), {}, nullptr, "CUSTOM.TBL"));
  ScanRequest r;
  EXPECT_FALSE(scan(3301, r));
  EXPECT_EQ(lastError(h), 0xDCA00u);
}

TEST_F(RequestTest, PushScanTakesThePanelsChoices) {
  // Scan button (byte 0 = 0): colour 2 (grey), paper 11 (automatic), format 4 (the
  // high-compression PDF, which fixes the resolution), resolution byte 8.
  std::vector<uint8_t> event(19, 0);
  event[7] = 2;
  event[10] = 11;
  event[11] = 4;
  event[12] = 8;
  UIBuilder b = requestUI();
  b.control({.id = 3573, .type = 3424, .value = 4225})
      .control({.id = 3574, .type = 3424, .value = 4265})
      .control({.id = 3575, .type = 3424, .value = 4297})
      .control({.id = 3576, .type = 3424, .value = 4332});
  ASSERT_TRUE(start(requestTable(b), deviceTable({13, 12}), event)) << std::hex << lastError(h);
  EXPECT_EQ(model().GetPageID(), 3316);
  ScanRequest r;
  ASSERT_TRUE(scan(3316, r)) << std::hex << lastError(h);
  EXPECT_EQ(r->GetColorMode(), 4221);
  EXPECT_EQ(r->GetPaperSize(), 4240);
  EXPECT_EQ(r->GetResolution(), 4284);
  EXPECT_EQ(r->GetOutFormat(), 4322u);
  EXPECT_EQ(r->GetOriginalFormat(), 4326u);
  EXPECT_EQ(r->GetAskNextPage(), 4081);  // a push scan never asks
  EXPECT_TRUE(model().scanCodes().GetPVAskNextPage());
  EXPECT_EQ(r->GetPDFCompression(), 4481);
  EXPECT_EQ(r->GetPullPushScan(), 4771);
  EXPECT_EQ(r->GetPullPushButtonType(), 3316);
}

TEST_F(RequestTest, ShortPushEventFailsTheRequestInsteadOfReadingPastIt) {
  // Two bytes name the page; the colour the panel decides needs byte 7.
  UIBuilder b = requestUI();
  b.control({.id = 3573, .type = 3424, .value = 4225});
  ASSERT_TRUE(start(requestTable(b), deviceTable({13, 12}), {0x00, 0x00})) << std::hex << lastError(h);
  ScanRequest r;
  EXPECT_FALSE(scan(3316, r));
  EXPECT_EQ(lastError(h), 0xECA01u);
}

TEST_F(RequestTest, AutomaticFormatsFollowTheAllowedFormats) {
  ASSERT_TRUE(start());
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetOutFormatAutoDoc(), 4326u);
  EXPECT_EQ(r->GetOutFormatAutoPic(), 4321u);
  // Allowed formats without the defaults: the first allowed one that is not automatic.
  ASSERT_EQ(UIController_SetValue(h, 0x1000001, 4331), 1);
  ASSERT_EQ(UIController_SetValue(h, 0x1000002, 4322), 1);
  ASSERT_EQ(UIController_SetValue(h, 0x1000003, 4321), 1);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetOutFormatAutoDoc(), 4322u);
  EXPECT_EQ(r->GetOutFormatAutoPic(), 4321u);
}

TEST_F(RequestTest, OlderUITablesReadTheFormatPage) {
  UIBuilder b = requestUI();
  b.page(3326, {3590, 3591, 3587, 3588, 3610})
      .control({.id = 3590, .type = 3424, .value = 4325})
      .control({.id = 3591, .type = 3424, .value = 4323});
  ASSERT_TRUE(start(requestTable(b), deviceTable({13, 12}), {}, nullptr, "OVUI003.TBL"))
      << std::hex << lastError(h);
  // The scan page's own format options are not the ones used.
  page(3301).SetCtrlValue(3587, 4460);
  page(3326).SetCtrlValue(3587, 4462);
  page(3301).SetCtrlValue(3576, 4326);
  page(3301).SetCtrlValue(3574, 4241);
  page(3301).SetCtrlValue(3611, 4080);
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r)) << std::hex << lastError(h);
  EXPECT_EQ(r->GetPVTorvexNumber(), 3);
  EXPECT_EQ(r->GetOutFormatAutoDoc(), 4326u);  // a single-page PDF counts as multi-page
  EXPECT_EQ(r->GetOutFormatAutoPic(), 4323u);
  EXPECT_EQ(r->GetCompressionQuality(), 4462);
  // Transfer types are not asked of the table: uncompressed throughout.
  EXPECT_EQ(r->GetXferTypeAutoADF(), 5150u);
  // Automatic size: whole platen only without device compression.
  EXPECT_EQ(r->GetPaperSize(), 4240);
  page(3301).SetCtrlValue(3611, 4081);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetPaperSize(), 4241);
  // With allowed formats, an automatic format outside them falls back to the first
  // allowed one its control offers.
  page(3326).SetCtrlList(3590, 4322);
  page(3326).SetCtrlList(3590, 4326);
  ASSERT_EQ(UIController_SetValue(h, 0x1000001, 4326), 1);
  ASSERT_EQ(UIController_SetValue(h, 0x1000002, 4322), 1);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetOutFormatAutoDoc(), 4326u);
  page(3326).SetCtrlValue(3590, 4322);
  ASSERT_TRUE(scan(3301, r));
  EXPECT_EQ(r->GetOutFormatAutoDoc(), 4322u);
}
