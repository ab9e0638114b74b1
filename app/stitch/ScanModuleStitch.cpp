// The stitch function of the scan module: the checks before its window opens, the window's end,
// the merge of the pieces in the progress dialog and the composition of the joined image.
#include "afterscan/FileNaming.h"
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Presets.h"
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "base/Units.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"
#include "printing/PrintingSystem.h"
#include "stitch/SMergeItem.h"
#include "stitch/StitchSource.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/stitch/CZQPV_DlgImageMerge.h"
#include "windowing/WindowFunctions.h"

#include <VORDAK/PVICA_Error.h>

#include <QDir>
#include <QFile>
#include <QWidget>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// A save folder, time-stamped prefix and page-name room may total exactly this many characters.
// With a 1000-character folder, an 11-character prefix passes (1000 + 11 + 13 = 1024) and a
// 12-character one is refused.
constexpr qsizetype kMaxOutputPath = 1024;
constexpr qsizetype kPageNameRoom = 13;
// A temporary folder path of this length or more is replaced by the system's folder; it does not
// stop the scan.
constexpr qsizetype kMaxTemporaryPath = 939;
constexpr double kSpaceLarge = 4096;   // MiB the temporary folder must have free
constexpr double kSpaceNormal = 1024;
// The highest file number already found must stay below this: 9999 still passes, 10000 stops the
// stitch.
constexpr int32_t kNumberLimit = 10000;
constexpr int kListRoom = 128;
// Floor of the output resolution, which is otherwise the highest among the pieces.
constexpr int kMinResolution = 75;
constexpr double kUnitsPerInch = 600.0;
// The save job is polled at this pace until it has finished.
constexpr std::chrono::milliseconds kPollInterval(50);

// Tests only bits 16 to 23, so the top byte may hold anything: 0x00090012 and 0x80090012 both
// count as application codes.
bool isApplicationCode(uint32_t code)
{
    return ((code >> 16) & 0xFF) == 0x09;
}

// One piece as the composition reads it: its canvas, its bounds in its own pixels and the inverse
// of its transform in those pixels.
struct PieceMap {
    // Borrowed from the SMergeItem, which must outlive the map.
    const uint32_t* pixels = nullptr;
    int canvasWidth = 0;
    int canvasHeight = 0;
    int extentWidth = 0;
    int extentHeight = 0;
    double toPiece = 1.0;   // piece pixels per output pixel (r / R)
    double scale = 1.0;     // r / 600: the translation in piece pixels
    // Same order as StitchInfo::transform. Elements 2 and 5 stay in 1/600 inch and are multiplied
    // by `scale` when used.
    double a[6] = {1, 0, 0, 0, 1, 0};
    double det = 1.0;
    int z = 0;
};

// The output pixel whose centre is (ox, oy) in output pixels, in the piece's pixels; false
// outside the piece's cell or its canvas. Rounded down: a centre just left of (or above) the
// piece lies outside it, not in its first column.
bool pieceSample(const PieceMap& p, double ox, double oy, uint32_t& argb)
{
    // Solves the 2×2 system by Cramer's rule, in piece pixels. With R = 600, r = 300 and a piece
    // moved right by 100 units, toPiece and scale are both 0.5: ox = 100.5 gives 50.25 - 50 =
    // 0.25, column 0, while ox = 99.5 gives -0.25, which floors to -1 and is outside.
    const double X = ox * p.toPiece, Y = oy * p.toPiece;
    const double* a = p.a;
    const double sx = std::floor((a[4] * X - a[1] * Y + (a[1] * a[5] - a[4] * a[2]) * p.scale) / p.det);
    const double sy = std::floor((a[0] * Y - a[3] * X + (a[2] * a[3] - a[0] * a[5]) * p.scale) / p.det);
    // Written as a negated "all inside" test so that a NaN coordinate, which fails every
    // comparison, is refused too. The cell bounds clip the piece; the canvas bounds keep the read
    // below inside the pixel array.
    if (!(sx >= 0 && sy >= 0 && sx < p.extentWidth && sy < p.extentHeight && sx < p.canvasWidth &&
          sy < p.canvasHeight))
        return false;
    // The row stride is the canvas width, not the cell width, and the product is formed in size_t
    // so that a large canvas does not overflow int.
    argb = p.pixels[size_t(sy) * size_t(p.canvasWidth) + size_t(sx)];
    return true;
}

