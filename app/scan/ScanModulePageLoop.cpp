// The page loop of a scan function: per page one engine run with the checks of path, folder,
// free space and numbering, the scan with its progress dialog, and the end of the run.
#include "afterscan/FileNaming.h"
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/Units.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"
#include "printing/PrintingSystem.h"
#include "scan/ScanWindows.h"

#include <VORDAK/PVICA_Constants.h>
#include <ostrel/imagecapture/types.h>

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr int kMaxPages = 10000;
constexpr uint32_t kNumberLimit = 10000;   // page numbers have four digits
constexpr qsizetype kMaxOutputPath = 1024;
constexpr qsizetype kPageNameRoom = 13;   // "_", four digits, the extension and the engine's own
constexpr double kSpaceLarge = 4096;      // MiB the temporary folder must have free
constexpr double kSpaceNormal = 1024;

uint8_t errorNumber(uint32_t code)
{
    return static_cast<uint8_t>((code >> 8) & 0xFF);
}

// The error numbers after which the pages of a run are kept and the run goes on.
bool runGoesOn(uint8_t number)
{
    return number == 10 || number == 11 || number == 12 || number == 13 || number == 148;
}

// Error number 10: the run was stopped (quiet in the message box).
constexpr uint16_t kKindStopped = 0x0A00;

bool isPanelPdfButton(uint16_t type)
{
    return type == CM_PUSH_SCANNER_PDF || type == CM_PUSH_SCANNER_PDF_1 || type == CM_PUSH_SCANNER_PDF_2 ||
           type == CM_PUSH_SCANNER_PDF_3 || type == CM_PUSH_SCANNER_NO_SCAN;
}

}  // namespace

bool ScanModuleInterface::cancelledByDriver() const
{
    if ((m_ucEngineStatus != 12 && m_ucEngineStatus != 13) || !SCM_GetICAErrorL)
        return false;
    PVICA_ErrorPtr error;
    SCM_GetICAErrorL(&error);
    return error && error->domain == QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER) &&
           error->code == ostrel::icl::kErrorCancelled;
}

QString ScanModuleInterface::pageFile(uint32_t number, uint32_t format) const
{
    const QString* name = m_pScanParam ? m_pScanParam->GetOutFileName() : nullptr;
    return FormatString(QStringLiteral("%@_%@%@"), {name ? *name : QString(),
                                                    QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')),
                                                    GetExtension(static_cast<int32_t>(format))});
}

void ScanModuleInterface::appendRunPages(int pages)
{
    const uint32_t first = m_pScanParam->GetIndex();
    const uint32_t format = m_pScanParam->GetOutFormat();
    for (int i = 0; i < pages; ++i)
        m_vecScanedImage.push_back({pageFile(first + static_cast<uint32_t>(i), format), ImageInfo()});
}

QStringList ScanModuleInterface::takeScanedPaths()
{
    QStringList paths;
    for (const ImageObject& image : m_vecScanedImage)
        paths << image.path;
    ClearScanedImage();
    return paths;
}

int ScanModuleInterface::ScanProcess(QWidget* parent, int ctrlID, int rbnid)
{
    // What the user sees in an open preferences window is what the scan uses.
    scanWindows().savePreferencesForScan();
    m_UIControll.Update(rbnid, 3);
    m_UIControll.SetValue(rbnid, UIID::ScanPage, ctrlID == CM_FUNCTION_STITCH_PIECE ? CM_FUNCTION_STITCH : ctrlID);
    m_nPagesTaken = 0;
    m_bBackPending = 0;
    ClearScanedImage();

    for (int page = 1;; ++page) {
        bool next = false;
        const uint32_t stop = scanPage(parent, ctrlID, rbnid, page, next);
        if (stop != 0) {
            // The failing step's code, unless the engine or the settings controller knows better.
            if (stop != AppStatus::QuietStop && m_uiError == 0) {
                uint32_t code = 0;
                if (SCM_GetErrorMessageL)
                    SCM_GetErrorMessageL(&code);
                if (code == 0)
                    m_UIControll.GetLastError(rbnid, &code);
                // A step that failed without any module keeping a code still fails visibly.
                m_uiError = code != 0 ? code : stop;
            }
            Terminate(parent, ctrlID, rbnid);
            break;
        }
        if (!next || page >= kMaxPages)
            break;
    }

    if (!m_arrCollectedPages.isEmpty() && ctrlID != CM_FUNCTION_STITCH_PIECE) {
        ClearScanedImage();
        for (const QString& path : m_arrCollectedPages)
            m_vecScanedImage.push_back({path, ImageInfo()});
        m_arrCollectedPages.clear();
    }
    for (const QString& path : m_arrFrontPages)
        m_vecScanedImage.push_back({path, ImageInfo()});
    m_arrFrontPages.clear();
    // A back pass that never came leaves nothing behind for the next call of the decision.
    m_bBackPending = 0;
    m_nPagesTaken = static_cast<int32_t>(m_vecScanedImage.size());
    return m_uiLastError == 0 ? 1 : 2;
}

