// Read-back of an image file as raw lines by the image-file engine.
#include <QFile>

#include <algorithm>
#include <cstring>

#include "ImageToImageXform.h"
#include "SaveModuleCodes.h"

namespace dox {

namespace io = ostrel::imageio;

namespace {

// Hands an image file back as one run of row bytes, cut into pieces of the caller's choosing.
// GetRawDataImageInfo checks the file, reports its geometry and, unless only information is
// wanted, opens a read by keeping a clone of the request and the byte total. GetRawData then
// decodes the whole picture at its first call and copies from a position that moves on with each
// call, and StopGetRawData drops the rest. The engine's dispatch at the end picks the reader by
// the input format in the settings.
std::string localPath(const QString* q)
{
    return q ? QFile::encodeName(*q).toStdString() : std::string();
}

}  // namespace

StatusCode ImageToImageXform::GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t infoOnly, uint8_t* flag)
{
    if (flag) *flag = 0;
    if (!image) return SM_ERR_INVALID;
    try {
        const QString* path = image->GetInFilePath();
        if (!path || path->isEmpty()) throw SM_ERR_NOT_ALLOWED;
        char exists = 0;
        SVM_CHECK(ComFileExist(path, &exists));
        if (!exists) throw SM_ERR_FILE;
        auto src = io::ImageSource::open(localPath(path));
        if (!src) throw SM_ERR_DESTINATION;
        const io::ImageProperties& p = src->properties();
        // The resolution is tested as float because it is reported narrowed to float; a tiny
        // double that rounds to 0.0f counts as missing.
        if (!p.hasDpi || float(p.xDpi) == 0.0f || float(p.yDpi) == 0.0f) throw SM_ERR_DESTINATION;
        if (p.width == 0 || p.height == 0) throw SM_ERR_DESTINATION;
        const uint32_t channels = p.colourChannels + (p.hasAlpha ? 1 : 0);
        const uint32_t bpp = p.bitsPerSample * channels;
        if (bpp == 0) throw SM_ERR_DESTINATION;
        // Three channels of 8 bits give 24 and of 16 bits 48, both accepted; four channels of 8
        // bits give 32 and are refused.
        if (p.hasAlpha || (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 48)) throw SM_ERR_NOT_ALLOWED;
        SM_ImageProperty_Struct prop{p.width, p.height, p.bitsPerSample, p.colourChannels, double(float(p.xDpi)),
                                     double(float(p.yDpi))};
        image->SetImageProperty(&prop);
        if (infoOnly) return 0;  // an open read stays as it is
        // A new read replaces one still open.
        m_pReadBitmap.reset();
        if (m_pReadInfo) DELETE_SM_IMAGE_INFO(&m_pReadInfo);
        // GetRawData opens the file a second time through the path kept in this clone.
        SVM_CHECK(NEW_SM_IMAGE_INFO_CLONE(&m_pReadInfo, image));
        m_nReadTotal = io::Image::rowBytesFor(p.width, p.bitsPerSample, p.colourChannels) * uint64_t(p.height);
        m_nReadPosition = 0;
        return 0;
    } catch (StatusCode c) {
        m_pReadBitmap.reset();
        if (m_pReadInfo) DELETE_SM_IMAGE_INFO(&m_pReadInfo);
        return c;
    }
}

StatusCode ImageToImageXform::GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end)
{
    if (!m_pReadInfo) return SM_ERR_BUSY;
    if (!buffer || !bytesRead || !end) return SM_ERR_INVALID;
    if (m_nReadPosition == 0 && !m_pReadBitmap) {
        // Decoded once, at the first call, and released with the last bytes.
        auto src = io::ImageSource::open(localPath(m_pReadInfo->GetInFilePath()));
        if (!src) return SM_ERR_NO_MEMORY;
        auto img = std::make_unique<io::Image>();
        if (src->decode(img.get()) != io::Error::None) return SM_ERR_NO_MEMORY;
        // The file must still be the one that was reported.
        if (img->hasAlpha || img->data.size() != m_nReadTotal) return SM_ERR_NO_MEMORY;
        m_pReadBitmap = std::move(img);
    }
    if (!m_pReadBitmap) return SM_ERR_BUSY;
    const uint8_t* pixels = m_pReadBitmap->data.data();
    // With 1000 bytes in all and pieces of 400, the third call finds 800 + 400 past the total,
    // copies the last 200 and sets end. A piece that ends exactly on the total also takes this
    // branch, so no empty call follows.
    if (m_nReadPosition + size >= m_nReadTotal) {
        const uint64_t n = m_nReadTotal - m_nReadPosition;
        std::memcpy(buffer, pixels + m_nReadPosition, size_t(n));
        *bytesRead = uint32_t(n);
        // Left at the total, the position keeps a further call from decoding again; it gets
        // SM_ERR_BUSY instead.
        m_nReadPosition = m_nReadTotal;
        *end = 1;
        m_pReadBitmap.reset();
    } else {
        std::memcpy(buffer, pixels + m_nReadPosition, size);
        *bytesRead = size;
        m_nReadPosition += size;
        *end = 0;
    }
    return 0;
}

StatusCode ImageToImageXform::StopGetRawData()
{
    m_pReadBitmap.reset();
    m_nReadTotal = m_nReadPosition = 0;
    if (m_pReadInfo) DELETE_SM_IMAGE_INFO(&m_pReadInfo);
    return 0;
}

}  // namespace dox

// ---- the engine's dispatch ----

#include "SaveModuleCore.h"

namespace dox {

StatusCode SaveModuleCore::GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t infoOnly, uint8_t* flag)
{
    const uint32_t in = m_pXformInfo ? m_pXformInfo->GetXformInputType() : 0;
    if (in == SM_FORMAT_LARGE_TIFF) return m_largeTiff.GetRawDataImageInfo(image, infoOnly, flag);
    if (in == SM_FORMAT_TIFF) return m_imageXform.GetRawDataImageInfo(image, infoOnly, flag);
    return SM_ERR_NOT_ALLOWED;
}

StatusCode SaveModuleCore::GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end)
{
    if (!m_pXformInfo) return SM_ERR_NO_SETTINGS;
    // The route is chosen anew on each call, so the input type in the settings must stay the same
    // from GetRawDataImageInfo to StopGetRawData.
    if (m_pXformInfo->GetXformInputType() == SM_FORMAT_TIFF) return m_imageXform.GetRawData(buffer, size, bytesRead, end);
    return m_largeTiff.GetRawData(buffer, size, bytesRead, end);
}

StatusCode SaveModuleCore::StopGetRawData()
{
    if (!m_pXformInfo) return SM_ERR_NO_SETTINGS;
    if (m_pXformInfo->GetXformInputType() == SM_FORMAT_TIFF) return m_imageXform.StopGetRawData();
    return m_largeTiff.StopGetRawData();
}

}  // namespace dox
