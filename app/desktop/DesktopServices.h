// The desktop's applications: the default application of a file type or URL scheme, an
// application found by its name, documents and URLs handed to their default handlers, files shown
// in the file manager, a new mail with attachments and applications started with documents. The
// real one asks `xdg-mime`, reads the desktop entries of the XDG application folders, opens with
// `xdg-open`, reveals over D-Bus and writes mail with `xdg-email`; tests install a fake.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

struct DesktopApplication {
    QString name;       // the entry's display name
    QString path;       // the desktop entry file
    QString iconName;   // a theme icon name or an absolute image path
    QString exec = {};  // the entry's Exec line, as written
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
    // Shows the files selected in the file manager; true when it was asked (the request is
    // answered before this returns, within a few seconds). The files exist and are absolute.
    virtual bool revealFiles(const QStringList& paths) = 0;
    // A new mail in the default mail program with the files attached; true when it was started.
    virtual bool composeMail(const QStringList& attachments) = 0;
    // Starts an application (an executable file, a desktop entry or a bundle folder "X.app")
    // detached with the documents, then each option, as its arguments; true when it started.
    virtual bool launchApplication(const QString& application, const QStringList& documents,
                                   const QStringList& options) = 0;
};

// The services in use; tests may install their own (null restores the real one).
DesktopServices& desktopServices();
void setDesktopServices(std::shared_ptr<DesktopServices> services);

// The real services over `xdg-mime` and the XDG application folders.
class XdgDesktopServices : public DesktopServices {
public:
    std::optional<DesktopApplication> defaultApplication(const QString& mimeType) override;
    std::optional<DesktopApplication> findApplication(const QString& name) override;
    bool openURL(const QUrl& url) override;
    bool revealFiles(const QStringList& paths) override;
    bool composeMail(const QStringList& attachments) override;
    bool launchApplication(const QString& application, const QStringList& documents,
                           const QStringList& options) override;

    // A desktop entry file read as an application (nothing for a file that is none).
    static std::optional<DesktopApplication> readDesktopEntry(const QString& path);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
    static QStringList applicationFolders();

protected:
    // Whether a user sees what is opened (tests stand in for a display).
    virtual bool canShowWindows() const;
};