uint32_t ScanModuleInterface::scanPage(QWidget* parent, int ctrlID, int rbnid, int pageCounter, bool& next)
{
    const char dateFolder = m_UIControll.GetValue(rbnid, UIID::DateFolderMode) != CM_OFF ? 1 : 0;
    if (!Initialize(true, parent, 1, rbnid))
        return CMMakeStatus(CM_MODULE_SCAN_ENGINE, CM_KIND_FAILURE);
    if (!m_UIControll.GetScanningParam(rbnid, m_pScanParam))
        return CMMakeStatus(CM_MODULE_SETTINGS, CM_KIND_FAILURE);

    const uint16_t large = m_pScanParam->GetLargeSizeScan();
    const QString* named = m_pScanParam->GetOutFileName();
    const QString prefix = named ? *named : QString();
    const QString stamped = StringAddTimeStamp(prefix, dateFolder);
    QString saveFolder = ExpandSaveFolder(ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::SaveFolderStringID)));
    const QString temporary = ReadStringData(rbnid, static_cast<int>(UIID::TemporaryFolder));

    if (ctrlID == CM_PUSH_SCANNER_COPY) {
        // The pages go to a printer, not into the save folder.
        if (GetPrinters(nullptr, rbnid) <= 0)
            return AppStatus::NoPrinter;
    } else {
        if (saveFolder.size() + stamped.size() + kPageNameRoom > kMaxOutputPath)
            return AppStatus::PathTooLong;
        if (!IsDirectory(saveFolder))
            return AppStatus::SaveFolderMissing;
        if (!IsEnableAccess(saveFolder))
            return AppStatus::FolderNotWritable;
    }

    const double needed = large == CM_OFF ? kSpaceNormal : kSpaceLarge;
    const bool enough = m_diskSpaceCheck ? m_diskSpaceCheck(temporary, needed) : CheckDiskspace(temporary, needed);
    if (!enough && ErrorMessageBox(parent, AppStatus::QuestionLittleSpace) == 2)
        return AppStatus::QuietStop;

    saveFolder = AddDateFolder(saveFolder, dateFolder);
    SetFilePrefix(prefix);
    const uint32_t highest = static_cast<uint32_t>(
        std::max(FindMaxFileNumber(temporary, stamped), FindMaxFileNumber(saveFolder, stamped)));
    // The next number must still have four digits; a stitch piece goes on regardless.
    if (highest + 1 >= kNumberLimit && ctrlID != CM_FUNCTION_STITCH_PIECE)
        return AppStatus::NumbersExhausted;

    m_pScanParam->SetWndHandle(nullptr);
    m_pScanParam->SetIndex(highest + 1);
    const QString output = QDir(temporary).filePath(stamped);
    m_pScanParam->SetOutFileName(&output);

    if (pageCounter == 1) {
        const uint16_t buttonType = m_pScanParam->GetPullPushButtonType();
        if ((ctrlID == CM_FUNCTION_AUTO || ctrlID == CM_FUNCTION_CUSTOM) &&
            m_pScanParam->GetScanType() == CM_SCAN_TYPE_AUTO) {
            if (m_UIControll.GetValue(rbnid, UIID::AutoScanMessage) == CM_AUTO_MESSAGE_ON)
                scanWindows().openDialog(parent, rbnid, {AppDialog::AutoScanMessage, AppString::Name, 1});
        } else if (isPanelPdfButton(buttonType)) {
            const int buttons = m_UIControll.GetValue(rbnid, UIID::ScannerButtons);
            if (m_UIControll.GetValue(rbnid, UIID::ButtonInformation) == CM_BUTTON_INFO_ON && buttons >= 5)
                scanWindows().openDialog(
                    parent, rbnid,
                    {buttons == 7 ? AppDialog::ButtonInformation7 : AppDialog::ButtonInformation5, AppString::Name, 1});
            if (buttonType == CM_PUSH_SCANNER_NO_SCAN)
                return AppStatus::PushTypeWithoutScan;
        }
    }

    // A failed start is seen by the first progress poll.
    if (SCM_StartScanL)
        SCM_StartScanL(m_pScanParam);
    scanWindows().openDialog(parent, rbnid, {AppDialog::Progress, AppString::Name, 1, ctrlID});

    int pages = 0;
    const int r = EndScan(parent, ctrlID, rbnid, pages);
    Terminate(parent, ctrlID, rbnid);
    if (r == 1)
        next = RequireNextScan(parent, ctrlID, rbnid, pages) == 1;
    return 0;
}

