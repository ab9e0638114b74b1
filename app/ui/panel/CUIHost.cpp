// Finding a panel's host.
#include "CUIHost.h"

#include <QWidget>

CUIHost::~CUIHost() = default;

CUIHost* HostOf(QWidget* widget)
{
    return widget ? dynamic_cast<CUIHost*>(widget->window()) : nullptr;
}
