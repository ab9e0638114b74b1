// The settings model over the project's own table set (the UI table and the stand-in
// models' device tables, as the build stages them).
#include <gtest/gtest.h>

#include "ModelFixture.h"
#include "WrapUIController.h"

using namespace rbntest;

namespace {

// Both folders come from macros that the build has to define as string literals, since
// QStringLiteral accepts nothing else.
const QString kUIDir = QStringLiteral(OSTREL_TABLESET_UI_DIR);
const QString kDeviceDir = QStringLiteral(OSTREL_TABLESET_DEVICE_DIR);

// The order matters, because the page list is compared with it element by element. The same
// numbers also serve as the ids of the buttons on page 3300.
const std::vector<int32_t> kFunctionPages = {3301, 3302, 3303, 3304, 3305, 3306,
                                             3307, 3336, 3337, 3338};

// One model's inputs and expectations: the name, table and interface code go into registration,
// while pushPages and deviceType are what the loaded table must yield.
struct Model {
  const char* name;
  const char* table;
  int32_t interfaceCode;
  std::vector<int32_t> pushPages;  // as the page list ends
  int32_t deviceType;
};

const std::vector<Model> kModels = {
    {"Ostrel ZQ100 series", "OVZQ100.TBL", 4720, {3309, 3311}, 4620},
    {"Ostrel ZQ200 series", "OVZQ200.TBL", 4721, {3314, 3340}, 4620},
    {"Ostrel ZQ90 series", "OVZQ90.TBL", 4720, {3316, 3317, 3318}, 4621},
};

// Drives the controller through its C functions, as an application would, and reads results back
// as numbered values. The helpers find a control by its position on the page opened last, so a
// list of ids is valid until that page changes.
class TableSet : public ::testing::Test {
 protected:
  // Ends the session when a failed ASSERT leaves a test early. Tests that terminate the controller
  // themselves rely on that call clearing `h`, or it would be ended twice.
  void TearDown() override {
    if (h) UIController_Terminate(&h);
  }
  rbn::UC_UIController& model() { return *h->wrapper->model(); }
  int32_t value(uint32_t uiid) { return UIController_GetValue(h, uiid); }
  Device device(const Model& m) {
    return {m.name, kDeviceDir + "/" + m.table, kUIDir + "/OVUI007.TBL", m.interfaceCode};
  }
  // The order is fixed: create the controller, hand over the environment and pages, Update 0,
  // register the devices, Update 1. The chain stops at the first step that fails, and lastError
  // then tells why.
  bool start(const std::vector<Device>& devices) {
    if (UIController_Initialize(&h) != 1) return false;
    std::vector<int32_t> pages = kFunctionPages;
    pages.push_back(3323);
    // The application offers 3308, but it is not in the page list the tests expect, because the
    // tables do not have it.
    pages.push_back(3308);
    return giveEnvironment(h, env.settings, pages) && UIController_Update(h, 0) == 1 &&
           registerDevices(h, env, devices) && UIController_Update(h, 1) == 1;
  }
  // Opens a page and gives its control ids.
  std::vector<int32_t> open(int32_t page) {
    // Writing the page number to 0x10002 opens the page; the calls below then read its control
    // count and ids. The checks are EXPECTs because ASSERT cannot be used in a function that
    // returns a value, so a failure gives an empty list.
    EXPECT_EQ(UIController_SetValue(h, 0x10002, page), 1);
    const int32_t n = value(0x1000FFFF);
    EXPECT_GT(n, 0) << page << " " << std::hex << lastError(h);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < n; ++i) ids.push_back(value(0x1F0F0001 + static_cast<uint32_t>(i)));
    return ids;
  }
  // Positions count from 0 here, while the controller's ids count from 1, which is why the id
  // formulas below start at ...0001.
  int32_t indexOf(const std::vector<int32_t>& ids, int32_t ctrl) {
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == ctrl) return static_cast<int32_t>(i);
    return -1;
  }
  // The position is in the low word and the item number in steps of 0x100000: item 3 of the
  // control at position 2 is 0x100F0001 + 0x300000 + 2 = 0x103F0003. A control that is not on the
  // page gives an empty list, the same as one without choices.
  std::vector<int32_t> items(const std::vector<int32_t>& ids, int32_t ctrl) {
    const int32_t i = indexOf(ids, ctrl);
    std::vector<int32_t> out;
    if (i < 0) return out;
    const int32_t n = value(0x1F6F0001 + static_cast<uint32_t>(i));
    for (int32_t j = 0; j < n; ++j)
      out.push_back(value(0x100F0001 + 0x100000u * static_cast<uint32_t>(j) + static_cast<uint32_t>(i)));
    return out;
  }
  // `upper` selects the property and the low word the control: 0x1F5F at position 2 reads
  // 0x1F5F0003. As used below, 0x1F5F is the current value, 0x1F1F the kind and 0x1F3F whether it
  // is enabled. A missing control gives -2, which matches none of the expected codes.
  int32_t field(const std::vector<int32_t>& ids, int32_t ctrl, uint32_t upper) {
    const int32_t i = indexOf(ids, ctrl);
    return i < 0 ? -2 : value((upper << 16) + 1 + static_cast<uint32_t>(i));
  }

  ModelEnv env;
  UIControllerHandle h = nullptr;
};

}  // namespace

