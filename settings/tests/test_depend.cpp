// User actions and dependent controls: decision order, loops, action controls and the
// routines that keep controls of several pages in step.
#include "RequestFixture.h"
#include "UC_QLT.h"

using namespace rbntest;

namespace {

constexpr int32_t kA = 40001, kB = 40002, kC = 40003, kD = 40004, kSync = 40006;

// Page 3301: A (listed first) takes its list from B's value through slot 200; C is
// independent. With `loop`, B also searches A.
TableFixture dependUI(bool loop, bool acrossPages = false) {
  UIBuilder b = requestUI();
  std::vector<int32_t> ids = scanControls();
  // A goes in front of the scan controls, while B, when it shares the page, is appended last. Page
  // order alone would therefore decide A before B and give A the value 99, so a 5 proves that the
  // search item was followed.
  ids.insert(ids.begin(), {kA, kC});
  ids.push_back(kD);
  ids.push_back(kSync);
  ids.push_back(3622);
  ids.push_back(3623);
  ids.push_back(3624);
  if (!acrossPages) ids.push_back(kB);
  b.page(3301, ids);
  std::vector<int32_t> ids2 = scanControls();
  ids2.push_back(kSync);
  // In this layout B sits on page 3302, which is registered after A's page, so deciding A
  // correctly means reaching into a later page first.
  if (acrossPages) ids2.push_back(kB);
  b.page(3302, ids2);
  // searchItems points from a control to the ones it reads, and dependents points the other way,
  // from a changed control to the ones to decide again. The two must agree: A searches B and B
  // lists A; D searches 3619 and 3619 lists D. A search entry uses 3328 when the named control is
  // on the same page and the page's own id, here 3302, when it is not.
  b.control({.id = kA, .type = 3424, .list = 24001})
      .control({.id = kB, .type = 3424, .list = 24002})
      .control({.id = kC, .type = 3424, .list = 24003})
      .control({.id = kD, .type = 3424, .list = 24004})
      .control({.id = kSync, .type = 3424, .value = 1, .async = 4150})
      .control({.id = 3619, .type = 3420, .value = 4100, .valueObject = 202})
      .control({.id = 3622, .type = 3420, .value = 4101})
      .control({.id = 3623, .type = 3420, .value = 4101})
      .control({.id = 3624, .type = 3420, .value = 4101})
      .control({.id = 3631, .type = 3417, .value = 4056})
      .page(3300, {30001, 3301, 3302, 30002, 3631})
      .list(24002, {{{}, 200, 11, 9000}, {{}, 200, 12, 9002}})
      .list(24003, {{{}, 203, 7, 9002}})
      .searchItems(kA, {{acrossPages ? 3302 : 3328, kB}})
      .searchItems(kD, {{3328, 3619}})
      .dependents(kB, {kA})
      .dependents(3619, {kD});
  // Now A waits for B and B waits for A, so neither can be decided first. C has no search item and
  // stays outside the loop.
  if (loop) b.searchItems(kB, {{3328, kA}});
  // The lists of A and D are keyed by slots 200 and 202, which are filled by the value objects of
  // B and 3619. Their rows can match only after those controls have been decided.
  TableFixture t = b.build();
  // A: 5 when B was decided first (12), 99 when B's slot was still unset.
  t.v(24001, {200}, {{{12}, 201, 5, 9002}, {{-1}, 201, 99, 9002}, {{11}, 201, 6, 9002}});
  // D follows the first after-scan radio.
  t.v(24004, {202}, {{{4100}, 204, 1, 9002}, {{4101}, 204, 2, 9002}});
  t.v(3169, {51}, {{{-32768}, 0, 5140, 9001}});
  return t;
}

}  // namespace

