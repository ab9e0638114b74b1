// Conversions between image files and page images: Exif JPEG, rotation, scaling, thumbnails, raw streams.
#include "ImageToImageXform.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "RawIntake.h"
#include "SaveModuleCodes.h"
#include "JpegDcDecoder.h"
#include "ScaledJpeg.h"

namespace dox {

namespace io = ostrel::imageio;

namespace {

std::string local(const QString* q)
{
    // Null becomes an empty path, which fileExists reports as absent. The bytes are in the file
    // system's encoding, as the POSIX calls below need them; qpath is the way back.
    return q ? QFile::encodeName(*q).toStdString() : std::string();
}

QString qpath(const std::string& s)
{
    return QFile::decodeName(QByteArray::fromStdString(s));
}

bool folderWritable(const std::string& path)
{
    // The folder alone is tested, not the file. "a.jpg" gives ".", "/a.jpg" gives "/" and
    // "/tmp/a.jpg" gives "/tmp"; without the middle case a file in the root would give an empty
    // folder name.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return ::access(folder.c_str(), W_OK) == 0;
}

bool fileExists(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

StatusCode writeError(io::Error e)
{
    // Lack of memory keeps its own code; the other image errors are reported as a failure of the
    // destination.
    return e == io::Error::NoMemory ? SM_ERR_NO_MEMORY : SM_ERR_DESTINATION;
}

std::string nowStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm t;
    // localtime_r fills the caller's struct instead of a shared static one, so pages finished on
    // different threads cannot disturb each other's time.
    localtime_r(&now, &t);
    char buf[32];
    // Exif separates the date with colons too. The text has 19 characters and its closing zero,
    // well within the buffer.
    std::strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", &t);
    return buf;
}

// The metadata that every JPEG of output CM_FORMAT_JPEG gets.
void setDefaultExifTag(io::WriteOptions* o, const ISM_XFORM_INFO* settings, uint32_t samplesPerPixel)
{
    o->text.make = "Ostrel";
    // Model and software are emptied first, so texts that optionsFrom took over from a source do
    // not survive when the settings name none. This function therefore has to run after
    // optionsFrom.
    o->text.model.clear();
    o->text.software.clear();
    if (settings) {
        const QString* device = settings->GetDeviceName();
        if (device && !device->left(64).isEmpty()) o->text.model = device->toStdString();
        if (const QString* sw = settings->GetSoftwareName()) o->text.software = sw->toStdString();
    }
    o->text.dateTime = nowStamp();
    o->exif.present = true;
    // In Exif a colour space of 1 means sRGB and 0xFFFF uncalibrated, which a one-sample gray
    // image gets.
    o->exif.colorSpace = samplesPerPixel == 1 ? 0xFFFF : 1;
    o->exif.dateTimeDigitized = o->text.dateTime;
}

StatusCode measure(const ICMSTR_CLASS* s)
{
    // A null object or a failed measurement is an invalid argument, whereas a path that is present
    // but empty gets the code for a job that is not allowed.
    uint32_t len = 0;
    if (!s || s->ComWStrlen(&len)) return SM_ERR_INVALID;
    return len == 0 ? SM_ERR_NOT_ALLOWED : 0;
}

// Properties that a conversion carries over from its source.
io::WriteOptions optionsFrom(const io::ImageProperties& p)
{
    io::WriteOptions o;
    // Without a resolution in the source, the writer's own defaults stay in force.
    if (p.hasDpi) {
        o.xDpi = p.xDpi;
        o.yDpi = p.yDpi;
    }
    // Orientation is left out on purpose of this copy: whether the pixels were turned is known to
    // the caller, who sets it.
    o.text = p.text;
    return o;
}

// Writes an image in the file type of an output code; the alpha channel is removed and the
// depth fitted to what the type takes.
StatusCode writeOutput(const std::string& path, uint32_t code, const io::Image& img, const io::WriteOptions& o)
{
    // PDF, PICT and codes that name no file end here as Unknown and are refused before anything is
    // written.
    const io::FileType type = SelectFileFormat(code);
    if (type == io::FileType::Unknown) return SM_ERR_DESTINATION;
    if (!folderWritable(path)) return SM_ERR_NOT_WRITABLE;
    const io::Image* src = &img;
    io::Image opaque;
    // src points either at the caller's image or at opaque, which is declared outside this block
    // because the writer still reads it afterwards.
    if (img.hasAlpha) {
        if (io::Error e = io::removeAlpha(img, &opaque); e != io::Error::None) return writeError(e);
        src = &opaque;
    }
    const io::Error e = io::writeImage(path, type, *src, o);
    return e == io::Error::None ? 0 : writeError(e);
}

}  // namespace

io::FileType SelectFileFormat(uint32_t code)
{
    // Unknown is the answer for a code with no image file type behind it; callers use it as a
    // refusal, so a new file kind needs its own case here.
    switch (CMFormatFileKind(code)) {
    case CMFileKind::Jpeg: return io::FileType::Jpeg;
    case CMFileKind::Tiff: return io::FileType::Tiff;
    case CMFileKind::Png: return io::FileType::Png;
    case CMFileKind::Pdf:   // written by the page-analysis library
    case CMFileKind::None:  // PICT and the codes that name no file
        break;
    }
    return io::FileType::Unknown;
}

int JpegQualityFor(int16_t code)
{
    // Codes other than the low and standard ones, the high one included, give 99.
    switch (code) {
    case CM_JPEG_QUALITY_LOW: return 42;
    case CM_JPEG_QUALITY_STANDARD: return 67;
    default: return 99;
    }
}

int RotationAngleFor(int16_t code)
{
    // The angles are multiples of 90 because ExecImageRotation divides them into quarter turns:
    // 270 / 90 = 3. An unknown code means no turn.
    switch (code) {
    case CM_ROTATION_CW: return 90;
    case CM_ROTATION_HALF: return 180;
    case CM_ROTATION_CCW: return 270;
    default: return 0;
    }
}

ImageToImageXform::ImageToImageXform() = default;

ImageToImageXform::~ImageToImageXform()
{
    // The stream has to be stopped before the members go, since its head callback calls back into
    // this object.
    Terminate();
}

StatusCode ImageToImageXform::Initialize()
{
    // The stream goes first: its callback reads the options clone that deleteClones frees below.
    // The temporary folder is kept here and dropped in Terminate, and the latched error code is
    // touched by neither.
    if (m_pStream) {
        m_pStream->Stop();
        m_pStream.reset();
    }
    StopGetRawData();
    deleteClones();
    return 0;
}

StatusCode ImageToImageXform::Terminate()
{
    if (m_pStream) {
        m_pStream->Stop();
        m_pStream.reset();
    }
    StopGetRawData();
    deleteClones();
    m_tempFolder.clear();
    return 0;
}

void ImageToImageXform::deleteClones()
{
    // cloneInputs accepts a new job only when all three pointers are null, so this is what makes
    // the object usable again.
    if (m_pImageInfo) DELETE_SM_IMAGE_INFO(&m_pImageInfo);
    if (m_pXformInfo) DELETE_SM_XFORM_INFO(&m_pXformInfo);
    if (m_pOptionInfo) DELETE_SM_OPTION_INFO(&m_pOptionInfo);
}

StatusCode ImageToImageXform::SetTempFolderPath(const ICMSTR_CLASS* folder)
{
    if (!folder || !folder->ComGetWString()) return SM_ERR_INVALID;
    // The text is copied, so the caller's string object may go after the call.
    m_tempFolder = *folder->ComGetWString();
    return 0;
}

std::string ImageToImageXform::tempPath(const char* name) const
{
    // The slash is added to a copy and only when missing: "/tmp" and "/tmp/" both give
    // "/tmp/name". With no folder set, the name is relative to the working directory.
    QString folder = m_tempFolder;
    if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
    return local(&folder) + name;
}

StatusCode ImageToImageXform::GetErrorMessage()
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_nErrorCode;
}

