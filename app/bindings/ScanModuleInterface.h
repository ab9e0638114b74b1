// The application's object over the scan engine: the engine's entry points, one engine run per
// operation, the current and last status code, the scan request and the scanned-image list.
#pragma once

#include <Brask/Codes.h>
#include <RBN/RBN.h>
#include <TAV/TAV.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QRectF;
class CUIItemCore;
class StitchSource;
struct SMergeItem;

// One file of the scanned-image list and of the dialogs' file lists.
struct ImageInfo {
    int32_t bitsPerPixel = 0;
    int32_t dataBitsPerPixel = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t resolution = 0;
    int16_t orientation = CM_ROTATION_NONE;
};
struct ImageObject {
    QString path;
    ImageInfo info;
};

// The 28 entry points, null until LoadModule binds them (tests may replace one after binding).
#define OSTREL_SCM_ENTRY(name) \
    using SCM_##name##Fn = decltype(&SCM_##name); \
    extern SCM_##name##Fn SCM_##name##L;
OSTREL_SCM_ENTRY(InitializeScanModule)
OSTREL_SCM_ENTRY(TerminateScanModule)
OSTREL_SCM_ENTRY(SetTempFolderPath)
OSTREL_SCM_ENTRY(GetDeviceList)
OSTREL_SCM_ENTRY(ReleaseDeviceList)
OSTREL_SCM_ENTRY(StartScan)
OSTREL_SCM_ENTRY(EndScan)
OSTREL_SCM_ENTRY(SetXformInfo)
OSTREL_SCM_ENTRY(StartXform)
OSTREL_SCM_ENTRY(EndXform)
OSTREL_SCM_ENTRY(CreateImageInstance)
OSTREL_SCM_ENTRY(ReleaseImageInstance)
OSTREL_SCM_ENTRY(GetProgressInfo)
OSTREL_SCM_ENTRY(WaitForScanEnd)
OSTREL_SCM_ENTRY(GetErrorMessage)
OSTREL_SCM_ENTRY(GetRawDataImageInfo)
OSTREL_SCM_ENTRY(GetRawData)
OSTREL_SCM_ENTRY(StopGetRawData)
OSTREL_SCM_ENTRY(XferRawData)
OSTREL_SCM_ENTRY(SetKOBDictionaryFolderPath)
OSTREL_SCM_ENTRY(SetCancelFlag)
OSTREL_SCM_ENTRY(ShowDeviceSettingDlg)
OSTREL_SCM_ENTRY(SetEvent)
OSTREL_SCM_ENTRY(GetICAError)
OSTREL_SCM_ENTRY(SetOCRInfo)
OSTREL_SCM_ENTRY(StartOCR)
OSTREL_SCM_ENTRY(EndOCR)
OSTREL_SCM_ENTRY(CreateImageInstanceOCR)
OSTREL_SCM_ENTRY(ReleaseImageInstanceOCR)
#undef OSTREL_SCM_ENTRY

class ScanModuleInterface {
public:
    ScanModuleInterface();
    ~ScanModuleInterface();
    ScanModuleInterface(const ScanModuleInterface&) = delete;
    ScanModuleInterface& operator=(const ScanModuleInterface&) = delete;

    // Binds the entry points for one more settings-controller instance.
    void LoadModule();
    // When the last instance lets go, every entry point but the six save-job calls is unbound and
    // the page lists of its runs are dropped.
    void ReleaseModule();

    // Opens an engine run (with the temporary and dictionary folders when `withFolders`).
    bool Initialize(bool scanning, QWidget* parent, int withFolders, int rbnid);
    // Closes the run and shows a recorded failure; a failure that scanned nothing ends instance
    // 654321 and quits an application without windows.
    void Terminate(QWidget* parent, int function, int rbnid);

    bool IsScanning() const { return m_bScanning || !m_vecScanedImage.empty(); }
    // An engine run of a scan is open (its pages are still coming).
    bool IsScanRunning() const { return m_bScanning != 0; }
    bool IsImageSaving() const { return m_nProcessState != 0 && m_nProcessState != 5; }
    uint32_t GetScanModuleLastError() const { return m_uiLastError; }
    std::vector<ImageObject>* GetScanedImage() { return m_vecScanedImage.empty() ? nullptr : &m_vecScanedImage; }
    void ClearScanedImage();
    void SetFilePrefix(const QString& prefix) { m_strFilePrefix = prefix; }
    QString GetFilePrefix() const { return m_strFilePrefix; }
    void SetCallbackUIItem(CUIItemCore* item) { m_pCallbackItem = item; }
    CUIItemCore* CallbackUIItem() const { return m_pCallbackItem; }
    void SetCancel() { m_bCancel = 1; }
    bool IsCancel() const { return m_bCancel != 0; }
    void CancelScan();
    void SFSMultiPageExit();
    void SFSMultiPageScan();

