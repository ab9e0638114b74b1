// A large TIFF (4330) written as JPEG, TIFF or PNG by the image-file engine. The lines are
// read from the file and fed to the row writer a run at a time, so the page is never
// decoded whole; a file that is not laid out uncompressed is decoded by the image layer.
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "ImageToImageXform.h"
#include "LargeTiffXform.h"
#include "SaveModuleCodes.h"

namespace dox {

namespace io = ostrel::imageio;

namespace {

// Target size in source bytes of one read, from which the number of lines per run is derived; a
// single longer line is still read whole.
constexpr uint64_t kRunBytes = 1 << 20;

std::string localPath(const QString* q)
{
    return q ? QFile::encodeName(*q).toStdString() : std::string();
}

// Tests the folder rather than the file, which need not exist yet. A bare name is checked against
// "." and a name directly below the root against "/", since cutting at the slash would leave an
// empty path there.
bool folderWritable(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return ::access(folder.c_str(), W_OK) == 0;
}

// A missing string or a failed length query gives SM_ERR_INVALID, while a string that is present
// but empty gives SM_ERR_NOT_ALLOWED.
StatusCode measured(const ICMSTR_CLASS* s)
{
    uint32_t len = 0;
    if (!s || s->ComWStrlen(&len)) return SM_ERR_INVALID;
    return len == 0 ? SM_ERR_NOT_ALLOWED : 0;
}

// The metadata every JPEG of output 4320 carries.
void defaultJpegTags(io::WriteOptions* o, const ISM_XFORM_INFO* settings, uint32_t channels)
{
    o->text.make = "Ostrel";
    if (const QString* device = settings->GetDeviceName(); device && !device->left(64).isEmpty())
        o->text.model = device->toStdString();
    if (const QString* sw = settings->GetSoftwareName()) o->text.software = sw->toStdString();
    const std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    char stamp[32];
    // Exif writes dates with colons between year, month and day too; the 19 characters fit the
    // buffer.
    std::strftime(stamp, sizeof stamp, "%Y:%m:%d %H:%M:%S", &t);
    o->text.dateTime = stamp;
    o->exif.present = true;
    // Exif's codes: 1 is sRGB, 0xFFFF is uncalibrated, used here for gray.
    o->exif.colorSpace = channels == 1 ? 0xFFFF : 1;
    o->exif.dateTimeDigitized = stamp;
}

// Writes one source line (big- or little-endian file) as one row of the output layout.
void convertLine(const uint8_t* s, uint8_t* d, uint32_t w, uint32_t bitsClass, uint32_t samples, bool bigEndian,
                 bool toEight, uint32_t outChannels)
{
    const uint32_t values = w * samples;
    if (bitsClass == 1) {
        if (!toEight) {
            // Packed bits stay packed, so the row is copied with its last partial byte: 10 pixels
            // take 2 bytes.
            std::memcpy(d, s, (size_t(w) + 7) / 8);
            return;
        }
        for (uint32_t x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1. A set bit
            // becomes 255 in each output channel.
            const uint8_t v = (s[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            for (uint32_t c = 0; c < outChannels; ++c) d[size_t(x) * outChannels + c] = v;
        }
        return;
    }
    if (bitsClass == 16 && !toEight) {
        // The image layer takes 16-bit samples least significant byte first.
        for (uint32_t i = 0; i < values; ++i) {
            d[2 * i] = bigEndian ? s[2 * i + 1] : s[2 * i];
            d[2 * i + 1] = bigEndian ? s[2 * i] : s[2 * i + 1];
        }
        return;
    }
    auto sample = [&](uint32_t i) -> uint8_t {
        // Depth is reduced by dropping the low byte, without rounding: 0x12FF becomes 0x12 in
        // either byte order.
        return bitsClass == 16 ? s[2 * i + (bigEndian ? 0 : 1)] : s[i];  // the more significant byte
    };
    if (samples == 1 && outChannels == 3) {
        for (uint32_t x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = sample(x);
        return;
    }
    // Input and output have the same number of channels here, so samples map one to one.
    for (uint32_t i = 0; i < values; ++i) d[i] = sample(i);
}

}  // namespace

StatusCode ImageToImageXform::PrepareLTiffXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                                const ISM_OPTION_INFO* options)
{
    try {
        SVM_CHECK(cloneInputs(settings, image, options));
        const uint16_t in = m_pXformInfo->GetXformInputType(), out = m_pXformInfo->GetXformOutputType();
        // The output test is a range, so it relies on the numeric order of the format codes from
        // SM_FORMAT_JPEG to SM_FORMAT_PNG.
        if (in != SM_FORMAT_LARGE_TIFF || out < SM_FORMAT_JPEG || out > SM_FORMAT_PNG) throw SM_ERR_NOT_ALLOWED;
        if (out == SM_FORMAT_JPEG_EXIF && !m_pOptionInfo) throw SM_ERR_NO_SETTINGS;
        SVM_CHECK(measured(m_pImageInfo->RefInFilePath()));
        SVM_CHECK(measured(m_pImageInfo->RefOutFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

// Takes one of two routes once the header is read: a file long enough for uncompressed lines is
// streamed in runs, any other is decoded whole and written in one call. Both share the write
// options and the head callback set up before the split.
StatusCode ImageToImageXform::ExecXferLTiffData()
{
    if (!m_pXformInfo || !m_pImageInfo) return SM_ERR_NO_SETTINGS;
    const uint16_t out = m_pXformInfo->GetXformOutputType();
    const std::string outPath = localPath(m_pImageInfo->GetOutFilePath());
    const io::FileType type = SelectFileFormat(out);
    if (type == io::FileType::Unknown) return SM_ERR_NOT_ALLOWED;
    if (!folderWritable(outPath)) return SM_ERR_NOT_WRITABLE;
    const bool jpeg = type == io::FileType::Jpeg;

    TiffRecord t;
    if (NEW_CMFILE_CLASS(&t.file) || !t.file) return SM_ERR_NO_MEMORY;
    // Closes the TIFF and then frees its file object on every return below; the order matters
    // because TiffClose works on the record that still holds the file.
    struct Closer {
        TiffRecord& t;
        ~Closer()
        {
            TiffClose(t);
            DELETE_CMFILE_CLASS(&t.file);
        }
    } closer{t};
    StatusCode c = TiffOpenRead(m_pImageInfo->GetInFilePath(), t);
    if (c) return c == SM_ERR_FILE ? SM_ERR_DESTINATION : c;
    const uint32_t samples = t.samplesPerPixel, bitsClass = t.bitsClass;
    const bool layoutOk = (samples == 1 && (bitsClass == 1 || bitsClass == 8 || bitsClass == 16)) ||
                          (samples == 3 && (bitsClass == 8 || bitsClass == 16));
    // Rejecting a zero width here also keeps srcLine above zero, which the division for the run
    // length needs.
    if (!layoutOk || t.width == 0 || t.height == 0) return SM_ERR_NOT_ALLOWED;
    // Computed in 64 bits so that large pages do not overflow. A 1-bit line of 2481 pixels takes
    // 311 bytes, an 8-bit RGB line of 2480 pixels 7440.
    const uint64_t srcLine = bitsClass == 1 ? (uint64_t(t.width) + 7) / 8 : uint64_t(bitsClass / 8) * samples * t.width;
    const uint64_t total = srcLine * t.height;

    io::WriteOptions o;
    o.xDpi = t.xResolution;
    o.yDpi = t.yResolution;
    if (jpeg) o.jpegQuality = JpegQualityFor(m_pXformInfo->GetImageCompression());
    const uint32_t outChannels = out == SM_FORMAT_JPEG_EXIF ? 3 : samples;
    if (out == SM_FORMAT_JPEG) defaultJpegTags(&o, m_pXformInfo, outChannels);
    // Output 4321: the engine's block goes into the JPEG's head as the file is completed, its
    // thumbnail from the picture `preview` has built by then.
    std::unique_ptr<io::PreviewBuilder> preview;
    StatusCode exifCode = 0;
    // The callback holds references to preview and exifCode, so both must outlive the writing. It
    // can only return an image-layer error, so the engine's own code is kept in exifCode for
    // failed() to report.
    if (out == SM_FORMAT_JPEG_EXIF)
        o.rewriteHead = [&](std::vector<uint8_t>* head) {
            io::Image small;
            exifCode = preview && preview->take(&small) == io::Error::None ? putExifBlock(head, small) : SM_ERR_DESTINATION;
            return exifCode ? io::Error::Write : io::Error::None;
        };
    auto failed = [&](StatusCode fallback) { return exifCode ? exifCode : fallback; };

    // The layout is judged by size alone: 3508 lines of 7440 bytes need 26099520 bytes after the
    // strip offset, and a shorter file cannot hold them uncompressed.
    if (uint64_t(t.firstStripOffset) + total > t.fileSize) {
        // Not the uncompressed layout: the image layer decodes the file.
        auto src = io::ImageSource::open(localPath(m_pImageInfo->GetInFilePath()));
        if (!src) return SM_ERR_DESTINATION;
        io::Image img, work;
        if (io::Error e = src->decode(&img); e != io::Error::None) return e == io::Error::NoMemory ? SM_ERR_NO_MEMORY : SM_ERR_DESTINATION;
        if (src->properties().hasOrientation && src->properties().orientation >= 2) {
            if (io::applyOrientation(img, src->properties().orientation, &work) != io::Error::None) return SM_ERR_ROTATE_NO_IMAGE;
            img = std::move(work);
            // The pixels are now upright, so the output must say so, or a viewer would turn them a
            // second time.
            o.orientation = 1;
        }
        if (img.hasAlpha) {
            if (io::removeAlpha(img, &work) != io::Error::None) return SM_ERR_NO_MEMORY;
            img = std::move(work);
        }
        // Done after the alpha channel is gone and before the preview is built, so that preview
        // and writer get the same three-channel picture.
        if (out == SM_FORMAT_JPEG_EXIF && img.colourChannels() == 1) {
            if (io::grayToRgb(img, &work) != io::Error::None) return SM_ERR_NO_MEMORY;
            img = std::move(work);
        }
        if (out == SM_FORMAT_JPEG_EXIF) {
            preview = std::make_unique<io::PreviewBuilder>(img.width, img.height, img.bitsPerSample, img.channels,
                                                           kExifThumbnailSize);
            // The preview needs its rows before writeImage, during which the head callback takes
            // the thumbnail.
            preview->addRows(img.data.data(), img.height, img.rowBytes());
        }
        return io::writeImage(outPath, type, img, o) == io::Error::None ? 0 : failed(SM_ERR_DESTINATION);
    }

    const bool toEight = jpeg;
    const uint32_t outBits = toEight ? 8 : bitsClass;
    io::Error e = io::Error::None;
    auto writer = io::ImageWriter::create(outPath, type, t.width, t.height, outBits, outChannels, o, &e);
    if (!writer) return e == io::Error::NoMemory ? SM_ERR_NO_MEMORY : SM_ERR_DESTINATION;
    if (out == SM_FORMAT_JPEG_EXIF)
        preview = std::make_unique<io::PreviewBuilder>(t.width, t.height, outBits, outChannels, kExifThumbnailSize);
    const size_t outRow = io::Image::rowBytesFor(t.width, outBits, outChannels);
    // With lines of 7440 bytes a run is 1048576 / 7440 = 140 lines, so 3508 lines go in 25 full
    // runs and a last one of 8. The outer maximum keeps at least one line when a line exceeds the
    // run size.
    const uint32_t runLines = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(t.height, kRunBytes / srcLine)));
    std::vector<uint8_t> in, rows;
    try {
        in.resize(size_t(runLines * srcLine));
        rows.resize(size_t(runLines) * outRow);
    } catch (const std::bad_alloc&) {
        return SM_ERR_NO_MEMORY;
    }
    // The only seek: the runs are then read one after another from the first strip on.
    if ((c = t.file->ComSetFilePointer(t.firstStripOffset, CMFILE_SEEK_SET))) return c;
    for (uint32_t y = 0; y < t.height;) {
        const uint32_t n = std::min(runLines, t.height - y);
        if ((c = freadOjc(in.data(), uint32_t(n * srcLine), 1, t.file))) return c;  // the writer is abandoned
        for (uint32_t i = 0; i < n; ++i)
            convertLine(in.data() + i * srcLine, rows.data() + i * outRow, t.width, bitsClass, samples, t.byteOrder == 0,
                        toEight, outChannels);
        if (writer->writeRows(rows.data(), n, outRow) != io::Error::None) return SM_ERR_DESTINATION;
        // Fed with the converted rows, whose depth and channels match those the builder was
        // created with.
        if (preview) preview->addRows(rows.data(), n, outRow);
        y += n;
    }
    // Completing the file runs the head callback, so all rows must have reached the preview by
    // now; a failure there is reported with its own code.
    if (writer->finish() != io::Error::None) return failed(SM_ERR_DESTINATION);
    return 0;
}

}  // namespace dox
