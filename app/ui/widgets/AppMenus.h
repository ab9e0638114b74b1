// The application, edit and window menus: actions found by their tag (QAction::data) and titled
// from string ids; the main window puts them in its menu bar.
#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QMenu;

class AppMenus : public QObject {
    Q_OBJECT
public:
    explicit AppMenus(QObject* parent = nullptr);
    ~AppMenus() override;

    // Titles every menu and item from the strings (the application's name fills the "%@" of the
    // about, hide and quit items).
    void titleMenus();
    // Application (0), edit (1) and window (2).
    const std::vector<QMenu*>& menus() const { return m_menus; }
    QAction* action(int tag) const;

    // What the quit item (1005) does.
    void setQuitHandler(std::function<void()> handler) { m_quit = std::move(handler); }

private:
    void build();
    void trigger(int tag);

    std::vector<QMenu*> m_menus;
    std::function<void()> m_quit;
};
