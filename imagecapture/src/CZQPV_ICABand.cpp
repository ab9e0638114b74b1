// Pages in bands: collecting them in memory or in a temporary file, and writing them as TIFF.
#include <VORDAK/CZQPV_ICAAdjust.h>
#include <VORDAK/CZQPV_ICABand.h>
#include <VORDAK/CZQPV_ICAScanParam.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <ostrel/imageio/writer.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

namespace icl = ostrel::icl;
namespace io = ostrel::imageio;

namespace {

std::atomic<int> g_writeModeSetting{-1};

constexpr qint64 kMaxProfileBytes = 16 << 20;

PVICA_ErrorPtr bandError() { return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::BandPageWrite); }

// A band that describes a page the layer can write: 1, 8 or 16 bits per component, one or three
// components, rows long enough for the pixels and a page of bounded size.
bool isSaneBand(const icl::BandData& b)
{
    if (b.fullImageWidth == 0 || b.fullImageHeight == 0)
        return false;
    if (!(b.numComponents == 1 || b.numComponents == 3))
        return false;
    if (!(b.bitsPerComponent == 8 || b.bitsPerComponent == 16 || (b.bitsPerComponent == 1 && b.numComponents == 1)))
        return false;
    if (b.bitsPerPixel != b.bitsPerComponent * b.numComponents)
        return false;
    const uint64_t needed = (uint64_t(b.fullImageWidth) * b.bitsPerPixel + 7) / 8;
    if (b.bytesPerRow < needed)
        return false;
    return CZQPV_ICABand::GetTotalSize(b) <= CZQPV_ICABand::kMaxPageBytes;
}

// Swaps the two bytes of every 16-bit sample in `count` bytes read at `position` of the page. The
// samples of each row start at the row's first byte; the pad bytes at a row's end are left alone,
// so an odd row length never shifts the pairs of the rows after it.
void swapSamplesPerRow(const icl::BandData& band, uint8_t* data, uint64_t position, uint64_t count)
{
    const uint64_t rowBytes = band.bytesPerRow;
    const uint64_t sampleBytes = (uint64_t(band.fullImageWidth) * band.bitsPerPixel + 7) / 8;
    if (rowBytes == 0)
        return;
    uint64_t done = 0;
    while (done < count) {
        const uint64_t inRow = (position + done) % rowBytes;
        const uint64_t run = std::min(count - done, rowBytes - inRow);
        // A read that starts inside a sample holds only half of it: that sample stays as it is.
        const uint64_t first = inRow + (inRow & 1);
        const uint64_t end = std::min(inRow + run, sampleBytes);
        uint8_t* row = data + done - inRow;   // where the row's first byte would be
        for (uint64_t k = first; k + 1 < end; k += 2)
            std::swap(row[k], row[k + 1]);
        done += run;
    }
}

}  // namespace

// ---- write mode ----

void CZQPV_ICABand::setWriteModeSetting(int mode) { g_writeModeSetting = mode == 0 ? 0 : 1; }

int CZQPV_ICABand::writeModeSetting()
{
    const int set = g_writeModeSetting.load();
    if (set >= 0)
        return set;
    return qEnvironmentVariable("OSTREL_BAND_WRITE_MODE") == QLatin1String("0") ? 0 : 1;
}

CZQPV_ICABand::CZQPV_ICABand() : _fileWriteMode(writeModeSetting()) {}

// A band object that still names a temporary file when it goes holds a page nobody will write:
// the file goes with it (a page handed on names its file in the object that took it over).
CZQPV_ICABand::~CZQPV_ICABand()
{
    closeToTmpFile();
    if (!_tmpFilePath.isEmpty())
        QFile::remove(_tmpFilePath);
}

std::unique_ptr<CZQPV_ICABand> CZQPV_ICABand::copyICABandInfo(CZQPV_ICABand& other)
{
    auto copy = std::make_unique<CZQPV_ICABand>();
    copy->_bandData = other._bandData;
    copy->_totalDataSize = other._totalDataSize;
    copy->_tmpFilePath = other._tmpFilePath;
    copy->_tmpFileHandle = std::move(other._tmpFileHandle);
    copy->_fileWriteMode = other._fileWriteMode;
    copy->_failed = other._failed;
    return copy;
}