TEST_F(RequestTest, ControlsAreDecidedAfterTheControlsTheyName) {
  for (bool acrossPages : {false, true}) {
    SCOPED_TRACE(acrossPages);
    ASSERT_TRUE(start(dependUI(false, acrossPages))) << std::hex << lastError(h);
    const int32_t bPage = acrossPages ? 3302 : 3301;
    // B offers 11 and 12, and the 9002 row is the default, so B starts at 12. That goes to slot
    // 200, where A's {12} row gives 5 and value object 201.
    EXPECT_EQ(page(bPage).GetCtrlValue(kB), 12);
    EXPECT_EQ(page(3301).GetCtrlValue(kA), 5);
    EXPECT_EQ(page(3301).GetCtrlValueObject(kA), 201);
    // A user change of B re-decides A.
    ASSERT_EQ(UIController_SetValue(h, 0x10002, bPage), 1);
    ASSERT_GT(UIController_GetValue(h, 0x1000FFFF), 0);
    ASSERT_EQ(UIController_SetUIAction(h, 0, kB, 11), 1);
    // The action puts 11 into slot 200, and A's {11} row gives 6. This is checked only when both
    // controls are on page 3301.
    if (!acrossPages) { EXPECT_EQ(page(3301).GetCtrlValue(kA), 6); }
    ASSERT_EQ(UIController_Terminate(&h), 1);
    // Terminate writes settings files, and a later start restores values from them. Without an
    // empty folder the second round could pass on restored values instead of decided ones.
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
}

TEST_F(RequestTest, DependencyLoopFailsAndKeepsWhatWasDecided) {
  EXPECT_FALSE(start(dependUI(true)));
  EXPECT_EQ(lastError(h), 0xECA03u);
  // The independent control was decided in the first pass; the two in the loop never.
  EXPECT_EQ(page(3301).GetCtrlValue(kC), 7);
  // The value object shows whether a control was decided: C carries slot 203 from its row, while 0
  // means that no row was ever chosen.
  EXPECT_EQ(page(3301).GetCtrlValueObject(kC), 203);
  EXPECT_EQ(page(3301).GetCtrlValueObject(kA), 0);
  EXPECT_EQ(page(3301).GetCtrlValueObject(kB), 0);
}

TEST_F(RequestTest, ActionControlsCountWithoutStoringAValue) {
  ASSERT_TRUE(start(dependUI(false)));
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3300), 1);
  ASSERT_GT(UIController_GetValue(h, 0x1000FFFF), 0);
  const PVQLT_BootData* boot = model().usage()->bootRecord();
  ASSERT_NE(boot, nullptr);
  // This must be a copy. The pointer leads to the live record that the actions below change, so
  // comparing through it alone would show no difference.
  const auto before = *boot;
  // 3631 is used twice, hence the +2 for helpMain, and each of the others once. The value 1234
  // must not reach the control, so 3631 still holds 4056 at the end.
  for (int32_t ctrl : {3631, 3631, 3633, 3634, 3637})
    ASSERT_EQ(UIController_SetUIAction(h, 0, ctrl, 1234), 1);
  EXPECT_EQ(boot->helpMain, before.helpMain + 2);
  EXPECT_EQ(boot->helpScan, before.helpScan + 1);
  EXPECT_EQ(boot->helpSpecial, before.helpSpecial + 1);
  EXPECT_EQ(boot->helpStitch, before.helpStitch + 1);
  EXPECT_EQ(page(3300).GetCtrlValue(3631), 4056);
}

TEST_F(RequestTest, LargeSizeScanWithoutAnAfterScanChoiceTurnsTheFirstOn) {
  ASSERT_TRUE(start(dependUI(false)));
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_GT(UIController_GetValue(h, 0x1000FFFF), 0);
  // 3619 starts at 4100 and puts it into slot 202, so D's {4100} row gives 1.
  EXPECT_EQ(page(3301).GetCtrlValue(kD), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3619, 4101), 1);
  EXPECT_EQ(page(3301).GetCtrlValue(kD), 2);  // D follows 3619
  // 3619 was just set to 4101, which leaves no after-scan choice on. Changing the size sets 3619
  // back to 4100, and D must follow from 2 to 1, so the automatic switch has to update dependents
  // just as a user action does.
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3612, 4080), 1);
  EXPECT_EQ(page(3301).GetCtrlValue(3619), 4100);
  EXPECT_EQ(page(3301).GetCtrlValue(kD), 1);
  // With a choice on, nothing is switched.
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3619, 4101), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3620, 4100), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3612, 4081), 1);
  EXPECT_EQ(page(3301).GetCtrlValue(3619), 4101);
}

