// Doubles for the scan road of a function: a scripted scan engine behind the SCM_* entry points
// (each run writes the page files its script names), a scripted settings controller for the scan
// request and the next-page decision, and recording windows.
#pragma once

#include "base/AppCodes.h"
#include "base/Units.h"
#include "scan/ScanWindows.h"
#include "startup/CZQPV_AppDelegate.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"

#include <deque>
#include <ostream>

// Paths read as text in the failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace apptest {

// One page run of the scripted engine.
struct ScriptedRun {
    int pages = 1;                    // page files written, numbered from the request's index
    uint32_t format = CM_FORMAT_JPEG; // the format the engine reports
    uint32_t code = 0;                // nonzero: SCM_EndScan fails with this code
    bool partialPage = false;         // also leaves a file with the number after the last page
    int reportedPages = -1;           // the page count the engine reports (-1: `pages`)
};

struct ScriptedEngine {
    std::deque<ScriptedRun> runs;
    int initializes = 0;
    int terminates = 0;
    int starts = 0;
    int deviceSettings = 0;
    uint32_t code = 0;   // what SCM_GetErrorMessage answers
    bool failDeviceSettings = false;
    QStringList outputs;   // the request's output name at each start
    std::vector<uint32_t> indexes;

    static ScriptedEngine& current()
    {
        static ScriptedEngine e;
        return e;
    }
    static ScriptedEngine& install()
    {
        current() = ScriptedEngine();
        SCM_InitializeScanModuleL = [] { ++current().initializes; current().code = 0; return uint8_t(1); };
        SCM_TerminateScanModuleL = [] { ++current().terminates; return uint8_t(1); };
        SCM_SetTempFolderPathL = [](const ICMSTR_CLASS*) { return uint8_t(1); };
        SCM_SetKOBDictionaryFolderPathL = [](const ICMSTR_CLASS*) { return uint8_t(1); };
        SCM_GetErrorMessageL = [](uint32_t* c) { *c = current().code; return uint8_t(1); };
        SCM_GetICAErrorL = [](PVICA_ErrorPtr* e) { e->reset(); return uint8_t(1); };
        SCM_StartScanL = &startScan;
        SCM_EndScanL = &endScan;
        SCM_GetProgressInfoL = [](SM_ProgressInfo_struct* info, int8_t) {
            info->bFinishSaveProcess = 1;
            return uint8_t(1);
        };
        SCM_ShowDeviceSettingDlgL = [] {
            ++current().deviceSettings;
            if (current().failDeviceSettings)
                current().code = 0xBCA00;
            return uint8_t(current().failDeviceSettings ? 0 : 1);
        };
        return current();
    }

private:
    static QString page(const QString& name, uint32_t number, uint32_t format)
    {
        return name + QStringLiteral("_%1").arg(number, 4, 10, QLatin1Char('0')) + GetExtension(int32_t(format));
    }
    static uint8_t startScan(const ISM_SCAN_PARAM* request)
    {
        ++current().starts;
        current().outputs << *request->GetOutFileName();
        current().indexes.push_back(request->GetIndex());
        return 1;
    }
    static uint8_t endScan(uint32_t* next, uint32_t* format, uint32_t* kind, uint32_t*)
    {
        ScriptedEngine& e = current();
        const ScriptedRun run = e.runs.empty() ? ScriptedRun() : e.runs.front();
        if (!e.runs.empty())
            e.runs.pop_front();
        const QString name = e.outputs.last();
        const uint32_t first = e.indexes.back();
        for (int i = 0; i < run.pages + (run.partialPage ? 1 : 0); ++i) {
            QFile f(page(name, first + uint32_t(i), run.format));
            f.open(QIODevice::WriteOnly);
            f.write("page");
        }
        *next = first + uint32_t(run.reportedPages >= 0 ? run.reportedPages : run.pages);
        *format = run.format;
        *kind = 1;
        e.code = run.code;
        return run.code == 0 ? 1 : 0;
    }
};

// The scan request and the next-page answers of the settings controller, over FakeSettings.
struct ScriptedSettings {
    QString prefix = QStringLiteral("IMG");
    uint32_t format = CM_FORMAT_JPEG;
    uint16_t large = CM_OFF;
    uint32_t scanType = CM_SCAN_TYPE_DOCUMENT;
    uint16_t buttonType = 0;
    std::deque<int32_t> modes;            // next-scan modes in order (then 0)
    std::vector<uint32_t> situations;     // asked with
    std::vector<std::pair<uint32_t, int32_t>> setValues;
    std::vector<uint32_t> updates;
    uint32_t lastError = 0;

