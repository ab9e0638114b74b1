// The three menus and what their items do.
#include "ui/widgets/AppMenus.h"

#include "base/AppCodes.h"
#include "base/Strings.h"
#include "ui/widgets/AboutPanel.h"
#include "windowing/AppWindows.h"

#include <QAction>
#include <QKeySequence>
#include <QApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QWidget>

namespace {

struct Item {
    int tag;
    int title;
    bool withName;   // the title is a format filled with the application's name
};

// The desktop's keys of the items that have one. Quit, preferences and minimize work in every
// window; the edit keys in the window of the menus (a text field takes its own first).
struct Key {
    int tag;
    QKeySequence::StandardKey standard;
    const char* fallback;   // where the desktop has no binding for the standard key
    Qt::ShortcutContext context;
};
constexpr Key kKeys[] = {
    {1001, QKeySequence::Preferences, "Ctrl+,", Qt::ApplicationShortcut},
    {1005, QKeySequence::Quit, "Ctrl+Q", Qt::ApplicationShortcut},
    {2000, QKeySequence::Cut, "Ctrl+X", Qt::WindowShortcut},
    {2001, QKeySequence::Copy, "Ctrl+C", Qt::WindowShortcut},
    {2002, QKeySequence::Paste, "Ctrl+V", Qt::WindowShortcut},
    {2003, QKeySequence::Delete, "Del", Qt::WindowShortcut},
    {2004, QKeySequence::SelectAll, "Ctrl+A", Qt::WindowShortcut},
    {3000, QKeySequence::UnknownKey, "Ctrl+M", Qt::ApplicationShortcut},
};
// Hiding the other applications is the desktop's business, not one application's.
constexpr int kHideOthers = 1003;
struct Menu {
    int title;   // 0: the application's name
    std::vector<Item> items;
};

const std::vector<Menu>& menuTable()
{
    static const std::vector<Menu> table = {
        {0, {{1000, 9500, true}, {1001, 9511, false}, {1002, 9503, true}, {1003, 9504, true}, {1004, 9508, false},
             {1005, 9507, true}}},
        {9520, {{2000, 9521, false}, {2001, 9522, false}, {2002, 9523, false}, {2003, 9524, false}, {2004, 9525, false}}},
        {9509, {{3000, 9506, false}, {3001, 9510, false}, {3002, 9501, false}}},
    };
    return table;
}

// Calls a slot without arguments of a widget that has it.
void callSlot(QWidget* widget, const char* slot)
{
    if (widget && widget->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(widget, slot);
}

// Enables each item of a menu that is about to show as the active window says (a window without
// its own rule enables everything).
void validateItems(QMenu* menu)
{
    QWidget* active = QApplication::activeWindow();
    const bool asks = active && active->metaObject()->indexOfMethod("validateMenuItem(int)") >= 0;
    for (QAction* a : menu->actions()) {
        bool enabled = a->data().toInt() != kHideOthers;
        if (enabled && asks)
            QMetaObject::invokeMethod(active, "validateMenuItem", Q_RETURN_ARG(bool, enabled), Q_ARG(int, a->data().toInt()));
        a->setEnabled(enabled);
    }
}

// Sends an edit command to the widget with the keyboard focus.
void editCommand(const char* slot)
{
    callSlot(QApplication::focusWidget(), slot);
}

}  // namespace

AppMenus::AppMenus(QObject* parent) : QObject(parent)
{
    build();
}

AppMenus::~AppMenus()
{
    for (QMenu* menu : m_menus)
        delete menu;
}

void AppMenus::build()
{
    for (const Menu& m : menuTable()) {
        auto* menu = new QMenu;
        for (const Item& i : m.items) {
            QAction* a = menu->addAction(QString());
            a->setData(i.tag);
            a->setEnabled(i.tag != kHideOthers);
            connect(a, &QAction::triggered, this, [this, tag = i.tag] { trigger(tag); });
        }
        connect(menu, &QMenu::aboutToShow, this, [menu] { validateItems(menu); });
        m_menus.push_back(menu);
    }
    for (const Key& k : kKeys)
        if (QAction* a = action(k.tag)) {
            QList<QKeySequence> keys = QKeySequence::keyBindings(k.standard);
            if (keys.isEmpty())
                keys = {QKeySequence(QString::fromLatin1(k.fallback))};
            a->setShortcuts(keys);
            a->setShortcutContext(k.context);
        }
}

QAction* AppMenus::action(int tag) const
{
    for (QMenu* menu : m_menus)
        for (QAction* a : menu->actions())
            if (a->data().toInt() == tag)
                return a;
    return nullptr;
}

void AppMenus::titleMenus()
{
    const QString name = ReadStringData(0, AppString::Name);
    const std::vector<Menu>& table = menuTable();
    for (size_t m = 0; m < table.size() && m < m_menus.size(); ++m) {
        m_menus[m]->setTitle(table[m].title == 0 ? name : ReadStringData(0, table[m].title));
        for (const Item& i : table[m].items) {
            if (QAction* a = action(i.tag)) {
                const QString title = ReadStringData(0, i.title);
                a->setText(i.withName ? FormatString(title, {name}) : title);
            }
        }
    }
}

void AppMenus::trigger(int tag)
{
    QWidget* active = QApplication::activeWindow();
    switch (tag) {
    case 1000: ShowAboutPanel(); break;
    case 1001:
        // The window that shows the settings pages answers it.
        callSlot(active, "showPreferences");
        break;
    case 1002:
        for (QWidget* w : ApplicationWindows())
            w->showMinimized();
        break;
    case kHideOthers: break;   // never enabled
    case 1004:
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isMinimized())
                w->showNormal();
        break;
    case 1005:
        if (m_quit)
            m_quit();
        break;
    case 2000: editCommand("cut"); break;
    case 2001: editCommand("copy"); break;
    case 2002: editCommand("paste"); break;
    case 2003: editCommand("del"); break;
    case 2004: editCommand("selectAll"); break;
    case 3000:
        if (active)
            active->showMinimized();
        break;
    case 3001:
        if (active)
            active->isMaximized() ? active->showNormal() : active->showMaximized();
        break;
    case 3002: BringWindowsForward(); break;
    default: break;
    }
}
