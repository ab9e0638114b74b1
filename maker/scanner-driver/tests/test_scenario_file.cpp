// A demo build scans from the virtual devices named in a scenario file: the driver reads it when
// the layer first starts it.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "DriverHarness.h"
#include "scenariofile.h"
#include "ostrel/platform/plist.h"

using namespace standin_test;

namespace {

// Borrowed pointer to the temporary directory that is a local of main. It is set before
// RUN_ALL_TESTS and valid until main returns, so the tests may use it but must not delete it.
QTemporaryDir* g_dir = nullptr;

// Nothing here plugs a device in: both scanners must come from the property list that main wrote.
// The second entry there gives only a variant, so "Ostrel ZQ200 series" also checks the name a
// scanner gets when the file has none.
TEST(ScenarioFile, DevicesOfTheFileArePluggedInWhenTheDriverStarts) {
  Recorder rec;
  icl::DeviceBrowser browser;
  browser.setDelegate(&rec);
  browser.setBrowsedDeviceTypeMask(icl::kBrowseScannersLocalAndBonjour);
  browser.start();
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 2; }));
  QStringList names;
  for (auto& d : rec.added) names << d->name();
  // Sorting makes the check independent of the order in which the devices are reported; "ZQ200"
  // sorts before "ZQ77" because '2' is less than '7'.
  names.sort();
  EXPECT_EQ(names, (QStringList{"Ostrel ZQ200 series", "Ostrel ZQ77 series"}));
  auto* provider = standin::provider();
  ASSERT_TRUE(provider);
  for (auto& s : provider->scanners())
    if (s->spec().name == QLatin1String("Ostrel ZQ77 series")) {
      // The file's "sheetsInFeeder" of 4 shows up as the documents in the feeder.
      EXPECT_EQ(s->documentsInFeeder(), 4);
      const standin::Scenario sc = s->scenario();
      EXPECT_EQ(sc.delivery, standin::Delivery::UrlData);
      EXPECT_TRUE(sc.lzw);
      EXPECT_EQ(sc.errorAfterPage, 2);
      EXPECT_EQ(sc.errorCode, -9931);
      EXPECT_EQ(sc.errorVia, standin::ErrorVia::Complete);
      // Fatal on a mismatch, because the next lines index element 0.
      ASSERT_EQ(sc.openResults.size(), 1u);
      EXPECT_EQ(sc.openResults[0].code, -9925);
      // 1.5 has an exact binary form, so plain equality is enough.
      EXPECT_EQ(sc.openResults[0].forSeconds, 1.5);
    }
  // Delegates are cleared before removeAll so that the removal is not reported through them.
  for (auto& d : rec.added) d->setDelegate(nullptr);
  provider->removeAll();
  spin(20);
}

// Every fault of the file reaches the scanner's scenario; a key that is unknown or of the wrong
// kind is named in a warning and changes nothing.
TEST(ScenarioFile, FaultsAreReadAndMistakesAreNamed) {
  const QString path = g_dir->filePath(QStringLiteral("faults.json"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The first entry is all valid, the second has only mistakes beside its variant, and the third
  // is not an object.
  f.write(R"({"scanners": [
    {"variant": "usb", "coverOpen": true, "goneDuringPage": 2, "readyNever": true,
     "openNoReply": true, "errorBeforeFirstPage": true, "errorVia": "encounter"},
    {"variant": "usb", "errorCode": "jam", "coverOpn": true, "errorVia": "sometimes", "openResults": 5},
    7]})");
  // Closing flushes the buffered text, so the reader sees the whole file.
  f.close();
  standin::ScenarioFile file;
  QString error;
  ASSERT_TRUE(standin::readScenarioFile(path, &file, &error)) << error.toStdString();
  // The entry 7 is dropped, while the second scanner is kept in spite of its mistakes.
  ASSERT_EQ(file.scanners.size(), 2u);
  const standin::Scenario& faults = file.scanners[0].second;
  EXPECT_TRUE(faults.coverOpen);
  EXPECT_EQ(faults.goneDuringPage, 2);
  EXPECT_TRUE(faults.readyNever);
  EXPECT_TRUE(faults.openNoReply);
  EXPECT_TRUE(faults.errorBeforeFirstPage);
  EXPECT_EQ(faults.errorVia, standin::ErrorVia::Encounter);
  const standin::Scenario& plain = file.scanners[1].second;
  // Comparing with a fresh Scenario keeps the test right if the defaults change.
  const standin::Scenario defaults;
  EXPECT_EQ(plain.errorCode, defaults.errorCode);
  EXPECT_FALSE(plain.coverOpen);
  EXPECT_EQ(plain.errorVia, defaults.errorVia);
  EXPECT_TRUE(plain.openResults.empty());
  const QString warnings = file.warnings.join(QLatin1Char('\n'));
  // Scanners are numbered from 1 in warnings: the entry 7 is at index 2 and is named "scanner 3".
  for (const char* named : {"\"errorCode\" must be a number", "unknown key \"coverOpn\"", "\"errorVia\" must be",
                            "\"openResults\" must be", "scanner 3: not an object"})
    EXPECT_TRUE(warnings.contains(QLatin1String(named))) << named << "\n" << warnings.toStdString();
  // Four from the second entry and one from the third; the valid first entry must add none.
  EXPECT_EQ(file.warnings.size(), 5) << warnings.toStdString();

  // A file that can't be read makes the call fail with an error text, whereas mistakes inside a
  // file leave it successful with warnings.
  EXPECT_FALSE(standin::readScenarioFile(g_dir->filePath(QStringLiteral("missing.json")), &file, &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace

// Root, bundle and scenario path must be in place before RUN_ALL_TESTS, since the driver reads the
// scenario when it is first started. Setup failures return 2, which differs from the 1 that
// RUN_ALL_TESTS gives for failed tests.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must come before QApplication, which picks its platform plugin when constructed; a value set
  // by the caller is kept.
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
                                {QStringLiteral("lzw"), true},
                                {QStringLiteral("errorAfterPage"), 2},
                                {QStringLiteral("errorCode"), -9931},
                                {QStringLiteral("errorVia"), QStringLiteral("complete")},
                                {QStringLiteral("openResults"),
                                 QVariantList{QVariantMap{{QStringLiteral("code"), -9925},
                                                          {QStringLiteral("forSeconds"), 1.5}}}}},
                    QVariantMap{{QStringLiteral("variant"), QStringLiteral("network")}}}}};
  const QString file = dir.filePath(QStringLiteral("scenario.plist"));
  if (!platform::writePlistFile(file, scenario)) return 2;
  qputenv("OSTREL_STANDIN_SCENARIO", file.toUtf8());
  return RUN_ALL_TESTS();
}