// The output layout of a file depth: bits per sample and samples per pixel.
void outputDepth(int depth, uint32_t& bitsPerSample, uint32_t& samples)
{
    // Depths not listed, such as 24, 32 or 0, become three 8-bit samples.
    switch (depth) {
    case 1: case 8: case 16: bitsPerSample = uint32_t(depth); samples = 1; break;
    case 48: bitsPerSample = 16; samples = 3; break;
    default: bitsPerSample = 8; samples = 3; break;
    }
}

// Writes one pixel of 16-bit channels in the output's layout (16-bit samples least significant
// byte first, as the engine takes raw bands).
void putPixel(uint8_t* row, int x, uint32_t bits, uint32_t samples, uint32_t r, uint32_t g, uint32_t b)
{
    const size_t i = size_t(x);
    // Single-sample output takes the green channel alone; red and blue are ignored.
    if (samples == 1) {
        switch (bits) {
        case 1:
            // Bits are only ever set, so the caller must zero the row first. The leftmost pixel is
            // the highest bit: x = 10 sets mask 0x20 in byte 1.
            if (g != 0)
                row[i >> 3] |= uint8_t(0x80u >> (i & 7));
            break;
        // Callers pass 8-bit values multiplied by 256, so the shift restores them exactly, and the
        // 0xFFFF background becomes 255.
        case 8: row[i] = uint8_t(g >> 8); break;
        default: row[2 * i] = uint8_t(g); row[2 * i + 1] = uint8_t(g >> 8); break;
        }
        return;
    }
    if (bits == 8) {
        row[3 * i] = uint8_t(r >> 8);
        row[3 * i + 1] = uint8_t(g >> 8);
        row[3 * i + 2] = uint8_t(b >> 8);
        return;
    }
    const uint32_t c[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        row[6 * i + 2 * size_t(k)] = uint8_t(c[k]);
        row[6 * i + 2 * size_t(k) + 1] = uint8_t(c[k] >> 8);
    }
}

}  // namespace

