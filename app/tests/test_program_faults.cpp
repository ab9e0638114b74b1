// The program run as a process on a stand-in scanner that misbehaves as its scenario file scripts
// it: each fault ends the run by itself with its message on standard error (there is no display),
// saves what was scanned before it and nothing else, leaves no page in the temporary folder and no
// lock, and ends with the status of a failed start when nothing was saved. A scanner that is only
// slow scans as usual.
#include "tests/support/AppTestEnv.h"
#include "tests/support/PanelFixtures.h"

#include <QDate>
#include <QDirIterator>
#include <QProcess>

using namespace apptest;

namespace {

struct Fault {
    const char* name;
    const char* scanner;        // the scanner's entry of the scenario file (JSON)
    const char* function;       // the launch option
    bool feeder;                // the document function scans the feeder, as a user may have set it
    const char* message;        // on standard error; nullptr: no message at all
    QStringList saved;          // in the pictures folder, by the number of the page
    int status;                 // 1: a failed start (nothing saved)
    QStringList maySave = {};   // saved or not, as the machine's speed has it
};

std::ostream& operator<<(std::ostream& out, const Fault& f) { return out << f.name; }

const Fault kFaults[] = {
    // Open and ready take half a second each, longer than the panel-button query at launch waits.
    {"slow", R"({"variant": "usb", "openDelayMs": 500, "readyDelayMs": 500})", "-o=photo", false, nullptr,
     {"0001.jpg"}, 0},
    {"openFails", R"({"variant": "usb", "openResults": [{"code": -9922, "forSeconds": 600}]})", "-o=photo", false,
     "(code 0xF9200)", {}, 1},
    {"coverOpen", R"({"variant": "usb", "coverOpen": true})", "-o=photo", false, "The scanner cover is open.", {}, 1},
    {"noPaper", R"({"variant": "usb", "sheetsInFeeder": 0})", "-o=document", true,
     "There is no paper in the document feeder.", {}, 1},
    // The page before the last is saved while the last one is scanned (half a second per step of it);
    // the last one, handed over just before the error, may be dropped with the failed scan's
    // queue. The start did not fail.
    {"errorAfterPage",
     R"({"variant": "usb", "sheetsInFeeder": 4, "errorAfterPage": 2, "errorCode": -9931, "pageDelayMs": 500})",
     "-o=document", true, "Driver error -9931", {"0001.pdf"}, 0, {"0002.pdf"}},
    {"goneDuringPage", R"({"variant": "usb", "goneDuringPage": 1})", "-o=photo", false, "The device was removed.", {},
     1},
    // Nobody could answer the driver's own dialog.
    {"driverDialog", R"({"variant": "usb"})", "-o=lumidex", false, "(code 0xFCA24)", {}, 1},
};

// The settings a user may leave behind: the document function scans the feeder.
void saveFeederAsTheDocumentSource()
{
    ASSERT_TRUE(paneltest::startRealModel(AppInstance::Launch, QStringLiteral("Ostrel ZQ100 series")));
    m_UIControll.SetValue(AppInstance::Launch, UIID::Function, CM_FUNCTION_DOCUMENT);
    ASSERT_TRUE(m_UIControll.SetUIAction(AppInstance::Launch, 0, 3572, CM_SCAN_TYPE_ADF_SIMPLEX));
    m_UIControll.Terminate(AppInstance::Launch);
    unbindAll();
}

class ProgramFaults : public ::testing::TestWithParam<Fault> {
protected:
    struct Outcome {
        int status = -1;   // -1: did not end by itself, or crashed
        QString errors;
    };

    Outcome run(const QString& function, const QByteArray& scanner)
    {
        const QString scenario = env.dir.filePath(QStringLiteral("scenario.json"));
        EXPECT_TRUE(env.writeText(scenario, "{\"scanners\": [" + scanner + "]}"));
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.remove(QStringLiteral("OSTREL_MAIN_BUNDLE"));   // the program finds its own bundle
        e.insert(QStringLiteral("OSTREL_STANDIN_SCENARIO"), scenario);
        // No session bus, and a desktop opener that opens nothing.
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + env.dir.filePath(QStringLiteral("no-session-bus")));
        const QString bin = env.dir.filePath(QStringLiteral("desktop-bin"));
        env.writeText(bin + QStringLiteral("/xdg-open"), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        e.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + e.value(QStringLiteral("PATH")));
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(OSTREL_APP_PROGRAM), {function});
        Outcome r;
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(30000);
            r.errors = QStringLiteral("the program did not end by itself\n");
        }
        if (p.exitStatus() == QProcess::NormalExit && r.errors.isEmpty())
            r.status = p.exitCode();
        r.errors += QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString pictures() const { return env.home + QStringLiteral("/Pictures"); }
    QStringList entries(const QString& folder, QDir::Filters filters = QDir::Files | QDir::Hidden) const
    {
        return QDir(folder).entryList(filters | QDir::NoDotAndDotDot);
    }

    AppTestEnv env;
};

}  // namespace

TEST_P(ProgramFaults, EndsByItselfWithItsMessageAndKeepsOnlyWhatWasScanned)
{
    const Fault& f = GetParam();
    QDir().mkpath(pictures());
    if (f.feeder)
        saveFeederAsTheDocumentSource();
    const Outcome r = run(QLatin1String(f.function), f.scanner);
    const std::string errors = r.errors.toStdString();
    EXPECT_EQ(r.status, f.status) << errors;
    if (f.message) {
        EXPECT_TRUE(r.errors.contains(QLatin1String(f.message))) << errors;
    } else {
        EXPECT_FALSE(r.errors.contains(QLatin1String("(code 0x"))) << errors;
    }

    const QString date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    auto named = [&](const QStringList& pages) {
        QStringList files;
        for (const QString& page : pages)
            files << QStringLiteral("IMG_%1_%2").arg(date, page);
        return files;
    };
    QStringList saved = entries(pictures());
    for (const QString& optional : named(f.maySave))
        saved.removeOne(optional);
    EXPECT_EQ(saved.join(' ').toStdString(), named(f.saved).join(' ').toStdString()) << errors;
    // No page, lock or working folder of the engine is left behind.
    EXPECT_EQ(entries(env.dir.filePath(QStringLiteral("cache/Ostrel ZQ Pictavo2/tmp")), QDir::AllEntries | QDir::Hidden)
                  .join(' ')
                  .toStdString(),
              "");
    EXPECT_EQ(QDir(env.settingsFolder())
                  .entryList({QStringLiteral(".LOCK_*")}, QDir::AllEntries | QDir::Hidden)
                  .join(' ')
                  .toStdString(),
              "");
    QDirIterator working(env.dir.path(), {QStringLiteral("ZQ_PICTAVO*")}, QDir::Dirs | QDir::Hidden,
                         QDirIterator::Subdirectories);
    EXPECT_FALSE(working.hasNext()) << working.next().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });
