// A demo build scans from the virtual devices named in a scenario file: the driver reads it when
// the layer first starts it.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "DriverHarness.h"
#include "ostrel/platform/plist.h"

using namespace standin_test;

namespace {

QTemporaryDir* g_dir = nullptr;

TEST(ScenarioFile, DevicesOfTheFileArePluggedInWhenTheDriverStarts) {
  Recorder rec;
  icl::DeviceBrowser browser;
  browser.setDelegate(&rec);
  browser.setBrowsedDeviceTypeMask(icl::kBrowseScannersLocalAndBonjour);
  browser.start();
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 2; }));
  QStringList names;
  for (auto& d : rec.added) names << d->name();
  names.sort();
  EXPECT_EQ(names, (QStringList{"Ostrel ZQ200 series", "Ostrel ZQ77 series"}));
  auto* provider = standin::provider();
  ASSERT_TRUE(provider);
  for (auto& s : provider->scanners())
    if (s->spec().name == QLatin1String("Ostrel ZQ77 series")) {
      EXPECT_EQ(s->documentsInFeeder(), 4);
      EXPECT_EQ(s->scenario().delivery, standin::Delivery::UrlData);
      EXPECT_TRUE(s->scenario().lzw);
    }
  for (auto& d : rec.added) d->setDelegate(nullptr);
  provider->removeAll();
  spin(20);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  g_dir = &dir;
  qputenv("OSTREL_ROOT", dir.path().toUtf8());
  if (standin::installBundle(dir.path()).isEmpty()) return 2;
  // The property-list form (a JSON file with the same content serves as well).
  const QVariantMap scenario{
      {QStringLiteral("scanners"),
       QVariantList{QVariantMap{{QStringLiteral("variant"), QStringLiteral("usb")},
                                {QStringLiteral("name"), QStringLiteral("Ostrel ZQ77 series")},
                                {QStringLiteral("sheetsInFeeder"), 4},
                                {QStringLiteral("delivery"), QStringLiteral("urlData")},
                                {QStringLiteral("lzw"), true}},
                    QVariantMap{{QStringLiteral("variant"), QStringLiteral("network")}}}}};
  const QString file = dir.filePath(QStringLiteral("scenario.plist"));
  if (!platform::writePlistFile(file, scenario)) return 2;
  qputenv("OSTREL_STANDIN_SCENARIO", file.toUtf8());
  return RUN_ALL_TESTS();
}