// Runs the checks, opens the stitch window modeless and returns; the work continues through
// DlgImageMergeCallBack. The parent disabled here is enabled again either in the stop branch or in
// that callback, so a new early return after the disabling must enable it itself. Returns 0 when
// the window was opened without an error, 2 for a quiet stop or a recorded error.
uint32_t ScanModuleInterface::StitchScanProcess(QWidget* parent, int function, int rbnid)
{
    // This refusal comes before the parent is disabled, so it has nothing to enable again.
    if (function == CM_FUNCTION_STITCH && !messagePresenter().canWaitForAnswer()) {
        // The stitch window is all the user's work, and nobody is there to do it: refused as the
        // device layer refuses its driver's dialog, with that code and its message.
        m_uiError = PVICA_Code::DriverDialogUnavailable;
        m_ucEngineStatus = 0;
        Terminate(parent, function, rbnid);
        return 2;
    }
    EnableWindow(parent, 0);
    m_nPagesTaken = 0;
    ClearScanedImage();
    m_arrCollectedPages = QStringList();
    m_arrCollectedPages.reserve(kListRoom);
    // A single piece's scan is stored as the stitch function; other functions are stored as they
    // are.
    m_UIControll.SetValue(rbnid, UIID::ScanPage, function == CM_FUNCTION_STITCH_PIECE ? CM_FUNCTION_STITCH : function);
    const char dateFolder = m_UIControll.GetValue(rbnid, UIID::DateFolderMode) != CM_OFF ? 1 : 0;

    // Gives 0 to go on, or the status that stops the run. It also changes state on the way: it may
    // replace the temporary folder setting, and it sets the file prefix.
    const auto check = [&]() -> uint32_t {
        if (!m_UIControll.GetScanningParam(rbnid, m_pScanParam))
            return CMMakeStatus(CM_MODULE_SETTINGS, CM_KIND_FAILURE);
        const uint16_t large = m_pScanParam->GetLargeSizeScan();
        const QString* named = m_pScanParam->GetOutFileName();
        const QString prefix = named ? *named : QString();
        const QString stamped = StringAddTimeStamp(prefix, dateFolder);
        QString saveFolder =
            ExpandSaveFolder(ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::SaveFolderStringID)));
        QString temporary = ReadStringData(rbnid, static_cast<int>(UIID::TemporaryFolder));
        // The replacement is written back to the settings, so that later readers of the setting
        // use the same folder as the checks below.
        if (!IsDirectory(temporary) || !IsEnableAccess(temporary) || temporary.size() >= kMaxTemporaryPath) {
            temporary = SystemTemporaryFolder();
            m_UIControll.SetString(rbnid, UIID::TemporaryFolder, temporary);
        }
        // A copy goes to a printer, so it needs at least one printer and skips the save folder and
        // disk space checks.
        if (function == CM_PUSH_SCANNER_COPY) {
            if (GetPrinters(nullptr, rbnid) <= 0)
                return AppStatus::NoPrinterStitch;
        } else {
            if (saveFolder.size() + stamped.size() + kPageNameRoom > kMaxOutputPath)
                return AppStatus::PathTooLongStitch;
            if (!IsDirectory(saveFolder))
                return AppStatus::SaveFolderMissingStitch;
            if (!IsEnableAccess(saveFolder))
                return AppStatus::FolderNotWritableStitch;
            const double needed = large == CM_OFF ? kSpaceNormal : kSpaceLarge;
            // A check installed in m_diskSpaceCheck takes the place of the real one.
            const bool enough =
                m_diskSpaceCheck ? m_diskSpaceCheck(temporary, needed) : CheckDiskspace(temporary, needed);
            // Little space is a question, not an error: answer 2 stops without a further message,
            // and other answers continue.
            if (!enough && ErrorMessageBox(parent, AppStatus::QuestionLittleSpaceStitch) == 2)
                return AppStatus::QuietStop;
        }
        saveFolder = AddDateFolder(saveFolder, dateFolder);
        SetFilePrefix(prefix);
        // Both folders are searched and the larger number counts: 12 in the temporary folder and
        // 40 in the save folder give 40. Single pieces are exempt from the limit.
        const int32_t highest = std::max(FindMaxFileNumber(temporary, stamped), FindMaxFileNumber(saveFolder, stamped));
        if (highest >= kNumberLimit && function != CM_FUNCTION_STITCH_PIECE)
            return AppStatus::NumbersExhaustedStitch;
        return 0;
    };

    const uint32_t stop = check();
    if (stop != 0) {
        m_arrCollectedPages = QStringList();
        // An error already recorded is kept. Otherwise the most specific source wins: the engine's
        // code, then the settings controller's, and last the check's own status if it is an
        // application code.
        if (stop != AppStatus::QuietStop && m_uiError == 0) {
            uint32_t code = 0;
            if (SCM_GetErrorMessageL)
                SCM_GetErrorMessageL(&code);
            if (code == 0)
                m_UIControll.GetLastError(rbnid, &code);
            if (code == 0 && isApplicationCode(stop))
                code = stop;
            m_uiError = code;
        }
        Terminate(parent, function, rbnid);
        EnableWindow(parent, 1);
        return stop == AppStatus::QuietStop ? 2 : (isApplicationCode(stop) ? stop : 0);
    }

    CZQPV_DlgImageMerge* window = CZQPV_DlgImageMerge::dlgImageMerge();
    window->SetRBNID(rbnid);
    window->setCtrlID(AppDialog::ImageMerge);
    window->setWindowTitle(AppString::TitleImageMerge);
    // Set before DoModal, because this callback is what finishes the run and gives the parent
    // back.
    window->setFunction(&ScanModuleInterface::DlgImageMergeCallBack);
    window->DoModal(parent, CZQPV_DlgImageMerge::kModeless);
    return m_uiError == 0 ? 0 : 2;
}

// Has no instance of its own, so it works on m_ScanModule. The result is processed before the
// images are cleared, and the parent is enabled last. It reports CM_FUNCTION_STITCH whichever
// function opened the window.
void ScanModuleInterface::DlgImageMergeCallBack(QWidget* parent, int rbnid)
{
    m_ScanModule.AfterScanningProcess(parent, CM_FUNCTION_STITCH, rbnid);
    m_ScanModule.ClearScanedImage();
    EnableWindow(parent, 1);
}

