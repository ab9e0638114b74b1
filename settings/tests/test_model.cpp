// The settings model through the flat controller functions, over small writer-made tables.
#include <gtest/gtest.h>

#include <Brask/Brask.h>

#include <QDirIterator>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include "ModelFixture.h"
#include "TestUtil.h"
#include "UC_QLT.h"
#include "WrapUIController.h"

using namespace rbntest;
using rbn::UC_UIController;

namespace {

std::vector<int32_t> listOf(const rbn::UC_Control* set, int32_t ctrl) {
  std::vector<int32_t> out;
  if (!set) return out;
  for (int32_t j = 0; j < set->GetCtrlListSize(ctrl); ++j)
    out.push_back(set->GetCtrlList(ctrl, static_cast<uint32_t>(j)));
  return out;
}

bool exists(const QString& path) { return QFile::exists(path); }

QMap<QString, QString> counters(const QString& path) {
  QMap<QString, QString> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  QXmlStreamReader r(&f);
  if (!r.readNextStartElement()) return out;
  while (r.readNextStartElement()) {
    const QString name = r.name().toString();
    out.insert(name, r.readElementText());
  }
  return out;
}

class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.dir.isValid());
    ui = env.table("OVUI007.TBL", basicUI().build());
    dev = env.table("OVDEV1.TBL", deviceTable({13, 7}));
  }
  void TearDown() override {
    if (h) UIController_Terminate(&h);
  }
  UC_UIController& model() { return *h->wrapper->model(); }

  // Initialize, environment, Update(0); returns Update(0)'s result.
  bool begin(const std::vector<int32_t>& pages = {3301, 3308, 3302},
             const QString* app = nullptr) {
    if (UIController_Initialize(&h) != 1) return false;
    model().setLockTimeout(300);
    EXPECT_TRUE(giveEnvironment(h, env.settings, pages, app));
    return UIController_Update(h, 0) == 1;
  }
  // Devices, Update(1).
  bool load(const std::vector<Device>& devices) {
    EXPECT_TRUE(registerDevices(h, env, devices));
    return UIController_Update(h, 1) == 1;
  }
  bool start(const std::vector<int32_t>& pages = {3301, 3308, 3302}) {
    return begin(pages) && load({{"Ostrel ZQ100 series", dev, ui}});
  }
  bool finish() { return UIController_Terminate(&h) == 1; }
  int32_t value(uint32_t uiid) { return UIController_GetValue(h, uiid); }
  QString deviceFolder(const QString& name = "Ostrel ZQ100 series") {
    return env.settings + "/" + name;
  }

  ModelEnv env;
  QString ui, dev;
  UIControllerHandle h = nullptr;
};

}  // namespace

TEST_F(Model, PageListMergesApplicationPagesWithPushPages) {
  struct Case {
    std::vector<int32_t> appPages;
    std::vector<int32_t> pageList;    // 0x1020001...
    std::vector<int32_t> control3656; // the page-list control of page 3330
  };
  const std::vector<Case> cases = {
      // 3308 asks for the device's push pages; 3334 goes only into the control's list.
      {{3301, 3308, 3302}, {3301, 3302, 3316}, {3301, 3302, 3316, 3334}},
      {{3302, 3301}, {3302, 3301}, {3302, 3301}},
      // A page the table does not have is dropped.
      {{3305, 3301}, {3301}, {3301}},
      // No application list: the table's pages and the push pages.
      {{}, {3301, 3302, 3323, 3316}, {3301, 3302, 3323, 3316, 3334}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.appPages));
    ASSERT_TRUE(start(c.appPages)) << std::hex << lastError(h);
    ASSERT_EQ(value(0x102FFFF), static_cast<int32_t>(c.pageList.size()));
    for (size_t i = 0; i < c.pageList.size(); ++i)
      EXPECT_EQ(value(0x1020001 + static_cast<uint32_t>(i)), c.pageList[i]);
    EXPECT_EQ(listOf(model().controlsOf(3330), 3656), c.control3656);
    EXPECT_EQ(value(0x2000000), 0x2000001);  // the current device
    ASSERT_TRUE(finish());
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
  }
}

