// For tests: the user's folders pointed at a test's own folder, and put back afterwards.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <vector>

namespace ostrel::testing {

// Saves the variables named and puts each back (set to its old value, or unset) when it goes.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~EnvironmentGuard()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->set)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// HOME at the folder, and the desktop's own folders unset so that they follow it
// (~/.config, ~/.cache, ~/.local/share, the pictures folder of ~/.config/user-dirs.dirs):
// nothing the code under test writes below the user's folders reaches the real ones.
inline void usePrivateHome(const QString& home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qunsetenv(name);
}

// A guard over HOME, the desktop's folders, the runtime folders and OSTREL_ROOT, then
// usePrivateHome: the usual start of a fixture.
class PrivateHome {
public:
    explicit PrivateHome(const QString& home) { usePrivateHome(home); }

private:
    EnvironmentGuard guard_{"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                            "OSTREL_ROOT", "OSTREL_RUNTIME_DIR", "OSTREL_EVENT_SOCKET_DIR"};
};

}  // namespace ostrel::testing
