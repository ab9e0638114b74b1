// The request predicates, the reading of the driver's notices and the page-file helpers.
#include <VORDAK/CZQPV_ICADeviceCommon.h>
#include <VORDAK/CZQPV_ICAScanParam.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <ostrel/imageio/source.h>
#include <ostrel/imageio/writer.h>
#include <ostrel/platform/atomicfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Answers questions about a scan request, sorts the driver's texts into failures and notices, and
// manages page files on disk, keeping no state between calls. Source, network push and multi-page
// notices arrive in the same error record as failures, so isRealError tries one parser after
// another and calls real only what none of them recognises. The page helpers build on each other:
// convertImageToTiff finds a free name with fileNameWithNumber, writes the new file there, and
// only then removes the source through deleteFileWithURL, which refuses paths outside the given
// folder.
const QString kSourceType = QStringLiteral("CCAP_SOURCE_TYPE");

// The decimal integer at the start of the text (0 when there is none).
int leadingInt(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    int j = i;
    if (j < text.size() && (text[j] == QLatin1Char('-') || text[j] == QLatin1Char('+')))
        ++j;
    while (j < text.size() && text[j].isDigit())
        ++j;
    // Text after the digits is ignored, so " 258,abc" gives 258. A lone sign or a value beyond the
    // range of int makes toInt fail, and the caller then gets 0 and no sign of the failure.
    bool ok = false;
    const int v = text.mid(i, j - i).toInt(&ok);
    return ok ? v : 0;
}

// Resolves links and ".." on both sides before comparing, so a path that only looks as if it were
// in the folder does not pass. The file itself is not resolved, only its parent; a parent or
// folder that does not exist gives false.
bool insideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString dir = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // The added slash keeps siblings out: with the folder /a/scan, the parent /a/scan2 begins with
    // "/a/scan" but not with "/a/scan/". Subfolders count as inside.
    return !dir.isEmpty() && !parent.isEmpty() && (parent == dir || parent.startsWith(dir + QLatin1Char('/')));
}

// Writes the decoded image as an LZW-compressed TIFF; the image layer leaves no partial file.
bool writeLzwTiff(const QString& target, const ostrel::imageio::Image& image, double xDpi, double yDpi)
{
    ostrel::imageio::WriteOptions options;
    options.tiffCompression = 5;   // LZW
    options.xDpi = xDpi;
    options.yDpi = yDpi;
    return ostrel::imageio::writeImage(QFile::encodeName(target).toStdString(), ostrel::imageio::FileType::Tiff,
                                       image, options) == ostrel::imageio::Error::None;
}

// Swaps the last suffix only: "/d/page.1.jpg" with "tiff" becomes "/d/page.1.tiff".
QString replaceExtension(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
}

}  // namespace

bool CZQPV_ICAUtility::isUSBScan(const ISM_SCAN_PARAM* p)
{
    return p && p->GetInterface() == CM_USB;
}

bool CZQPV_ICAUtility::isLANScan(const ISM_SCAN_PARAM* p)
{
    return p && p->GetInterface() == CM_NETWORK;
}

// A push scan from the mail button is left out even when its format is the multi-page PDF.
bool CZQPV_ICAUtility::isPushMultiPagePDF(const ISM_SCAN_PARAM* p)
{
    return p && p->GetPullPushScan() == CM_PUSH && p->GetOriginalFormat() == CM_FORMAT_PDF_MULTI &&
           p->GetPullPushButtonType() != CM_PUSH_SCANNER_MAIL;
}

// The two duplex types qualify by themselves. The two automatic types need the duplex setting for
// automatic scans as well. A null request gives false.
bool CZQPV_ICAUtility::isBothADFPossibility(const ISM_SCAN_PARAM* p)
{
    if (!p)
        return false;
    const uint32_t t = p->GetScanType();
    return t == CM_SCAN_TYPE_ADF_AUTO_DUPLEX || t == CM_SCAN_TYPE_ADF_DUPLEX ||
           ((t == CM_SCAN_TYPE_AUTO || t == CM_SCAN_TYPE_DOCUMENT_AUTO) && p->GetADFDuplexForAutoScan() == CM_ON);
}