    // The progress dialog's worker for a scan: polls the engine every 0.1 s and hands each record
    // (page numbers counted across the function's runs) to `callback` (may be null) until the
    // save process has finished: 0, or 0x90B03 when the engine call fails (its code recorded).
    uint32_t WaitForScanning(void* argument, int scanID, int rbnid, SM_ProgressCallback callback);

    // Runs a function for an instance: 1 while a window stays open, 2 when done or failed.
    int ExecFunction(QWidget* parent, int function, int rbnid);
    // Fetches the scanners once per process and registers them with the instance; true when at
    // least one device was registered.
    bool InitializeDeviceInfomation(int rbnid);

    // Reads an image file back through the engine, reduced by `mode` with `n`: 0 into an n x n
    // canvas with the picture centred, 1 to n dpi, 2 by the factor n, 3 to fit n x n. The canvas
    // is one native 32-bit word 0xAARRGGBB per pixel (alpha 255; what the picture leaves of the
    // canvas is white), rows one after the other, made with new[] and freed by the caller with
    // delete[]; `info` then holds its size and resolution. Null after a failure, which is shown on
    // the main thread and only recorded (GetScanModuleLastError) on any other, and after a stop
    // between rows (SetCancel, or `stop` set), which records nothing.
    uint32_t* LoadRawImageData(QWidget* parent, int rbnid, const QString& path, ImageInfo& info, int mode, int n,
                               SM_ProgressCallback callback, const std::atomic<bool>* stop = nullptr);

    // ---- Running a function: the dispatcher's roads, the page loop and the next-page decision ----
    // The page loop of a scan function: one engine run per page until the next-page decision
    // stops; the pages are in the scanned-image list afterwards. 1 when the last run ended
    // without an error, else 2.
    int ScanProcess(QWidget* parent, int ctrlID, int rbnid);
    // Ends one page run: `pages` gets the number of pages it produced; 1 to go on, 2 to stop.
    int EndScan(QWidget* parent, int ctrlID, int rbnid, int& pages);
    // After a page run (`pages` of it; -1 from the stitch window): enters the run's pages, keeps
    // or interleaves the two sides of a manual two-sided scan and asks whether another page
    // follows: 1 scan another page, 2 stop.
    int RequireNextScan(QWidget* parent, int function, int rbnid, int pages);
    // What follows the page loop (always 0).
    int AfterScanningProcess(QWidget* parent, int function, int rbnid);
    // The end function of the preferences window: `parent` usable again, and the follow-up of
    // the control that opened it.
    static void EndPreferences(void* owner, QWidget* parent);
    // The page loop's free-space test (path, MiB needed); tests inject their own (null: the disk's).
    using DiskSpaceCheck = std::function<bool(const QString& path, double mebibytes)>;
    void setDiskSpaceCheck(DiskSpaceCheck check) { m_diskSpaceCheck = std::move(check); }
    int32_t pagesTaken() const { return m_nPagesTaken; }
    bool backPending() const { return m_bBackPending != 0; }
    const QStringList& frontPages() const { return m_arrFrontPages; }
    const QStringList& collectedPages() const { return m_arrCollectedPages; }
    void clearCollectedPages() { m_arrCollectedPages.clear(); }
    ISM_SCAN_PARAM* scanParam() const { return m_pScanParam; }

