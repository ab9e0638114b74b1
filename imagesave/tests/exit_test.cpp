// A process that exits while a save job still recognises pages ends normally: the engine cancels
// the job and waits for it when it goes, the open document is completed with the pages in it and
// nothing half-written stays behind.
#include <QProcess>

#include "pages.h"

namespace io = ostrel::imageio;

namespace {

struct ExitCase {
    const char* mode;
    const char* output;
};

class ExitWithJob : public ::testing::TestWithParam<ExitCase> {};

}  // namespace

TEST_P(ExitWithJob, EndsNormallyAndLeavesCompleteFilesOnly)
{
    dt::TempDir dir;
    QStringList args{GetParam().mode, dir.qfile(GetParam().output)};
    for (int i = 0; i < 6; ++i) {
        args << dir.qfile("page" + std::to_string(i) + ".tif");
        QStringList lines;
        for (int k = 0; k < 30; ++k) lines += pt::sampleLines();
        pt::writePage(args.back().toStdString(), io::FileType::Tiff, pt::textPage(2480, 3508, lines, 40), 300, true);
    }
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(DOX_EXIT_HELPER, args);
    // The bound only catches a hang.
    ASSERT_TRUE(helper.waitForFinished(5 * 60 * 1000)) << "the process did not end";
    const std::string out = helper.readAll().toStdString();
    ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit) << "the process crashed: " << out;
    ASSERT_EQ(helper.exitCode(), 0) << out;
    EXPECT_NE(out.find("of 6 pages saved, finished 0"), std::string::npos) << "it exited with the job running: " << out;

    const std::string output = dir.file(GetParam().output);
    if (std::string(GetParam().mode) == "pdf" && dt::exists(output) && dt::toolPresent("qpdf")) {
        int status = -1;
        const std::string check = dt::runTool("qpdf --check " + pt::quoted(output), &status);
        EXPECT_EQ(status, 0) << check;
    }
    for (const std::string& name : dir.entries())
        EXPECT_TRUE(name.rfind("page", 0) == 0 || name == GetParam().output ||
                    name == std::string(GetParam().output) + ".tmp")
            << "left behind: " << name;
    EXPECT_TRUE(std::filesystem::is_empty(output + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Jobs, ExitWithJob,
                         ::testing::Values(ExitCase{"pdf", "job.pdf"}, ExitCase{"ocr", "job.txt"}),
                         [](const auto& info) { return std::string(info.param.mode); });
