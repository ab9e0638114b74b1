// Finding a panel's host.
#include "ui/panel/CUIHost.h"

#include <QWidget>

CUIHost::~CUIHost() = default;

CUIHost* HostOf(QWidget* widget)
{
    return widget ? dynamic_cast<CUIHost*>(widget->window()) : nullptr;
}
