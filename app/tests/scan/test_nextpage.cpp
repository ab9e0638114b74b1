// The next-page decision with file names only: the interleaving of a manual two-sided scan, the
// question when the counts differ, the panel between pages and the stitch window's call.
#include "tests/support/ScanRoadFixtures.h"

using namespace apptest;

namespace {

constexpr int kId = AppInstance::Launch;

class NextPage : public ScanRoad {
protected:
    // The request as a run named `name` with its first page `first` left it.
    void runOf(const char* name, uint32_t first = 1)
    {
        const QString output = QDir(temporary).filePath(QString::fromLatin1(name));
        module.scanParam()->SetOutFileName(&output);
        module.scanParam()->SetIndex(first);
        module.scanParam()->SetOutFormat(CM_FORMAT_JPEG);
    }
    // The front pass of three sheets, then the turn-over dialog answered with OK.
    void frontPass(int pages = 3)
    {
        runOf("F");
        settings->modes.push_back(2);
        ASSERT_EQ(module.RequireNextScan(nullptr, 3303, kId, pages), 1);
    }
    QString f(int n) const { return page(uint32_t(n), ".jpg", QStringLiteral("F")); }
    QString b(int n) const { return page(uint32_t(n), ".jpg", QStringLiteral("B")); }
};

}  // namespace

TEST_F(NextPage, TheFrontPassWaitsForTheTurnOverDialogOfItsMode)
{
    runOf("F");
    settings->modes = {2};
    windows->onDialog = [](const ScanDialogRequest&) { return 2; };
    EXPECT_EQ(module.RequireNextScan(nullptr, 3303, kId, 3), 2);   // the dialog's answer
    EXPECT_EQ(module.frontPages(), (QStringList{f(1), f(2), f(3)}));
    EXPECT_TRUE(module.backPending());
    EXPECT_EQ(module.GetScanedImage(), nullptr);
    EXPECT_EQ(settings->situations, (std::vector<uint32_t>{0}));

    // Each mode has its dialog, opened application-modal with the turn-over title.
    const int dialogs[] = {8104, 8105, 8102, 8103};
    for (int mode = 2; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        windows->dialogs.clear();
        engine->runs = {{3}};
        settings->modes = {mode};
        module.ScanProcess(nullptr, 3303, kId);   // Cancel after the front pass: the fronts stay
        ASSERT_EQ(windows->dialogIDs().size(), 1u);
        EXPECT_EQ(windows->dialogs.back().dialogID, dialogs[mode - 2]);
        EXPECT_EQ(windows->dialogs.back().titleID, 9139);
        EXPECT_EQ(windows->dialogs.back().showMode, 1);
        EXPECT_EQ(listed().size(), 3);
    }
}

TEST_F(NextPage, BacksScannedFromTheTurnedStackInterleaveInReadingOrder)
{
    frontPass();
    runOf("B");   // B_0001 is the back of the third sheet
    EXPECT_EQ(module.RequireNextScan(nullptr, 3303, kId, 3), 2);
    EXPECT_EQ(module.collectedPages(), (QStringList{f(1), b(3), f(2), b(2), f(3), b(1)}));
    EXPECT_FALSE(module.backPending());
    EXPECT_TRUE(module.frontPages().isEmpty());
    EXPECT_EQ(settings->situations, (std::vector<uint32_t>{0, 3}));
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(NextPage, FewerBacksAfterAnErrorPutTheUnturnedSheetsFirst)
{
    frontPass();
    runOf("B");
    module.setEngineStatus(10);
    EXPECT_EQ(module.RequireNextScan(nullptr, 3303, kId, 2), 2);
    EXPECT_EQ(module.collectedPages(), (QStringList{f(1), f(2), b(2), f(3), b(1)}));
    EXPECT_TRUE(env.presenter->boxes.empty());   // no question after an error
    EXPECT_EQ(settings->situations.back(), 4u);
}

TEST_F(NextPage, DifferentCountsAfterANormalBackPassAsk)
{
    frontPass();
    runOf("B");
    EXPECT_EQ(module.RequireNextScan(nullptr, 3303, kId, 2), 2);
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0x98B00}));
    EXPECT_EQ(module.collectedPages(), (QStringList{f(1), b(2), f(2), b(1), f(3)}));
}

TEST_F(NextPage, AnswerTwoToTheQuestionThrowsBothPassesAway)
{
    for (const QString& p : {f(1), f(2), f(3), b(1), b(2)})
        touch(p);
    frontPass();
    runOf("B");
    env.presenter->answer = 2;
    EXPECT_EQ(module.RequireNextScan(nullptr, 3303, kId, 2), 2);
    EXPECT_TRUE(module.collectedPages().isEmpty());
    EXPECT_EQ(module.GetScanedImage(), nullptr);
    for (const QString& p : {f(1), f(2), f(3), b(1), b(2)})
        EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
    EXPECT_EQ(settings->situations.back(), 4u);
}

TEST_F(NextPage, AnErrorAtTheEndOfTheFrontPassKeepsTheFrontsWithoutTurningOver)
{
    runOf("F");
    module.setEngineStatus(13);
    settings->modes = {2};
    EXPECT_EQ(module.RequireNextScan(nullptr, 3303, kId, 2), 2);
    EXPECT_TRUE(windows->dialogs.empty());
    EXPECT_EQ(module.frontPages(), (QStringList{f(1), f(2)}));
}

TEST_F(NextPage, TheModesAnswerAtOnceOrThroughThePanelBetweenPages)
{
    runOf("F");
    settings->modes = {-1, 0, 7, 1, 1};
    windows->finishAnswers = {1, 2};
    EXPECT_EQ(module.RequireNextScan(nullptr, 3338, kId, 1), 1);
    EXPECT_EQ(module.RequireNextScan(nullptr, 3338, kId, 1), 2);
    EXPECT_EQ(module.RequireNextScan(nullptr, 3338, kId, 1), 2);
    EXPECT_EQ(module.RequireNextScan(nullptr, 3338, kId, 1), 1);
    EXPECT_EQ(module.RequireNextScan(nullptr, 3338, kId, 1), 2);
    EXPECT_EQ(windows->scanFinishes, 2);
    EXPECT_EQ(settings->situations, (std::vector<uint32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(listed().size(), 5);

    // The stitch window's end adds nothing; a stitch piece has a situation of its own.
    module.RequireNextScan(nullptr, 3306, kId, -1);
    module.RequireNextScan(nullptr, 8111, kId, 1);
    EXPECT_EQ(listed().size(), 6);
    EXPECT_EQ(settings->situations, (std::vector<uint32_t>{0, 0, 0, 0, 0, 2, 1}));
}

TEST_F(NextPage, TheLoopHandsOnTheInterleavedPagesOrTheFrontsAfterACancel)
{
    engine->runs = {{3}, {3}};
    settings->modes = {2, 0};
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    // The backs continue the numbering: 4 is the back of the third sheet.
    EXPECT_EQ(listed(), (QStringList{page(1), page(6), page(2), page(5), page(3), page(4)}));
    EXPECT_EQ(module.pagesTaken(), 6);

    module.ClearScanedImage();
    engine->runs = {{3}};
    settings->modes = {2};
    windows->onDialog = [](const ScanDialogRequest&) { return 2; };   // Cancel in the turn-over dialog
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    EXPECT_EQ(listed(), (QStringList{page(7), page(8), page(9)}));
    EXPECT_FALSE(module.backPending());
}
