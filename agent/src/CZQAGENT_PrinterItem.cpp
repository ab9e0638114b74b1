// One discovered device.
#include "CZQAGENT_PrinterItem.h"

#include <cstdio>
#include <cstring>
#include <string>

// Holds one discovered device as fixed-size texts and converts between its address, MAC and
// product and the joined key. The setters do not refresh the key: Make_WXNP has to run after the
// three parts are in place, and Expand_WXNP after the key is set. None of the functions here takes
// the item's lock.
CZQAGENT_PrinterItem::CZQAGENT_PrinterItem()
{
    Clear();
}

void CZQAGENT_PrinterItem::setText(char* field, const char* text)
{
    // Null counts as empty text, and a text of 300 bytes keeps its first 255.
    const size_t length = text ? strnlen(text, kTextSize - 1) : 0;
    std::memcpy(field, text ? text : "", length);
    field[length] = '\0';
}

void CZQAGENT_PrinterItem::Clear()
{
    // The item's place in its list stays: the list owns the items that follow it.
    for (char* field : {WXNP, IP_Addr, MAC_Addr, product, manufacturer, soj})
        field[0] = '\0';
    mNoPushScan = 0;
    Touch();
}

void CZQAGENT_PrinterItem::Set_MAC_Addr_UC6(const uint8_t mac[6])
{
    std::snprintf(MAC_Addr, kTextSize, "%02x.%02x.%02x.%02x.%02x.%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
}

void CZQAGENT_PrinterItem::Set_IP_Addr_UC4(const uint8_t ip[4])
{
    std::snprintf(IP_Addr, kTextSize, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
}

int CZQAGENT_PrinterItem::Make_WXNP()
{
    WXNP[0] = '\0';
    if (!IP_Addr[0] || !MAC_Addr[0] || !product[0])
        return -1;
    // Cut to the field like every other text of the item.
    const std::string key = std::string(IP_Addr) + ';' + MAC_Addr + ';' + product;
    setText(WXNP, key.c_str());
    return 0;
}

int CZQAGENT_PrinterItem::Expand_WXNP()
{
    const char* first = std::strchr(WXNP, ';');
    const char* second = first ? std::strchr(first + 1, ';') : nullptr;
    // Refuses ";m;p", "a;;p" and "a;m;". The product is everything after the second separator, so
    // it may itself contain semicolons.
    if (!second || first == WXNP || second == first + 1 || !second[1])
        return -1;
    char ip[kTextSize] = {};
    char mac[kTextSize] = {};
    std::memcpy(ip, WXNP, size_t(first - WXNP));
    std::memcpy(mac, first + 1, size_t(second - first - 1));
    Set_Product(second + 1);
    Set_IP_Addr(ip);
    Set_MAC_Addr(mac);
    return 0;
}

void CZQAGENT_PrinterItem::Copy(const CZQAGENT_PrinterItem& other)
{
    if (&other == this)
        return;
    // The update time is left alone, so a copy does not count as a new answer from the device.
    Set_IP_Addr(other.IP_Addr);
    Set_MAC_Addr(other.MAC_Addr);
    Set_Product(other.product);
    Set_Manufacturer(other.manufacturer);
    Set_WXNP(other.WXNP);
    mNoPushScan = other.mNoPushScan;
}

void CZQAGENT_PrinterItem::Touch()
{
    updatetime = std::time(nullptr);
}

bool CZQAGENT_PrinterItem::CheckTimeout() const
{
    return std::time(nullptr) - updatetime >= kTimeoutSeconds;
}
