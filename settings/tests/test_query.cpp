// Values, strings and the queries and commands behind reserved identifiers.
#include "RequestFixture.h"

using namespace rbntest;

namespace {

class Query : public RequestTest {
 protected:
  int32_t value(uint32_t uiid) { return UIController_GetValue(h, uiid); }
  bool set(uint32_t uiid, int32_t v) { return UIController_SetValue(h, uiid, v) == 1; }
  int32_t open(int32_t p) {
    EXPECT_TRUE(set(0x10002, p));
    return value(0x1000FFFF);
  }
};

}  // namespace

TEST_F(Query, ControlQueriesOfTheOpenPage) {
  ASSERT_TRUE(start());
  // Page 3325: four radios, 3613 to 3616.
  ASSERT_EQ(open(3325), 4);
  page(3325).SetCtrlList(3615, 71);
  page(3325).SetCtrlList(3615, 72);
  struct Case {
    uint32_t uiid;
    int32_t answer;
    uint32_t code;  // 0: the call succeeds
  };
  const std::vector<Case> cases = {
      {0x1F0F0001, 3613, 0},
      {0x1F0F0004, 3616, 0},
      {0x1F0F0005, -1, 0xE9802},  // past the last control
      {0x1F1F0003, 3420, 0},      // type
      {0x1F3F0003, 4020, 0},      // enable
      {0x1F4F0003, 4000, 0},      // visible
      {0x1F5F0001, 4100, 0},      // value
      {0x1F6F0003, 2, 0},         // list size
      {0x100F0003, 71, 0},        // list item 0
      {0x101F0003, 72, 0},        // list item 1
      {0x101A0003, 71, 0},        // between two rows: the lower one
      {0x102F0003, -1, 0xE9802},  // past the list's end
      {0x10002, 3325, 0},
      {0x10007, 3325, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.uiid);
    EXPECT_EQ(value(c.uiid), c.answer);
    if (c.code) { EXPECT_EQ(lastError(h), c.code); }
  }
  // A page without a control set opens nothing.
  EXPECT_EQ(open(3999), -1);
  EXPECT_EQ(model().GetPageID(), 3999);
}

TEST_F(Query, FormatItemsOutsideTheAllowedFormatsReadAsNone) {
  ASSERT_TRUE(start());
  ASSERT_GT(open(3301), 0);
  for (int32_t f : {4321, 4325, 4326}) page(3301).SetCtrlList(3576, f);
  const uint32_t at = 5;  // 3576 is the fifth control
  ASSERT_EQ(value(0x1F0F0000 + at), 3576);
  EXPECT_EQ(value(0x101F0000 + at), 4325);
  ASSERT_TRUE(set(0x1000001, 4321));
  ASSERT_TRUE(set(0x1000002, 4326));
  EXPECT_EQ(value(0x100F0000 + at), 4321);
  EXPECT_EQ(value(0x101F0000 + at), -1);
  EXPECT_EQ(value(0x102F0000 + at), 4326);
}

