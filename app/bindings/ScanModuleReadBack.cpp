// Reading an image file back through the engine into a reduced 32-bit canvas: the thumbnails of
// the save dialog and the stitch window, and the stitch pieces at full size.
#include "base/AppCodes.h"
#include "base/Presets.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Turns an image file into a reduced 32-bit canvas without holding the whole source in memory.
// LoadRawImageData starts an engine run, hands over the transform settings, reads the image's
// measures and derives a whole reduction factor f from them. It then pulls bands of f source rows,
// and reduceBand averages each band into one canvas row. The order matters: settings first, then
// the image information, then the pixel bands from top to bottom. Failures leave through one
// lambda that frees the canvas and ends the run.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Rounds up, for a not negative and b positive: ceilDiv(10, 4) is 13 / 4 = 3.
int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

// The channels are not masked, so each must already lie in 0 to 255; a larger one would spill into
// its neighbour.
uint32_t pixel(uint32_t r, uint32_t g, uint32_t b)
{
    return kOpaque | (r << 16) | (g << 8) | b;
}

uint32_t sample16(const uint8_t* p)
{
    // The engine hands 16-bit samples over least significant byte first.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

// One output row: each pixel the average of its f x f source pixels of the band.
void reduceBand(const uint8_t* band, size_t rowBytes, int depth, int f, int columns, uint32_t* out)
{
    // 64-bit sums and count keep large factors from overflowing: 16-bit samples of 65535 pass 32
    // bits once f reaches 257.
    const uint64_t count = uint64_t(f) * uint64_t(f);
    for (int x = 0; x < columns; ++x) {
        uint64_t r = 0, g = 0, b = 0;
        for (int dy = 0; dy < f; ++dy) {
            const uint8_t* row = band + size_t(dy) * rowBytes;
            for (int dx = 0; dx < f; ++dx) {
                // The source column is x * f + dx. With w = 10 and f = 4 there are 2 columns, so
                // source columns 8 and 9 are not used.
                const size_t sx = size_t(x) * size_t(f) + size_t(dx);
                switch (depth) {
                // The leftmost pixel is the highest bit: sx = 10 reads byte 1, shifted by 5. A set
                // bit counts as 255, so partly set blocks become greys.
                case 1: g += ((row[sx >> 3] >> (7 - (sx & 7))) & 1) ? 255 : 0; break;
                case 8: g += row[sx]; break;
                case 16: g += sample16(row + 2 * sx); break;
                case 24:
                    r += row[3 * sx];
                    g += row[3 * sx + 1];
                    b += row[3 * sx + 2];
                    break;
                default:   // 48
                    r += sample16(row + 6 * sx);
                    g += sample16(row + 6 * sx + 2);
                    b += sample16(row + 6 * sx + 4);
                    break;
                }
            }
        }
        switch (depth) {
        case 1:
        case 8: { const uint32_t v = uint32_t(g / count); out[x] = pixel(v, v, v); break; }
        // The average is taken at 16 bits and only then cut to its high byte: 65535 gives 255.
        case 16: { const uint32_t v = uint32_t(g / count) >> 8; out[x] = pixel(v, v, v); break; }
        case 24: out[x] = pixel(uint32_t(r / count), uint32_t(g / count), uint32_t(b / count)); break;
        default: out[x] = pixel(uint32_t(r / count) >> 8, uint32_t(g / count) >> 8, uint32_t(b / count) >> 8); break;
        }
    }
}

// Bytes of one unpadded source row; 1-bit rows round up to whole bytes, so w = 10 takes 2. A depth
// that is not listed gives 0, which the caller refuses.
size_t sourceRowBytes(int depth, int w)
{
    switch (depth) {
    case 1: return (size_t(w) + 7) / 8;
    case 8: return size_t(w);
    case 16: return 2 * size_t(w);
    case 24: return 3 * size_t(w);
    case 48: return 6 * size_t(w);
    default: return 0;
    }
}

}  // namespace