TEST_F(Model, PagesListTheirControlsListsAndDefaults) {
  ASSERT_TRUE(start());
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3300), 1);
  ASSERT_EQ(value(0x1000FFFF), 4);
  const std::vector<int32_t> ids = {30001, 3301, 3302, 30002};
  for (uint32_t i = 0; i < ids.size(); ++i) EXPECT_EQ(value(0x1F0F0001 + i), ids[i]);
  EXPECT_EQ(value(0x1F1F0002), 3416);  // type
  EXPECT_EQ(value(0x1F2F0003), 3879);  // caption
  // Beyond the last control: a failure with its code, not a value.
  EXPECT_EQ(value(0x1F0F0005), -1);
  EXPECT_EQ(lastError(h), 0xE9802u);

  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(value(0x1000FFFF), 2);
  EXPECT_EQ(value(0x1F5F0001), 4162);  // the document type's default
  EXPECT_EQ(value(0x1F6F0001), 3);
  EXPECT_EQ(value(0x100F0001), 4162);
  EXPECT_EQ(value(0x102F0001), 4160);  // list item 2
  EXPECT_EQ(value(0x1F5F0002), 4325);  // the format's default is its 9002 row

  // The device choice lists the registered devices and holds the current one.
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3323), 1);
  ASSERT_EQ(value(0x1000FFFF), 2);
  EXPECT_EQ(value(0x1F5F0001), 0x2000001);
  EXPECT_EQ(listOf(model().controlsOf(3323), 3592), std::vector<int32_t>({0x2000001}));
  // Information controls of page 3330.
  const rbn::UC_Control* common = model().controlsOf(3330);
  EXPECT_EQ(common->GetCtrlValue(3650), 4621);
  EXPECT_EQ(common->GetCtrlValue(3651), 4631);
  EXPECT_EQ(common->GetCtrlValue(3652), 4720);
  EXPECT_EQ(common->GetCtrlValueObject(3652), 75);
  EXPECT_EQ(common->GetCtrlValue(3682), 4921);
  EXPECT_EQ(common->GetCtrlValue(3653), 3323);  // the current page
}

TEST_F(Model, ModesOutsideTheFourAndReloadWithoutFilesChangeNothing) {
  ASSERT_TRUE(start());
  ASSERT_EQ(UIController_SetValue(h, 0x2000000, 0x2000005), 1);
  EXPECT_EQ(UIController_Update(h, 4), 1);
  EXPECT_EQ(UIController_Update(h, 3), 1);  // no common settings file yet
  EXPECT_EQ(model().currentDevice(), 0x2000005u);
  // A device index beyond the registered ones falls back to the first device.
  ASSERT_EQ(UIController_Update(h, 1), 1);
  EXPECT_EQ(model().currentDevice(), 0x2000001u);
}

TEST_F(Model, ReloadReadsTheFilesAgainAndADamagedFileLeavesAUsableModel) {
  ASSERT_TRUE(start());
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4167), 1);
  ASSERT_EQ(UIController_SaveSetting(h), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4160), 1);
  ASSERT_EQ(UIController_Update(h, 3), 1) << std::hex << lastError(h);
  ASSERT_NE(model().controlsOf(3301), nullptr);
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4167);  // as saved

  {
    QFile f(env.settings + "/UICOM.DAT");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
  }
  ASSERT_EQ(UIController_Update(h, 3), 1) << std::hex << lastError(h);
  EXPECT_EQ(lastError(h), 0xDF300u);  // the recovered failure
  ASSERT_NE(model().controlsOf(3330), nullptr);
  ASSERT_NE(model().controlsOf(3301), nullptr);
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4162);  // the table's default
  EXPECT_EQ(value(0x102FFFF), 3);
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3300), 1);
  EXPECT_EQ(value(0x1000FFFF), 4);
}

TEST_F(Model, DeviceChoiceTableNumberAndPageSwitch) {
  // Without settings files and without a registered network device, the network twin
  // of the first device is chosen.
  ASSERT_TRUE(begin());
  ASSERT_TRUE(load({{"Ostrel ZQ200 series", dev, ui}, {"Ostrel ZQ100 series", dev, ui},
                    {"Ostrel ZQ200 series Network", dev, ui}}));
  EXPECT_EQ(model().currentDevice(), 0x2000003u);
  EXPECT_EQ(model().controlsOf(3323)->GetCtrlValue(3592), 0x2000003);

  // A page without a control set keeps the controls but switches the store.
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3399), 1);
  EXPECT_EQ(value(0x1000FFFF), -1);
  EXPECT_EQ(value(0x1F0F0001), 3572);
  EXPECT_NE(model().storeOf(3399), nullptr);
  UIController_Terminate(&h);

  struct Case {
    const char* name;
    uint16_t number;
    uint32_t code;
  };
  for (const Case& c : std::vector<Case>{{"OVUI004.TBL", 4, 0}, {"OVUI001.TBL", 1, 0},
                                         {"MYUI.TBL", 7, 0xDCA00}}) {
    SCOPED_TRACE(c.name);
    const QString path = env.table(c.name, basicUI().build());
    ASSERT_TRUE(begin());
    ASSERT_TRUE(load({{"Ostrel ZQ100 series", dev, path}}));
    uint16_t n = 0;
    EXPECT_EQ(model().GetUITorvexNum(&n), c.code);
    EXPECT_EQ(n, c.number);
    UIController_Terminate(&h);
  }
}

