// Entering private network and host-name namespaces.
#include "ProcessNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Becomes true only when enterPrivateNetwork() has both the namespaces and a working loopback.
bool g_private = false;

bool qgetenvEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return !value || !*value;
}

// Opens without O_CREAT and writes in a single call, since the kernel accepts an ID map only as
// one write.
bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool enterPrivateNetwork()
{
    if (!qgetenvEmpty("NIMBREL_TEST_SHARED_NETWORK")) {
        std::fprintf(stderr, "NIMBREL_TEST_SHARED_NETWORK: the tests use this machine's loopback\n");
        return false;
    }
    // Read before unshare(): inside a new user namespace without a map, these calls would return
    // the overflow IDs instead.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // The plain attempt needs privileges; without them, a user namespace created in the same call
    // grants the rights for the other two.
    if (::unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWUTS) != 0) {
            std::fprintf(stderr, "no private network namespace here: the tests use this machine's loopback\n");
            return false;
        }
        // Must precede gid_map: the kernel refuses an unprivileged group map while setgroups is
        // still allowed.
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    g_private = loopbackUp();
    if (!g_private)
        std::fprintf(stderr, "the private network's loopback could not be brought up\n");
    return g_private;
}

bool inPrivateNetwork()
{
    return g_private;
}