// Turns the window's exit code into an outcome: 1 merged, 0 not merged with the pieces kept, 2
// cancelled with the piece files deleted. Other codes pass through unchanged.
int ScanModuleInterface::EndStitchScan(int result, StitchSource* window, QWidget* parent, int rbnid)
{
    if (result == CZQPV_DlgMain::kExitOK) {
        CZQPV_DlgMain* progress = CZQPV_DlgMain::dlgMain();
        progress->SetRBNID(rbnid);
        progress->setScanID(AppJob::MergeStitch);
        progress->setCtrlID(AppDialog::Progress);
        progress->setWindowTitle(AppString::Name);
        progress->setArgument(window);
        // Over the stitch window that waits for it: a window manager keeps a dialog with the window
        // it belongs to, and would bring the main window in front of the stitch window.
        auto* stitchWindow = dynamic_cast<QWidget*>(window);
        progress->DoModal(stitchWindow ? stitchWindow : parent, CZQPV_DlgMain::kApplicationModal);
        const uint32_t code = static_cast<uint32_t>(progress->RetCode());
        if (code == 0)
            return 1;
        // Shown once, here on the main thread. The pieces and the window stay, so that the user
        // can save again or cancel.
        if (code != AppStatus::QuietStop)
            ErrorMessageBox(parent, code);
        return 0;
    }
    if (result == CZQPV_DlgMain::kExitCancel) {
        if (window) {
            SMergeItem* items = window->GetItem();
            // The count includes deleted slots, hence the test for an empty path.
            for (int i = 0; i < window->GetImageCount(); ++i)
                if (!items[i].path.isEmpty())
                    QFile::remove(items[i].path);
        }
        return 2;
    }
    return result;
}

// Loads the pieces again from their files into copies, because the window's items hold preview
// pixels, and merges the copies. The window's items stay as they are, so a failed save can be
// repeated. Returns 0 or the status to show.
uint32_t ScanModuleInterface::ExecuteImageStitch(void* stitchWindow, int rbnid, SM_ProgressCallback callback)
{
    SM_ProgressInfo_struct record{};
    if (callback) {
        SetProgressData(record, 0);
        callback(record);
    }
    // The void pointer must have been made from a StitchSource*, not from a QWidget*: this cast
    // does not adjust the address between base classes.
    auto* window = static_cast<StitchSource*>(stitchWindow);
    if (!window)
        return AppStatus::StitchMergeFailed;
    const QString output = window->GetFileName();
    // Four is the number of slots in the layout model.
    const int count = std::clamp(window->GetImageCount(), 0, 4);
    const SMergeItem* given = window->GetItem();
    const QRectF crop = window->GetCrop();

    // Deleted slots (their file is gone) take no part.
    std::vector<SMergeItem> copies(size_t(std::max(count, 0)));
    // Cleared before loading, so that a cancel seen below belongs to this run.
    m_bCancel = 0;
    for (int i = 0; i < count; ++i) {
        SMergeItem& copy = copies[size_t(i)];
        // The skipped copy keeps its index with null pixels and an empty path, so the merge
        // neither draws it nor removes a file for it.
        if (!given[i].stitch.pixels)
            continue;
        copy.path = given[i].path;
        for (int k = 0; k < 3; ++k) {
            copy.stitch.source[k] = given[i].stitch.source[k];
            copy.stitch.destination[k] = given[i].stitch.destination[k];
        }
        std::copy(std::begin(given[i].stitch.transform), std::end(given[i].stitch.transform), copy.stitch.transform);
        copy.stitch.z = given[i].stitch.z;
        copy.info = ImageInfo{};
        // The copy takes ownership of the returned array, and the loader fills in the copy's own
        // information, which the merge uses for size, resolution and depth.
        copy.stitch.pixels.reset(LoadRawImageData(nullptr, rbnid, copy.path, copy.info, 2, 1, nullptr));
        // Null pixels mean either a cancel or an unreadable file, and m_bCancel tells them apart.
        // The merge has not begun, so the piece files remain.
        if (!copy.stitch.pixels)
            return m_bCancel ? AppStatus::QuietStop : AppStatus::StitchPieceUnreadable;
    }
    uint32_t failure = 0;
    if (!ExecuteImageMerge(nullptr, rbnid, copies.data(), count, crop, output, callback, &failure))
        return failure != 0 ? failure : AppStatus::StitchMergeFailed;
    return 0;
}