TEST_F(Model, TerminateWritesTheFilesAndANewModelRestoresChangedValues) {
  ASSERT_TRUE(start());
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4167), 1);
  ASSERT_TRUE(finish());
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(exists(env.settings + "/UIVER.DAT"));
  EXPECT_TRUE(exists(env.settings + "/UICOM.DAT"));
  EXPECT_TRUE(exists(deviceFolder() + "/UIDEV.DAT"));

  ASSERT_TRUE(start());
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4167);
  EXPECT_EQ(model().controlsOf(3302)->GetCtrlValue(3572), 4162);
  // The page list is decided again on every load.
  EXPECT_EQ(listOf(model().controlsOf(3330), 3656), std::vector<int32_t>({3301, 3302, 3316, 3334}));
  EXPECT_EQ(value(0x102FFFF), 3);
}

TEST_F(Model, DeviceChangeSavesTheOldDeviceAndLoadsTheNewOne) {
  const QString devB = env.table("OVDEV2.TBL", deviceTable({8}));
  ASSERT_TRUE(begin());
  ASSERT_TRUE(load({{"Ostrel ZQ100 series", dev, ui}, {"Ostrel ZQ90 series", devB, ui}}));
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4160), 1);

  auto switchTo = [&](int32_t device) {
    EXPECT_EQ(UIController_SetValue(h, 0x10002, 3323), 1);
    EXPECT_EQ(UIController_SetUIAction(h, 0, 3592, device), 1);
    return UIController_Update(h, 2) == 1;
  };
  ASSERT_TRUE(switchTo(0x2000002)) << std::hex << lastError(h);
  EXPECT_TRUE(exists(deviceFolder() + "/UIDEV.DAT"));
  EXPECT_EQ(model().currentDevice(), 0x2000002u);
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4162);  // the new device's default
  EXPECT_EQ(value(0x1020003), 3317);  // its push page
  EXPECT_EQ(model().controlsOf(3316), nullptr);

  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4167), 1);
  ASSERT_TRUE(switchTo(0x2000001));
  EXPECT_TRUE(exists(deviceFolder("Ostrel ZQ90 series") + "/UIDEV.DAT"));
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4160);
  EXPECT_EQ(value(0x1020003), 3316);
}

TEST_F(Model, DeviceChangeRecoversAndNeverSavesADeviceWithoutItsPages) {
  const QString devB = env.table("OVDEV2.TBL", deviceTable({8}));
  const QString uiB = env.dir.path() + "/later/OVUI007.TBL";  // not there yet
  const std::vector<Device> both = {{"Ostrel ZQ100 series", dev, ui},
                                    {"Ostrel ZQ90 series", devB, ui}};
  auto switchTo = [&](int32_t device) {
    EXPECT_EQ(UIController_SetValue(h, 0x10002, 3323), 1);
    EXPECT_EQ(UIController_SetUIAction(h, 0, 3592, device), 1);
    return UIController_Update(h, 2) == 1;
  };
  auto built = [&] {
    const rbn::UC_Control* common = model().controlsOf(3330);
    return common && common->GetCtrlItemNum() == 10 && value(0x102FFFF) == 3;
  };

  // The new device's settings file is damaged: the change still ends with its pages.
  ASSERT_TRUE(begin());
  ASSERT_TRUE(load(both));
  ASSERT_TRUE(switchTo(0x2000002));
  ASSERT_TRUE(switchTo(0x2000001));
  ASSERT_TRUE(finish());
  {
    QFile f(deviceFolder("Ostrel ZQ90 series") + "/UIDEV.DAT");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
  }
  ASSERT_TRUE(begin());
  ASSERT_TRUE(load(both));
  ASSERT_TRUE(switchTo(0x2000002)) << std::hex << lastError(h);
  EXPECT_EQ(model().currentDevice(), 0x2000002u);
  EXPECT_TRUE(built());
  ASSERT_TRUE(finish());
  QDir(env.settings).removeRecursively();
  QDir().mkpath(env.settings);

  // A change that fails at the new device's UI table saves no settings for that device,
  // so that it loads from its tables once they are there.
  const std::vector<Device> later = {{"Ostrel ZQ100 series", dev, ui},
                                     {"Ostrel ZQ90 series", devB, uiB}};
  ASSERT_TRUE(begin());
  ASSERT_TRUE(load(later));
  EXPECT_FALSE(switchTo(0x2000002));
  ASSERT_TRUE(finish());
  EXPECT_FALSE(exists(deviceFolder("Ostrel ZQ90 series") + "/UIDEV.DAT"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(uiB).path()));
  basicUI().build().write(uiB);
  ASSERT_TRUE(begin());
  ASSERT_TRUE(load(later)) << std::hex << lastError(h);
  EXPECT_EQ(model().currentDevice(), 0x2000002u);
  EXPECT_TRUE(built());
}

