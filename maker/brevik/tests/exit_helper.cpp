// A process that exits while pages of a searchable PDF are being recognised by the library, one
// through the serial call and one prepared ahead on another thread.
//
//   brevik_exit_helper <pdf> <jpeg page>
// Exit code 0, or 2 for bad arguments and 3 when the document could not be opened.
#include "Brevik/Brevik.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    // Other work at exit takes its time, after the library's own clean-up where that runs first.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    const char* jpeg = argv[2];
    if (KOBC_exmodeset(KOB_MODE_PDF, 2, 0) < 0 || KOBC_exopen(argv[1], KOB_OPTION_SEARCHABLE, 4) < 0) return 3;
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
