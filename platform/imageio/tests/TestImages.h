// Shared pieces of the image layer's tests: a scratch folder, patterned test images, file bytes
// and the command-line tools that check written files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ostrel/imageio/imageio.h"

namespace testutil {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/ostrel-imageio-XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }
    // Names in the folder (to prove that nothing was left behind).
    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_path)) out.push_back(e.path().filename());
        return out;
    }

private:
    std::string m_path;
};

// A pattern whose every pixel differs from its neighbours, so turns and mirrors show.
inline ostrel::imageio::Image pattern(uint32_t w, uint32_t h, uint32_t bits, uint32_t channels, bool alpha = false)
{
    ostrel::imageio::Image img;
    img.allocate(w, h, bits, channels, alpha);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* r = img.row(y);
        if (bits == 1) {
            for (uint32_t x = 0; x < w; ++x)
                if (((x * 7 + y * 3) % 5) < 2) r[x / 8] |= uint8_t(0x80 >> (x % 8));
        } else if (bits == 8) {
            for (uint32_t i = 0; i < w * channels; ++i) r[i] = uint8_t((i * 37 + y * 91 + 11) & 0xFF);
        } else {
            auto* r16 = reinterpret_cast<uint16_t*>(r);
            for (uint32_t i = 0; i < w * channels; ++i) r16[i] = uint16_t(i * 4099 + y * 257 + 3);
        }
    }
    return img;
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline bool toolPresent(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string runTool(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

}  // namespace testutil
