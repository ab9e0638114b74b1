// One device the discovery found: its addresses, product, manufacturer and SOJ value, the key
// "IP;MAC;product" and the time of its last answer. Every text is NUL-terminated and cut to 255
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

class CZQAGENT_PrinterList;

class CZQAGENT_PrinterItem {
public:
    static constexpr size_t kTextSize = 256;
    static constexpr int kTimeoutSeconds = 30;

    CZQAGENT_PrinterItem();   // empty texts, no-push 0, update time now
    CZQAGENT_PrinterItem(const CZQAGENT_PrinterItem&) = delete;
    CZQAGENT_PrinterItem& operator=(const CZQAGENT_PrinterItem&) = delete;

    void Lock() { pItem_mutex.lock(); }
    void UnLock() { pItem_mutex.unlock(); }

    void Clear();   // empty texts, no-push 0, update time now
    void Set_MAC_Addr_UC6(const uint8_t mac[6]);   // "%02x.%02x.%02x.%02x.%02x.%02x"
    void Set_IP_Addr_UC4(const uint8_t ip[4]);     // "%d.%d.%d.%d"
    // The key "IP;MAC;product"; -1 and an empty key when any of the three is empty.
    int Make_WXNP();
    // Splits the key back into IP, MAC and product; -1 (and nothing changed) when any comes out
    // empty.
    int Expand_WXNP();
    // Takes IP, MAC, product, manufacturer, key and no-push of `other` (not the SOJ value).
    void Copy(const CZQAGENT_PrinterItem& other);
    void Touch();                 // update time now (wall clock, whole seconds)
    bool CheckTimeout() const;    // 30 s or more since the update time

    void Set_IP_Addr(const char* text) { setText(IP_Addr, text); }
    void Set_MAC_Addr(const char* text) { setText(MAC_Addr, text); }
    void Set_Product(const char* text) { setText(product, text); }
    void Set_Manufacturer(const char* text) { setText(manufacturer, text); }
    void Set_SOJ(const char* text) { setText(soj, text); }
    void Set_WXNP(const char* text) { setText(WXNP, text); }
    const char* Get_IP_Addr() const { return IP_Addr; }
    const char* Get_MAC_Addr() const { return MAC_Addr; }
    const char* Get_Product() const { return product; }
    const char* Get_Manufacturer() const { return manufacturer; }
    const char* Get_SOJ() const { return soj; }
    const char* Get_WXNP() const { return WXNP; }
    void Set_NOPUSH(int noPush) { mNoPushScan = noPush ? 1 : 0; }
    int Get_NOPUSH() const { return mNoPushScan; }
    std::time_t Get_UpdateTime() const { return updatetime; }
    void Set_UpdateTime(std::time_t time) { updatetime = time; }

private:
    friend class CZQAGENT_PrinterList;
    static void setText(char* field, const char* text);

    std::unique_ptr<CZQAGENT_PrinterItem> next;   // the following item of its list
    std::mutex pItem_mutex;
    std::time_t updatetime = 0;
    char WXNP[kTextSize] = {};
    char IP_Addr[kTextSize] = {};
    char MAC_Addr[kTextSize] = {};
    char product[kTextSize] = {};
    char manufacturer[kTextSize] = {};
    char soj[kTextSize] = {};
    int mNoPushScan = 0;
};
