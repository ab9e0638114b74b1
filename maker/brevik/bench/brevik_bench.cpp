// Timing of a 300 dpi A4 JPEG page written as a PDF page, plain and searchable, beside a plain wrap
// of the same JPEG bytes and the tesseract command line on the same image.
//
//   brevik_bench [repetitions]      (run from any folder; works in a temporary folder)
//
// The library recognises on one thread whatever the environment; the tesseract command line
// follows OMP_THREAD_LIMIT, so set it to 1 to compare like with like.
#include "../tests/TestPages.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace testpages;

namespace {

// Runs the step the given number of times on the monotonic clock and returns the median in
// seconds, which one slow run cannot pull up as it would a mean. At least one repetition is
// required, since the first and middle elements are read unconditionally; main clamps its counts
// to that. A failing step ends the whole program, so no ratio is ever printed from a partial run.
double seconds(const std::function<bool()>& step, int repetitions, double* first) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!step()) {
            std::fprintf(stderr, "step failed\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // Taken before the sort, while the front is still the run made first rather than the fastest.
    if (first) *first = times.front();
    std::sort(times.begin(), times.end());
    // For an even count this is the upper of the two middle values: 20 runs give index 10, the
    // 11th smallest, and 3 runs give index 1.
    return times[times.size() / 2];
}

// The JPEG bytes wrapped unchanged into a one-page PDF, the least any writer must do
// (read, write, flush to disk).
bool plainWrap(const std::string& jpegPath, const std::string& pdfPath, int width, int height, bool sync) {
    std::FILE* in = std::fopen(jpegPath.c_str(), "rb");
    if (!in) return false;
    std::fseek(in, 0, SEEK_END);
    std::vector<uint8_t> jpeg(size_t(std::ftell(in)));
    std::fseek(in, 0, SEEK_SET);
    bool read = std::fread(jpeg.data(), 1, jpeg.size(), in) == jpeg.size();
    std::fclose(in);
    if (!read || jpeg.empty()) return false;
    std::FILE* f = std::fopen(pdfPath.c_str(), "wb");
    if (!f) return false;
    // The buffer must be set before the first write to the stream.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::vector<long> offsets;
    long pos = 0;
    // Keeps the byte position by hand, because the cross-reference table needs the offset of each
    // object. Anything written without this helper must advance pos itself, as the JPEG bytes
    // below do.
    auto put = [&](const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), f);
        pos += long(s.size());
    };
    // Pixels to points at a fixed 300 dpi: 2480 x 3508 gives 595.20 x 841.92.
    const double wPt = width * 72.0 / 300, hPt = height * 72.0 / 300;
    char buf[256];
    put("%PDF-1.4\n");
    offsets.push_back(pos);
    put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    offsets.push_back(pos);
    put("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    offsets.push_back(pos);
    std::snprintf(buf, sizeof buf,
                  "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n",
                  wPt, hPt);
    put(buf);
    offsets.push_back(pos);
    // The colour space is fixed to one gray component, so the JPEG passed in must be gray, as the
    // page made in main is.
    std::snprintf(buf, sizeof buf,
                  "4 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length %zu >>\nstream\n",
                  width, height, jpeg.size());
    put(buf);
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    pos += long(jpeg.size());
    put("\nendstream\nendobj\n");
    offsets.push_back(pos);
    // An image is drawn into the unit square, so the matrix scales it to the full page size.
    std::snprintf(buf, sizeof buf, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", wPt, hPt);
    std::string content = buf;
    put("5 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n");
    long xref = pos;
    put("xref\n0 6\n0000000000 65535 f \n");
    for (long o : offsets) {
        // Entries must be exactly 20 bytes and follow the object numbers 1 to 5; with the free
        // entry 0 they make the 6 of the table header and of /Size.
        std::snprintf(buf, sizeof buf, "%010ld 00000 n \n", o);
        put(buf);
    }
    put("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    // fsync sees only what has reached the kernel, so the stdio buffer is flushed first.
    bool ok = std::fflush(f) == 0 && (!sync || ::fsync(::fileno(f)) == 0);
    // fclose comes first in the condition so that the file is closed even after a failed flush.
    return std::fclose(f) == 0 && ok;
}

// Times the whole life of a document, including the close, because the finished PDF appears at its
// path only then.
bool libraryPage(const std::string& jpegPath, const std::string& pdfPath, uint32_t options) {
    DocumentOptions o;
    o.options = options;
    return openPdf(pdfPath, o) == KOB_OK && KOBC_addimage(jpegPath.c_str()) == KOB_OK && KOBC_exclose(nullptr) == KOB_OK;
}

bool tesseractCommand(const std::string& jpegPath, const std::string& outBase) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("tesseract", "tesseract", jpegPath.c_str(), outBase.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec fails. _exit keeps the child from flushing the parent's
        // copied stdio buffers and from running exit handlers, among them the library's own
        // teardown.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and becomes 1.
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const std::string jpegPath = dir.filePath("a4.jpg").toStdString();
    const std::string pdfPath = dir.filePath("out.pdf").toStdString();

    // A4 at 300 dpi: 2480 x 3508 pixels, a page of 10-point text.
    QStringList lines;
    const QStringList sample = sampleLines();
    for (int i = 0; i < 40; ++i) lines << sample[i % sample.size()] + " " + sample[(i + 3) % sample.size()];
    QImage page = textPage(2480, 3508, lines, 42);
    JpegOptions jo;
    jo.gray = true;
    jo.quality = 85;
    writeFile(jpegPath, jpegBytes(page, jo));
    std::printf("page: 2480 x 3508 gray JPEG, %zu bytes, 300 dpi; OMP_THREAD_LIMIT=%s; %d repetitions (median)\n",
                readFile(jpegPath).size(), std::getenv("OMP_THREAD_LIMIT") ? std::getenv("OMP_THREAD_LIMIT") : "unset",
                reps);

    const int passReps = std::max(reps, 20);
    double wrapNoSync = seconds([&] { return plainWrap(jpegPath, pdfPath, 2480, 3508, false); }, passReps, nullptr);
    double wrapSync = seconds([&] { return plainWrap(jpegPath, pdfPath, 2480, 3508, true); }, passReps, nullptr);
    double pass = seconds([&] { return libraryPage(jpegPath, pdfPath, 0); }, passReps, nullptr);
    std::printf("plain wrap of the JPEG bytes      %8.2f ms (without fsync %.2f ms)\n", wrapSync * 1e3, wrapNoSync * 1e3);
    std::printf("library pass-through page         %8.2f ms  ratio %.2f to the wrap with fsync, %.2f without\n",
                pass * 1e3, pass / wrapSync, pass / wrapNoSync);

    const std::string outBase = dir.filePath("tess").toStdString();
    // An untimed run that tells whether the command works; a failed exec arrives here as exit
    // status 127, hence false.
    bool haveTesseract = tesseractCommand(jpegPath, outBase);
    double firstSearchable = 0;
    // The first run carries the loading of the language data, which later runs in this process
    // reuse. The command line is a new process each time and loads it on every run, so both ratios
    // are printed below.
    double searchable =
        seconds([&] { return libraryPage(jpegPath, pdfPath, KOB_OPTION_SEARCHABLE); }, reps, &firstSearchable);
    std::printf("library searchable page           %8.2f ms  (first, with loading the language data: %.2f ms)\n",
                searchable * 1e3, firstSearchable * 1e3);
    if (haveTesseract) {
        double cli = seconds([&] { return tesseractCommand(jpegPath, outBase); }, reps, nullptr);
        std::printf("tesseract command line (text)     %8.2f ms\n", cli * 1e3);
        std::printf("searchable / command line         %8.2f (first page %.2f)\n", searchable / cli, firstSearchable / cli);
    } else {
        std::printf("tesseract command line: not installed (Debian package tesseract-ocr)\n");
    }
    return 0;
}