// Returns a new[] array of info.width x info.height pixels that the caller must delete[], or null
// on failure or a stop. After a null, info may already hold the source's measures.
uint32_t* ScanModuleInterface::LoadRawImageData(QWidget* parent, int rbnid, const QString& path, ImageInfo& info,
                                                int mode, int n, SM_ProgressCallback callback,
                                                const std::atomic<bool>* stop)
{
    SM_ProgressInfo_struct record{};
    const auto report = [&](uint32_t progress) {
        if (callback) {
            SetProgressData(record, progress);
            callback(record);
        }
    };
    uint32_t* canvas = nullptr;
    bool reading = false;
    // Ends the engine run (a thumbnail that fails on a worker keeps its placeholder).
    const auto endRun = [&] {
        // The engine is stopped only while a read is open, that is, after the image information
        // came and before the engine reported its end.
        if (reading && SCM_StopGetRawDataL)
            SCM_StopGetRawDataL();
        terminateRun(parent, rbnid);
    };
    // code 0: the engine's own.
    const auto fail = [&](StatusCode code) -> uint32_t* {
        delete[] canvas;
        if (code == 0)
            recordEngineError();
        else if (m_uiError == 0)
            m_uiError = code;
        endRun();
        return nullptr;
    };

    report(0);
    if (!QFileInfo::exists(path))
        return fail(AppStatus::ReadBackMissingStitch);
    m_bCancel = 0;
    if (!Initialize(false, parent, 1, rbnid))
        return fail(0);

    ISM_XFORM_INFO* xform = nullptr;
    if (NEW_SM_XFORM_INFO(&xform) != 0)
        return fail(AppStatus::OutOfMemoryReadBack);
    m_UIControll.GetXFromInfo(rbnid, xform, 2);
    // The result goes into ok, so that the transform record is deleted on success and failure
    // alike.
    bool ok = xform->SetXformType(xform->GetXformInputType(), CM_FORMAT_RAW) == 0 && SCM_SetXformInfoL &&
              SCM_SetXformInfoL(xform);
    DELETE_SM_XFORM_INFO(&xform);
    if (!ok)
        return fail(0);

    ISM_IMAGE_INFO* image = nullptr;
    if (NEW_SM_IMAGE_INFO(&image) != 0)
        return fail(AppStatus::OutOfMemoryReadBack);
    uint8_t flag = 0;
    ok = image->SetInFilePath(&path) == 0 && SCM_GetRawDataImageInfoL && SCM_GetRawDataImageInfoL(image, 0, &flag);
    // Copied by value, because the image record is deleted on the next line.
    const SM_ImageProperty_Struct property = *image->RefImageProperty();
    DELETE_SM_IMAGE_INFO(&image);
    if (!ok)
        return fail(0);
    reading = true;

    // 8 bits x 3 samples gives 24, the number reduceBand and sourceRowBytes switch on.
    const int depth = int(property.bitsPerSample * property.samplesPerPixel);
    const int w = int(property.width), h = int(property.height), r = int(property.xResolution);
    info = ImageInfo{depth, depth, w, h, r, CM_ROTATION_NONE};

    int f = 0, W = 0, H = 0, offsetX = 0, offsetY = 0;
    if (n > 0 && w > 0 && h > 0) {
        // Modes 0 and 3 fit the image into n x n: 2550 x 3300 with n = 100 gives max(26, 33) = 33.
        // Mode 1 aims at resolution n, so 600 with n = 150 gives 4, and never enlarges. Mode 2
        // takes n as the factor. Another mode leaves f at 0 and is refused below.
        switch (mode) {
        case 0:
        case 3: f = std::max(ceilDiv(w, n), ceilDiv(h, n)); break;
        case 1: f = std::max(r / n, 1); break;
        case 2: f = n; break;
        default: break;
        }
    }
    if (f > 0) {
        W = mode == 0 ? n : w / f;
        H = mode == 0 ? n : h / f;
        // Mode 0 centres the image on a square: 2550 / 33 = 77 columns in 100 leave an offset of
        // 11. Rounding f up ensures that the offsets are not negative.
        if (mode == 0) {
            offsetX = (n - w / f) / 2;
            offsetY = (n - h / f) / 2;
        }
    }
    const size_t rowBytes = sourceRowBytes(depth, w);
    const uint64_t bandBytes = uint64_t(rowBytes) * uint64_t(std::max(f, 0));
    // The first test catches an empty canvas, and with it f = 0, which would divide by zero below.
    // The band must fit the engine's 32-bit byte count.
    if (size_t(W) * size_t(H) * 4 <= 2 || rowBytes == 0 || bandBytes > std::numeric_limits<uint32_t>::max())
        return fail(0);

    const size_t pixels = size_t(W) * size_t(H);
    canvas = new (std::nothrow) uint32_t[pixels];
    uint8_t* band = canvas ? new (std::nothrow) uint8_t[bandBytes] : nullptr;
    if (!band)
        return fail(AppStatus::OutOfMemoryReadBack);
    // White shows in the margins of mode 0 and in rows not reached when the engine ends early.
    std::fill(canvas, canvas + pixels, kWhite);

    const int rows = h / f, columns = w / f;
    int8_t end = 0;
    for (int y = 0; y < rows && !end; ++y) {
        // Progress runs from 0 to 10000; with 4 rows the loop reports 0, 2500, 5000 and 7500. The
        // product is 64-bit because y * 10000 can exceed an int.
        report(uint32_t(int64_t(y) * 10000 / rows));
        // Asked once per band. A stop returns null without recording an error, unlike fail.
        if (m_bCancel || (stop && stop->load())) {
            delete[] band;
            delete[] canvas;
            endRun();
            return nullptr;
        }
        uint32_t read = 0;
        // A band that comes back short is a failure, since reduceBand reads all f rows of it.
        if (!SCM_GetRawDataL || !SCM_GetRawDataL(band, uint32_t(bandBytes), &read, &end) || read < bandBytes) {
            delete[] band;
            return fail(0);
        }
        reduceBand(band, rowBytes, depth, f, columns, canvas + size_t(offsetY + y) * size_t(W) + size_t(offsetX));
    }
    delete[] band;
    // Rows below the last whole band stay unread.
    reading = !end;

    // From here info describes the canvas, no longer the source: 600 reduced by 4 is reported as
    // 150.
    info.dataBitsPerPixel = 32;
    info.width = W;
    info.height = H;
    info.resolution = r / f;
    report(10000);
    endRun();
    return canvas;
}