// Runs a complete session per model and clears the settings folder after each, so that no saved
// choice of one model can alter the defaults checked for the next.
TEST_F(TableSet, EveryModelLoadsItsPagesControlsAndPageList) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(start({device(m)})) << std::hex << lastError(h);
    EXPECT_EQ(model().deviceTable().GetDeviceType(), m.deviceType);

    // The page list: the application's pages the table has, then the push pages.
    std::vector<int32_t> expected = kFunctionPages;
    expected.push_back(3323);
    expected.insert(expected.end(), m.pushPages.begin(), m.pushPages.end());
    std::vector<int32_t> pageList;
    for (int32_t i = 0; i < value(0x102FFFF); ++i) pageList.push_back(value(0x1020001 + static_cast<uint32_t>(i)));
    EXPECT_EQ(pageList, expected);

    // The main window lists its ten buttons, help and preferences.
    const std::vector<int32_t> main = open(3300);
    for (int32_t b : kFunctionPages) {
      EXPECT_GE(indexOf(main, b), 0) << b;
      EXPECT_EQ(field(main, b, 0x1F1F), 3416) << b;
    }
    EXPECT_GE(indexOf(main, 3631), 0);
    EXPECT_GE(indexOf(main, 3632), 0);

    // Every one-click page and push page: its settings with lists and a default from them.
    std::vector<int32_t> pages = kFunctionPages;
    pages.insert(pages.end(), m.pushPages.begin(), m.pushPages.end());
    for (int32_t page : pages) {
      SCOPED_TRACE(page);
      const std::vector<int32_t> ids = open(page);
      for (int32_t ctrl : {3572, 3573, 3574, 3575, 3576}) {
        if (page == 3306 && ctrl == 3574) continue;  // stitch forces its own size
        const std::vector<int32_t> list = items(ids, ctrl);
        ASSERT_FALSE(list.empty()) << ctrl;
        const int32_t v = field(ids, ctrl, 0x1F5F);
        EXPECT_NE(std::find(list.begin(), list.end(), v), list.end()) << ctrl << " " << v;
      }
      // The save folder and file name come from the string lists.
      EXPECT_EQ(items(ids, 3593).front(), 0x6020001);
      EXPECT_EQ(*UIController_GetString(h, 0x6020001), "@Picture");
      EXPECT_EQ(*UIController_GetString(h, 0x0C100001), "IMG");
    }
    const std::vector<int32_t> settings = open(3323);
    // One device is registered, so the device pop-up holds just the id of the first name.
    EXPECT_EQ(items(settings, 3592), std::vector<int32_t>({0x2000001}));
    EXPECT_EQ(field(settings, 3589, 0x1F5F), 4423);
    EXPECT_GT(open(3327).size(), 0u);
    EXPECT_GT(open(3325).size(), 0u);
    EXPECT_TRUE(UIController_Terminate(&h));
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
}

// Switches the document type on page 3307 and checks the formats offered, the one selected and
// which options can be used. In these results 4020 means enabled and 4021 disabled.
TEST_F(TableSet, FormatListAndFormatOptionsFollowTheDocumentType) {
  ASSERT_TRUE(start({device(kModels[0])}));
  std::vector<int32_t> ids = open(3307);
  // Reopens the page before reading, because a choice can change its controls. It also renews
  // `ids`, so the field() calls that follow state() use the current positions.
  auto state = [&] {
    ids = open(3307);
    return std::make_tuple(items(ids, 3576), field(ids, 3576, 0x1F5F), field(ids, 3610, 0x1F3F),
                           field(ids, 3587, 0x1F3F));
  };
  using S = std::tuple<std::vector<int32_t>, int32_t, int32_t, int32_t>;
  const std::vector<int32_t> documents = {4325, 4326, 4321, 4322, 4323};
  EXPECT_EQ(state(), S(documents, 4325, 4020, 4021));  // PDF: searchable yes, JPEG quality no
  EXPECT_EQ(field(ids, 3607, 0x1F3F), 4020);           // skew correction for documents
  EXPECT_EQ(field(ids, 3588, 0x1F3F), 4020);           // PDF compression

  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4160), 1);  // photo
  // The selected 4325 is not among the photo formats, so the selection moves to 4321.
  EXPECT_EQ(state(), S({4321, 4322, 4323}, 4321, 4021, 4020));
  EXPECT_EQ(field(ids, 3607, 0x1F3F), 4021);  // not for photos
  EXPECT_EQ(field(ids, 3608, 0x1F3F), 4021);
  EXPECT_EQ(field(ids, 3588, 0x1F3F), 4021);
  EXPECT_EQ(field(ids, 3597, 0x1F4F), 4000);  // the corrections are shown

  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4162), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3576, 4322), 1);  // TIFF: neither option
  EXPECT_EQ(state(), S(documents, 4322, 4021, 4021));
  // The format is remembered per document type.
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4160), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4162), 1);
  // Without the remembered choice this would be 4325, the value the document type started with.
  EXPECT_EQ(std::get<1>(state()), 4322);
}

