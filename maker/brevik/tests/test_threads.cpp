// Threads of recognition: each runs on its caller's thread alone, whatever OpenMP settings the
// process was started with (tesseract's OpenMP threads spin against each other when several
// recognitions run at once), no more analyse their layout at once than the layout gate lets
// through, and pages of one document are prepared on several threads at once.
#include "TestPages.h"

#include "LayoutGate.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// The layout gate lets as many analyses through at once as its limit and no more; a pass left
// early (at tesseract's first poll between words) lets the next analysis in.
TEST(RecognitionThreads, TheLayoutGateLetsItsLimitThroughAtOnce) {
    brevik::LayoutGate gate(2);
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0, most = 0, passed = 0;
    constexpr int kAnalyses = 5;
    std::vector<std::thread> threads;
    for (int i = 0; i < kAnalyses; ++i)
        threads.emplace_back([&] {
            brevik::LayoutGate::Pass pass(gate);
            std::unique_lock l(mutex);
            most = std::max(most, ++inside);
            changed.notify_all();
            // Two at once unless fewer are left: a gate that let one through at a time waits here
            // until the bound. A gate that let more through has them inside a moment later.
            changed.wait_for(l, std::chrono::minutes(2), [&] { return inside >= 2 || passed + inside == kAnalyses; });
            l.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            l.lock();
            most = std::max(most, inside);
            --inside;
            ++passed;
            l.unlock();
            pass.done();
            pass.done();  // once only
            changed.notify_all();
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(most, 2);
    EXPECT_EQ(passed, kAnalyses);
}

namespace {

std::string pdfPageText(const std::string& file, int page) {
    return run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), QString::fromStdString(file), "-"})
        .out;
}

class Ahead : public ::testing::Test {
protected:
    void TearDown() override { KOBC_exclose(nullptr); }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

const QStringList kPageLines[] = {{"Seven zebras graze quietly"}, {"Orange kites float above"}, {"Wooden boats drift slowly"}};

} // namespace

// Pages prepared at once on threads of their own go into the document in the order they are
// committed, each with its own text, and no more threads than the preparers run meanwhile.
TEST_F(Ahead, PagesPreparedAtOnceAreWrittenInCommitOrder) {
    if (!haveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    const std::string output = path("ahead.pdf"), jpeg = path("second.jpg");
    writeFile(jpeg, jpegBytes(textPage(1400, 500, kPageLines[1], 60), JpegOptions{90, 1, 200, 200}));
    OwnedPage first, third;
    fillPage(&first, textPage(1400, 500, kPageLines[0], 60), PATIMG_TYPE_GRAY, 200);
    fillPage(&third, textPage(1400, 500, kPageLines[2], 60), PATIMG_TYPE_COLOR, 200);
    DocumentOptions options;
    options.options = KOB_OPTION_SEARCHABLE;
    ASSERT_EQ(openPdf(output, options), KOB_OK);

    int32_t handles[3] = {}, results[3] = {-1, -1, -1};
    const int before = threadsOfProcess();
    std::atomic<int> most{0};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            most = std::max(most.load(), threadsOfProcess());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    {
        std::thread a([&] { results[0] = KOBC_spprepare(&first.page, KOB_OPTION_SEARCHABLE, &handles[0]); });
        std::thread b([&] { results[1] = KOBC_addimageprepare(jpeg.c_str(), KOB_OPTION_SEARCHABLE, &handles[1]); });
        std::thread c([&] { results[2] = KOBC_spprepare(&third.page, KOB_OPTION_SEARCHABLE, &handles[2]); });
        a.join();
        b.join();
        c.join();
    }
    done = true;
    watcher.join();
    EXPECT_LE(most.load(), before + 4) << "a watcher and three preparers, nothing more";
    for (int r : results) ASSERT_EQ(r, KOB_OK);
    int32_t dropped = 0;
    ASSERT_EQ(KOBC_spprepare(&first.page, 0, &dropped), KOB_OK);
    ASSERT_EQ(KOBC_spdrop(dropped), KOB_OK);
    EXPECT_EQ(KOBC_spcommit(dropped), KOB_ERR_PARAMETER);
    for (int32_t h : handles) ASSERT_EQ(KOBC_spcommit(h), KOB_OK);
    EXPECT_EQ(KOBC_spcommit(handles[0]), KOB_ERR_PARAMETER) << "a page goes in once";
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);

    EXPECT_EQ(run("qpdf", {"--show-npages", QString::fromStdString(output)}).out, "3\n");
    for (int i = 0; i < 3; ++i) {
        const std::string text = pdfPageText(output, i + 1);
        const auto words = wordsOf(kPageLines[i].join(' ').toStdString());
        EXPECT_EQ(foundWords(text, words), int(words.size())) << "page " << i + 1 << ": " << text;
    }
}

