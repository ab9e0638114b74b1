// Whole-file reads and hidden temporary files that appear at their path only when complete.
#include "Files.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace brevik {

bool readWholeFile(const std::string& path, std::vector<uint8_t>* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    try {
        out->resize(size_t(st.st_size));
    } catch (...) {
        ::close(fd);
        return false;
    }
    size_t got = 0;
    while (got < out->size()) {
        ssize_t r = ::read(fd, out->data() + got, out->size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    ::close(fd);
    if (got != out->size()) return false;
    return true;
}

int createHiddenTemp(const std::string& path, std::string* tempPath) {
    if (path.empty() || path.back() == '/') return -1;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Leave room for the marks within the file name limit (255 bytes) of a name that fits it.
    if (base.size() > 200) base.resize(200);
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = dir + "." + base + ".";
        for (int i = 0; i < 8; ++i) name += alphabet[rng() % 36];
        name += ".part";
        // 0666 through the process's umask, as any newly saved document.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *tempPath = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

} // namespace brevik