// ---- collecting ----

uint64_t CZQPV_ICABand::GetTotalSize(const icl::BandData& band)
{
    return uint64_t(band.bytesPerRow) * uint64_t(band.fullImageHeight);
}

bool CZQPV_ICABand::isAllData(const icl::BandData& band) const
{
    return !_failed && _totalDataSize != 0 && _totalDataSize == GetTotalSize(band);
}

PVICA_ErrorPtr CZQPV_ICABand::appendBandData(const icl::BandData& band, const QString& savePath)
{
    if (_failed)
        return bandError();
    if (!isSaneBand(band)) {
        _failed = true;
        return bandError();
    }
    // The band's own size, never more than its buffer holds.
    const uint64_t available = band.dataBuffer ? uint64_t(band.dataBuffer->size()) : 0;
    const uint64_t size = std::min<uint64_t>(band.dataSize, available);
    if (size == 0)
        return nullptr;
    if (_totalDataSize + size > GetTotalSize(band)) {
        // More bytes than the page holds: the page cannot be told from its neighbour any more.
        _failed = true;
        return bandError();
    }
    _bandData.append(band.dataBuffer->constData(), qsizetype(size));
    _totalDataSize += size;
    if (_fileWriteMode == 0) {
        if (uint64_t(_bandData.size()) > kSpillThreshold) {
            // A file of that name left from elsewhere would be appended to: take a free name.
            if (_tmpFilePath.isEmpty())
                _tmpFilePath = CZQPV_ICAUtility::fileNameWithNumber(savePath + QStringLiteral(".tmp"));
            if (!writeToTmpFile()) {
                _failed = true;
                return bandError();
            }
        }
    } else {
        if (_tmpFilePath.isEmpty())
            _tmpFilePath = CZQPV_ICAUtility::fileNameWithNumber(savePath + QStringLiteral(".tmp"));
        if (!writeOnlyToTmpFile()) {
            _failed = true;
            return bandError();
        }
    }
    return nullptr;
}

bool CZQPV_ICABand::writeToTmpFile()
{
    if (_bandData.isEmpty())
        return true;
    QFile file(_tmpFilePath);
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                    file.write(_bandData) == _bandData.size() && file.flush();
    file.close();
    _bandData.clear();
    return ok;
}

bool CZQPV_ICABand::ensureFileOpen(QIODevice::OpenMode mode)
{
    if (_tmpFileHandle && _tmpFileHandle->isOpen())
        return true;
    _tmpFileHandle = std::make_unique<QFile>(_tmpFilePath);
    if (!_tmpFileHandle->open(mode)) {
        _tmpFileHandle.reset();
        return false;
    }
    return true;
}

bool CZQPV_ICABand::writeOnlyToTmpFile()
{
    if (_bandData.isEmpty())
        return true;
    bool ok = ensureFileOpen(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok)
        ok = _tmpFileHandle->write(_bandData) == _bandData.size();
    _bandData.clear();
    return ok;
}

void CZQPV_ICABand::closeToTmpFile()
{
    if (_tmpFileHandle) {
        _tmpFileHandle->close();
        _tmpFileHandle.reset();
    }
}

void CZQPV_ICABand::deleteData(bool deleteFile)
{
    _bandData.clear();
    _totalDataSize = 0;
    _failed = false;
    closeToTmpFile();
    if (!_tmpFilePath.isEmpty()) {
        if (deleteFile && QFileInfo::exists(_tmpFilePath))
            QFile::remove(_tmpFilePath);
        _tmpFilePath.clear();
    }
}

// ---- reading ----

uint64_t CZQPV_ICABand::getBanDataBytesAtOffset(const icl::BandData& band, uint8_t* destination, uint64_t position,
                                                uint64_t count)
{
    return readBytes(nullptr, band, destination, position, count);
}

