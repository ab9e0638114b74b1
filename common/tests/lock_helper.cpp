// Helper process for the named-lock tests.
//   lock_helper <bundle-id|-> <folder> <name> hold <ms>   take the lock, print "locked", keep it
//                                                          until stdin closes, then release it
//   lock_helper <bundle-id|-> <folder> <name> race <ms>   as hold, but first wait for one line on
//                                                          stdin, so that several start at once
//   lock_helper <bundle-id|-> <folder> <name> count <n>   n times: lock, increment the number
//                                                          in <folder>/counter, unlock
#include <Brask/Brask.h>

#include <ostrel/platform/identity.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool increment(const std::string& path)
{
    long value = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &value) != 1)
            value = 0;
        std::fclose(f);
    }
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "%ld\n", value + 1);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    if (std::strcmp(argv[1], "-") != 0)
        ostrel::platform::setBundleIdentifier(QString::fromUtf8(argv[1]));
    const QString folder = QString::fromUtf8(argv[2]);
    const QString name = QString::fromUtf8(argv[3]);
    const std::string mode = argv[4];
    const unsigned long arg = std::strtoul(argv[5], nullptr, 10);

    ICMLOCK_CLASS* lock = nullptr;
    if (NEW_CMLOCK_CLASS(&lock, &folder, &name) != 0)
        return 3;
    int rc = 0;
    if (mode == "hold" || mode == "race") {
        char go[64];
        if (mode == "race" && !std::fgets(go, sizeof go, stdin))
            return 6;
        const StatusCode code = lock->ComLock(static_cast<uint32_t>(arg));
        if (code != 0) {
            std::printf("failed %X\n", code);
            std::fflush(stdout);
            rc = 1;
        } else {
            std::printf("locked\n");
            std::fflush(stdout);
            char buf[64];
            while (std::fgets(buf, sizeof buf, stdin)) {
            }
            lock->ComUnLock();
        }
    } else if (mode == "count") {
        const std::string counter = std::string(argv[2]) + "/counter";
        for (unsigned long i = 0; i < arg && rc == 0; ++i) {
            if (lock->ComLock(60000) != 0) {
                rc = 4;
                break;
            }
            if (!increment(counter))
                rc = 5;
            lock->ComUnLock();
        }
    } else {
        rc = 2;
    }
    DELETE_CMLOCK_CLASS(&lock);
    return rc;
}
