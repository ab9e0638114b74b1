#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DOX/DOX.h"
#include "SaveModuleCodes.h"
#include "SaveModuleCore.h"
#include "ostrel/imageio/imageio.h"

namespace dt {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/ostrel-dox-XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    QString qfile(const std::string& name) const { return QString::fromStdString(file(name)); }
    const std::string& path() const { return m_path; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_path)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string m_path;
};

struct Str {
    ICMSTR_CLASS* p = nullptr;
    explicit Str(const QString& s) { NEW_CMSTR_CLASS_WSTR_LEN(&p, &s, 1024); }
    explicit Str(const std::string& s) : Str(QString::fromStdString(s)) {}
    ~Str() { if (p) DELETE_CMSTR_CLASS(&p); }
};

struct Xform {
    ISM_XFORM_INFO* p = nullptr;
    Xform(uint32_t in, uint32_t out, int16_t resize = 4553)
    {
        NEW_SM_XFORM_INFO(&p);
        p->SetXformType(in, out);
        p->SetResizeImage(resize);
        p->SetAdjustSkew(4081);
        p->SetAdjustDocumentDirection(4081);
        p->SetImageCompression(4462);
        const QString dev = "Model Z100", sw = "Pictavo 2.0";
        p->SetDeviceName(&dev);
        p->SetSoftwareName(&sw);
    }
    ~Xform() { if (p) DELETE_SM_XFORM_INFO(&p); }
};

struct ImageInfo {
    ISM_IMAGE_INFO* p = nullptr;
    ImageInfo(const SM_ImageProperty_Struct& prop, const QString& in, const QString& out)
    {
        NEW_SM_IMAGE_INFO_PARAM(&p, &prop, &in, &out);
    }
    ~ImageInfo() { if (p) DELETE_SM_IMAGE_INFO(&p); }
};

struct Options {
    ISM_OPTION_INFO* p = nullptr;
    explicit Options(int16_t rotation = 4750)
    {
        NEW_SM_OPTION_INFO(&p);
        p->SetRotation(rotation);
        p->SetAutoImageProcess(4081);
    }
    ~Options() { if (p) DELETE_SM_OPTION_INFO(&p); }
};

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

inline bool exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// Raw lines as a scanner delivers them: R,G,B; 16-bit samples little-endian; 1 bit = white.
inline std::vector<uint8_t> rawPage(uint32_t w, uint32_t h, uint32_t bitsPerPixel, size_t bytesPerLine)
{
    std::vector<uint8_t> d(bytesPerLine * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (size_t i = 0; i < (size_t(w) * bitsPerPixel + 7) / 8; ++i) d[y * bytesPerLine + i] = uint8_t((i * 7 + y * 13) & 0xFF);
    return d;
}

// Tests wait for an event or a state; the bound only catches a hang (a loaded machine is slow,
// never this slow).
constexpr std::chrono::minutes kHangBound{5};

// Waits until `done` holds; false when it never did within the bound.
template <typename Done>
bool waitUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        ComSleep(1);
    }
    return true;
}

// Waits for the engine's job to finish (the progress says so or fails). A job that has not
// ended within the bound is a failure, and is cancelled and joined, so that it never runs on
// after the test's folders are gone.
inline uint8_t waitForJob(SM_ProgressInfo_struct* info)
{
    uint8_t ok = 0;
    if (waitUntil([&] {
            ok = SM_GetProgressInfo(info);
            return !ok || info->bFinishSaveProcess;
        }))
        return ok;
    ADD_FAILURE() << "the job did not end";
    SM_SetCancelFlag();
    SM_TerminateSaveModule();
    return 0;
}

inline uint32_t lastError()
{
    uint32_t c = 0;
    SM_GetErrorMessage(&c);
    return c;
}

}  // namespace dt