    // ---- The stitch function: its window, the merge of its pieces and its end ----
    // Checks the folders and opens the stitch window over `parent`: 0 when it is open, else the
    // failing step's code (shown, `parent` usable again).
    uint32_t StitchScanProcess(QWidget* parent, int function, int rbnid);
    // The stitch window's end function: the after-scan processing of the stitch function.
    static void DlgImageMergeCallBack(QWidget* parent, int rbnid);
    // The user's answer in the stitch window: 1 merges in the progress dialog (1 when it saved,
    // 0 after a failure it has shown: the pieces stay), 2 deletes the piece files (2); any other
    // result is answered as it stands.
    int EndStitchScan(int result, StitchSource* window, QWidget* parent, int rbnid);
    // The progress dialog's job 8125: reads every piece back at full size and merges them. 0 on
    // success, else the code to show (0x9CA01 a piece unreadable, the merge's own code, 0x9CA02
    // when it recorded none); a stop while reading back answers 2 and shows nothing.
    uint32_t ExecuteImageStitch(void* stitchWindow, int rbnid, SM_ProgressCallback callback);
    // Composes the pieces (full-size canvases) on the crop of the output page, row by row, into a
    // save job; the pieces other than the output are deleted after it saved. False on every
    // failure, which it never shows: `failure` gets its code.
    bool ExecuteImageMerge(QWidget* parent, int rbnid, SMergeItem* pieces, int count, const QRectF& crop,
                           const QString& output, SM_ProgressCallback callback, uint32_t* failure = nullptr);
    // What a piece scan leaves for the stitch window (tests stand in for the page loop with these).
    void addScanedImage(const QString& path) { m_vecScanedImage.push_back({path, ImageInfo()}); }
    void setLastError(uint32_t code) { m_uiLastError = code; }

    // The failure of the running operation (0 none, 2 a quiet stop).
    uint32_t error() const { return m_uiError; }
    void setError(uint32_t code) { m_uiError = code; }
    int moduleReferences() const { return static_cast<int>(m_nModuleRef); }
    const std::vector<std::string>& deviceNames() const { return m_vecDeviceName; }
    void setPagesTaken(int32_t pages) { m_nPagesTaken = pages; }
    void setEngineStatus(uint8_t status) { m_ucEngineStatus = status; }
    void setProcessState(uint32_t state) { m_nProcessState = state; }
    void setScanning(bool scanning) { m_bScanning = scanning ? 1 : 0; }

private:
    // Records the engine's code unless a failure is recorded already.
    void recordEngineError();
    // The temporary folder of the run: the stored one when it is usable, else the user's own.
    QString temporaryFolder(int rbnid);
    void showDriverError(QWidget* parent);
    // The dispatcher's small jobs: the device's own settings through the engine (3331, 3332) and
    // the device name written to the file a launch option named (8106).
    int deviceSettings(QWidget* parent, int function, int rbnid);
    void writeDeviceName(int rbnid);
    // One page of the loop: 0 scanned (and `next` says whether another follows), else the
    // failing step's code (2 for a stop without a message).
    uint32_t scanPage(QWidget* parent, int ctrlID, int rbnid, int pageCounter, bool& next);
    // Whether the failed run is a scan the driver ended with its cancel code (the user's Cancel).
    bool cancelledByDriver() const;
    // The path of page `number` of the request's output name in `format`.
    QString pageFile(uint32_t number, uint32_t format) const;
    // Enters the run's `pages` page files (numbered from the request's index) into the list.
    void appendRunPages(int pages);
    // The list's paths, emptied, with room for the next run.
    QStringList takeScanedPaths();
    DiskSpaceCheck m_diskSpaceCheck;
    // Ends an engine run without showing its failure; the code recorded (0 none).
    uint32_t endRunQuietly();

    CUIItemCore* m_pCallbackItem = nullptr;
    std::vector<ImageObject> m_vecScanedImage;
    QStringList m_arrFrontPages;
    QStringList m_arrCollectedPages;
    std::vector<std::string> m_vecDeviceName;
    uint32_t m_uiError = 0;
    uint32_t m_uiLastError = 0;
    uint32_t m_uiImageType = 0xFFFFFFFF;
    uint32_t m_uiFilmResult = 0xFFFFFFFF;
    int32_t m_nPagesTaken = 0;
    ISM_SCAN_PARAM* m_pScanParam = nullptr;
    uint8_t m_bInitialized = 0;
    uint8_t m_bScanning = 0;
    uint32_t m_nProcessState = 0;
    std::atomic<uint8_t> m_bCancel = 0;   // set on the main thread, read by the workers
    QString m_strFilePrefix;
    uint32_t m_nModuleRef = 0;
    uint8_t m_ucEngineStatus = 0;
    uint8_t m_bBackPending = 0;