// A page prepared for a document that was closed meanwhile has nowhere to go; in OCR text mode the
// texts follow the order of the commits.
TEST_F(Ahead, PagesBelongToTheirDocument) {
    OwnedPage page, other;
    fillPage(&page, textPage(1400, 500, kPageLines[0], 60), PATIMG_TYPE_GRAY, 200);
    fillPage(&other, textPage(1400, 500, kPageLines[2], 60), PATIMG_TYPE_GRAY, 200);
    int32_t handle = 0;
    EXPECT_EQ(KOBC_spprepare(&page.page, 0, &handle), KOB_ERR_PARAMETER) << "no document is open";
    ASSERT_EQ(openPdf(path("closed.pdf"), DocumentOptions{}), KOB_OK);
    ASSERT_EQ(KOBC_spprepare(&page.page, 0, &handle), KOB_OK);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(KOBC_spprepare(&page.page, 0, nullptr), KOB_ERR_PARAMETER);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    EXPECT_EQ(KOBC_spcommit(handle), KOB_ERR_PARAMETER);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("closed.pdf"))) << "a document without pages leaves no file";

    const std::string text = path("job.txt");
    ASSERT_EQ(KOBC_exmodeset(KOB_MODE_OCR_TEXT, 2, 0), KOB_OK);
    ASSERT_EQ(KOBC_exopen(nullptr, 97, 4), KOB_OK);
    KOB_OCROUTPUT_RECORD record{1, 8, text.c_str()};
    ASSERT_EQ(KOBC_submodeset(KOB_SUBMODE_OCROUTPUT, &record), KOB_OK);
    int32_t first = 0, second = 0;
    std::thread a([&] { EXPECT_EQ(KOBC_spprepare(&page.page, 0, &first), KOB_OK); });
    std::thread b([&] { EXPECT_EQ(KOBC_spprepare(&other.page, 0, &second), KOB_OK); });
    a.join();
    b.join();
    ASSERT_EQ(KOBC_spcommit(second), KOB_OK);
    ASSERT_EQ(KOBC_spcommit(first), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    std::vector<uint8_t> bytes = readFile(text);
    const std::string t(bytes.begin(), bytes.end());
    EXPECT_NE(t.find("zebras"), std::string::npos) << t;
    EXPECT_LT(t.find("boats"), t.find("zebras")) << t;
}

// A process that recognised pages on two engines at once ends normally, whether it exits while
// they are being recognised (the recognitions are stopped and awaited, and the unfinished document
// leaves no file) or after the document is written. The engines' own state goes at exit before the
// library's does: the engines must not be taken apart after it.
TEST(LibraryAtExit, AProcessThatRecognisedOnSeveralEnginesEndsNormally) {
    QTemporaryDir dir;
    const std::string jpeg = dir.filePath("page.jpg").toStdString(), pdf = dir.filePath("doc.pdf").toStdString();
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines += sampleLines();
    // A long page, still being recognised when the process exits; a short one, soon done.
    writeFile(jpeg, jpegBytes(textPage(2480, 3508, lines, 40)));
    const std::string shortPage = dir.filePath("short.jpg").toStdString();
    writeFile(shortPage, jpegBytes(textPage(1240, 400, sampleLines(), 40)));
    for (const char* when : {"running", "finished"}) {
        SCOPED_TRACE(when);
        QFile::remove(QString::fromStdString(pdf));
        const bool running = std::string(when) == "running";
        QProcess helper;
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(BREVIK_EXIT_HELPER, {QString::fromLatin1(when), QString::fromStdString(pdf),
                                          QString::fromStdString(running ? jpeg : shortPage)});
        // The bound only catches a hang.
        ASSERT_TRUE(helper.waitForFinished(5 * 60 * 1000)) << "the process did not end";
        const std::string out = helper.readAll().toStdString();
        ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit) << "the process crashed: " << out;
        EXPECT_EQ(helper.exitCode(), 0) << out;
        EXPECT_NE(out.find("exiting"), std::string::npos) << out;
        const QStringList expected = running ? QStringList{"page.jpg", "short.jpg"}
                                             : QStringList{"doc.pdf", "page.jpg", "short.jpg"};
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
    }
}