uint64_t CZQPV_ICABand::readBytes(QFile* open, const icl::BandData& band, uint8_t* destination, uint64_t position,
                                  uint64_t count)
{
    uint64_t got = 0;
    if (!_tmpFilePath.isEmpty()) {
        QFile own(_tmpFilePath);
        QFile* file = open ? open : &own;
        if ((file->isOpen() || file->open(QIODevice::ReadOnly)) && file->seek(qint64(position))) {
            const qint64 n = file->read(reinterpret_cast<char*>(destination), qint64(count));
            got = n > 0 ? uint64_t(n) : 0;
        }
    } else if (position < uint64_t(_bandData.size())) {
        got = std::min<uint64_t>(count, uint64_t(_bandData.size()) - position);
        std::memcpy(destination, _bandData.constData() + position, size_t(got));
    }
    if (band.bitsPerComponent == 16)
        swapSamplesPerRow(band, destination, position, got);
    return got;
}

namespace {

// The complete page of a band object, row by row, without the rows' pad bytes. The temporary
// file stays open while the page is read.
class BandRows final : public CZQPV_ICAPageRows {
public:
    using Read = std::function<uint64_t(QFile*, uint8_t*, uint64_t, uint64_t)>;
    BandRows(const icl::BandData& shape, Read read, const QString& tmpFile)
        : _bandShape(shape), _read(std::move(read)), _file(tmpFile)
    {
        _shape.width = shape.fullImageWidth;
        _shape.height = shape.fullImageHeight;
        _shape.bitsPerSample = shape.bitsPerComponent;
        _shape.channels = shape.numComponents;
        if (!tmpFile.isEmpty())
            _file.open(QIODevice::ReadOnly);
    }
    const CZQPV_ICAPageShape& shape() const override { return _shape; }
    bool readRows(uint32_t y, uint32_t count, uint8_t* out) override
    {
        if (uint64_t(y) + count > _shape.height)
            return false;
        const uint64_t stride = _bandShape.bytesPerRow;
        const size_t rowBytes = _shape.rowBytes();
        if (stride == rowBytes)   // rows without pad bytes are read straight into place
            return _read(&_file, out, uint64_t(y) * stride, uint64_t(count) * stride) == uint64_t(count) * stride;
        _raw.resize(size_t(std::min<uint32_t>(count, kRowsPerRead)) * stride);
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = std::min<uint32_t>(count - done, kRowsPerRead);
            if (_read(&_file, _raw.data(), uint64_t(y + done) * stride, uint64_t(n) * stride) < uint64_t(n) * stride)
                return false;
            for (uint32_t r = 0; r < n; ++r)
                std::memcpy(out + size_t(done + r) * rowBytes, _raw.data() + size_t(r) * stride, rowBytes);
            done += n;
        }
        return true;
    }

private:
    static constexpr uint32_t kRowsPerRead = 64;
    icl::BandData _bandShape;
    Read _read;
    QFile _file;
    CZQPV_ICAPageShape _shape;
    std::vector<uint8_t> _raw;
};

}  // namespace

std::unique_ptr<CZQPV_ICAPageRows> CZQPV_ICABand::pageRows(const icl::BandData& band)
{
    if (!isSaneBand(band) || _totalDataSize != GetTotalSize(band))
        return nullptr;
    icl::BandData shape = band;
    shape.dataBuffer.reset();
    return std::make_unique<BandRows>(
        shape,
        [this, shape](QFile* file, uint8_t* out, uint64_t position, uint64_t count) {
            return readBytes(file, shape, out, position, count);
        },
        _tmpFilePath);
}

// ---- colour space ----