TEST_F(Model, AnUpdateThatBuiltOnlySomePagesSavesNoDeviceSettings) {
  // Page 3302 names a control the table has no property for: the build stops there.
  UIBuilder broken = basicUI();
  broken.page(3302, {9999});
  const QString brokenUI = env.dir.path() + "/broken/OVUI007.TBL";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(brokenUI).path()));
  broken.build().write(brokenUI);
  ASSERT_TRUE(begin());
  EXPECT_FALSE(load({{"Ostrel ZQ100 series", dev, brokenUI}}));
  EXPECT_EQ(lastError(h), 0xECA03u);
  ASSERT_TRUE(finish());
  EXPECT_FALSE(exists(deviceFolder() + "/UIDEV.DAT"));

  // With the table mended every page is there.
  ASSERT_TRUE(start()) << std::hex << lastError(h);
  EXPECT_NE(model().controlsOf(3302), nullptr);
  EXPECT_EQ(value(0x102FFFF), 3);
}

TEST_F(Model, DamagedCommonFileIsRemovedAndTheCodeStaysReadable) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(finish());
  {
    QFile f(env.settings + "/UICOM.DAT");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const uint32_t record[] = {0x7777, 4, 1};  // a tag the file cannot hold first
    f.write(reinterpret_cast<const char*>(record), sizeof(record));
  }
  ASSERT_TRUE(begin()) << std::hex << lastError(h);
  EXPECT_EQ(lastError(h), 0xECA04u);
  EXPECT_FALSE(exists(env.settings + "/UICOM.DAT"));
  EXPECT_FALSE(exists(deviceFolder() + "/UIDEV.DAT"));
  ASSERT_TRUE(load({{"Ostrel ZQ100 series", dev, ui}}));
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4162);
}

TEST_F(Model, DamagedDeviceFileIsRemovedAndASecondFailureIsReported) {
  auto damage = [&] {
    QFile f(deviceFolder() + "/UIDEV.DAT");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const uint32_t record[] = {0x10000, 4};  // the count's data is missing
    f.write(reinterpret_cast<const char*>(record), sizeof(record));
  };
  ASSERT_TRUE(start());
  ASSERT_TRUE(finish());
  damage();
  ASSERT_TRUE(start()) << std::hex << lastError(h);
  EXPECT_NE(lastError(h), 0u);  // the recovered failure
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4162);
  ASSERT_TRUE(finish());  // nothing written after the deletion
  EXPECT_FALSE(exists(deviceFolder() + "/UIDEV.DAT"));

  // The retry fails too (the UI table is gone): its code is the one reported.
  ASSERT_TRUE(start());
  ASSERT_TRUE(finish());
  damage();
  ASSERT_TRUE(begin());
  EXPECT_FALSE(load({{"Ostrel ZQ100 series", dev, env.dir.path() + "/OVUI006.TBL"}}));
  EXPECT_EQ(lastError(h), 0xECA03u);
}

