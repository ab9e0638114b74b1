// The function dispatcher: which window or job each function id gives, the scan road's ends, and
// the small jobs (device settings through the engine, the device name written for a caller).
#include "base/ExitStatus.h"
#include "ui/stitch/CZQPV_DlgImageMerge.h"

#include "tests/support/ScanRoadFixtures.h"

#include <VORDAK/PVICA_Error.h>

#include <QApplication>
#include <QDirIterator>

#include <QWidget>

using namespace apptest;

namespace {

constexpr int kId = AppInstance::Launch;

using Dispatcher = ScanRoad;

}  // namespace

TEST_F(Dispatcher, WindowFunctionsOpenTheirWindowAndLeaveTheInstanceRunning)
{
    const struct {
        int function;
        int dialog;
    } cases[] = {{3300, 3300}, {8112, 3300}, {8115, 8115}, {8116, 8116}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        windows->dialogs.clear();
        EXPECT_EQ(module.ExecFunction(nullptr, c.function, kId), 1);
        ASSERT_EQ(windows->dialogs.size(), 1u);
        EXPECT_EQ(windows->dialogs[0].dialogID, c.dialog);
        EXPECT_EQ(windows->dialogs[0].titleID, 9153);
        EXPECT_EQ(windows->dialogs[0].showMode, 2);   // modeless
    }
    EXPECT_EQ(module.ExecFunction(nullptr, 3335, kId), 1);
    EXPECT_EQ(engine->starts, 0);
}

TEST_F(Dispatcher, BothPreferencesIdsOpenThePreferencesWindowOverADisabledParent)
{
    QWidget parent;
    QWidget* control = new QWidget(&parent);
    for (int function : {3324, 3632}) {
        control->setEnabled(true);
        EXPECT_EQ(module.ExecFunction(&parent, function, kId), 3);
        EXPECT_FALSE(control->isEnabled());
    }
    EXPECT_EQ(windows->preferences, (std::vector<ScanModuleInterface*>{&module, &module}));
    // Its end makes the parent usable again.
    ScanModuleInterface::EndPreferences(&module, &parent);
    EXPECT_TRUE(control->isEnabled());
}

TEST_F(Dispatcher, ARecordedFailureMakesEveryFunctionReturnAtOnce)
{
    module.setError(0xB0C00);
    for (int function : {3300, 3303, 3324, 3331, 8106, 8111, 3335})
        EXPECT_EQ(module.ExecFunction(nullptr, function, kId), 2) << function;
    EXPECT_TRUE(windows->dialogs.empty());
    EXPECT_TRUE(windows->preferences.empty());
    EXPECT_EQ(engine->initializes, 0);
}

TEST_F(Dispatcher, DeviceSettingsRunThroughTheEngineInARunOfTheirOwn)
{
    for (int function : {3331, 3332})
        EXPECT_EQ(module.ExecFunction(nullptr, function, kId), 2);
    EXPECT_EQ(engine->deviceSettings, 2);
    EXPECT_EQ(engine->initializes, 2);
    EXPECT_EQ(engine->terminates, 2);
    EXPECT_TRUE(env.presenter->boxes.empty());

    // A failure is shown with the engine's code, once.
    engine->failDeviceSettings = true;
    module.setPagesTaken(1);
    EXPECT_EQ(module.ExecFunction(nullptr, 3331, kId), 2);
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0xBCA00}));
    EXPECT_EQ(engine->terminates, 3);
}

TEST_F(Dispatcher, TheDeviceNameIsWrittenAtomicallyInPlaceOfALink)
{
    FakeSettings& f = FakeSettings::current();
    const QString file = env.dir.filePath(QStringLiteral("name.txt"));
    const QString target = env.dir.filePath(QStringLiteral("target.txt"));
    touch(target);
    ASSERT_TRUE(QFile::link(target, file));
    f.strings[UIID::DeviceNameFile] = file;
    EXPECT_EQ(module.ExecFunction(nullptr, 8106, kId), 2);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("Ostrel ZQ100 series"));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    QFile untouched(target);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), QByteArray("x"));

    // A file that cannot be written is only logged: the function is done all the same.
    f.strings[UIID::DeviceNameFile] = env.dir.filePath(QStringLiteral("missing/name.txt"));
    EXPECT_EQ(module.ExecFunction(nullptr, 8106, kId), 2);
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(Dispatcher, TheScanRoadEndsWithTheListClearedExceptForAStitchPiece)
{
    QWidget parent;
    QWidget* control = new QWidget(&parent);
    EXPECT_EQ(module.ExecFunction(&parent, 3303, kId), 1);
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(module.GetScanedImage(), nullptr);
    // The after-scan processing saved the page into the save folder (the only file left).
    EXPECT_FALSE(QFile::exists(page(1)));
    QStringList saved;
    for (QDirIterator it(env.dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        saved << it.next();
    ASSERT_EQ(saved.size(), 1) << saved.join(' ').toStdString();
    EXPECT_TRUE(saved.front().startsWith(save + QLatin1Char('/'))) << saved.front().toStdString();

    EXPECT_EQ(module.ExecFunction(&parent, 8111, kId), 1);
    EXPECT_EQ(listed(), QStringList{page(2)});
    // The stitch piece is scanned with the stitch page's settings.
    EXPECT_EQ(FakeSettings::current().values[UIID::ScanPage], 3306);
}

// The stitch window is the user's own work: without a display it is refused with the device
// layer's "no windows" code, shown, and the start counts as failed; nothing is scanned.
TEST_F(Dispatcher, WithoutADisplayTheStitchWindowIsRefused)
{
    env.presenter->display = false;
    EXPECT_EQ(module.ExecFunction(nullptr, CM_FUNCTION_STITCH, kId), 2);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{PVICA_Code::DriverDialogUnavailable});
    EXPECT_EQ(engine->starts, 0);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<CZQPV_DlgImageMerge*>(w), nullptr);
    EXPECT_EQ(ExitStatus::Value(), ExitStatus::kFailure);
    EXPECT_GE(quits, 1);
}

// The driver's own dialog, refused by the device layer where it has no windows: the run ends with
// that code, which is shown, and the start counts as failed.
TEST_F(Dispatcher, TheDriversDialogRefusedForWantOfWindowsIsShownAndTheStartFails)
{
    engine->runs = {{0, CM_FORMAT_JPEG, PVICA_Code::DriverDialogUnavailable}};
    EXPECT_EQ(module.ExecFunction(nullptr, CM_FUNCTION_DRIVER_DIALOG, kId), 2);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{PVICA_Code::DriverDialogUnavailable});
    EXPECT_EQ(ExitStatus::Value(), ExitStatus::kFailure);
    EXPECT_GE(quits, 1);
}
