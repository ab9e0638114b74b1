// Text recognition and text direction through tesseract, with a pool of loaded engines.
#include "Ocr.h"

#include "Brevik/Brevik.h"
#include "LayoutGate.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>

namespace brevik {
namespace {

struct LanguageEntry {
    uint32_t v1, v2;
    const char* name;
};
constexpr LanguageEntry kLanguages[] = {
    {4, 0, "chi_sim"},   {4, 256, "chi_tra"},  {16, 1, "ces"},     {32, 0, "deu"},   {2048, 0, "dan"},
    {64, 0, "spa"},      {4096, 0, "fin"},     {8, 0, "fra"},      {32, 1, "hun"},   {16, 0, "ita"},
    {3, 0, "jpn"},       {1048576, 0, "kor"},  {128, 0, "nld"},    {16384, 0, "nor"}, {64, 1, "pol"},
    {256, 0, "por"},     {8, 3, "rus"},        {32768, 0, "swe"},  {8192, 5, "tur"}, {2, 0, "eng"},
};

// Read by recognitions on any thread, set under the library's lock: guarded of its own, and never
// destroyed, so that a recognition still running at exit finds it.
std::mutex& folderMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::string& dictionaryFolder() {
    static auto* folder = new std::string;
    return *folder;
}
constexpr int kMinTextPixels = 8;

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::vector<std::string> dataFolders() {
    std::vector<std::string> folders;
    std::string named;
    {
        std::lock_guard lock(folderMutex());
        named = dictionaryFolder();
    }
    if (!named.empty()) folders.push_back(withSlash(named) + "tessdata/");
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) folders.push_back(withSlash(prefix));
    folders.push_back("/usr/share/tesseract-ocr/5/tessdata/");
    return folders;
}

// tesseract's OpenMP regions would start a team of spinning threads per recognition; several
// recognitions at once then fight for the cores. With no active parallel level every region runs
// on its caller's thread. The environment (OMP_THREAD_LIMIT) is read once, when the runtime
// loads, which may be long before this library; the setting below holds whenever it is made, and
// is made on the recognising thread, whose own settings the regions follow.
void oneThreadHere() { omp_set_max_active_levels(0); }

struct OneThreadAtLoad {
    OneThreadAtLoad() { oneThreadHere(); }
} gOneThreadAtLoad;

// Engines are kept loaded between pages and documents (loading the language data costs more than
// a small page) and lent out one caller at a time, so that several pages can be recognised at once,
// each with an engine of its own.
struct Engine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string folder;
    std::string language;
};
struct EnginePool {
    std::mutex mutex;
    std::vector<std::unique_ptr<Engine>> idle;
};
// Never destroyed, nor are its engines: they are left to the process's end (see the library's
// state in Brevik.cpp), and stay reachable from here.
EnginePool& pool() {
    static auto* p = new EnginePool;
    return *p;
}
std::atomic<bool> gStopping{false};

// An engine of the folder and language, for one caller until the lease goes.
class EngineLease {
public:
    EngineLease(const std::string& folder, const std::string& language, tesseract::OcrEngineMode mode) {
        {
            std::lock_guard lock(pool().mutex);
            auto& idle = pool().idle;
            for (auto it = idle.begin(); it != idle.end(); ++it)
                if ((*it)->folder == folder && (*it)->language == language) {
                    engine_ = std::move(*it);
                    idle.erase(it);
                    return;
                }
        }
        auto e = std::make_unique<Engine>();
        e->api = std::make_unique<tesseract::TessBaseAPI>();
        if (e->api->Init(folder.c_str(), language.c_str(), mode) != 0) return;
        // Keep the engine's diagnostics off the application's output.
        e->api->SetVariable("debug_file", "/dev/null");
        e->folder = folder;
        e->language = language;
        engine_ = std::move(e);
    }
    ~EngineLease() {
        if (!engine_) return;
        engine_->api->Clear();
        std::lock_guard lock(pool().mutex);
        pool().idle.push_back(std::move(engine_));
    }
    EngineLease(const EngineLease&) = delete;
    EngineLease& operator=(const EngineLease&) = delete;
    tesseract::TessBaseAPI* api() const { return engine_ ? engine_->api.get() : nullptr; }

private:
    std::unique_ptr<Engine> engine_;
};