void ImageToImageXform::SetErrorMessage(StatusCode code)
{
    // A new code replaces the old one, and 0 clears it. Callers who want to keep the first error
    // must look at GetErrorMessage before they set another.
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_nErrorCode = code;
}

StatusCode ImageToImageXform::cloneInputs(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                          const ISM_OPTION_INFO* options)
{
    // One object holds one job at a time. A Prepare call that fails after cloning leaves its
    // clones in place, so Initialize or Terminate has to come before the next Prepare.
    if (m_pImageInfo || m_pXformInfo || m_pOptionInfo) return SM_ERR_NO_SETTINGS;
    if (!settings || !image) return SM_ERR_NO_SETTINGS;
    // The clones are made all or none: the first failure skips the rest and frees what exists.
    // Options may be null; the jobs that need them test for that themselves.
    StatusCode c = NEW_SM_XFORM_INFO_CLONE(&m_pXformInfo, settings);
    if (!c) c = NEW_SM_IMAGE_INFO_CLONE(&m_pImageInfo, image);
    if (!c && options) c = NEW_SM_OPTION_INFO_CLONE(&m_pOptionInfo, options);
    if (c) deleteClones();
    return c;
}

StatusCode ImageToImageXform::exifThumbnail(const io::Image& preview, std::vector<uint8_t>* jpeg) const
{
    // Written as a small JPEG in the temporary folder and read back: its bytes, without APPn
    // segments and with its tables merged, are the block's thumbnail.
    io::Image rgb;
    const io::Image* picture = &preview;
    // A gray preview is widened to three channels, so the embedded thumbnail has three samples
    // like the page itself.
    if (preview.colourChannels() == 1) {
        if (io::grayToRgb(preview, &rgb) != io::Error::None) return SM_ERR_NO_MEMORY;
        picture = &rgb;
    }
    // mkstemp replaces the six X in this very string and creates the file, so jobs that share a
    // temporary folder get different names.
    std::string path = tempPath("PV_tmpTHXXXXXX");
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return SM_ERR_NOT_WRITABLE;
    ::close(fd);
    io::WriteOptions o;
    o.jpegQuality = 90;
    StatusCode c = io::writeImage(path, io::FileType::Jpeg, *picture, o) == io::Error::None ? 0 : SM_ERR_DESTINATION;
    const QString q = qpath(path);
    // The bytes are read only after a successful write, but the temporary file is removed on both
    // paths before the code is looked at.
    if (!c) c = readWholeFile(&q, jpeg);
    ::unlink(path.c_str());
    if (c) return c;
    // Cutting moves the start of scan towards the front, so the merge must use the position
    // returned here and not one found earlier.
    const uint32_t sos = cutAPPnSegments(*jpeg);
    mergeTableSegments(*jpeg, sos);
    return 0;
}

StatusCode ImageToImageXform::putExifBlock(std::vector<uint8_t>* head, const io::Image& preview) const
{
    // Raw jobs are cloned without options, so for them this fails unless SetExifOptions was called
    // before the head is finished.
    if (!m_pOptionInfo) return SM_ERR_NO_SETTINGS;
    std::vector<uint8_t> thumb;
    SVM_CHECK(exifThumbnail(preview, &thumb));
    JPEGInfomation info;
    SVM_CHECK(getJPEGInfoFromBuffer(head->data(), head->size(), &info));
    // The page as a reader of the finished file sees it: its size, its JFIF resolution (300 dpi
    // without one) and, for this output, always three samples.
    SM_ImageProperty_Struct p{info.width, info.height, 8, 3, 300.0, 300.0};
    double xDpi = 0, yDpi = 0;
    // Both values are replaced together or not at all; when the function gives false, the 300 dpi
    // set above stay.
    if (jfifResolution(head->data(), head->size(), &xDpi, &yDpi)) {
        p.xResolution = xDpi;
        p.yResolution = yDpi;
    }
    auto exif = std::make_unique<ExifData>();
    // The record's creator must zero it: its texts rely on the closing zero, and a stray non-zero
    // flag would make an unset tag appear.
    std::memset(exif.get(), 0, sizeof(ExifData));
    // The length travels as decimal text, so 5120 bytes give "5120". Twenty characters hold the
    // largest 64-bit value, 19 digits and the zero.
    std::snprintf(exif->ThumbnailLength, sizeof exif->ThumbnailLength, "%lld", (long long)thumb.size());
    SVM_CHECK(XformExifInfo(m_pOptionInfo, &p, exif.get()));
    // The tables are merged before the block goes in. Each merged segment shortens the head by 4
    // bytes, and insertExifSegment then finds its place in the shortened head.
    mergeTableSegments(*head, getSOSPosFromBuffer(head->data(), head->size()));
    return insertExifSegment(*head, *exif, thumb);
}

StatusCode ImageToImageXform::SetExifOptions(const ISM_OPTION_INFO* options)
{
    // For a raw stream this belongs after PrepareRawDataXform, because cloneInputs refuses an
    // object that already has options. A second call replaces the first one's clone.
    if (!options) return SM_ERR_NO_SETTINGS;
    if (m_pOptionInfo) DELETE_SM_OPTION_INFO(&m_pOptionInfo);
    return NEW_SM_OPTION_INFO_CLONE(&m_pOptionInfo, options);
}

// ---- file to file ----

