// A process that exits while a scan still runs ends normally: the engine stops the scan and waits
// for its threads when it goes, and neither the device's page files nor half-written outputs nor
// working folders stay behind.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

class ExitWithScan : public ::testing::TestWithParam<const char*> {};

TEST_P(ExitWithScan, EndsNormallyAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_BONJOUR"), QStringLiteral("fake"));
    env.insert(QStringLiteral("OSTREL_ROOT"), dir.path());
    env.insert(QStringLiteral("HOME"), dir.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("OSTREL_RUNTIME_DIR"), dir.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("OSTREL_EVENT_SOCKET_DIR"), dir.path() + QStringLiteral("/sockets"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(TAV_EXIT_HELPER, {QString::fromLatin1(GetParam()), dir.path()});
    // The bound only catches a hang.
    ASSERT_TRUE(helper.waitForFinished(5 * 60 * 1000)) << "the process did not end";
    const std::string out = helper.readAll().toStdString();
    ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit) << "the process crashed: " << out;
    ASSERT_EQ(helper.exitCode(), 0) << out;
    EXPECT_NE(out.find("exiting while"), std::string::npos) << out;

    // Only a complete page may be left in the output folder.
    for (const QString& name : QDir(dir.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_EQ(name, QStringLiteral("page_0001.pdf")) << "left behind: " << name.toStdString();
        if (name != QStringLiteral("page_0001.pdf") || QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
            continue;
        QProcess check;
        check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), dir.path() + QStringLiteral("/out/") + name});
        ASSERT_TRUE(check.waitForFinished(5 * 60 * 1000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    }
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/work"))
                    .entryList({QStringLiteral("ZQ_PICTAVO*")}, QDir::Dirs | QDir::Hidden)
                    .isEmpty())
        << "the engine's working folders go";
}

INSTANTIATE_TEST_SUITE_P(Scan, ExitWithScan, ::testing::Values("scanning", "saving"),
                         [](const auto& info) { return std::string(info.param); });

// The engines stay mapped when they are unloaded, so that a scan's or a job's threads still running
// never find their code gone.
TEST(LibraryUnload, TheEnginesStayMapped)
{
    for (const char* path : {TAV_LIBRARY, DOX_LIBRARY, BREVIK_LIBRARY}) {
        void* library = dlopen(path, RTLD_NOW);
        ASSERT_TRUE(library) << dlerror();
        dlclose(library);
        void* again = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_TRUE(again) << path << " was unmapped";
        if (again)
            dlclose(again);
    }
}