// Polled by tesseract between words, which it starts reading once the page's layout is analysed:
// the first poll lets the next recognition through the layout gate, and a library that is going
// away stops its recognitions.
bool stopRequested(void* layout, int) {
    static_cast<LayoutGate::Pass*>(layout)->done();
    return gStopping.load();
}

} // namespace

LayoutGate& LayoutGate::process() {
    static auto* gate = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        return new LayoutGate(unsigned(cores / 4));  // never destroyed, as the engines
    }();
    return *gate;
}

std::string languageFor(uint32_t value1, uint32_t value2) {
    for (const auto& l : kLanguages)
        if (l.v1 == value1 && l.v2 == value2) return l.name;
    return "eng";
}

void setDictionaryFolder(const std::string& folder) {
    std::lock_guard lock(folderMutex());
    dictionaryFolder() = folder;
}

std::string findDataFile(const std::string& fileName) {
    for (const auto& f : dataFolders())
        if (isFile(f + fileName)) return f;
    return {};
}

bool languageAvailable(const std::string& language) { return !findDataFile(language + ".traineddata").empty(); }

int32_t recognise(Pix** page, const std::string& language, int xDpi, std::vector<Word>* words, std::string* text) {
    struct Owned {
        Pix** pix;
        ~Owned() { pixDestroy(pix); }
    } owned{page};
    Pix* pix = *page;
    if (!languageAvailable(language)) return KOB_ERR_DICTIONARY;
    if (words) words->clear();
    if (text) text->clear();
    // No text fits on a page of a few pixels.
    if (pixGetWidth(pix) < kMinTextPixels || pixGetHeight(pix) < kMinTextPixels) return KOB_OK;
    EngineLease engine(findDataFile(language + ".traineddata"), language, tesseract::OEM_DEFAULT);
    tesseract::TessBaseAPI* api = engine.api();
    if (!api) return KOB_ERR_RECOGNITION;
    oneThreadHere();
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(pix);  // the engine takes a copy of its own
    pixDestroy(page);
    api->SetSourceResolution(xDpi > 0 ? xDpi : 300);
    LayoutGate::Pass layout(LayoutGate::process());
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = &layout;
    if (gStopping || api->Recognize(&monitor) != 0 || gStopping) return KOB_ERR_RECOGNITION;
    layout.done();
    if (text) {
        std::unique_ptr<char[]> all(api->GetUTF8Text());
        *text = all ? all.get() : "";
    }
    if (words) {
        words->clear();
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> w(it->GetUTF8Text(tesseract::RIL_WORD));
                if (!w || !w[0]) continue;
                Word word{w.get(), 0, 0, 0, 0};
                if (!it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) continue;
                if (word.right <= word.left || word.bottom <= word.top) continue;
                words->push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
        }
    }
    return KOB_OK;
}

int32_t detectDirection(Pix* pix, int* degrees, float* confidence) {
    *degrees = 0;
    *confidence = 0;
    if (!languageAvailable("osd")) return KOB_ERR_DICTIONARY;
    if (pixGetWidth(pix) < kMinTextPixels || pixGetHeight(pix) < kMinTextPixels) return KOB_OK;
    EngineLease engine(findDataFile("osd.traineddata"), "osd", tesseract::OEM_TESSERACT_ONLY);
    tesseract::TessBaseAPI* api = engine.api();
    if (!api) return KOB_ERR_DICTIONARY;
    oneThreadHere();
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    api->SetImage(pix);
    l_int32 xres = 0, yres = 0;
    pixGetResolution(pix, &xres, &yres);
    api->SetSourceResolution(xres > 0 ? xres : 300);
    int orient = 0;
    float conf = 0, scriptConf = 0;
    const char* script = nullptr;
    // orient is the clockwise turn the page has undergone; undoing it is the same counter-clockwise.
    if (api->DetectOrientationScript(&orient, &conf, &script, &scriptConf)) {
        *degrees = ((orient % 360) + 360) % 360;
        *confidence = conf;
    }
    return KOB_OK;
}

void stopRecognitions() { gStopping = true; }

} // namespace brevik