TEST_F(Model, FifoInPlaceOfASettingsFileIsReadAsNoFile) {
  // A blocking open of the FIFO would hang the update inside the settings lock: the alarm
  // ends the test instead.
  ::alarm(120);
  const QString other = deviceFolder("Ostrel ZQ200 series") + "/UIDEV.DAT";
  auto bytes = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  auto isRegular = [](const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
  };
  const std::vector<Device> devices = {{"Ostrel ZQ100 series", dev, ui},
                                       {"Ostrel ZQ200 series", dev, ui}};
  for (const QString& file : {env.settings + "/UIVER.DAT", env.settings + "/UICOM.DAT",
                              deviceFolder() + "/UIDEV.DAT"}) {
    SCOPED_TRACE(file.toStdString());
    // The current device's file is written at the end of a session: one for each device.
    ASSERT_TRUE(begin() && load({devices[1]}));
    ASSERT_TRUE(finish());
    ASSERT_TRUE(begin() && load({devices[0]}));  // the first device is the remembered one
    ASSERT_TRUE(finish());
    ASSERT_TRUE(isRegular(other));
    const QByteArray otherBefore = bytes(other);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);

    ASSERT_TRUE(begin() && load(devices)) << std::hex << lastError(h);
    EXPECT_EQ(lastError(h), 0u);
    EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4162);
    ASSERT_TRUE(finish());
    EXPECT_TRUE(isRegular(file));  // the write put a settings file in its place
    // Without its version or common file the settings start afresh, as when they are missing;
    // a FIFO at one device's file costs the other devices nothing.
    if (file.endsWith("UIDEV.DAT")) EXPECT_EQ(bytes(other), otherBefore);
  }
  ::alarm(0);
}

TEST_F(Model, TruncatedDeviceFileIsRecoveredAsIfItWereMissing) {
  // What each page holds after a fresh build.
  auto pages = [&] {
    std::map<int32_t, std::vector<int32_t>> out;
    for (int32_t p : {3300, 3301, 3302, 3316, 3323, 3330}) {
      const rbn::UC_Control* set = model().controlsOf(p);
      for (uint32_t i = 0; set && i < set->GetCtrlItemNum(); ++i) out[p].push_back(set->GetCtrlID(i));
    }
    return out;
  };
  ASSERT_TRUE(start());
  const auto fresh = pages();
  const int32_t pageCount = value(0x102FFFF);
  ASSERT_TRUE(finish());
  QFile f(deviceFolder() + "/UIDEV.DAT");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.resize(f.size() * 3 / 4));  // inside the control sets
  f.close();

  ASSERT_TRUE(start()) << std::hex << lastError(h);
  EXPECT_EQ(lastError(h), 0xDF300u);  // the recovered failure: the file ended early
  EXPECT_EQ(pages(), fresh);
  EXPECT_EQ(value(0x102FFFF), pageCount);  // every page can still be a scan page
}

TEST_F(Model, OtherFailuresLeaveTheSettingsFilesInPlace) {
  ASSERT_TRUE(start());
  ASSERT_EQ(UIController_SetValue(h, 0x10002, 3301), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3572, 4167), 1);
  ASSERT_TRUE(finish());
  const QStringList files = {env.settings + "/UIVER.DAT", env.settings + "/UICOM.DAT",
                             deviceFolder() + "/UIDEV.DAT"};

  // A UI table that cannot be read.
  ASSERT_TRUE(begin());
  EXPECT_FALSE(load({{"Ostrel ZQ100 series", dev, env.dir.path() + "/OVUI006.TBL"}}));
  EXPECT_EQ(lastError(h), 0xECA03u);
  EXPECT_FALSE(model().noSave());
  for (const QString& f : files) EXPECT_TRUE(exists(f)) << f.toStdString();
  UIController_Terminate(&h);

  // The settings lock held elsewhere.
  ICMLOCK_CLASS* lock = nullptr;
  const QString lockName = "OstrelZQPictavoUserSetting";
  ASSERT_EQ(NEW_CMLOCK_CLASS(&lock, &env.settings, &lockName), 0u);
  ASSERT_EQ(lock->ComLock(1000), 0u);
  EXPECT_FALSE(begin());
  EXPECT_EQ(lastError(h), 0xDCA03u);
  lock->ComUnLock();
  DELETE_CMLOCK_CLASS(&lock);
  for (const QString& f : files) EXPECT_TRUE(exists(f)) << f.toStdString();
  UIController_Terminate(&h);

  // The values are still there.
  ASSERT_TRUE(start());
  EXPECT_EQ(model().controlsOf(3301)->GetCtrlValue(3572), 4167);
}

