// The decision after each page run: enter the run's pages, keep the fronts of a manual two-sided
// scan aside and interleave them with the backs, and ask the settings whether another page follows.
#include "base/AppCodes.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"
#include "scan/ScanWindows.h"

#include <QFile>

namespace {

// Situations the settings controller answers for.
constexpr uint32_t kSituationPage = 0;
constexpr uint32_t kSituationStitchPiece = 1;
constexpr uint32_t kSituationStitchEnd = 2;
constexpr uint32_t kSituationBackPass = 3;
constexpr uint32_t kSituationStop = 4;

// Next-scan modes.
constexpr int32_t kModeNextAtOnce = -1;
constexpr int32_t kModeStop = 0;
constexpr int32_t kModeAskMore = 1;
constexpr int32_t kModeTurnOverFirst = 2;
constexpr int32_t kModeTurnOverLast = 5;

// The turn-over dialog of modes 2 to 5 (they differ in their pictures and captions only).
constexpr int kTurnOverDialog[] = {AppDialog::TurnOverTopLong, AppDialog::TurnOverTopShort, AppDialog::TurnOverLeftLong,
                                   AppDialog::TurnOverLeftShort};

constexpr int kListRoom = 128;

}  // namespace

int ScanModuleInterface::RequireNextScan(QWidget* parent, int function, int rbnid, int pages)
{
    if (pages > 0 && function != CM_FUNCTION_STITCH)
        appendRunPages(pages);
    uint32_t situation = function == CM_FUNCTION_STITCH         ? kSituationStitchEnd
                         : function == CM_FUNCTION_STITCH_PIECE ? kSituationStitchPiece
                                                                : kSituationPage;
    const bool stopped = m_ucEngineStatus == 10 || m_ucEngineStatus == 12;

    if (m_bBackPending) {
        // This run was the back pass.
        situation = kSituationBackPass;
        QStringList backs = takeScanedPaths();
        if (!stopped && backs.size() != m_arrFrontPages.size() &&
            ErrorMessageBox(parent, AppStatus::QuestionPageCountsDiffer) == 2) {
            for (const QString& path : m_arrFrontPages + backs)
                QFile::remove(path);
            m_arrFrontPages.clear();
            backs.clear();
            situation = kSituationStop;
        }
        if (m_arrCollectedPages.isEmpty())
            m_arrCollectedPages.reserve(kListRoom);
        const qsizetype fronts = m_arrFrontPages.size();
        const qsizetype backCount = backs.size();
        // Sheets whose back was not scanned after an error come first, on their own.
        qsizetype offset = 0;
        if (m_ucEngineStatus != 0 && fronts > backCount) {
            offset = fronts - backCount;
            for (qsizetype i = 0; i < offset; ++i)
                m_arrCollectedPages << m_arrFrontPages[i];
        }
        // The back pass runs through the turned stack from the last sheet to the first.
        for (qsizetype j = 0; j < backCount || j < fronts; ++j) {
            if (offset + j < fronts)
                m_arrCollectedPages << m_arrFrontPages[offset + j];
            if (j < backCount)
                m_arrCollectedPages << backs[backCount - 1 - j];
        }
        m_arrFrontPages.clear();
        m_bBackPending = 0;
    }
    if (stopped)
        situation = kSituationStop;

    UTLP_RequireNextParam param{sizeof(UTLP_RequireNextParam), 0};
    m_UIControll.GetRequireNextParam(rbnid, &param, situation);
    const int32_t mode = static_cast<int32_t>(param.nextMode);

    if (mode >= kModeTurnOverFirst && mode <= kModeTurnOverLast) {
        // The front pass is over: its pages wait for the backs.
        m_arrFrontPages = takeScanedPaths();
        m_bBackPending = 1;
        if ((m_ucEngineStatus >= 10 && m_ucEngineStatus <= 13) || m_ucEngineStatus == 148)
            return 2;
        return scanWindows().openDialog(parent, rbnid,
                                        {kTurnOverDialog[mode - kModeTurnOverFirst], AppString::TitleTurnOver, 1});
    }
    switch (mode) {
    case kModeNextAtOnce:
        return 1;
    case kModeStop:
        return 2;
    case kModeAskMore:
        return scanWindows().showScanFinish(parent, rbnid);
    default:
        return 2;
    }
}