int ScanModuleInterface::EndScan(QWidget*, int ctrlID, int, int& pages)
{
    const uint32_t first = m_pScanParam->GetIndex();
    uint32_t next = first + 1;
    uint32_t format = m_pScanParam->GetOutFormat();
    m_ucEngineStatus = 0;
    const bool ended = SCM_EndScanL && SCM_EndScanL(&next, &format, &m_uiImageType, &m_uiFilmResult);
    if (!ended) {
        uint32_t code = 0;
        if (SCM_GetErrorMessageL)
            SCM_GetErrorMessageL(&code);
        if (m_uiError == 0)
            m_uiError = code != 0 ? code : CMMakeStatus(CM_MODULE_SCAN_ENGINE, CM_KIND_FAILURE);
        m_ucEngineStatus = errorNumber(m_uiError);
        if (cancelledByDriver()) {
            // The scan the user cancelled ends with the driver's cancel code: a stop, no error.
            m_uiError = CMMakeStatus(CM_MODULE_SCAN_ENGINE, kKindStopped);
            m_ucEngineStatus = errorNumber(m_uiError);
        }
        if (!runGoesOn(m_ucEngineStatus)) {
            // The save engine renames a page only once it is whole, so every page file of the run
            // that exists is a good page: they are kept like the pages of any run, and the loop
            // stops with the engine's code.
            int kept = 0;
            while (first + static_cast<uint32_t>(kept) < next && QFile::exists(pageFile(first + kept, format)))
                ++kept;
            m_pScanParam->SetOutFormat(format);
            appendRunPages(kept);
            m_nPagesTaken += kept;
            pages = kept;
            return 2;
        }
    }
    pages = static_cast<int>(next) - static_cast<int>(first);
    m_nPagesTaken += pages;
    if (pages > 0 && m_ucEngineStatus == 12)
        m_ucEngineStatus = 13;
    if (format == CM_FORMAT_PDF_MULTI) {
        // One multi-page file, whatever number the engine reports after it.
        next = std::min(next, first + 1);
        pages = 1;
    }
    // A file carrying the next number is a page the run did not finish.
    QFile::remove(pageFile(next, format));
    if (next == first && ((m_arrFrontPages.isEmpty() && m_arrCollectedPages.isEmpty()) ||
                          ctrlID == CM_FUNCTION_STITCH_PIECE)) {
        switch (m_ucEngineStatus) {
        case 10: m_uiError = AppStatus::NoPagePull; break;
        case 11: m_uiError = AppStatus::NoPagePush; break;
        case 12: m_uiError = AppStatus::NoPagePullAgain; break;
        case 13: m_uiError = AppStatus::NoPagePushAgain; break;
        default: break;
        }
        return 2;
    }
    m_pScanParam->SetOutFormat(format);
    return 1;
}
