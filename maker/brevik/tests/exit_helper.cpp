// A process that exits after the library recognised pages of a searchable PDF on several engines
// at once: while two of them are still being recognised (one through the serial call, one
// prepared ahead on another thread), or once four pages, recognised and turned upright on threads
// of their own, are written and the document is closed.
//
//   brevik_exit_helper running|finished <pdf> <jpeg page>
// Exit code 0, or 2 for bad arguments and 3 when the document could not be opened or written.
#include "Brevik/Brevik.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

namespace {

int exitWhileRecognising(const char* jpeg) {
    // Other work at exit takes its time, after the library's own clean-up where that runs first.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    std::thread([jpeg] { KOBC_addimage(jpeg); }).detach();
    std::thread([jpeg] {
        int32_t handle = 0;
        if (KOBC_addimageprepare(jpeg, KOB_OPTION_SEARCHABLE, &handle) == KOB_OK) KOBC_spcommit(handle);
    }).detach();
    // Both pages are being recognised now; the process exits in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::puts("exiting");
    return 0;
}

int exitAfterRecognising(const char* jpeg) {
    // Other work at exit allocates memory after the engines' shared state has gone (handlers run
    // in the reverse order of their registration), so that memory freed by it is used again.
    std::atexit([] {
        static void* held[4096];   // still reachable: no leak
        for (size_t i = 0; i < std::size(held); ++i) {
            const size_t size = 16 + (i % 256) * 16;
            held[i] = std::malloc(size);
            if (held[i]) std::memset(held[i], 0xA5, size);
        }
    });
    // Recognition and the text direction: engines of both kinds, several of each.
    constexpr uint32_t kOptions = KOB_OPTION_SEARCHABLE | KOB_OPTION_DIRECTION;
    constexpr int kPages = 4;
    int32_t handles[kPages] = {};
    int32_t results[kPages] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPages; ++i)
        threads.emplace_back([&, i] { results[i] = KOBC_addimageprepare(jpeg, kOptions, &handles[i]); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kPages; ++i)
        if (results[i] != KOB_OK || KOBC_spcommit(handles[i]) != KOB_OK) return 3;
    if (KOBC_exclose(nullptr) != KOB_OK) return 3;
    std::puts("exiting");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const bool running = std::strcmp(argv[1], "running") == 0;
    if (!running && std::strcmp(argv[1], "finished") != 0) return 2;
    if (KOBC_exmodeset(KOB_MODE_PDF, 2, 0) < 0 || KOBC_exopen(argv[2], KOB_OPTION_SEARCHABLE, 4) < 0) return 3;
    return running ? exitWhileRecognising(argv[3]) : exitAfterRecognising(argv[3]);
}