CZQPV_ICAColorSpace CZQPV_ICABand::CreateColorSpaceWithData(const icl::BandData& band)
{
    if (!band.colorSyncProfilePath.isEmpty()) {
        QFile file(band.colorSyncProfilePath);
        if (file.open(QIODevice::ReadOnly) && file.size() >= 128 && file.size() <= kMaxProfileBytes) {
            const QByteArray icc = file.readAll();
            // An ICC profile carries the signature "acsp" at byte 36.
            if (icc.size() >= 128 && icc.mid(36, 4) == QByteArrayLiteral("acsp"))
                return CZQPV_ICAColorSpace{CZQPV_ICAColorSpace::Profile, icc};
        }
    }
    return CreateColorSpaceWithDataNoProfilePah(band);
}

CZQPV_ICAColorSpace CZQPV_ICABand::CreateColorSpaceWithDataNoProfilePah(const icl::BandData& band)
{
    switch (band.bitsPerPixel) {
    case 1: return {CZQPV_ICAColorSpace::GenericGray, {}};
    case 8:
    case 16: return {CZQPV_ICAColorSpace::GenericGrayGamma22, {}};
    default: return {CZQPV_ICAColorSpace::SRGB, {}};
    }
}

uint32_t CZQPV_ICABand::outputDepth(const icl::BandData& band, const CZQPV_ICAScanParam* scanParam)
{
    const ISM_SCAN_PARAM* p = scanParam ? scanParam->scanParam() : nullptr;
    if (band.bitsPerPixel == 16 && band.pixelDataType == icl::kPixelDataTypeGray && p &&
        CMFormatFileKind(p->GetOriginalFormat()) == CMFileKind::Jpeg)
        return 8;
    return band.bitsPerComponent;
}

// ---- writing ----

namespace {

// One row in the written depth: 16-bit samples cut to their high byte when written with 8, 8-bit
// gray thresholded when written with 1 (a 1-bit page that went through the corrections).
void convertRow(const uint8_t* in, uint8_t* out, const CZQPV_ICAPageShape& shape, uint32_t outDepth, size_t outBytes)
{
    const uint32_t samples = shape.width * shape.channels;
    if (shape.bitsPerSample == 16 && outDepth == 8) {
        // Rows of a band start at any byte: the samples are read as bytes, never as aligned words.
        for (uint32_t i = 0; i < samples; ++i) {
            uint16_t v;
            std::memcpy(&v, in + 2 * size_t(i), 2);
            out[i] = uint8_t(v >> 8);
        }
        return;
    }
    if (shape.bitsPerSample == 8 && outDepth == 1) {
        std::memset(out, 0, outBytes);
        for (uint32_t x = 0; x < shape.width; ++x)
            if (in[x] >= 128)
                out[x / 8] |= uint8_t(0x80 >> (x % 8));
        return;
    }
    std::memcpy(out, in, outBytes);
}

// Writes the rows as an uncompressed TIFF in `depth` bits per sample (the rows' own depth when
// no conversion to it exists), a few rows at a time, through the image layer's row feed. With
// `readAhead` the next rows are read on a thread of their own while the ones before are written:
// for rows that come out of corrections, whose reading costs as much as writing.
bool writeRowsToTiff(const QString& path, CZQPV_ICAPageRows& rows, uint32_t depth, double dpi, const QByteArray& icc,
                     bool readAhead = false)
{
    const CZQPV_ICAPageShape& shape = rows.shape();
    if (shape.width == 0 || shape.height == 0)
        return false;
    const bool converts = (shape.bitsPerSample == 16 && depth == 8) || (shape.bitsPerSample == 8 && depth == 1 &&
                                                                         shape.channels == 1);
    if (!converts)
        depth = shape.bitsPerSample;
    io::WriteOptions options;
    options.xDpi = dpi;
    options.yDpi = dpi;
    options.iccProfile.assign(icc.begin(), icc.end());
    auto tif = io::ImageWriter::create(QFile::encodeName(path).toStdString(), io::FileType::Tiff, shape.width,
                                       shape.height, depth, shape.channels, options);
    if (!tif)
        return false;
    const size_t inBytes = shape.rowBytes();
    // Rows are pulled in runs of about 4 MiB: few enough calls for the steps before to share their
    // work among threads, and a bounded memory whatever the page.
    const uint32_t rowsPerRead = uint32_t(std::clamp<size_t>((size_t(4) << 20) / std::max<size_t>(1, inBytes), 1, 4096));
    std::vector<uint8_t> chunks[2];
    chunks[0].resize(size_t(rowsPerRead) * inBytes);
    if (readAhead)
        chunks[1].resize(chunks[0].size());
    // Rows in their own depth go to the writer as they were read.
    const size_t outBytes = io::Image::rowBytesFor(shape.width, depth, shape.channels);
    std::vector<uint8_t> converted(converts ? size_t(rowsPerRead) * outBytes : 0);
    const auto readRun = [&rows, &shape, rowsPerRead](uint32_t y, uint8_t* into) {
        return rows.readRows(y, std::min(rowsPerRead, shape.height - y), into);
    };
    // The run being read ahead; its destructor waits for it, so no return leaves it running.
    std::future<bool> ahead;
    if (readAhead)
        ahead = std::async(std::launch::async, readRun, 0u, chunks[0].data());
    for (uint32_t y = 0, k = 0; y < shape.height; y += rowsPerRead, k ^= readAhead ? 1 : 0) {
        const uint32_t n = std::min(rowsPerRead, shape.height - y);
        uint8_t* chunk = chunks[k].data();
        if (!(readAhead ? ahead.get() : readRun(y, chunk)))
            return false;
        if (readAhead && y + n < shape.height)
            ahead = std::async(std::launch::async, readRun, y + n, chunks[k ^ 1].data());
        const uint8_t* out = chunk;
        if (converts) {
            for (uint32_t r = 0; r < n; ++r)
                convertRow(chunk + size_t(r) * inBytes, converted.data() + size_t(r) * outBytes, shape, depth,
                           outBytes);
            out = converted.data();
        }
        if (tif->writeRows(out, n, outBytes) != io::Error::None)
            return false;
    }
    return tif->finish() == io::Error::None;
}

}  // namespace