TEST_F(Query, PagesScanPageAndDerivedSettings) {
  ASSERT_TRUE(start(requestTable(), deviceTable({13, 12, 8})));
  // Opening a sub-page notes the page that opened it on the common page.
  ASSERT_GT(open(3302), 0);
  ASSERT_TRUE(set(0x10002, 3326));
  EXPECT_EQ(page(3330).GetCtrlValue(3654), 3302);
  EXPECT_EQ(page(3330).GetCtrlValueObject(3654), 3);

  // The scan page: named on the common page and to the converter.
  ASSERT_TRUE(set(0x10007, 3301));
  EXPECT_EQ(page(3330).GetCtrlValue(3655), 3301);
  EXPECT_EQ(model().scanCodes().GetScanPageID(), 3301);

  // Save folder: the printer page uses the temporary folder.
  EXPECT_EQ(value(0x6020000), 0x6020001);
  page(3301).SetCtrlValue(3593, 0x6020002);
  EXPECT_EQ(value(0x6020000), 0x6020002);
  ASSERT_TRUE(set(0x10007, 3317));
  EXPECT_EQ(value(0x6020000), 0xA0009);

  // Save dialog choice: the scan page's date handling, or the dialog's while it is shown.
  ASSERT_TRUE(set(0x10007, 3301));
  ASSERT_GT(open(3301), 0);
  EXPECT_EQ(value(0x50020), 4081);
  page(3301).SetCtrlValue(3703, 4080);
  EXPECT_EQ(value(0x50020), 4080);
  page(3301).SetCtrlValue(3609, 4080);
  ASSERT_TRUE(set(0x10002, 3327));  // takes the scan page's 3703 on entry
  page(3327).SetCtrlValue(3703, -1);
  EXPECT_EQ(value(0x50020), 4081);

  // OCR language only while its control is shown.
  EXPECT_EQ(value(0x1001F), 4423);
  page(3323).SetCtrlValue(3589, 4413);
  EXPECT_EQ(value(0x1001F), 4413);
  page(3323).SetCtrlVisible(3589, 4001);
  EXPECT_EQ(value(0x1001F), 4423);

  // Copy scaling after a request, fit-to-page read as film-aware when film was found.
  ASSERT_TRUE(set(0x10002, 3301));
  rbn::PVUC_CtrlProperty_struct scaling;
  scaling.ctrlID = 3584;
  scaling.value = 4502;
  page(3301).AddControlProperty(std::make_unique<rbn::PVUC_CtrlProperty_struct>(scaling));
  EXPECT_EQ(value(0x10019), 100);
  ScanRequest r;
  ASSERT_TRUE(scan(3301, r)) << std::hex << lastError(h);
  EXPECT_EQ(value(0x10019), 70);
  page(3301).SetCtrlValue(3584, 4509);
  EXPECT_EQ(value(0x10008), 4509);
  const UTLP_ScannedParam scanned{16, 1, 0, 2};
  ASSERT_EQ(UIController_SetScanningParam(h, &scanned), 1);
  EXPECT_EQ(value(0x10008), 4512);

  // A setting of the settings page through its own identifier.
  ASSERT_TRUE(set(0x1001C, 5));
  EXPECT_EQ(value(0x1001C), -1);  // the page has no such control
  rbn::PVUC_CtrlProperty_struct setting;
  setting.ctrlID = 3697;
  page(3323).AddControlProperty(std::make_unique<rbn::PVUC_CtrlProperty_struct>(setting));
  ASSERT_TRUE(set(0x1001C, 5));
  EXPECT_EQ(value(0x1001C), 5);
  EXPECT_EQ(page(3323).GetCtrlValue(3697), 5);
}

TEST_F(Query, ListsCountsAndStringsByIdentifier) {
  ASSERT_TRUE(start());
  ASSERT_GT(open(3301), 0);
  // A whole list answers the selected element of the control behind it.
  EXPECT_EQ(value(0x6030000), 0x6030001);
  ASSERT_TRUE(set(0x6030000, 0x6030002));
  EXPECT_EQ(page(3301).GetCtrlValue(3577), 0x6030002);
  EXPECT_EQ(value(0x603FFFF), 4);
  EXPECT_EQ(*UIController_GetString(h, 0x6030002), "@Viewer");
  EXPECT_EQ(UIController_GetString(h, 0x6030009), nullptr);
  EXPECT_EQ(lastError(h), 0xE9802u);
  // Element writes replace or append.
  const QString text = "/Applications/Notes";
  ASSERT_EQ(UIController_SetString(h, 0x6030005, &text, text.size()), 1);
  EXPECT_EQ(value(0x603FFFF), 5);
  EXPECT_EQ(*UIController_GetString(h, 0x6030005), text);
  // Value lists: elements, counts.
  ASSERT_TRUE(set(0x1090001, 7));
  ASSERT_TRUE(set(0x1090002, 8));
  EXPECT_EQ(value(0x109FFFF), 2);
  EXPECT_EQ(value(0x1090002), 8);
  // The device list answers the current device; setting it reloads nothing.
  EXPECT_EQ(value(0x2000000), 0x2000001);
  ASSERT_TRUE(set(0x2000000, 0x2000002));
  EXPECT_EQ(value(0x2000000), 0x2000002);
  EXPECT_EQ(model().deviceTable().GetDeviceType(), 4621);
  EXPECT_EQ(page(3323).GetCtrlValue(3592), 0x2000001);
}
