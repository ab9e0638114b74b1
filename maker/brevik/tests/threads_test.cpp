// Recognition runs on its caller's thread alone, whatever OpenMP settings the process was started
// with: tesseract's OpenMP threads spin against each other when several recognitions run at once.
#include "TestPages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <thread>
#include <time.h>

using namespace testpages;

namespace {

int threadsOfProcess() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

// The test is registered with OMP_NUM_THREADS and OMP_THREAD_LIMIT set to many threads, as a
// caller's environment may have them.
TEST(RecognitionThreads, OneRecognitionUsesItsCallersThreadAlone) {
    QTemporaryDir dir;
    const std::string output = dir.filePath("page.pdf").toStdString();
    OwnedPage page;
    fillPage(&page, textPage(2400, 3000, sampleLines() + sampleLines() + sampleLines(), 44), PATIMG_TYPE_GRAY, 300);
    DocumentOptions options;
    options.options = KOB_OPTION_SEARCHABLE | KOB_OPTION_DIRECTION;

    // A watcher samples the process's threads while the page is recognised; it is one of them.
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watcher([&] {
        while (!done) {
            most = std::max(most.load(), threadsOfProcess());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (most == 0) std::this_thread::yield();
    const int before = threadsOfProcess();
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    ASSERT_EQ(openPdf(output, options), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    const double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    done = true;
    watcher.join();

    EXPECT_LE(most.load(), before) << "threads were started during the recognition";
    // One busy thread (and a watcher that mostly sleeps) use at most about the wall time.
    EXPECT_LE(cpu, wall * 1.2 + 0.05) << "cpu " << cpu << " s, wall " << wall << " s";
}