bool CZQPV_ICAUtility::isADFSupport(const std::vector<int>& unitTypes)
{
    return std::find(unitTypes.begin(), unitTypes.end(), 3) != unitTypes.end();
}

// A null request and a paper size without an entry both give 0, so the caller cannot tell them
// apart.
int CZQPV_ICAUtility::GetICScannerDocumentTypeWithScanParam(const ISM_SCAN_PARAM* p)
{
    if (!p)
        return 0;
    switch (p->GetPaperSize()) {
    case CM_PAPER_BUSINESS_CARD_AUTO: case CM_PAPER_BUSINESS_CARD_LANDSCAPE: return 53;
    case CM_PAPER_4X6_PORTRAIT: return 62;
    case CM_PAPER_L_PORTRAIT: return 61;
    case CM_PAPER_2L_PORTRAIT: case CM_PAPER_2L_PORTRAIT_B: return 63;
    case CM_PAPER_A5_PORTRAIT: return 5;
    case CM_PAPER_B5: return 2;
    case CM_PAPER_A4: return 1;
    case CM_PAPER_LETTER: return 3;
    case CM_PAPER_LEGAL: return 4;
    default: return 0;
    }
}

// Returns false when the text is a source notice and true for anything else, so true does not yet
// mean a failed scan: the other notice checks still have to run. A given result is overwritten
// either way, with defaults when the text is no source notice.
bool CZQPV_ICAUtility::isErrorWithAnalyzeErrorMessage(const QString& description, CZQPV_ICASourceResult* result,
                                                      bool isAuto)
{
    CZQPV_ICASourceResult r;
    if (description.isNull() || !description.startsWith(kSourceType)) {
        if (result)
            *result = r;
        return true;
    }
    QString rest = description.mid(kSourceType.size());
    if (rest.startsWith(QLatin1Char(',')))
        rest = rest.mid(1);
    const int v = leadingInt(rest);
    // Two fields share the number. For ",262" the comma is dropped and 262 is 0x106: bits 8 to 11
    // hold 1, so the image counts as already processed, and the low four bits hold 6, a document
    // from the feeder.
    r.isAlreadyAutoImageProcess = ((v >> 8) & 0xF) != 0;
    // Without isAuto the source fields keep their defaults; only the processed flag is taken from
    // the notice.
    if (isAuto) {
        switch (v & 0xF) {
        case 2: case 3: r.photoOrDoc = CM_PAGE_PHOTO; r.bookOrFilm = 1; r.bookOrADF = CM_SOURCE_PLATEN; break;
        case 4: case 5: r.photoOrDoc = CM_PAGE_PHOTO; r.bookOrFilm = 2; r.bookOrADF = CM_SOURCE_NOT_DETECTED; break;
        case 6: r.photoOrDoc = CM_PAGE_DOCUMENT; r.bookOrFilm = 1; r.bookOrADF = CM_SOURCE_FEEDER; break;
        // A code without a case of its own, including the 0 of an unreadable number, counts as a
        // document on the platen.
        default: r.photoOrDoc = CM_PAGE_DOCUMENT; r.bookOrFilm = 1; r.bookOrADF = CM_SOURCE_PLATEN; break;
        }
    }
    if (result)
        *result = r;
    return false;
}

bool CZQPV_ICAUtility::getNWPushScanWithError(const QString& description)
{
    return !description.isNull() && description.startsWith(QLatin1String(PVICA_STR_NW_PUSH_SCAN));
}

// Gives 1 for a start notice, 2 for an end notice and 0 for other text. Only an end notice writes
// *pushButton, so the caller has to preset it: the end text followed by ",3" gives 2 and button 3.
int CZQPV_ICAUtility::getMultiPDFNotification(const QString& description, int* pushButton)
{
    if (description.isNull())
        return 0;
    if (description.startsWith(QLatin1String(PVICA_MPDF_STR_NOTIFICATION_START)))
        return 1;
    const QString end = QLatin1String(PVICA_MPDF_STR_NOTIFICATION_END);
    if (description.startsWith(end)) {
        QString rest = description.mid(end.size());
        if (rest.startsWith(QLatin1Char(',')))
            rest = rest.mid(1);
        if (pushButton)
            *pushButton = leadingInt(rest);
        return 2;
    }
    return 0;
}