TEST_F(Model, SettingsPageIsRepairedAgainstTheCurrentTable) {
  UIBuilder first = basicUI();
  first.page(3323, {3592, 3589, 3697}).control({.id = 3697, .type = 3419, .value = 4080});
  ui = env.table("OVUI007.TBL", first.build());
  ASSERT_TRUE(start());
  ASSERT_TRUE(finish());

  UIBuilder second = basicUI();
  second.page(3323, {3592, 3589, 3583}).control({.id = 3583, .type = 3424, .value = 4553});
  env.table("OVUI007.TBL", second.build());
  ASSERT_TRUE(start());
  const rbn::UC_Control* set = model().controlsOf(3323);
  ASSERT_EQ(set->GetCtrlItemNum(), 4u);
  EXPECT_EQ(set->GetCtrlID(2), 3583);
  EXPECT_EQ(set->GetCtrlValue(3583), 4553);
  EXPECT_EQ(set->GetCtrlVisible(3697), 4001);
  EXPECT_EQ(set->GetCtrlEnable(3697), 4021);
  EXPECT_EQ(set->GetCtrlVisible(3589), 4000);
}

TEST_F(Model, LaunchingApplicationAndLanguageDecideInformationAndOCRLanguage) {
  struct Case {
    const char* app;
    int32_t control3681;
  };
  for (const Case& c : std::vector<Case>{{nullptr, 4882}, {"FHW_Benchloom2", 4881},
                                         {"FHWx", 4880}, {"QJ", 4882}}) {
    SCOPED_TRACE(c.app ? c.app : "(none)");
    const QString app = c.app ? QString(c.app) : QString();
    ASSERT_TRUE(begin({}, c.app ? &app : nullptr));
    ASSERT_TRUE(load({{"Ostrel ZQ100 series", dev, ui}}));
    EXPECT_EQ(model().controlsOf(3330)->GetCtrlValue(3681), c.control3681);
    UIController_Terminate(&h);
  }

  struct Lang {
    int32_t japanese;  // 0x1000B
    int32_t expected;  // 3589
  };
  for (const Lang& l : std::vector<Lang>{{4791, 4423}, {4790, 4413}}) {
    QDir(env.settings).removeRecursively();
    QDir().mkpath(env.settings);
    ASSERT_TRUE(begin());
    ASSERT_EQ(UIController_SetValue(h, 0x10006, 1041), 1);
    ASSERT_EQ(UIController_SetValue(h, 0x1000B, l.japanese), 1);
    ASSERT_TRUE(load({{"Ostrel ZQ100 series", dev, ui}}));
    EXPECT_EQ(model().controlsOf(3323)->GetCtrlValue(3589), l.expected);
    // Components removed since the settings were saved.
    if (l.japanese == 4790) {
      EXPECT_EQ(model().controlsOf(3330)->GetCtrlValue(3669), 4790);
      ASSERT_EQ(UIController_SetValue(h, 0x1000B, 4791), 1);
      EXPECT_EQ(model().CheckOCRInstall(), 2);
    }
    UIController_Terminate(&h);
  }
}