TEST_F(TableSet, DeviceChangeBetweenModelsSwitchesTheirPushPages) {
  ASSERT_TRUE(start({device(kModels[0]), device(kModels[2])}));
  // Ten function pages, 3323 and the two push pages of the first model make 13. The other model
  // has three push pages, hence 14 after the change, with the first of them at index 11.
  EXPECT_EQ(value(0x102FFFF), 13);
  open(3323);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3592, 0x2000002), 1);
  // The choice above selects the second registered device; this call follows it before the new
  // device type and page list are checked.
  ASSERT_EQ(UIController_Update(h, 2), 1) << std::hex << lastError(h);
  EXPECT_EQ(model().deviceTable().GetDeviceType(), 4621);
  EXPECT_EQ(value(0x102FFFF), 14);
  EXPECT_EQ(value(0x1020001 + 11), 3316);
  EXPECT_EQ(*UIController_GetString(h, 0x20013), "ZQ90+series");
}

// Compares the choices for the same pages on different models: page 3303 offers feeder types on
// the first model but not on the third. The second half switches to the feeder and back within one
// session.
TEST_F(TableSet, DocumentTypesAndSizesFollowTheDeviceAndTheFeeder) {
  struct Case {
    // An index into kModels, not a device type.
    size_t model;
    int32_t page;
    std::vector<int32_t> documentTypes;
  };
  const std::vector<Case> cases = {
      {0, 3303, {4162, 4167, 4168}},               // flatbed and feeder
      {2, 3303, {4162}},                           // flatbed and film unit: no feeder kinds
      {2, 3302, {4160, 4164, 4165}},               // film kinds on the photo page
      {0, 3307, {4162, 4160, 4167, 4168, 4170}},
      {0, 3309, {4162, 4167}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + kModels[c.model].name);
    ASSERT_TRUE(start({device(kModels[c.model])}));
    EXPECT_EQ(items(open(c.page), 3572), c.documentTypes);
    UIController_Terminate(&h);
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
  // The feeder takes only the standard sizes; the format and size come back with the
  // flatbed.
  ASSERT_TRUE(start({device(kModels[0])}));
  const std::vector<int32_t> all = {4258, 4259, 4260, 4241, 4262};
  EXPECT_EQ(items(open(3303), 3574), all);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3574, 4241), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4167), 1);
  // The document type has just changed, so the page is opened anew before its lists are read.
  std::vector<int32_t> ids = open(3303);
  EXPECT_EQ(items(ids, 3574), std::vector<int32_t>({4258, 4259, 4260}));
  EXPECT_EQ(field(ids, 3574, 0x1F5F), 4258);  // automatic is not offered: the first size
  EXPECT_EQ(field(ids, 3576, 0x1F5F), 4326);  // the feeder's default format
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4162), 1);
  ids = open(3303);
  EXPECT_EQ(items(ids, 3574), all);
  EXPECT_EQ(field(ids, 3576, 0x1F5F), 4325);
}

// Applies the choices one after another in a single session per model, so each meets the state the
// earlier ones left. After each one the page must still open and its main pop-ups must hold a
// value from their own lists.
TEST_F(TableSet, EveryChoiceOfEveryPageIsAccepted) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(start({device(m)}));
    std::vector<int32_t> pages = kFunctionPages;
    pages.insert(pages.end(), m.pushPages.begin(), m.pushPages.end());
    pages.push_back(3323);
    int choices = 0;
    for (int32_t page : pages) {
      const std::vector<int32_t> ids = open(page);
      for (int32_t ctrl : ids) {
        if (field(ids, ctrl, 0x1F1F) != 3424) continue;  // pop-ups
        // The page is reopened for each pop-up because earlier choices may have changed its list.
        // The list is then fixed for the inner loop, so each entry must be accepted even after its
        // predecessors were applied.
        for (int32_t choice : items(open(page), ctrl)) {
          // Skips 4054 and, in the device pop-up, entries other than the one registered device.
          if (choice == 4054 || (ctrl == 3592 && choice != 0x2000001)) continue;
          ASSERT_EQ(UIController_SetUIAction(h, 0, ctrl, choice), 1)
              << page << " " << ctrl << " " << choice << " " << std::hex << lastError(h);
          ++choices;
          const std::vector<int32_t> now = open(page);
          ASSERT_FALSE(now.empty());
          // Every pop-up still offers its value.
          for (int32_t c : {3572, 3573, 3574, 3575, 3576}) {
            const std::vector<int32_t> list = items(now, c);
            // An empty list means the control is absent or offers nothing at the moment, so there
            // is no value to look for.
            if (list.empty()) continue;
            EXPECT_NE(std::find(list.begin(), list.end(), field(now, c, 0x1F5F)), list.end())
                << page << " " << ctrl << "=" << choice << ": " << c;
          }
        }
      }
    }
    EXPECT_GT(choices, 200);  // the walk really went through the pages
    UIController_Terminate(&h);
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
}