TEST_F(RequestTest, ControlsKeptInStepAcrossPages) {
  ASSERT_TRUE(start(dependUI(false)));
  // Four application strings under 0x6030000: a selection at index 4 no longer exists.
  ASSERT_EQ(UIController_GetValue(h, 0x603FFFF), 4);
  page(3302).SetCtrlValue(3577, 0x6030005);  // beyond the strings
  page(3305).SetCtrlValue(3577, 0x6030003);  // still there
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_GT(UIController_GetValue(h, 0x1000FFFF), 0);
  // The new selection also replaces the one on page 3302, because 0x6030005 points past the four
  // strings. Page 3305 keeps 0x6030003, which still names an existing string.
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3577, 0x6030002), 1);
  EXPECT_EQ(page(3301).GetCtrlValue(3577), 0x6030002);
  EXPECT_EQ(page(3302).GetCtrlValue(3577), 0x6030002);
  EXPECT_EQ(page(3305).GetCtrlValue(3577), 0x6030003);
  // A control kept equal on every page.
  ASSERT_EQ(UIController_SetUIAction(h, 0, kSync, 3), 1);
  EXPECT_EQ(page(3302).GetCtrlValue(kSync), 3);
  // A string list decided on several pages is stored once.
  EXPECT_EQ(UIController_GetValue(h, 0x602FFFF), 2);
}

TEST_F(RequestTest, RestoringAPageGoesBackToTheTableAndKeepsTheDevice) {
  const QString dev2 = env.table("OVDEV2.TBL", deviceTable({13, 12}));
  const QString uiPath = env.table("OVUI007.TBL", requestTable());
  const QString devPath = env.table("OVDEV1.TBL", deviceTable({13, 12}));
  ASSERT_EQ(UIController_Initialize(&h), 1);
  ASSERT_TRUE(giveEnvironment(h, env.settings));
  ASSERT_EQ(UIController_Update(h, 0), 1);
  ASSERT_TRUE(registerDevices(h, env, {{"Ostrel ZQ100 series", devPath, uiPath},
                                       {"Ostrel ZQ200 series", dev2, uiPath}}));
  ASSERT_EQ(UIController_Update(h, 1), 1);

  // 4160 is stored directly as a value that differs from the table's default 4162, so the restore
  // has a visible effect.
  page(3301).SetCtrlValue(3572, 4160);
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3635, 0), 1);
  EXPECT_EQ(page(3301).GetCtrlValue(3572), 4162);
  EXPECT_EQ(model().GetPageID(), 3301);

  // The second device is made current before the settings page is restored. A plain return to
  // defaults would risk selecting another device; the control must still hold 0x2000002
  // afterwards.
  ASSERT_EQ(UIController_SetValue(h, 0x2000000, 0x2000002), 1);
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3323), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3635, 0), 1);
  EXPECT_EQ(page(3323).GetCtrlValue(3592), 0x2000002);
}

TEST_F(RequestTest, ApplyToAllPagesPutsEachChosenPrefixFirstAndSaves) {
  ASSERT_TRUE(start());
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_GT(UIController_GetValue(h, 0x1000FFFF), 0);
  const QString prefix = "Invoice";
  ASSERT_EQ(UIController_SetString(h, 0x0C100001, &prefix, prefix.size()), 1);
  // Before the action, string 1 is "Invoice" and string 2 is "IMG", with string 2 chosen. Applying
  // moves the chosen text to the front, so the strings swap and the selection must change to
  // 0x0C100001 to keep meaning "IMG".
  page(3301).SetCtrlValue(3594, 0x0C100002);  // the older prefix chosen
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3300), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3636, 0), 1);
  // The action changes settings of page 3301 but has to leave the page it was started from
  // current.
  EXPECT_EQ(model().GetPageID(), 3300);
  EXPECT_EQ(page(3301).GetCtrlValue(3594), 0x0C100001);
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  EXPECT_EQ(*UIController_GetString(h, 0x0C100001), "IMG");
  EXPECT_EQ(*UIController_GetString(h, 0x0C100002), "Invoice");
  // The handle is still open here, so the file comes from the action itself and not from
  // Terminate.
  EXPECT_TRUE(QFile::exists(env.settings + "/UICOM.DAT"));
}