StatusCode ImageToImageXform::PrepareFileDataXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                                   const ISM_OPTION_INFO* options)
{
    try {
        SVM_CHECK(cloneInputs(settings, image, options));
        // The clones are read from here on, not the caller's objects, so what is checked is what
        // the Exec step will use.
        const uint16_t in = m_pXformInfo->GetXformInputType(), out = m_pXformInfo->GetXformOutputType();
        if ((in != SM_FORMAT_JPEG && in != SM_FORMAT_TIFF) || CMIsPDFFormat(out))
            throw SM_ERR_NOT_ALLOWED;
        // The Exif block is built from the options, so their absence is found here and not after
        // the decode.
        if (out == SM_FORMAT_JPEG_EXIF && !m_pOptionInfo) throw SM_ERR_NO_SETTINGS;
        SVM_CHECK(measure(m_pImageInfo->RefInFilePath()));
        SVM_CHECK(measure(m_pImageInfo->RefOutFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode ImageToImageXform::ExecXferFileData()
{
    // Null clones mean that no Prepare call has succeeded on this object.
    if (!m_pXformInfo || !m_pImageInfo) return SM_ERR_NO_SETTINGS;
    const std::string outPath = local(m_pImageInfo->GetOutFilePath());
    const std::string inPath = local(m_pImageInfo->GetInFilePath());
    const uint16_t out = m_pXformInfo->GetXformOutputType();
    // The type, the input and the output folder are all tested before the decode, the costly part.
    if (SelectFileFormat(out) == io::FileType::Unknown) return SM_ERR_DESTINATION;
    if (!fileExists(inPath)) return SM_ERR_FILE;
    auto src = io::ImageSource::open(inPath);
    if (!src) return SM_ERR_DESTINATION;
    const io::ImageProperties& props = src->properties();
    if (!folderWritable(outPath)) return SM_ERR_NOT_WRITABLE;
    io::Image img;
    if (io::Error e = src->decode(&img); e != io::Error::None) return e == io::Error::NoMemory ? SM_ERR_NO_MEMORY : SM_ERR_DESTINATION;
    // Resolution and texts come from the source; orientation is set separately below.
    io::WriteOptions o = optionsFrom(props);
    // The pixels are turned upright here, in memory, so the output carries orientation 1.
    if (props.hasOrientation && props.orientation >= 2) {
        io::Image upright;
        // Values 5 to 8 also swap the sides: a 4000 x 3000 image with orientation 6 becomes 3000 x
        // 4000. All later steps must use img's size, not that in props.
        if (io::applyOrientation(img, props.orientation, &upright) != io::Error::None) return SM_ERR_ROTATE_NO_IMAGE;
        img = std::move(upright);
        o.orientation = 1;
    } else if (props.hasOrientation) {
        // An orientation below 2 needs no turning, but the output still carries the tag because
        // the source had one.
        o.orientation = 1;
    }
    // putExifBlock records three samples whatever the page was, so a gray image has to become RGB
    // before both the preview and the writer see it.
    if (out == SM_FORMAT_JPEG_EXIF && img.colourChannels() == 1) {
        io::Image rgb;
        if (io::Error e = io::grayToRgb(img, &rgb); e != io::Error::None) return writeError(e);
        img = std::move(rgb);
    }
    if (CMFormatFileKind(out) == CMFileKind::Jpeg) o.jpegQuality = JpegQualityFor(m_pXformInfo->GetImageCompression());
    // Runs after optionsFrom and after any change of channels: it overwrites the copied texts and
    // derives the colour space from the final channel count.
    if (out == SM_FORMAT_JPEG) setDefaultExifTag(&o, m_pXformInfo, img.colourChannels());
    StatusCode exifCode = 0;
    // The preview and the code are declared out here because the callback holds references to them
    // and runs later, inside writeOutput.
    io::Image small;
    if (out == SM_FORMAT_JPEG_EXIF) {
        io::PreviewBuilder preview(img.width, img.height, img.bitsPerSample, img.channels, kExifThumbnailSize);
        // The image is complete in memory, so all its rows go to the preview builder in one call,
        // after they were turned upright.
        preview.addRows(img.data.data(), img.height, img.rowBytes());
        if (preview.take(&small) != io::Error::None) return SM_ERR_NO_MEMORY;
        o.rewriteHead = [&](std::vector<uint8_t>* head) {
            // The writer understands only its own error type, so the engine's code is kept beside
            // it and the writer is merely told to stop.
            exifCode = putExifBlock(head, small);
            return exifCode ? io::Error::Write : io::Error::None;
        };
    }
    const StatusCode c = writeOutput(outPath, out, img, o);
    // A failure in the callback reaches this point as a general write error; the code kept in
    // exifCode says what really went wrong and is preferred.
    return c && exifCode ? exifCode : c;
}

// ---- the engine's own Exif block ----

StatusCode ImageToImageXform::PrepareExifImgXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                                  const ISM_OPTION_INFO* options)
{
    try {
        SVM_CHECK(cloneInputs(settings, image, options));
        if (m_pXformInfo->GetXformInputType() != SM_FORMAT_JPEG || m_pXformInfo->GetXformOutputType() != SM_FORMAT_JPEG_EXIF)
            throw SM_ERR_NOT_ALLOWED;
        std::vector<uint8_t> jpeg;
        // The header data stay in m_jpegInfo, and an input that is unreadable or no usable JPEG is
        // turned down before any temporary file is made.
        if (readWholeFile(m_pImageInfo->GetInFilePath(), &jpeg) ||
            getJPEGInfoFromBuffer(jpeg.data(), jpeg.size(), &m_jpegInfo))
            throw SM_ERR_FILE;
        SM_ImageProperty_Struct p = *m_pImageInfo->RefImageProperty();
        // 300 dpi stand in when the file cannot be opened as an image or names no resolution.
        p.xResolution = p.yResolution = 300.0;
        if (auto src = io::ImageSource::open(local(m_pImageInfo->GetInFilePath())); src && src->properties().hasDpi) {
            p.xResolution = src->properties().xDpi;
            p.yResolution = src->properties().yDpi;
        }
        // The JPEG's real size replaces what the caller stated, since XformExifInfo later writes
        // the tags from this property.
        p.width = m_jpegInfo.width;
        p.height = m_jpegInfo.height;
        p.bitsPerSample = 8;
        p.samplesPerPixel = 3;
        SVM_CHECK(m_pImageInfo->SetImageProperty(&p));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode ImageToImageXform::ExecXferExifImg()
{
    // Prepare lets missing options pass, so they are tested here, before the input is at risk of
    // being deleted.
    if (!m_pImageInfo || !m_pOptionInfo) return SM_ERR_NO_SETTINGS;
    // The paths are copied out of the clone because both are used again after the try block.
    const QString input = *m_pImageInfo->GetInFilePath();
    const QString output = *m_pImageInfo->GetOutFilePath();
    const QString thumb = qpath(tempPath("PV_tmpTH1.JPG"));
    // A thumbnail left by an earlier run is removed first, so it cannot be taken for this page's.
    ComDeleteFile(&thumb);
    StatusCode c = 0;
    ICMSTR_CLASS* source = nullptr;
    ICMSTR_CLASS* result = nullptr;
    try {
        // The input is an intermediate of the engine; it is read once and the finished file is
        // written once, to the output. Every output gets the engine's block, also when the JPEG
        // came without an Exif segment of its own.
        std::vector<uint8_t> jpeg;
        SVM_CHECK(readWholeFile(&input, &jpeg));
        // The tables are merged while the JPEG has no new block yet; insertExifSegment then works
        // on the shortened buffer.
        mergeTableSegments(jpeg, getSOSPosFromBuffer(jpeg.data(), jpeg.size()));
        SVM_CHECK(NEW_CMSTR_CLASS_WSTR_LEN(&source, &input, 1024));
        SVM_CHECK(NEW_CMSTR_CLASS_LEN(&result, 1024));
        // CreateThumbnail opens the input by its path, so the file must stay on disk until this
        // has returned, although its bytes are already in memory.
        SVM_CHECK(CreateThumbnail(source, result));
        const QString* thumbPath = result->ComGetWString();
        // CreateThumbnail gives 0 without touching result when it has no source, so an empty path
        // is the sign that no thumbnail was made.
        if (!thumbPath || thumbPath->isEmpty()) throw SM_ERR_FILE;
        std::vector<uint8_t> small;
        SVM_CHECK(readWholeFile(thumbPath, &small));
        auto exif = std::make_unique<ExifData>();
        std::memset(exif.get(), 0, sizeof(ExifData));
        std::snprintf(exif->ThumbnailLength, sizeof exif->ThumbnailLength, "%lld", (long long)small.size());
        // The size and resolution come from the property that PrepareExifImgXform corrected, so
        // that step has to run first.
        SVM_CHECK(XformExifInfo(m_pOptionInfo, m_pImageInfo->RefImageProperty(), exif.get()));
        SVM_CHECK(insertExifSegment(jpeg, *exif, small));
        SVM_CHECK(writeWholeFile(&output, jpeg));
    } catch (StatusCode code) {
        // Nothing reached the output path: the finished file is written whole or not at all.
        c = code;
    }
    // The input is deleted after a failure too; a caller cannot run the step again from the same
    // file.
    ComDeleteFile(&input);
    ComDeleteFile(&thumb);
    if (source) DELETE_CMSTR_CLASS(&source);
    if (result) DELETE_CMSTR_CLASS(&result);
    return c;
}

StatusCode ImageToImageXform::CreateThumbnail(const ICMSTR_CLASS* source, ICMSTR_CLASS* result)
{
    // Having nothing to do counts as success here. Callers must check the result text before they
    // rely on a file.
    if (!source || !source->ComGetWString() || source->ComGetWString()->isEmpty() || !result) return 0;
    const QString small = qpath(tempPath("PV_tmpTH0.JPG"));
    const QString target = qpath(tempPath("PV_tmpTH1.JPG"));
    ICMSTR_CLASS* smallObj = nullptr;
    StatusCode c = NEW_CMSTR_CLASS_WSTR_LEN(&smallObj, &small, 1024);
    // The transform type packs two codes: input in the upper 16 bits, output in the lower 16. Both
    // are JPEG here, although the page itself may be an Exif JPEG.
    if (!c) c = ExecScaleChangeForThumbnail(source, smallObj, uint32_t(SM_FORMAT_JPEG) << 16 | SM_FORMAT_JPEG, CM_RESIZE_160);
    // The target's name is stored before the file exists, so after a failure the result can name a
    // file that was never made; the returned code decides.
    if (!c) c = result->ComWStrcpy(&target);
    if (!c) c = CreateExifThumbnail(&small, &target);
    // The scaled intermediate is removed whether or not the second file came about.
    ComDeleteFile(&small);
    if (smallObj) DELETE_CMSTR_CLASS(&smallObj);
    return c;
}

// ---- page images ----

StatusCode ImageToImageXform::PrepareFileToPatImgXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    try {
        SVM_CHECK(cloneInputs(settings, image, nullptr));
        const uint16_t in = m_pXformInfo->GetXformInputType();
        // PNG is accepted as input here, unlike in the file-to-file job.
        if ((in != SM_FORMAT_JPEG && in != SM_FORMAT_TIFF && in != SM_FORMAT_PNG) ||
            m_pXformInfo->GetXformOutputType() != SM_FORMAT_PAGE_IMAGE)
            throw SM_ERR_NOT_ALLOWED;
        // The output path is not tested because the result goes into a PATIMG in memory.
        SVM_CHECK(measure(m_pImageInfo->RefInFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

namespace {

// A page image's type and bytes per line for decoded rows of `bpp` bits a pixel; false for a
// layout no page image holds.
bool pageLayout(uint32_t bpp, uint32_t width, int32_t* type, size_t* line)
{
    // Rows are packed without padding. A width of 1001 gives 126 bytes at 1 bit, 1001 for gray and
    // 3003 for colour; 16-bit samples need no more, since toPageRow brings them down to 8 bits.
    switch (bpp) {
    case 1: *type = PATIMG_TYPE_BW; *line = (width + 7) / 8; return true;
    case 8:
    case 16: *type = PATIMG_TYPE_GRAY; *line = width; return true;
    case 24:
    case 48: *type = PATIMG_TYPE_COLOR; *line = 3 * size_t(width); return true;
    default: return false;
    }
}

// One decoded row in the page image's layout: B, G, R; 1 = black; 8 bits a sample.
void toPageRow(uint32_t bpp, uint32_t width, size_t pageLine, const uint8_t* s, uint8_t* d)
{
    switch (bpp) {
    case 1: for (size_t i = 0; i < pageLine; ++i) d[i] = uint8_t(~s[i]); break;  // page images: 1 = black
    case 8: std::memcpy(d, s, pageLine); break;
    // Samples of 16 bits lie low byte first, so the second byte is the high one: CD AB in memory
    // gives AB.
    case 16: for (uint32_t x = 0; x < width; ++x) d[x] = s[2 * x + 1]; break;
    case 24:
        for (uint32_t x = 0; x < width; ++x) {
            // Files are decoded as R, G, B and the page wants B, G, R, so the outer two change
            // places.
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
        break;
    default:
        for (uint32_t x = 0; x < width; ++x) {
            // The 48-bit case does both at once: bytes 5, 3 and 1 are the high bytes of blue,
            // green and red.
            d[3 * x] = s[6 * x + 5];
            d[3 * x + 1] = s[6 * x + 3];
            d[3 * x + 2] = s[6 * x + 1];
        }
        break;
    }
}

}  // namespace

StatusCode ImageToImageXform::ExecXferFileToPatImg(PATIMG* page)
{
    if (!m_pImageInfo || !page) return SM_ERR_NO_SETTINGS;
    const std::string inPath = local(m_pImageInfo->GetInFilePath());
    if (!fileExists(inPath)) return SM_ERR_FILE;
    auto src = io::ImageSource::open(inPath);
    if (!src) return SM_ERR_DESTINATION;
    const io::ImageProperties& p = src->properties();
    // A missing resolution becomes 0, which sink.begin refuses: unlike the other conversions, this
    // one does not assume 300 dpi.
    const double xDpi = p.hasDpi ? p.xDpi : 0, yDpi = p.hasDpi ? p.yDpi : 0;
    // The file is read, never rewritten, and decoded by rows straight into the page image: each
    // row in its layout as it comes, the page never held twice.
    struct Pixels {
        // This owner frees the pixels on every early return. They come from malloc, so free must
        // release them.
        uint8_t* data = nullptr;
        ~Pixels() { std::free(data); }
    } pixels;
    io::Image layout;
    int32_t type = 0;
    size_t pageLine = 0;
    uint32_t bpp = 0;           // of the page's colour (alpha is taken away row by row)
    std::vector<uint8_t> line;  // a decoded row on its way into the page
    StatusCode refused = 0;     // the page's own refusal, which stops the decode
    io::RowSink sink;
    sink.begin = [&](const io::Image& l) {
        // The layout is copied because the row callbacks and the code after the decode need it
        // once begin has returned.
        layout = l;
        const uint32_t colour = l.colourChannels();
        // Alpha is not counted: RGB with alpha at 8 bits gives 24, the same page layout as plain
        // RGB.
        bpp = l.bitsPerSample * colour;
        // The order of the tests matters, as the size limit needs the line length that pageLayout
        // sets. A page must stay below 2 GiB; 4960 x 7016 in colour takes 14880 * 7016 = 104398080
        // bytes.
        if (l.width == 0 || l.height == 0 || xDpi <= 0 || yDpi <= 0) refused = SM_ERR_DESTINATION;
        else if (!pageLayout(bpp, l.width, &type, &pageLine)) refused = SM_ERR_NOT_ALLOWED;
        else if (pageLine * l.height >= (size_t(1) << 31)) refused = SM_ERR_NO_MEMORY;
        // The decoder only has to stop; refused carries the real reason past it.
        if (refused) return io::Error::BadArgument;
        SM_ImageProperty_Struct prop{l.width, l.height, l.bitsPerSample, colour, xDpi, yDpi};
        if ((refused = m_pImageInfo->SetImageProperty(&prop))) return io::Error::BadArgument;
        pixels.data = static_cast<uint8_t*>(std::malloc(pageLine * l.height));
        if (!pixels.data) {
            refused = SM_ERR_PAGE_PIXELS_NULL;
            return io::Error::NoMemory;
        }
        try {
            // This row buffer has the file's own layout, alpha and 16-bit samples included, so it
            // can be longer than a page row. Lack of memory is caught here so that no exception
            // passes through the decoder.
            line.resize(l.rowBytes());
        } catch (const std::bad_alloc&) {
            refused = SM_ERR_NO_MEMORY;
            return io::Error::NoMemory;
        }
        return io::Error::None;
    };
    // An opaque 8-bit gray row is already the page's; every other one is laid out from the line.
    const auto straight = [&] { return bpp == 8 && !layout.hasAlpha; };
    // The decoder writes straight into the page when the layouts agree, otherwise into the one
    // shared line, which rowDone must use up before the next row overwrites it.
    sink.row = [&](uint32_t y) { return straight() ? pixels.data + pageLine * y : line.data(); };
    sink.rowDone = [&](uint32_t y) {
        if (straight()) return io::Error::None;
        const uint8_t* s = line.data();
        io::Image opaque;
        if (layout.hasAlpha) {
            // removeAlpha takes whole images, so the row is wrapped as an image one line high with
            // the same layout.
            io::Image one = layout;
            one.height = 1;
            one.data.assign(line.begin(), line.end());
            if (io::removeAlpha(one, &opaque) != io::Error::None) {
                refused = SM_ERR_NO_MEMORY;
                return io::Error::NoMemory;
            }
            // opaque is declared outside this block so that s still points at living data when
            // toPageRow reads it.
            s = opaque.data.data();
        }
        toPageRow(bpp, layout.width, pageLine, s, pixels.data + pageLine * y);
        return io::Error::None;
    };
    const io::Error e = src->decodeRows(sink);
    // The engine's own refusal is looked at first, because the decoder would report it only as a
    // general error.
    if (refused) return refused;
    if (e != io::Error::None) return e == io::Error::NoMemory ? SM_ERR_NO_MEMORY : SM_ERR_DESTINATION;
    // The pixels change owner here: they now belong to the page, and clearing the pointer keeps
    // the local owner from freeing them. Until this line the caller's page is untouched.
    page->data = pixels.data;
    pixels.data = nullptr;
    page->bytesPerLine = int32_t(pageLine);
    page->width = int32_t(layout.width);
    page->height = int32_t(layout.height);
    // Rounded to whole dpi, so 299.9 becomes 300.
    page->xResolution = int32_t(xDpi + 0.5);
    page->yResolution = int32_t(yDpi + 0.5);
    page->type = type;
    page->reserved1 = page->reserved2 = 0;
    return 0;
}

StatusCode ImageToImageXform::PreparePatImgToTiffXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    try {
        if (m_pImageInfo || m_pXformInfo || m_pOptionInfo) throw SM_ERR_NO_SETTINGS;
        // Whatever made the cloning fail, even lack of memory, is reported as missing settings.
        if (cloneInputs(settings, image, nullptr)) throw SM_ERR_NO_SETTINGS;
        if (m_pXformInfo->GetXformInputType() != SM_FORMAT_PAGE_IMAGE || m_pXformInfo->GetXformOutputType() != SM_FORMAT_TIFF)
            throw SM_ERR_NOT_ALLOWED;
        // The input is a page in memory, so only the output path is measured.
        SVM_CHECK(measure(m_pImageInfo->RefOutFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode ImageToImageXform::ExecXferPatImgToTiffXform(const PATIMG* page)
{
    if (!m_pImageInfo || !page || !page->data || page->width <= 0 || page->height <= 0) return SM_ERR_DESTINATION;
    // A type that is neither gray nor colour is handled as 1-bit black and white.
    uint32_t bits = 1, channels = 1;
    if (page->type == PATIMG_TYPE_GRAY) bits = 8;
    else if (page->type == PATIMG_TYPE_COLOR) { bits = 8; channels = 3; }
    io::Image img;
    if (img.allocate(uint32_t(page->width), uint32_t(page->height), bits, channels, false) != io::Error::None)
        return SM_ERR_NO_MEMORY;
    const size_t line = img.rowBytes();
    for (uint32_t y = 0; y < img.height; ++y) {
        // Rows are stepped by the page's own bytesPerLine, which may include padding, while only
        // the image's row length is copied. The page's line must therefore be at least that long.
        const uint8_t* s = page->data + size_t(page->bytesPerLine) * y;
        uint8_t* d = img.row(y);
        if (channels == 3) {
            for (uint32_t x = 0; x < img.width; ++x) {
                // From the page's B, G, R back to R, G, B, the reverse of toPageRow.
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else if (bits == 1) {
            // Page images hold 1 for black and the writer expects 1 for white, so the bits are
            // inverted.
            for (size_t i = 0; i < line; ++i) d[i] = uint8_t(~s[i]);
        } else {
            std::memcpy(d, s, line);
        }
    }
    io::WriteOptions o;
    o.xDpi = page->xResolution;
    o.yDpi = page->yResolution;
    return writeOutput(local(m_pImageInfo->GetOutFilePath()), SM_FORMAT_TIFF, img, o);
}

StatusCode ImageToImageXform::GetResolutionImageIO(const ICMSTR_CLASS* path, int& xDpi, int& yDpi)
{
    // Set before anything else, so the caller has usable values even when an error is returned.
    xDpi = yDpi = 300;
    if (!path || !path->ComGetWString() || path->ComGetWString()->isEmpty()) return 0;
    const std::string p = local(path->ComGetWString());
    if (!fileExists(p)) return SM_ERR_FILE;
    // A file that exists but cannot be read as an image, or has no resolution, still counts as
    // success with 300 dpi.
    auto src = io::ImageSource::open(p);
    if (src && src->properties().hasDpi) {
        xDpi = int(src->properties().xDpi + 0.5);
        yDpi = int(src->properties().yDpi + 0.5);
    }
    return 0;
}

// ---- rotation and scaling ----

StatusCode ImageToImageXform::PrepareImageRotation(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                                   const ISM_OPTION_INFO* options)
{
    try {
        // The rotation comes from the options, so they are required here, while cloneInputs would
        // let null pass.
        if (!options) throw SM_ERR_NO_SETTINGS;
        SVM_CHECK(cloneInputs(settings, image, options));
        const uint16_t in = m_pXformInfo->GetXformInputType();
        // The result is a TIFF in all cases, which is why ExecImageRotation passes a fixed type to
        // the writer.
        if ((in != SM_FORMAT_JPEG && in != SM_FORMAT_TIFF) || m_pXformInfo->GetXformOutputType() != SM_FORMAT_TIFF)
            throw SM_ERR_NOT_ALLOWED;
        SVM_CHECK(measure(m_pImageInfo->RefInFilePath()));
        SVM_CHECK(measure(m_pImageInfo->RefOutFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode ImageToImageXform::ExecImageRotation()
{
    if (!m_pImageInfo || !m_pOptionInfo) return SM_ERR_NO_SETTINGS;
    // A source that cannot be opened is a failure: reporting success would let the next step
    // look for a file that was never written.
    auto src = io::ImageSource::open(local(m_pImageInfo->GetInFilePath()));
    if (!src) return SM_ERR_SOURCE;
    io::Image img;
    if (src->decode(&img) != io::Error::None) return SM_ERR_DESTINATION;
    // Turned pixels come out as 8 (1-bit gray widened) or 16 bits per sample, without alpha.
    io::Image work;
    // The order counts: 1-bit pixels are widened before alpha is removed and before the turn, so
    // the rotation meets whole samples only.
    if (img.bitsPerSample == 1) {
        if (io::toEightBit(img, &work) != io::Error::None) return SM_ERR_ROTATE_NO_IMAGE;
        img = std::move(work);
    }
    if (img.hasAlpha) {
        if (io::removeAlpha(img, &work) != io::Error::None) return SM_ERR_ROTATE_NO_IMAGE;
        img = std::move(work);
    }
    io::Image turned;
    // The angle is passed on as a number of quarter turns, 0 to 3; with 0 the image is still
    // rewritten as a TIFF.
    if (io::rotateQuarterTurns(img, RotationAngleFor(m_pOptionInfo->GetRotation()) / 90, &turned) != io::Error::None)
        return SM_ERR_ROTATE_NO_IMAGE;
    io::WriteOptions o = optionsFrom(src->properties());
    // The pixels are turned as they are stored, without applyOrientation, so the source's
    // orientation value goes along unchanged.
    if (src->properties().hasOrientation) o.orientation = src->properties().orientation;
    return writeOutput(local(m_pImageInfo->GetOutFilePath()), SM_FORMAT_TIFF, turned, o);
}

StatusCode ImageToImageXform::PrepareScaleChange(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    try {
        if (cloneInputs(settings, image, nullptr)) throw SM_ERR_NO_SETTINGS;
        const uint16_t in = m_pXformInfo->GetXformInputType(), out = m_pXformInfo->GetXformOutputType();
        // JPEG input passes here with any output code, and writeOutput refuses those without a
        // file type; TIFF input is turned down here for Exif JPEG and PDF.
        const bool ok = in == SM_FORMAT_JPEG || (in == SM_FORMAT_TIFF && out != SM_FORMAT_JPEG_EXIF && !CMIsPDFFormat(out));
        if (!ok) throw SM_ERR_NOT_ALLOWED;
        SVM_CHECK(measure(m_pImageInfo->RefInFilePath()));
        SVM_CHECK(measure(m_pImageInfo->RefOutFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode ImageToImageXform::ExecScaleChange()
{
    if (!m_pImageInfo || !m_pXformInfo) return SM_ERR_NO_SETTINGS;
    auto src = io::ImageSource::open(local(m_pImageInfo->GetInFilePath()));
    if (!src) return SM_ERR_SOURCE;
    // Files with several images are refused instead of scaling the first one only.
    if (src->imageCount() != 1) return SM_ERR_RANGE;
    const io::ImageProperties& p = src->properties();
    if (p.width == 0 || p.height == 0) return SM_ERR_DESTINATION;
    uint32_t w = 0, h = 0;
    if (StatusCode c = CalcResizeRect(uint16_t(m_pXformInfo->GetResizeImage()), p.width, p.height, &w, &h)) return c;
    SM_ImageProperty_Struct* prop = m_pImageInfo->RefImageProperty();
    // The clone's property takes the target size, so whoever reads it afterwards sees the scaled
    // page and not the original.
    prop->width = w;
    prop->height = h;
    io::Image thumb;
    // The source is asked for the longer side only, for instance 150 for 106 x 150; the shorter
    // one follows from the picture's proportions.
    if (src->thumbnail(std::max(w, h), &thumb) != io::Error::None) return SM_ERR_SOURCE;
    const uint16_t out = m_pXformInfo->GetXformOutputType();
    io::WriteOptions o = optionsFrom(p);
    // The thumbnail is already upright: it must not be turned a second time by a reader.
    if (p.hasOrientation) o.orientation = 1;
    if (CMFormatFileKind(out) == CMFileKind::Jpeg) o.jpegQuality = JpegQualityFor(m_pXformInfo->GetImageCompression());
    // Must follow optionsFrom, whose make, model and software texts it replaces.
    if (out == SM_FORMAT_JPEG) setDefaultExifTag(&o, m_pXformInfo, thumb.colourChannels());
    return writeOutput(local(m_pImageInfo->GetOutFilePath()), out, thumb, o);
}

StatusCode ImageToImageXform::ExecScaleChangeForThumbnail(const ICMSTR_CLASS* source, const ICMSTR_CLASS* destination,
                                                          uint32_t transformType, uint16_t)
{
    // The upper half is the input code and the lower half the output code, as CreateThumbnail
    // packs them.
    const uint32_t in = transformType >> 16;
    if (in != SM_FORMAT_JPEG && in != SM_FORMAT_JPEG_EXIF && in != SM_FORMAT_TIFF) return SM_ERR_INVALID;
    if (!source || !destination) return SM_ERR_INVALID;
    auto src = io::ImageSource::open(local(source->ComGetWString()));
    if (!src) return SM_ERR_SOURCE;
    if (src->imageCount() != 1) return SM_ERR_RANGE;
    io::Image thumb;
    // The size is fixed; the resize code that callers pass as the last argument has no effect
    // here.
    if (src->thumbnail(kExifThumbnailSize, &thumb) != io::Error::None) return SM_ERR_SOURCE;
    const uint32_t out = transformType & 0xFFFF;
    // Starts from fresh options, so the source's texts do not get into the thumbnail.
    io::WriteOptions o;
    if (src->properties().hasDpi) {
        o.xDpi = src->properties().xDpi;
        o.yDpi = src->properties().yDpi;
    }
    // An embedded thumbnail needs three samples, so a gray page is widened before it is written.
    if (out == SM_FORMAT_JPEG && thumb.colourChannels() == 1) {
        io::Image rgb;
        if (io::grayToRgb(thumb, &rgb) != io::Error::None) return SM_ERR_NO_MEMORY;
        thumb = std::move(rgb);
    }
    return writeOutput(local(destination->ComGetWString()), out, thumb, o);
}

namespace {

// The size the scaling of a page into a 4555 thumbnail gives: fitted into 106 x 106, then made as
// large as the longer side allows.
StatusCode pageThumbnailSize(uint32_t width, uint32_t height, uint32_t* w, uint32_t* h)
{
    uint32_t fw = 0, fh = 0;
    if (StatusCode c = CalcResizeRect(CM_RESIZE_106, width, height, &fw, &fh)) return c;
    const uint32_t side = std::max(fw, fh);
    *w = width;
    *h = height;
    // A page that already fits keeps its size; thumbnails are never larger than the page.
    if (std::max(width, height) <= side) return 0;
    // The longer side becomes side and the other is scaled with rounding. With side 106, 2480 x
    // 3508 gives (2480 * 106 + 1754) / 3508 = 75, so 75 x 106. The product is taken in 64 bits
    // against overflow, and a very flat page of 10000 x 20 would round to 0 without the minimum of
    // 1.
    if (width >= height) {
        *w = side;
        *h = std::max<uint32_t>(1, uint32_t((uint64_t(height) * side + width / 2) / width));
    } else {
        *h = side;
        *w = std::max<uint32_t>(1, uint32_t((uint64_t(width) * side + height / 2) / height));
    }
    return 0;
}

// The thumbnail as a JPEG of compression 4462, with the metadata every 4320 JPEG gets.
StatusCode writeThumbnailJpeg(const QString& path, const io::Image& small, double xDpi, double yDpi)
{
    io::WriteOptions o;
    o.xDpi = xDpi;
    o.yDpi = yDpi;
    o.jpegQuality = JpegQualityFor(CM_JPEG_QUALITY_HIGH);
    // There are no settings here, so model and software stay empty and only make, time and colour
    // space are filled.
    setDefaultExifTag(&o, nullptr, small.colourChannels());
    return writeOutput(local(&path), SM_FORMAT_JPEG, small, o);
}

}  // namespace

StatusCode ImageToImageXform::ExecPageThumbnail(const PATIMG* page, const QString& destination)
{
    // Width and height are signed in the page, so they are checked before the conversion to
    // unsigned.
    if (!page || !page->data || page->width <= 0 || page->height <= 0) return SM_ERR_DESTINATION;
    const uint32_t width = uint32_t(page->width), height = uint32_t(page->height);
    uint32_t w = 0, h = 0;
    SVM_CHECK(pageThumbnailSize(width, height, &w, &h));
    const bool colour = page->type == PATIMG_TYPE_COLOR, bw = page->type == PATIMG_TYPE_BW;
    // Sampled from the rows in place: the page is neither copied nor written anywhere.
    io::PreviewBuilder preview(width, height, bw ? 1 : 8, colour ? 3 : 1, std::max(w, h));
    // The page's own line length is passed as the step between rows, so padded rows are read
    // correctly.
    preview.addRows(page->data, height, size_t(page->bytesPerLine));
    io::Image small;
    if (preview.take(&small) != io::Error::None) return SM_ERR_NO_MEMORY;
    // The builder works out its size by itself; a result that differs from pageThumbnailSize is
    // treated as a failure and not written.
    if (small.width != w || small.height != h) return SM_ERR_DESTINATION;
    for (uint32_t y = 0; y < small.height; ++y) {
        uint8_t* d = small.row(y);
        if (colour) {
            // Colour order and polarity are put right after the sampling, which leaves the page
            // unchanged and touches the few thumbnail pixels only.
            for (uint32_t x = 0; x < small.width; ++x) std::swap(d[3 * x], d[3 * x + 2]);  // page images are B, G, R
        } else if (bw) {
            for (uint32_t x = 0; x < small.width; ++x) d[x] = uint8_t(255 - d[x]);  // and 1 = black
        }
    }
    return writeThumbnailJpeg(destination, small, page->xResolution, page->yResolution);
}

StatusCode ImageToImageXform::ExecJpegThumbnail(const QString& jpegPath, const QString& destination, PATIMG* header,
                                                bool* done)
{
    // Three outcomes have to be told apart: a code is an error, 0 with done set means the file was
    // written, and 0 with done unset means that this quick way does not suit the file.
    if (!header || !done) return SM_ERR_INVALID;
    *done = false;
    std::vector<uint8_t> jpeg;
    // An unreadable file is not an error at this point; done stays false and the caller decides
    // what comes next.
    if (readWholeFile(&jpegPath, &jpeg)) return 0;
    uint32_t width = 0, height = 0, w = 0, h = 0;
    if (!JpegDimensions(jpeg.data(), jpeg.size(), &width, &height) || pageThumbnailSize(width, height, &w, &h))
        return 0;
    // From twice the thumbnail's size at least, so that several samples make each pixel: the DC
    // coefficients alone when they give that (decoded on a few threads, averaged straight into
    // the thumbnail), else the smallest scale of the ordinary decoder that does.
    io::Image small;
    // DC coefficients give one sample for each 8 x 8 block. A page of 2480 x 3508 has 310 x 439 of
    // them, enough for twice 75 x 106; one of 1000 x 1414 has 125 x 177 and falls short of 150 x
    // 212.
    const bool dcEnough = (width + 7) / 8 >= 2 * w && (height + 7) / 8 >= 2 * h;
    // hardware_concurrency may give 0 when the number is unknown, so the lower limit of 1 is
    // needed.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // A failed DC decode is no error either: it falls through to the ordinary decoder just as a
    // page that is too small does.
    if (!(dcEnough && DecodeJpegDc(jpeg.data(), jpeg.size(), threads, w, h, &small))) {
        io::Image decoded;
        if (!DecodeJpegScaled(jpeg.data(), jpeg.size(), 2 * w, 2 * h, &decoded)) return 0;
        if (io::Error e = io::scaleTo(decoded, w, h, &small); e != io::Error::None) return writeError(e);
    }
    // The resolution the page-analysis library gives a decoded page: the file's JFIF or Exif
    // one, else 300 dpi.
    double xDpi = 300, yDpi = 300;
    // The JFIF values are found in the bytes already in memory; the file is opened again only when
    // there are none.
    if (!jfifResolution(jpeg.data(), jpeg.size(), &xDpi, &yDpi)) {
        if (auto src = io::ImageSource::open(local(&jpegPath)); src && src->properties().hasDpi) {
            xDpi = src->properties().xDpi;
            yDpi = src->properties().yDpi;
        }
    }
    *header = PATIMG{};
    // The header describes the full page, not the thumbnail, and carries no pixels.
    header->width = int32_t(width);
    header->height = int32_t(height);
    header->type = small.channels == 3 ? PATIMG_TYPE_COLOR : PATIMG_TYPE_GRAY;
    // The fraction is cut off here, so 299.9 gives 299, whereas ExecXferFileToPatImg rounds.
    header->xResolution = int32_t(xDpi);
    header->yResolution = int32_t(yDpi);
    // done is set only after this has succeeded, so it never announces a file that was not
    // written.
    SVM_CHECK(writeThumbnailJpeg(destination, small, header->xResolution, header->yResolution));
    *done = true;
    return 0;
}

// ---- raw stream ----

StatusCode ImageToImageXform::PrepareRawDataXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    try {
        if (m_pImageInfo || m_pXformInfo) throw SM_ERR_NO_SETTINGS;
        // A new job starts with a clean error state. The busy test comes first, so a refused call
        // does not wipe the running job's code.
        SetErrorMessage(0);
        SVM_CHECK(cloneInputs(settings, image, nullptr));
        SM_ImageProperty_Struct p = *m_pImageInfo->RefImageProperty();
        const uint16_t in = m_pXformInfo->GetXformInputType(), out = m_pXformInfo->GetXformOutputType();
        // An Exif JPEG has three samples, so a gray page is declared as 8-bit RGB before the
        // stream is configured, and the clone's property is changed along with it.
        if (out == SM_FORMAT_JPEG_EXIF && p.samplesPerPixel == 1) {
            p.samplesPerPixel = 3;
            p.bitsPerSample = 8;
            SVM_CHECK(m_pImageInfo->SetImageProperty(&p));
        }
        if (CMIsPDFFormat(out) || in != SM_FORMAT_RAW) throw SM_ERR_NOT_ALLOWED;
        const io::FileType type = SelectFileFormat(out);
        if (type == io::FileType::Unknown) throw SM_ERR_DESTINATION;
        m_streamPath = local(m_pImageInfo->GetOutFilePath());
        if (m_streamPath.empty()) throw SM_ERR_SOURCE;
        if (!folderWritable(m_streamPath)) throw SM_ERR_NOT_WRITABLE;
        const bool jpeg = type == io::FileType::Jpeg;
        // JPEG output has 8 bits whatever the page states; other types keep the page's depth.
        const uint32_t bits = jpeg ? 8 : p.bitsPerSample;
        io::WriteOptions o;
        // Fractions are dropped, so 300.7 dpi is written as 300.
        o.xDpi = double(int(p.xResolution));
        o.yDpi = double(int(p.yResolution));
        if (jpeg) o.jpegQuality = JpegQualityFor(m_pXformInfo->GetImageCompression());
        if (out == SM_FORMAT_JPEG) setDefaultExifTag(&o, m_pXformInfo, p.samplesPerPixel);
        RawBandStream::Config config;
        config.path = m_streamPath;
        config.type = type;
        config.width = p.width;
        config.height = p.height;
        config.bitsPerSample = bits;
        config.channels = p.samplesPerPixel;
        config.options = o;
        if (out == SM_FORMAT_JPEG_EXIF) {
            // The stream builds the preview from the bands as they pass, since the whole page is
            // never available to this object.
            config.previewSize = kExifThumbnailSize;
            // The callback holds this object's address, so the stream must be stopped or finished
            // before the object or its options clone goes away.
            config.finishHead = [this](const io::Image& preview, std::vector<uint8_t>* head) {
                return putExifBlock(head, preview);
            };
        }
        // Opened last, after all the checks, so a refused job leaves no stream behind.
        SVM_CHECK(RawBandStream::Open(config, &m_pStream));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode ImageToImageXform::ExecXferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine,
                                              uint64_t dataSize, uint8_t* data)
{
    // The first error stops the job: later bands are turned away with the same code and never
    // reach the stream.
    if (StatusCode c = GetErrorMessage()) return c;
    if (!m_pStream) return SM_ERR_BUSY;
    const StatusCode c = m_pStream->PutBand(startLine, lineCount, bytesPerLine, dataSize, data);
    // Latched so that the following bands and FinishRawDataXform see it.
    if (c) SetErrorMessage(c);
    return c;
}

StatusCode ImageToImageXform::FinishRawDataXform()
{
    StatusCode c = 0;
    // A wrong job type is only noted at this point, because an open stream still has to be closed
    // below.
    if (!m_pXformInfo || m_pXformInfo->GetXformInputType() != SM_FORMAT_RAW ||
        CMIsPDFFormat(m_pXformInfo->GetXformOutputType()))
        c = SM_ERR_NOT_ALLOWED;
    if (!m_pStream) return c ? c : SM_ERR_DESTINATION;
    // The writer thread's own result counts: a page short of lines or a failed encode is no
    // finished file (and nothing of it is left at the output path).
    const StatusCode latched = GetErrorMessage();
    // With a code already latched the stream is just stopped and that code is the result;
    // otherwise Finish gives the writer's own.
    const StatusCode r = latched ? (m_pStream->Stop(), latched) : m_pStream->Finish();
    if (!c) c = r;
    // An earlier code is never overwritten, so the first cause of a failure stays visible.
    if (c && !latched) SetErrorMessage(c);
    m_pStream.reset();
    return c;
}

StatusCode ImageToImageXform::StopXferRawData()
{
    if (!m_pStream) return SM_ERR_BUSY;
    // Latched before the stream is stopped, so a band that arrives meanwhile is refused. The code
    // stays until it is replaced, for instance by the next PrepareRawDataXform.
    SetErrorMessage(SM_ERR_CANCELLED);
    const StatusCode c = m_pStream->Stop();
    // Without a stream, a second stop reports SM_ERR_BUSY and leaves the latched code as it is.
    m_pStream.reset();
    return c;
}

}  // namespace dox
