// The desktop's applications: the default application of a file type or URL scheme, an
// application found by its name, and documents and URLs handed to their default handlers. The
// real one asks `xdg-mime`, reads the desktop entries of the XDG application folders and opens
// with `xdg-open`; tests install a fake.
#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

struct DesktopApplication {
    QString name;       // the entry's display name
    QString path;       // the desktop entry file
    QString iconName;   // a theme icon name or an absolute image path
    QIcon icon() const;
};

class DesktopServices {
public:
    virtual ~DesktopServices();
    // The default application of a MIME type ("inode/directory", "image/jpeg", "text/plain") or of
    // a URL scheme ("x-scheme-handler/mailto").
    virtual std::optional<DesktopApplication> defaultApplication(const QString& mimeType) = 0;
    // An installed application of this name (".app" at the end is not part of the name).
    virtual std::optional<DesktopApplication> findApplication(const QString& name) = 0;
    // Hands a document, folder or URL to the desktop's default handler; true when the handler
    // was started (it is not waited for).
    virtual bool openURL(const QUrl& url) = 0;
};

// The services in use; tests may install their own (null restores the real one).
DesktopServices& desktopServices();
void setDesktopServices(std::shared_ptr<DesktopServices> services);

// The real services over `xdg-mime` and the XDG application folders.
class XdgDesktopServices final : public DesktopServices {
public:
    std::optional<DesktopApplication> defaultApplication(const QString& mimeType) override;
    std::optional<DesktopApplication> findApplication(const QString& name) override;
    bool openURL(const QUrl& url) override;

    // A desktop entry file read as an application (nothing for a file that is none).
    static std::optional<DesktopApplication> readDesktopEntry(const QString& path);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
    static QStringList applicationFolders();
};