// Each out pointer may be null, and those given are written on every call, also for a null error,
// which is not real and yields defaults. The first parser that recognises the text ends the
// search.
bool CZQPV_ICAUtility::isRealError(const PVICA_Error* error, CZQPV_ICASourceResult* result, bool* isSourceType,
                                   bool* nwPush, int* mPDF, int* mPDF_PushButton, bool isAuto)
{
    CZQPV_ICASourceResult r;
    bool source = false, push = false;
    int mpdf = 0, button = 0;
    bool real = false;
    if (error) {
        const QString& d = error->localizedDescription;
        // The negation is needed because this parser answers true for text that is not its own.
        if (!isErrorWithAnalyzeErrorMessage(d, &r, isAuto))
            source = true;
        else if (getNWPushScanWithError(d))
            push = true;
        else if ((mpdf = getMultiPDFNotification(d, &button)) == 0)
            real = true;
        if (!source)
            r = {};
    }
    if (result) *result = r;
    if (isSourceType) *isSourceType = source;
    if (nwPush) *nwPush = push;
    if (mPDF) *mPDF = mpdf;
    if (mPDF_PushButton) *mPDF_PushButton = button;
    return real;
}

bool CZQPV_ICAUtility::isRealError(const PVICA_Error* error)
{
    return isRealError(error, nullptr, nullptr, nullptr, nullptr, nullptr, false);
}

// A fully automatic scan qualifies whatever its other settings; an automatic document scan only
// with automatic image processing on.
bool CZQPV_ICAUtility::isCommingSourceType(const CZQPV_ICAScanParam* scanParam)
{
    const ISM_SCAN_PARAM* p = scanParam ? scanParam->scanParam() : nullptr;
    if (!p)
        return false;
    return p->GetScanType() == CM_SCAN_TYPE_AUTO ||
           (p->GetScanType() == CM_SCAN_TYPE_DOCUMENT_AUTO && p->GetAutoImageProcess() == CM_ON);
}

// One field that differs from its undetected value is enough, so a record has to start out with
// these values for the answer to hold.
bool CZQPV_ICAUtility::isAlreadyComeSourceType(const CZQPV_ICAIMAGEPROPERTY& record)
{
    return record.imageType != CM_PAGE_NOT_DETECTED || record.autoFilmDetect != 0 ||
           record.docAutoDetect != CM_SOURCE_NOT_DETECTED;
}

// Null means that the page fits, and also that there is no request to check against. The limits
// themselves are still allowed: with 10208 x 14032, a page of 10208 x 14033 fails on its length
// alone and gets the error for that pair of limits.
PVICA_ErrorPtr CZQPV_ICAUtility::sizeErrorWithICAParameter(const CZQPV_ICAScanParam* scanParam, uint64_t width,
                                                           uint64_t length)
{
    const ISM_SCAN_PARAM* p = scanParam ? scanParam->scanParam() : nullptr;
    if (!p)
        return nullptr;
    const uint32_t w = p->GetMaxImageWidth();
    const uint32_t l = p->GetMaxImageLength();
    if (w >= width && l >= length)
        return nullptr;
    if (w == 9600 && l == 9600)
        return errorWithPVICAError(PVICA_Code::ImageTooLarge);
    if (w == 10208 && l == 14032)
        return errorWithPVICAError(PVICA_Code::ImageTooLarge10208x14032);
    if (w == 10208 && l == 10208)
        return errorWithPVICAError(PVICA_Code::ImageTooLarge10208);
    // Limits without an error of their own get the general one.
    return errorWithPVICAError(PVICA_Code::ImageTooLarge);
}