bool PVICA_WriteTiff(const QString& path, const io::Image& image, uint32_t depth, double dpi, const QByteArray& icc)
{
    if (image.empty() || image.hasAlpha)
        return false;
    CZQPV_ICAImageRows rows(image);
    return writeRowsToTiff(path, rows, depth == 0 ? image.bitsPerSample : depth, dpi, icc);
}

PVICA_ErrorPtr CZQPV_ICABand::saveBandDataToTiff(const icl::BandData& band, uint32_t resolution, const QString& path,
                                                 const QVariantMap& scanInfo, const CZQPV_ICAScanParam* scanParam)
{
    if (_totalDataSize == 0)   // nothing received: nothing to write
        return nullptr;
    if (_failed || !isSaneBand(band) || _totalDataSize != GetTotalSize(band))
        return bandError();
    if (!_tmpFilePath.isEmpty()) {
        bool ok;
        if (_fileWriteMode == 0) {
            ok = writeToTmpFile();
        } else {
            ok = writeOnlyToTmpFile();
            closeToTmpFile();
        }
        if (!ok)
            return bandError();
    }
    const CZQPV_ICAColorSpace space = CreateColorSpaceWithData(band);
    const uint32_t depth = outputDepth(band, scanParam);
    std::unique_ptr<CZQPV_ICAPageRows> rows = pageRows(band);
    if (!rows)
        return bandError();
    // The corrections, then the rotation, each a step over the rows of the one before: the page
    // is never held whole, whatever its size.
    bool stepped = false;
    if (scanInfo.contains(QStringLiteral("imageCorrection")))
        stepped = CZQPV_ICAAdjust(band, scanInfo).adjustRows(&rows);
    if (scanInfo.value(QStringLiteral("rotationAngle")).toDouble() != 0)
        stepped = CZQPV_ICAAdjust(band, scanInfo).rotateRows(&rows) || stepped;
    // A page that cannot be written is reported, never dropped quietly.
    if (!writeRowsToTiff(path, *rows, depth, resolution, space.iccProfile, stepped))
        return bandError();
    return nullptr;
}
