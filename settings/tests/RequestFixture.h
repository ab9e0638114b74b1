// A UI table with scan pages for the scan request, save record and next-page tests,
// and a test base that starts a model over it.
#pragma once

#include <gtest/gtest.h>

#include <Brask/Brask.h>

#include <memory>

#include "ModelFixture.h"
#include "WrapUIController.h"

namespace rbntest {

// The controls of a scan page: document type, colour, size, resolution, format, save
// dialog, large-size scan, file name and save folder, the after-scan choices, and the
// buttons that open the feeder options (3325) and the duplex output choice (3333).
inline const std::vector<int32_t>& scanControls() {
  static const std::vector<int32_t> ids = {3572, 3573, 3574, 3575, 3576, 3609, 3611, 3612,
                                           3594, 3593, 3619, 3577, 3578, 3620, 3579, 3621, 3580,
                                           3325, 3333, 3587, 3588, 3610, 3608, 3645, 3703};
  return ids;
}

inline UIBuilder requestUI() {
  UIBuilder b = basicUI();
  for (int32_t p : {3301, 3302, 3305, 3306, 3337}) b.page(p, scanControls());
  b.page(3316, scanControls(), false)
      .page(3318, scanControls(), false)
      .page(3339, {}, false)
      .page(3325, {3613, 3614, 3615, 3616})
      .page(3333, {3617, 3618})
      .page(3327, {3576, 3594, 3593, 3607, 3608, 3703, 3610})
      .page(3323, {3592, 3589, 3583, 3708});
  b.control({.id = 3572, .type = 3424, .value = 4162, .valueObject = 46})
      .control({.id = 3573, .type = 3424, .value = 4220, .valueObject = 47})
      .control({.id = 3574, .type = 3424, .value = 4258, .valueObject = 48})
      .control({.id = 3575, .type = 3424, .value = 4284, .valueObject = 49})
      .control({.id = 3576, .type = 3424, .value = 4321, .valueObject = 51})
      .control({.id = 3609, .type = 3419, .value = 4081})
      .control({.id = 3611, .type = 3419, .value = 4081})
      .control({.id = 3612, .type = 3419, .value = 4081})
      .control({.id = 3594, .type = 3425, .strings = 43594, .defStart = 0x0C100001, .defEnd = 0x0C10000A})
      .control({.id = 3593, .type = 3424, .strings = 43593, .defStart = 0x6020001, .defEnd = 0x602000F})
      .control({.id = 3619, .type = 3420, .value = 4100})
      .control({.id = 3620, .type = 3420, .value = 4101})
      .control({.id = 3621, .type = 3420, .value = 4101})
      .control({.id = 3577, .type = 3424, .strings = 43577, .defStart = 0x6030001, .defEnd = 0x6030010})
      .control({.id = 3578, .type = 3424, .strings = 43578, .defStart = 0x6040001, .defEnd = 0x6040010})
      .control({.id = 3579, .type = 3424, .strings = 43579, .defStart = 0x6000001, .defEnd = 0x6000010})
      .control({.id = 3580, .type = 3424, .strings = 43580, .defStart = 0x6050001, .defEnd = 0x6050010})
      .control({.id = 3325, .type = 3417, .value = 4056})
      .control({.id = 3333, .type = 3417, .value = 4056})
      .control({.id = 3587, .type = 3424, .value = 4462})
      .control({.id = 3588, .type = 3424, .value = 4481})
      .control({.id = 3610, .type = 3419, .value = 4080})
      .control({.id = 3607, .type = 3419, .value = 4080})
      .control({.id = 3608, .type = 3419, .value = 4080})
      .control({.id = 3703, .type = 3419, .value = 4081})
      .control({.id = 3645, .type = 3432, .value = 5})
      .control({.id = 3583, .type = 3424, .value = 4551})
      .control({.id = 3708, .type = 3424, .value = 4552})
      .control({.id = 3613, .type = 3420, .value = 4100})
      .control({.id = 3614, .type = 3420, .value = 4101})
      .control({.id = 3615, .type = 3420, .value = 4100})
      .control({.id = 3616, .type = 3420, .value = 4101})
      .control({.id = 3617, .type = 3420, .value = 4101})
      .control({.id = 3618, .type = 3420, .value = 4100})
      .list(23656, {{{}, 0, 3301, 9000}, {{}, 0, 3302, 9000}, {{}, 0, 3305, 9000},
                    {{}, 0, 3306, 9000}, {{}, 0, 3337, 9000}, {{}, 0, 3323, 9000}})
      .strings(43594, {{{}, 0, "IMG", 9002}})
      .strings(43593, {{{}, 0, "@Picture", 9002}, {{}, 0, "@Document", 9000}})
      .strings(43577, {{{}, 0, "@Filer", 9002}, {{}, 0, "@Viewer", 9000}, {{}, 0, "@NewApp", 9000},
                       {{}, 0, "@None", 9000}})
      .strings(43578, {{{}, 0, "@Viewer", 9002}, {{}, 0, "@None", 9000}})
      .strings(43579, {{{}, 0, "@Mailer", 9002}, {{}, 0, "@None", 9000}})
      .strings(43580, {{{}, 0, "@Printer", 9002}});
  return b;
}

// The UI table with transfer types that a format of 4326 turns to compressed transfer
// for the feeder.
inline TableFixture requestTable(const UIBuilder& b = requestUI()) {
  TableFixture t = b.build();
  t.v(3169, {51}, {{{-32768}, 0, 5140, 9001}, {{-32768}, 0, 5141, 9001},
                   {{-32768}, 0, 5142, 9001}, {{-32768}, 0, 5143, 9001},
                   {{4326}, 0, 5142, 9000}});
  return t;
}

struct ScanRequest {
  ISM_SCAN_PARAM* p = nullptr;
  ScanRequest() { NEW_SM_SCAN_PARAM(&p); }
  ~ScanRequest() { DELETE_SM_SCAN_PARAM(&p); }
  ScanRequest(const ScanRequest&) = delete;
  ScanRequest& operator=(const ScanRequest&) = delete;
  ISM_SCAN_PARAM* operator->() const { return p; }
};

class RequestTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (h) UIController_Terminate(&h);
  }
  rbn::UC_UIController& model() { return *h->wrapper->model(); }
  rbn::UC_Control& page(int32_t p) {
    rbn::UC_Control* set = model().controlsOf(p);
    if (!set) throw std::runtime_error("no control set");
    return *set;
  }

  // A model over `ui` (written as `uiName`) and one device; push event bytes, when
  // given, come before the first update as the application hands them in.
  bool start(const TableFixture& ui = requestTable(), const TableFixture& dev = deviceTable({13, 12}),
             const std::vector<uint8_t>& push = {}, const QString* app = nullptr,
             const QString& uiName = "OVUI007.TBL") {
    const QString uiPath = env.table(uiName, ui);
    const QString devPath = env.table("OVDEV1.TBL", dev);
    if (UIController_Initialize(&h) != 1) return false;
    model().setLockTimeout(300);
    if (!push.empty() && UIController_SetPushScan(h, push.data(), static_cast<uint32_t>(push.size())) != 1)
      return false;
    return giveEnvironment(h, env.settings, {}, app) && UIController_Update(h, 0) == 1 &&
           registerDevices(h, env, {{"Ostrel ZQ100 series", devPath, uiPath}}) &&
           UIController_Update(h, 1) == 1;
  }
  // Names the scan page and builds its request; the result of the flat call.
  bool scan(int32_t scanPage, ScanRequest& r) {
    return UIController_SetValue(h, 0x10007, scanPage) == 1 &&
           UIController_GetScanningParam(h, r.p) == 1;
  }
  UTLP_SaveParam saveRecord() {
    UTLP_SaveParam s{};
    EXPECT_EQ(UIController_GetSaveParam(h, &s), 1);
    return s;
  }

  ModelEnv env;
  UIControllerHandle h = nullptr;
};

}  // namespace rbntest