// Gives the path itself while it is free, then "page 1.tiff", "page 2.tiff" and so on for
// "page.tiff". Nothing is created here, so two calls before the first file is written give the
// same name.
QString CZQPV_ICAUtility::fileNameWithNumber(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString extension = info.suffix();
    const QString base = info.completeBaseName();
    // A name without a suffix or without a base, such as "page" or ".tiff", is not numbered and
    // comes back unchanged although it exists.
    if (extension.isEmpty() || base.isEmpty())
        return path;
    const QString stem = info.path() + QLatin1Char('/') + base;
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(extension);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// False covers a missing file, a path outside the folder and a failed removal alike. An empty
// folder refuses every path.
bool CZQPV_ICAUtility::deleteFileWithURL(const QString& path, const QString& folder)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    // The driver names these paths: never remove anything outside the folder the layer gave it.
    if (!insideFolder(path, folder))
        return false;
    return QFile::remove(path);
}

// Takes the size from the opened source without decoding pixels. Both pointers must be valid; on
// failure they are left unwritten.
bool CZQPV_ICAUtility::GetImageSizeWithURL(const QString& path, uint32_t* width, uint32_t* height)
{
    ostrel::imageio::Error e = ostrel::imageio::Error::None;
    auto source = ostrel::imageio::ImageSource::open(QFile::encodeName(path).toStdString(), &e);
    if (!source)
        return false;
    *width = source->properties().width;
    *height = source->properties().height;
    return true;
}

// Returns the file the page goes on with, or a null string when there is none. An error is set
// only for an unknown extension or a failed write, so a null result can come without one.
QString CZQPV_ICAUtility::convertImageToTiff(const QString& path, const QByteArray* data,
                                             const CZQPV_ICAScanParam* scanParam, PVICA_ErrorPtr* error)
{
    // A path without a suffix is treated like no path at all: the page is then taken from data.
    const QString extension = path.isEmpty() ? QString() : QFileInfo(path).suffix();
    if (!extension.isEmpty()) {
        const QString ext = extension.toLower();
        if (ext == QLatin1String("tiff") || ext == QLatin1String("tif"))
            return path;
        if (ext == QLatin1String("jpeg") || ext == QLatin1String("jpg")) {
            const ISM_SCAN_PARAM* p = scanParam ? scanParam->scanParam() : nullptr;
            if (!p || p->GetLargeSizeScan() != CM_ON)
                return path;
            // A large-size page goes on as an LZW TIFF of the same pixels. When it cannot be
            // re-encoded the JPEG is handed over as it is, so that the page is not lost.
            ostrel::imageio::Error e = ostrel::imageio::Error::None;
            auto source = ostrel::imageio::ImageSource::open(QFile::encodeName(path).toStdString(), &e);
            ostrel::imageio::Image image;
            if (!source || source->decode(&image) != ostrel::imageio::Error::None)
                return path;
            const QString target = fileNameWithNumber(replaceExtension(path, QStringLiteral("tiff")));
            const auto& props = source->properties();
            // A JPEG that states no resolution passes 0 for both axes.
            if (!writeLzwTiff(target, image, props.hasDpi ? props.xDpi : 0, props.hasDpi ? props.yDpi : 0))
                return path;
            // The JPEG goes only once the TIFF is written. The result is ignored, since a JPEG
            // that stays behind does not harm the page.
            deleteFileWithURL(path, scanParam->downloadsDirectory());
            return target;
        }
        // This file stays where it is and no error is reported.
        if (ext == QLatin1String("ica"))
            return QString();
        if (error)
            *error = errorWithPVICAError(PVICA_Code::BadPageExtension);
        // The refused file is removed as well; without a request the folder is empty and nothing
        // is deleted.
        deleteFileWithURL(path, scanParam ? scanParam->downloadsDirectory() : QString());
        return QString();
    }
    if (!data || !scanParam)
        return QString();
    const QString target = fileNameWithNumber(scanParam->savePath() + QStringLiteral(".tiff"));
    // The bytes go to disk unchanged: nothing here checks or converts them to TIFF.
    if (!ostrel::platform::writeFileAtomically(target, *data)) {
        if (error)
            *error = errorWithPVICAError(PVICA_Code::BandPageWrite);
        return QString();
    }
    return target;
}