    static ScriptedSettings& current()
    {
        static ScriptedSettings s;
        return s;
    }
    // Installs the fake settings too: `folder` is the temporary folder, `save` the save folder.
    static ScriptedSettings& install(const QString& temporary, const QString& save)
    {
        current() = ScriptedSettings();
        FakeSettings& f = FakeSettings::install();
        f.strings[UIID::TemporaryFolder] = temporary;
        f.values[UIID::SaveFolderStringID] = int32_t(UIID::SaveFolder);
        f.strings[UIID::SaveFolder] = save;
        f.values[UIID::DateFolderMode] = CM_ON;   // a date folder, no date in the names
        f.setDevice(QStringLiteral("Ostrel ZQ100 series"));
        UIController_GetScanningParamL = [](UIControllerHandle, ISM_SCAN_PARAM* p) {
            const ScriptedSettings& s = current();
            p->SetOutFileName(&s.prefix);
            p->SetOutFormat(s.format);
            p->SetLargeSizeScan(s.large);
            p->SetScanType(s.scanType);
            p->SetPullPushButtonType(s.buttonType);
            return uint8_t(1);
        };
        UIController_GetRequireNextParamL = [](UIControllerHandle, UTLP_RequireNextParam* p, uint32_t situation) {
            ScriptedSettings& s = current();
            s.situations.push_back(situation);
            p->nextMode = 0;
            if (!s.modes.empty()) {
                p->nextMode = uint32_t(s.modes.front());
                s.modes.pop_front();
            }
            return uint8_t(1);
        };
        UIController_SetValueL = [](UIControllerHandle, uint32_t uiid, int32_t value) {
            current().setValues.push_back({uiid, value});
            FakeSettings::current().values[uiid] = value;
            return uint8_t(1);
        };
        UIController_UpdateL = [](UIControllerHandle, uint32_t mode) {
            current().updates.push_back(mode);
            return uint8_t(1);
        };
        UIController_GetLastErrorL = [](UIControllerHandle, uint32_t* code) {
            *code = current().lastError;
            return uint8_t(1);
        };
        return current();
    }
};

// Every window the scan module asks for, answered as the test says. The progress dialog runs its
// worker's job on the spot.
class RecordingWindows final : public ScanWindows {
public:
    explicit RecordingWindows(ScanModuleInterface& module) : m_module(module) {}
    int openDialog(QWidget*, int rbnid, const ScanDialogRequest& request) override
    {
        dialogs.push_back(request);
        if (request.dialogID == AppDialog::Progress) {
            progressResults.push_back(m_module.WaitForScanning(nullptr, request.scanID, rbnid, nullptr));
            return 4;
        }
        if (onDialog)
            return onDialog(request);
        return 1;
    }
    int showScanFinish(QWidget*, int) override
    {
        ++scanFinishes;
        if (finishAnswers.empty())
            return 2;
        const int a = finishAnswers.front();
        finishAnswers.pop_front();
        return a;
    }
    int openPreferences(QWidget*, int, ScanModuleInterface* owner) override
    {
        preferences.push_back(owner);
        return 3;
    }
    void savePreferencesForScan() override { ++preferenceSaves; }

    std::vector<int> dialogIDs(bool withProgress = false) const
    {
        std::vector<int> ids;
        for (const ScanDialogRequest& r : dialogs)
            if (withProgress || r.dialogID != AppDialog::Progress)
                ids.push_back(r.dialogID);
        return ids;
    }

    std::vector<ScanDialogRequest> dialogs;
    std::vector<uint32_t> progressResults;
    std::function<int(const ScanDialogRequest&)> onDialog;
    std::deque<int> finishAnswers;
    std::vector<ScanModuleInterface*> preferences;
    int scanFinishes = 0;
    int preferenceSaves = 0;

private:
    ScanModuleInterface& m_module;
};

// A scan module over the scripted engine and settings, with recording windows, a delegate that
// counts quits, and a temporary and a save folder of the test's own.
class ScanRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        temporary = env.dir.filePath(QStringLiteral("tmp"));
        save = env.dir.filePath(QStringLiteral("save"));
        QDir().mkpath(temporary);
        QDir().mkpath(save);
        engine = &ScriptedEngine::install();
        settings = &ScriptedSettings::install(temporary, save);
        module.LoadModule();
        windows = std::make_shared<RecordingWindows>(module);
        setScanWindows(windows);
        module.setDiskSpaceCheck([](const QString&, double) { return true; });
        delegate.setQuitAction([this] { ++quits; });
    }
    void TearDown() override
    {
        setScanWindows(nullptr);
        while (module.moduleReferences() > 0)
            module.ReleaseModule();
        unbindAll();
    }
    QString page(uint32_t number, const char* extension = ".jpg", const QString& name = QStringLiteral("IMG")) const
    {
        return QDir(temporary).filePath(name + QStringLiteral("_%1").arg(number, 4, 10, QLatin1Char('0')) +
                                        QLatin1String(extension));
    }
    QStringList listed() const
    {
        QStringList paths;
        if (auto* list = const_cast<ScanModuleInterface&>(module).GetScanedImage())
            for (const ImageObject& image : *list)
                paths << image.path;
        return paths;
    }
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }

    AppTestEnv env;
    QString temporary;
    QString save;
    ScriptedEngine* engine = nullptr;
    ScriptedSettings* settings = nullptr;
    ScanModuleInterface module;
    std::shared_ptr<RecordingWindows> windows;
    CZQPV_AppDelegate delegate;
    int quits = 0;
};

}  // namespace apptest
