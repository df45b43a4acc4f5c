#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

namespace vmq {

// Removable media as UDisks2 sees them: a file system of a removable drive that gains a mount
// point is an arrival, a mount point that goes is a removal. Without UDisks2 on the bus there
// are simply no events.
class UDisksMedia : public QObject {
    Q_OBJECT
public:
    explicit UDisksMedia(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] bool Start();
    void Stop();
    bool Listening() const { return m_listening; }
    // The mount points of removable media known now.
    QStringList RemovableMountPoints() const;

signals:
    void mediumArrived(const QString& mountPoint);
    void mediumRemoved(const QString& mountPoint);

private slots:
    void InterfacesAdded(const QDBusMessage& message);
    void InterfacesRemoved(const QDBusMessage& message);
    void PropertiesChanged(const QDBusMessage& message);

private:
    using Interfaces = QMap<QString, QVariantMap>;
    void takeObject(const QString& path, const Interfaces& interfaces, bool announce);
    void setMountPoints(const QString& path, const QStringList& now, bool announce);
    bool removable(const QString& blockPath) const;
    static QStringList mountPointsOf(const QVariant& value);

    QDBusConnection m_bus;
    bool m_listening = false;
    QMap<QString, QString> m_blockDrive; // block object -> its drive object
    QMap<QString, bool> m_driveRemovable;
    QMap<QString, QStringList> m_mounts; // block object -> mount points
};

} // namespace vmq