TEST_F(Model, DeviceNamesWithoutAWebManualTextStillLoad) {
  struct Case {
    const char* name;
    const char* text;  // string 0x20013
  };
  for (const Case& c : std::vector<Case>{{"Vexmar X", ""}, {"Ostrel ZQ100 series", "ZQ100+series"},
                                         {"Vexmar SF 4100", "SF+4100"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(begin());
    ASSERT_TRUE(load({{c.name, dev, ui}})) << std::hex << lastError(h);
    const QString* s = UIController_GetString(h, 0x20013);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, QString(c.text));
    UIController_Terminate(&h);
  }
}

TEST_F(Model, ExportedFunctionsReportFailuresAsFailures) {
  // No handle: -1 (not 0, which could be a value), and nothing to keep the code in.
  EXPECT_EQ(UIController_GetValue(nullptr, 0x10002), -1);
  uint32_t code = 0;
  EXPECT_EQ(UIController_GetLastError(nullptr, &code), 0);
  EXPECT_EQ(code, 0xECA01u);
  EXPECT_EQ(UIController_Update(nullptr, 0), 0);

  UIControllerHandleBlock bare;
  EXPECT_EQ(UIController_GetValue(&bare, 0x10002), -1);
  EXPECT_EQ(bare.lastError, 0xD9802u);
  EXPECT_EQ(UIController_GetString(&bare, 0x20007), nullptr);
  UIControllerHandle bareHandle = &bare;
  EXPECT_EQ(UIController_Terminate(&bareHandle), 0);
  EXPECT_EQ(bareHandle, &bare);

  ASSERT_EQ(UIController_Initialize(&h), 1);
  EXPECT_EQ(UIController_GetScanningParam(h, nullptr), 0);
  EXPECT_EQ(lastError(h), 0xECA01u);
  EXPECT_EQ(UIController_SetPushScan(h, nullptr, 3), 0);
  EXPECT_EQ(UIController_GetRequireNextParam(h, nullptr, 0), 0);
  EXPECT_EQ(UIController_GetSaveParam(h, nullptr), 0);
  UTLP_SaveParam save;
  std::memset(&save, 0xAB, sizeof(save));
  ASSERT_EQ(UIController_GetSaveParam(h, &save), 1);
  EXPECT_EQ(save.size, 80u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&save);
  for (size_t i = 4; i < sizeof(save); ++i) ASSERT_EQ(bytes[i], 0) << i;
  // A success leaves the last error as it was.
  EXPECT_EQ(lastError(h), 0xECA01u);
  ASSERT_TRUE(finish());
  EXPECT_EQ(h, nullptr);
}

TEST_F(Model, PushEventMakesItsPageCurrent) {
  ASSERT_EQ(UIController_Initialize(&h), 1);
  const uint8_t event[] = {0x00, 0x00};
  ASSERT_EQ(UIController_SetPushScan(h, event, sizeof(event)), 1);
  ASSERT_TRUE(giveEnvironment(h, env.settings, {3301, 3308}));
  ASSERT_EQ(UIController_Update(h, 0), 1);
  ASSERT_TRUE(load({{"Ostrel ZQ100 series", dev, ui}}));
  EXPECT_EQ(value(0x10002), 3316);
  EXPECT_EQ(value(0x1000FFFF), 1);
  EXPECT_EQ(value(0x1F0F0001), 3572);
}

TEST(DeletePreference, DeletesTheLaunchingApplicationsFilesBelowTheFolder) {
  struct Case {
    const char* app;
    const char* subfolder;
    uint32_t keep;
    uint32_t code;
    QStringList remaining;
  };
  const QStringList all = {"UICOM.DAT", "UIVER.DAT", "d/UIDEV.DAT", "UICOM_FHWa.DAT",
                           "d/UIDEV_FHWa.DAT", "sub/UICOM.DAT", "notes.txt"};
  const std::vector<Case> cases = {
      {nullptr, nullptr, 0, 0, {"notes.txt"}},
      {"FHWa", nullptr, 0, 0, {"UICOM.DAT", "UIVER.DAT", "d/UIDEV.DAT", "sub/UICOM.DAT", "notes.txt"}},
      {"Other", nullptr, 0, 0, {"UIVER.DAT", "UICOM_FHWa.DAT", "d/UIDEV_FHWa.DAT", "notes.txt"}},
      // A name that cannot form a file name safely is treated as owning the plain files.
      {"a*", nullptr, 0, 0, {"UIVER.DAT", "UICOM_FHWa.DAT", "d/UIDEV_FHWa.DAT", "notes.txt"}},
      {nullptr, "sub", 0, 0, {"UICOM.DAT", "UIVER.DAT", "d/UIDEV.DAT", "UICOM_FHWa.DAT",
                              "d/UIDEV_FHWa.DAT", "notes.txt"}},
      {nullptr, nullptr, 1, 0, all},
      {nullptr, "/etc", 0, 0xECA01, all},
      {nullptr, "../settings", 0, 0xECA01, all},
      {nullptr, "sub/../..", 0, 0xECA01, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app ? c.app : "-") + " " + (c.subfolder ? c.subfolder : "-"));
    ModelEnv env;
    for (const QString& f : all) {
      QDir().mkpath(QFileInfo(env.settings + "/" + f).path());
      QFile file(env.settings + "/" + f);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    UC_UIController model;
    model.Initialize();
    model.SetString(0x20007, env.settings, env.settings.size());
    if (c.app) model.SetString(0x20001, c.app, 8);
    const QString sub = c.subfolder ? QString(c.subfolder) : QString();
    EXPECT_EQ(codeOf([&] { model.DeletePreference(c.subfolder ? &sub : nullptr, c.keep); }), c.code);
    EXPECT_EQ(model.noSave(), c.code == 0 && c.keep == 0);
    QStringList left;
    QDirIterator it(env.settings, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) left << QDir(env.settings).relativeFilePath(it.next());
    left.sort();
    QStringList expected = c.remaining;
    expected.sort();
    EXPECT_EQ(left, expected);
  }
}

// A settings folder (or a device folder below it) that is a symbolic link points at files that are
// not its own: nothing is deleted through it, and the preferences count as gone. So is a folder
// that is not there.
TEST(DeletePreference, NothingIsDeletedThroughALink) {
  struct Case {
    const char* name;
    bool linkTheFolder;
    const char* subfolder;
  };
  const Case cases[] = {{"the settings folder is a link", true, nullptr},
                        {"the device folder is a link", false, "d"},
                        {"no such device folder", false, "none"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelEnv env;
    const QString victims = env.dir.path() + "/victims";
    for (const char* f : {"UICOM.DAT", "UIDEV.DAT", "inner/UIDEV.DAT", "keep.txt"}) {
      QDir().mkpath(QFileInfo(victims + "/" + f).path());
      QFile file(victims + "/" + f);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString folder = env.settings;
    if (c.linkTheFolder) {
      folder = env.dir.path() + "/linked-settings";
      ASSERT_TRUE(QFile::link(victims, folder));
    } else if (QString(c.subfolder) == "d") {
      ASSERT_TRUE(QFile::link(victims, env.settings + "/d"));
    }
    UC_UIController model;
    model.Initialize();
    model.SetString(0x20007, folder, folder.size());
    const QString sub = c.subfolder ? QString(c.subfolder) : QString();
    EXPECT_EQ(codeOf([&] { model.DeletePreference(c.subfolder ? &sub : nullptr, 0); }), 0u);
    EXPECT_TRUE(model.noSave());
    QStringList left;
    QDirIterator it(victims, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) left << QDir(victims).relativeFilePath(it.next());
    left.sort();
    EXPECT_EQ(left, (QStringList{"UICOM.DAT", "UIDEV.DAT", "inner/UIDEV.DAT", "keep.txt"}));
  }
}

TEST_F(Model, UsageReportsReachTheCounters) {
  const QString version = "2,0,1";
  ASSERT_TRUE(begin());
  ASSERT_EQ(UIController_SetString(h, 0xA000F, &version, version.size()), 1);
  ASSERT_TRUE(load({{"Ostrel ZQ100 series", dev, ui}}));
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3631, 0), 1);
  ASSERT_EQ(UIController_SetUIAction(h, 0, 3631, 0), 1);
  ASSERT_TRUE(finish());
  const QString file = env.root + "/Library/Caches/Ostrel/ZQScanner/QLTData/PVZQ100 series_info.XML";
  QMap<QString, QString> c = counters(file);
  EXPECT_EQ(c.value("BootByUser"), "1");
  EXPECT_EQ(c.value("ToolHelpMain"), "2");

  // Scans: one report per request, and the record's texts are the reporter's own.
  rbn::UC_QLT qlt;
  const QString name = "Ostrel ZQ100 series";
  qlt.Initialize(&name, nullptr, &version);
  {
    const QString app = "@Filer";
    qlt.SetOpenAppName(&app);
    qlt.SetSelectOpenApp(3619);
  }
  ASSERT_NE(qlt.scanRecord()->application, nullptr);
  EXPECT_EQ(*qlt.scanRecord()->application, "@Filer");
  ISM_SCAN_PARAM* request = nullptr;
  ASSERT_EQ(NEW_SM_SCAN_PARAM(&request), 0u);
  qlt.CountUpScanData(request, nullptr);
  EXPECT_EQ(qlt.scanRecord()->afterScanAction, 0u);  // cleared after the report
  qlt.CountUpScanData(request, nullptr);              // no new request: not counted
  qlt.InitParameter();
  qlt.CountUpScanData(request, nullptr);
  DELETE_SM_SCAN_PARAM(&request);
  c = counters(file);
  EXPECT_EQ(c.value("Scan"), "2");
  EXPECT_EQ(c.value("BootByUser"), "1");

  // A start after a device change counts only the help.
  qlt.IncrementHelpScan();
  qlt.CountUpBootData(1);
  c = counters(file);
  EXPECT_EQ(c.value("BootByUser"), "1");
  EXPECT_EQ(c.value("ToolHelpScan"), "1");
}
