// The image layer's pixel buffers, error texts, whole-file reads and temporary write targets.
#include "ostrel/imageio/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "internal.h"

namespace ostrel::imageio {

namespace {
// Guards the memory and the files that the codecs work with. Pixel buffers are sized only after a
// layout check against this limit, either zero-filled at once or reserved whole and grown row by
// row, and whole-file reads obey the same limit. Output goes through a temporary file that is
// created, filled by its user and then either committed or discarded, the destructor discarding
// what was not committed.
constexpr size_t kMaxImageBytes = size_t(1) << 31;
}

const char* errorText(Error e)
{
    switch (e) {
    case Error::None: return "no error";
    case Error::NotFound: return "file not found";
    case Error::Open: return "not an image file of a known type";
    case Error::Unsupported: return "unsupported image layout";
    case Error::Corrupt: return "damaged image data";
    case Error::Write: return "image could not be written";
    case Error::NoMemory: return "out of memory";
    case Error::BadArgument: return "invalid argument";
    }
    return "unknown error";
}

Error Image::allocate(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, bool alpha)
{
    // Checked before anything is touched, so a refused layout leaves the image as it was.
    if (Error e = detail::checkImageSize(w, h, bits, ch); e != Error::None) return e;
    const size_t row = rowBytesFor(w, bits, ch);
    try {
        data.assign(row * h, 0);
    } catch (const std::bad_alloc&) {
        data.clear();
        return Error::NoMemory;
    }
    width = w;
    height = h;
    bitsPerSample = bits;
    channels = ch;
    hasAlpha = alpha;
    return Error::None;
}

namespace detail {

Error checkImageSize(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch)
{
    if (w == 0 || h == 0 || ch == 0 || ch > 4 || (bits != 1 && bits != 8 && bits != 16))
        return Error::BadArgument;
    const size_t row = Image::rowBytesFor(w, bits, ch);
    // Dividing the limit avoids an overflow in row * h. A row of 120000 bytes, for example, allows
    // 17895 rows.
    if (row == 0 || row > kMaxImageBytes / h) return Error::NoMemory;
    return Error::None;
}

Error RowBuffer::start(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, bool alpha)
{
    m_image = Image();
    m_rows = 0;
    if (Error e = checkImageSize(w, h, bits, ch); e != Error::None) return e;
    try {
        // With the full size reserved, the resizes in addRow() do not move the data, so pointers
        // to earlier rows stay valid.
        m_image.data.reserve(Image::rowBytesFor(w, bits, ch) * h);
    } catch (const std::bad_alloc&) {
        return Error::NoMemory;
    }
    m_image.width = w;
    m_image.height = h;
    m_image.bitsPerSample = bits;
    m_image.channels = ch;
    m_image.hasAlpha = alpha;
    return Error::None;
}

uint8_t* RowBuffer::addRow()
{
    if (m_rows >= m_image.height) return nullptr;
    m_image.data.resize(m_image.data.size() + m_image.rowBytes());  // within the reservation, not set
    return m_image.row(m_rows++);
}

Error RowBuffer::finish(Image* out)
{
    // A height of 0 means start() did not succeed or the image was already handed over.
    if (m_image.height == 0 || m_rows != m_image.height) return Error::Corrupt;
    *out = std::move(m_image);
    m_image = Image();
    m_rows = 0;
    return Error::None;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Error readWholeFile(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT ? Error::NotFound : Error::Open;
    struct stat st;
    // Asks the open handle, not the path, so the answer concerns the very file being read;
    // directories and devices are refused.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return Error::Open;
    }
    if (size_t(st.st_size) > kMaxImageBytes) {
        std::fclose(f);
        return Error::NoMemory;
    }
    try {
        out->resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return Error::NoMemory;
    }
    const size_t got = out->empty() ? 0 : std::fread(out->data(), 1, out->size(), f);
    std::fclose(f);
    if (got != out->size()) return Error::Open;
    return Error::None;
}

Error TempTarget::create(const std::string& target)
{
    discard();
    m_target = target;
    // The same directory means the same file system, which rename() needs to replace the target in
    // one step.
    std::string tmpl = target + ".partXXXXXX";
    // mkstemp() writes the chosen name over the X characters, so it needs a writable,
    // NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) return Error::Write;
    ::fchmod(fd, 0644);
    m_fd = fd;
    m_temp = buf.data();
    return Error::None;
}

Error TempTarget::commit()
{
    if (m_fd >= 0) {
        if (::close(m_fd) != 0) {
            // The descriptor is gone even when close() reports an error; clearing it keeps
            // discard() from closing it again.
            m_fd = -1;
            discard();
            return Error::Write;
        }
        m_fd = -1;
    }
    // No name means nothing was created or it was already committed. A descriptor handed out by
    // releaseFd() is no obstacle: its new owner closes it and only the rename is left to do.
    if (m_temp.empty()) return Error::Write;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        discard();
        return Error::Write;
    }
    m_temp.clear();
    return Error::None;
}

void TempTarget::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

}  // namespace detail
}  // namespace ostrel::imageio