    // After-scan conversion and text recognition: the workers of the progress dialog's jobs 8126
    // and 8127 and what the after-scan processing reads of the pages.
public:
    // Replaces the scanned-image list.
    void SetScanedImage(std::vector<ImageObject> images) { m_vecScanedImage = std::move(images); }
    // Converts or moves the scanned pages into the outputs: all into the one output, or page i
    // into output i. 0 on success, 1 with no page (the list becomes the outputs), 2 for a stop,
    // else the failing job's code. Except after 2 the list names the files that exist: the
    // outputs, or after a failure the outputs made and the pages not saved.
    uint32_t ExecuteXfromFormat(std::vector<ImageObject>* outputs, int rbnid, uint32_t xformType,
                                SM_ProgressCallback callback);
    // One conversion job into `output`: a move when nothing changes, else a save job through the
    // engine into the temporary folder, then moved into place. The inputs are removed only once
    // the output is complete. 0 or a code (never shown here).
    uint32_t ExecuteChangeFormat(QWidget* parent, int rbnid, std::vector<ImageObject>& inputs, const QString& output,
                                 uint32_t xformType, SM_ProgressCallback callback);
    // The image properties of a TIFF page (any other file: -1 for each number); 0, or 1 after a
    // failure, which Terminate shows.
    int GetRawImageInfo(QWidget* parent, int rbnid, const QString& path, ImageObject& out);
    // Recognises the text of the scanned pages into the outputs (as ExecuteXfromFormat maps
    // pages onto outputs); the pages always stay. 0, 1 with no page, 2 for a stop, else a code.
    uint32_t ExecuteOCR(std::vector<ImageObject>* outputs, int rbnid, SM_ProgressCallback callback);
    // One recognition job of the inputs into the UTF-8 text file `output`; 0 or a code.
    uint32_t ExecuteOCRCore(QWidget* parent, int rbnid, std::vector<ImageObject>& inputs, const QString& output,
                            SM_ProgressCallback callback);
    // The outputs of saving at once (save mode 0): the next free numbers of the pages' prefix
    // in the save folder, with the first page's extension.
    std::vector<ImageObject> SaveAtOnceOutputs(int rbnid) const;
    // The outputs of the PDF modes (one per page, or for the first page only), named after the
    // pages; false, with the failure shown, when a page's properties cannot be read (the pages
    // then carry their properties).
    bool PDFOutputs(QWidget* parent, int rbnid, bool perPage, std::vector<ImageObject>& outputs);
    // The after-scan processing up to the hand-over: reports the scan to the settings, reads the
    // save settings, names the outputs (at once, through the save dialog, or as PDF files),
    // converts through the progress dialog's job 8126 (a failure shown once, then nothing is
    // launched) and hands the files to the targets. The stitch piece scan (8111) reports, converts
    // and launches nothing. The processing stage is 0 afterwards.
    void SaveAndHandOver(QWidget* parent, int function, int rbnid);
    // Hands the saved files to the save settings' applications in order, then the fallback, then
    // the file manager, until one takes them; when none does, shows 0x98200 and answers false.
    bool LaunchTargets(QWidget* parent, int rbnid, const UTLP_SaveParam& save);

private:
    using PageJob = std::function<uint32_t(std::vector<ImageObject>& inputs, const QString& output)>;
    // Maps the pages onto the outputs and runs one job each (see ExecuteXfromFormat);
    // `pagesStayListed`: after a failure the list names the outputs made and the pages not saved.
    uint32_t runPageJobs(std::vector<ImageObject>* outputs, const PageJob& job, bool pagesStayListed);
    // Polls the running job (every 50 ms) until it has finished; false when the engine fails it.
    bool waitForJob();
    // A failed job's code (the recorded one, else the engine's), kept out of Terminate.
    uint32_t takeJobFailure();
    // A free name for a job's output in the user's temporary folder (null when there is none).
    static QString temporaryOutput(const QString& output);
    // The engine's pixel properties of a page by its bits per pixel.
    static SM_ImageProperty_Struct pageProperty(const ImageInfo& info);
    // The one progress report of a job's start.
    static void reportJobStart(SM_ProgressCallback callback);
    // Ends the engine run: Terminate on the main thread; on a worker, where no box can be shown,
    // a recorded code is only kept (GetScanModuleLastError).
    void terminateRun(QWidget* parent, int rbnid);
};

extern ScanModuleInterface m_ScanModule;
