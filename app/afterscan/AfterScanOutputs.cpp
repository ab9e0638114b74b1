// The names of the after-scan outputs: saved at once under the next free numbers, or as PDF
// files named after the pages.
#include "afterscan/FileNaming.h"
#include "base/AppCodes.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"

#include <QFileInfo>

namespace {

constexpr int kNumberWidth = 4;
const char kDefaultPrefix[] = "IMG";

}  // namespace

std::vector<ImageObject> ScanModuleInterface::SaveAtOnceOutputs(int rbnid) const
{
    std::vector<ImageObject> outputs;
    if (m_vecScanedImage.empty())
        return outputs;
    const QFileInfo first(m_vecScanedImage.front().path);
    const QString extension = first.suffix();
    // The page is named <prefix>_<number> (with the date before the number when the date goes
    // into the name): the prefix is what comes before the last "_".
    const QString base = first.completeBaseName();
    const bool dateInName = m_UIControll.GetValue(rbnid, UIID::DateFolderMode) == CM_OFF;
    const qsizetype separators = base.count(QLatin1Char('_'));
    const QString prefix = separators >= (dateInName ? 2 : 1) ? base.left(base.lastIndexOf(QLatin1Char('_')))
                                                              : QString::fromLatin1(kDefaultPrefix);
    const QString folder = QFileInfo(GetOutputPath(prefix, -1, rbnid)).path();
    const int32_t next = FindMaxFileNumber(folder, prefix) + 1;
    outputs.reserve(m_vecScanedImage.size());
    for (size_t i = 0; i < m_vecScanedImage.size(); ++i) {
        QString name = QStringLiteral("%1_%2").arg(prefix).arg(qint64(next) + qint64(i), kNumberWidth, 10, QLatin1Char('0'));
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        outputs.push_back(ImageObject{GetOutputPath(name, -1, rbnid), ImageInfo{}});
    }
    return outputs;
}

bool ScanModuleInterface::PDFOutputs(QWidget* parent, int rbnid, bool perPage, std::vector<ImageObject>& outputs)
{
    outputs.clear();
    for (ImageObject& page : m_vecScanedImage) {
        ImageObject read;
        if (GetRawImageInfo(parent, rbnid, page.path, read) != 0)
            return false;
        page.info = read.info;
    }
    for (const ImageObject& page : m_vecScanedImage) {
        const QString name = QFileInfo(page.path).completeBaseName() + QStringLiteral(".pdf");
        outputs.push_back(ImageObject{GetOutputPath(name, -1, rbnid), ImageInfo{}});
        if (!perPage)
            break;
    }
    return true;
}
