// One entry of the connect history of scanners, with its dictionary form.
#pragma once

#include <VORDAK/VORDAKExport.h>

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

// One entry of the connect history: a model, how it was connected and when it was last seen.
class VORDAK_CLASS CZQPV_ConnectDevice {
public:
    CZQPV_ConnectDevice() = default;   // no model, interface -1, no date
    CZQPV_ConnectDevice(const QString& modelName, int32_t interface, const QDateTime& connectLatest);

    // Nothing for a value that is not a dictionary; otherwise "modelName", "interface" (missing: 0)
    // and "connectLatest" (a date) as stored.
    static std::optional<CZQPV_ConnectDevice> initWithDictionary(const QVariant& dictionary);
    QVariantMap dictionaryRepresentation() const;

    const QString& modelName() const { return _modelName; }
    void setModelName(const QString& v) { _modelName = v; }
    int32_t interface() const { return _interface; }
    void setInterface(int32_t v) { _interface = v; }
    const QDateTime& connectLatest() const { return _connectLatest; }
    void setConnectLatest(const QDateTime& v) { _connectLatest = v; }

private:
    QString _modelName;
    int32_t _interface = -1;
    QDateTime _connectLatest;
};