// Composes the output row by row and feeds it to the engine as raw data. The order is fixed:
// initialize, set and start the transfer, create the image, send the rows, release the image, end
// the transfer, wait for the save. Piece files are removed only after that wait succeeds. Failures
// leave through `fail`, which also ends the run.
bool ScanModuleInterface::ExecuteImageMerge(QWidget* parent, int rbnid, SMergeItem* pieces, int count,
                                            const QRectF& crop, const QString& output, SM_ProgressCallback callback,
                                            uint32_t* failure)
{
    SM_ProgressInfo_struct record{};
    const auto report = [&](uint32_t progress) {
        if (callback) {
            SetProgressData(record, progress);
            callback(record);
        }
    };
    report(0);
    // Tells `fail` whether there is a running transfer to cancel.
    bool started = false;
    // Blocks until the engine reports the save as finished; false when progress cannot be read.
    const auto poll = [&]() {
        SM_ProgressInfo_struct info{};
        for (;;) {
            if (!SCM_GetProgressInfoL || !SCM_GetProgressInfoL(&info, 1))
                return false;
            if (info.bFinishSaveProcess)
                return true;
            std::this_thread::sleep_for(kPollInterval);
        }
    };
    // code 0: the engine's own. Never shown here: the caller shows it on the main thread.
    const auto fail = [&](StatusCode code, bool pollFailed = false) {
        // A cancelled job is waited for before the run is ended. After a failed poll this is
        // skipped, since polling again would rest on the same call.
        if (started && !pollFailed && SCM_SetCancelFlagL) {
            SCM_SetCancelFlagL();
            poll();
        }
        if (code != 0 && m_uiError == 0)
            m_uiError = code;
        if (m_uiError == 0)
            recordEngineError();
        const uint32_t recorded = endRunQuietly();
        if (failure)
            *failure = recorded;
        return false;
    };

    std::vector<int> used;
    int R = kMinResolution, D = 0;
    for (int i = 0; i < count; ++i)
        if (pieces[i].stitch.pixels) {
            used.push_back(i);
            // The output takes the finest resolution and greatest depth among the pieces: 300 dpi
            // at 8 bits with 600 dpi at 24 bits gives 600 dpi and three 8-bit samples.
            R = std::max(R, pieces[i].info.resolution);
            D = std::max(D, pieces[i].info.bitsPerPixel);
        }
    uint32_t bits = 8, samples = 3;
    outputDepth(D, bits, samples);
    // Layout units to output pixels, fraction dropped: a crop 4960 units wide at 300 dpi gives
    // 2480 pixels.
    const int64_t width = int64_t(crop.width() * R / kUnitsPerInch);
    const int64_t height = int64_t(crop.height() * R / kUnitsPerInch);
    // The upper limits keep the later narrowing to int and uint32_t lossless.
    if (used.empty() || width <= 0 || height <= 0 || width > INT32_MAX / 8 || height > INT32_MAX)
        return fail(AppStatus::StitchMergeFailed);

    if (!Initialize(false, parent, 1, rbnid))
        return fail(0);
    ISM_XFORM_INFO* xform = nullptr;
    if (NEW_SM_XFORM_INFO(&xform) != 0)
        return fail(AppStatus::OutOfMemoryReadBack);
    m_UIControll.GetXFromInfo(rbnid, xform, 1);
    const uint32_t outType = xform->GetXformOutputType();
    const QFileInfo named(output);
    // Only the last suffix is replaced, by the one for the chosen output type: "a.b.tmp" keeps
    // "a.b".
    const QString outputFile = QDir(named.path()).filePath(named.completeBaseName() + GetExtension(int32_t(outType)));
    // The setters report success as 0, the engine calls as true. The information object is deleted
    // before `ok` is tested, so both outcomes release it.
    bool ok = xform->SetXformType(CM_FORMAT_RAW, outType) == 0 && SCM_SetXformInfoL && SCM_SetXformInfoL(xform);
    DELETE_SM_XFORM_INFO(&xform);
    if (!ok || !SCM_StartXformL || !SCM_StartXformL())
        return fail(0);
    started = true;

    ISM_IMAGE_INFO* image = nullptr;
    if (NEW_SM_IMAGE_INFO(&image) != 0)
        return fail(AppStatus::OutOfMemoryReadBack);
    const SM_ImageProperty_Struct property{uint32_t(width), uint32_t(height), bits, samples, double(R), double(R)};
    ok = image->SetImageProperty(&property) == 0 && image->SetOutFilePath(&outputFile) == 0 &&
         SCM_CreateImageInstanceL && SCM_CreateImageInstanceL(image);
    DELETE_SM_IMAGE_INFO(&image);
    if (!ok)
        return fail(0);

    std::vector<PieceMap> maps;
    for (int i : used) {
        const SMergeItem& item = pieces[i];
        PieceMap m;
        m.pixels = item.stitch.pixels.get();
        m.canvasWidth = item.info.width;
        m.canvasHeight = item.info.height;
        // A piece without a resolution is taken to have the output's.
        const int r = item.info.resolution > 0 ? item.info.resolution : R;
        double minX = item.stitch.source[0].x(), maxX = minX, minY = item.stitch.source[0].y(), maxY = minY;
        for (const QPointF& s : item.stitch.source) {
            minX = std::min(minX, s.x());
            maxX = std::max(maxX, s.x());
            minY = std::min(minY, s.y());
            maxY = std::max(maxY, s.y());
        }
        // The cell's size in the piece's own pixels: 5100 units at 300 dpi give 2550.
        m.extentWidth = int((maxX - minX) * r / kUnitsPerInch);
        m.extentHeight = int((maxY - minY) * r / kUnitsPerInch);
        m.toPiece = double(r) / R;
        m.scale = r / kUnitsPerInch;
        std::copy(std::begin(item.stitch.transform), std::end(item.stitch.transform), m.a);
        m.det = m.a[0] * m.a[4] - m.a[1] * m.a[3];
        m.z = item.stitch.z;
        // A transform with no inverse is left out, because pieceSample divides by the determinant.
        if (m.det != 0)
            maps.push_back(m);
    }

    const int64_t cx = int64_t(crop.x() * R / kUnitsPerInch), cy = int64_t(crop.y() * R / kUnitsPerInch);
    // Rounded up to whole bytes: 2481 one-bit pixels take 311.
    const size_t rowBytes = (size_t(width) * bits * samples + 7) / 8;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (!row)
        return fail(AppStatus::OutOfMemoryReadBack);
    constexpr uint32_t kFull = 0xFFFF;
    for (int64_t y = 0; y < height; ++y) {
        // Needed for each row, since one-bit output only sets bits and the buffer is reused.
        std::fill(row.get(), row.get() + rowBytes, uint8_t(0));
        const double oy = double(y) + 0.5 + double(cy);
        for (int64_t x = 0; x < width; ++x) {
            const double ox = double(x) + 0.5 + double(cx);
            // Pixels that no piece covers stay white.
            uint32_t r = kFull, g = kFull, b = kFull;
            int best = INT32_MIN;
            for (const PieceMap& m : maps) {
                uint32_t argb = 0;
                // With equal z the later slot wins. `best` rises only when a piece really covers
                // the pixel, so a higher piece lying elsewhere does not hide a lower one.
                if (m.z >= best && pieceSample(m, ox, oy, argb)) {
                    best = m.z;
                    r = ((argb >> 16) & 0xFF) * 256;
                    g = ((argb >> 8) & 0xFF) * 256;
                    b = (argb & 0xFF) * 256;
                }
            }
            putPixel(row.get(), int(x), bits, samples, r, g, b);
        }
        if (!SCM_XferRawDataL || !SCM_XferRawDataL(uint32_t(y), 1, rowBytes, rowBytes, row.get()))
            return fail(0);
        // Progress runs to 10000 and is sent every 64 rows: row 3200 of 6400 reports 5000.
        if ((y & 63) == 0)
            report(uint32_t(y * 10000 / height));
    }

    ISM_OPTION_INFO* option = nullptr;
    if (NEW_SM_OPTION_INFO(&option) != 0)
        return fail(AppStatus::OutOfMemoryReadBack);
    option->SetRotation(CM_ROTATION_NONE);
    const bool autoProcess =
        m_uiImageType != 0 && m_pScanParam && m_pScanParam->GetAutoImageProcess() == CM_ON;
    option->SetAutoImageProcess(autoProcess ? CM_ON : CM_OFF);
    ok = SCM_ReleaseImageInstanceL && SCM_ReleaseImageInstanceL(option);
    DELETE_SM_OPTION_INFO(&option);
    if (!ok)
        return fail(0);
    if (!SCM_EndXformL || !SCM_EndXformL())
        return fail(0);
    // The wait itself failed here, so `fail` is told not to cancel and poll again.
    if (!poll())
        return fail(0, true);

    // Absolute paths are compared so that a piece whose file is also the output is not deleted.
    for (int i = 0; i < count; ++i)
        if (!pieces[i].path.isEmpty() && QFileInfo(pieces[i].path).absoluteFilePath() != QFileInfo(outputFile).absoluteFilePath())
            QFile::remove(pieces[i].path);
    // Records the name with the extension chosen above, which may differ from `output`.
    m_arrCollectedPages << outputFile;
    report(10000);
    endRunQuietly();
    if (failure)
        *failure = 0;
    return true;
}
