#include "platform/UDisksMedia.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vmq {

namespace {
const char* const kService = "org.freedesktop.UDisks2";
const char* const kRoot = "/org/freedesktop/UDisks2";
const char* const kObjectManager = "org.freedesktop.DBus.ObjectManager";
const char* const kProperties = "org.freedesktop.DBus.Properties";
const QString kBlock = "org.freedesktop.UDisks2.Block";
const QString kDrive = "org.freedesktop.UDisks2.Drive";
const QString kFilesystem = "org.freedesktop.UDisks2.Filesystem";

// a{sa{sv}}: interface name -> its properties.
QMap<QString, QVariantMap> readInterfaces(const QDBusArgument& argument)
{
    QMap<QString, QVariantMap> interfaces;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QVariantMap properties;
        argument.beginMapEntry();
        argument >> name >> properties;
        argument.endMapEntry();
        interfaces.insert(name, properties);
    }
    argument.endMap();
    return interfaces;
}

QString objectPathOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}
}

UDisksMedia::UDisksMedia(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

bool UDisksMedia::Start()
{
    if (m_listening)
        return true;
    if (!m_bus.isConnected())
        return false;
    m_listening = m_bus.connect(kService, kRoot, kObjectManager, "InterfacesAdded", this, SLOT(InterfacesAdded(QDBusMessage)));
    if (!m_listening)
        return false;
    (void)m_bus.connect(kService, kRoot, kObjectManager, "InterfacesRemoved", this, SLOT(InterfacesRemoved(QDBusMessage)));
    // Any object of the service: the mount points change on the block devices' own paths.
    (void)m_bus.connect(kService, QString(), kProperties, "PropertiesChanged", this, SLOT(PropertiesChanged(QDBusMessage)));
    // What is mounted already is no arrival; asked without waiting, so the window never blocks on the bus.
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kRoot, kObjectManager, "GetManagedObjects");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (!m_listening || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QDBusArgument objects = reply.arguments().at(0).value<QDBusArgument>();
        objects.beginMap();
        while (!objects.atEnd()) {
            QDBusObjectPath path;
            objects.beginMapEntry();
            objects >> path;
            const Interfaces interfaces = readInterfaces(objects);
            objects.endMapEntry();
            takeObject(path.path(), interfaces, false);
        }
        objects.endMap();
    });
    return true;
}

void UDisksMedia::Stop()
{
    if (m_listening && m_bus.isConnected()) {
        m_bus.disconnect(kService, kRoot, kObjectManager, "InterfacesAdded", this, SLOT(InterfacesAdded(QDBusMessage)));
        m_bus.disconnect(kService, kRoot, kObjectManager, "InterfacesRemoved", this, SLOT(InterfacesRemoved(QDBusMessage)));
        m_bus.disconnect(kService, QString(), kProperties, "PropertiesChanged", this, SLOT(PropertiesChanged(QDBusMessage)));
    }
    m_listening = false;
}

QStringList UDisksMedia::RemovableMountPoints() const
{
    QStringList all;
    for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it) {
        if (removable(it.key()))
            all << it.value();
    }
    return all;
}

QStringList UDisksMedia::mountPointsOf(const QVariant& value)
{
    // "aay": zero-terminated byte strings.
    QList<QByteArray> raw;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QByteArray bytes;
            argument >> bytes;
            raw << bytes;
        }
        argument.endArray();
    } else if (value.canConvert<QList<QByteArray>>()) {
        raw = value.value<QList<QByteArray>>();
    }
    QStringList points;
    for (QByteArray bytes : raw) {
        const int end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        if (!bytes.isEmpty())
            points << QString::fromUtf8(bytes);
    }
    return points;
}

bool UDisksMedia::removable(const QString& blockPath) const
{
    return m_driveRemovable.value(m_blockDrive.value(blockPath), false);
}

void UDisksMedia::takeObject(const QString& path, const Interfaces& interfaces, bool announce)
{
    if (interfaces.contains(kDrive)) {
        const QVariantMap& drive = interfaces[kDrive];
        m_driveRemovable[path] = drive.value("Removable").toBool() || drive.value("MediaRemovable").toBool();
    }
    if (interfaces.contains(kBlock))
        m_blockDrive[path] = objectPathOf(interfaces[kBlock].value("Drive"));
    if (interfaces.contains(kFilesystem))
        setMountPoints(path, mountPointsOf(interfaces[kFilesystem].value("MountPoints")), announce);
}

void UDisksMedia::setMountPoints(const QString& path, const QStringList& now, bool announce)
{
    const QStringList before = m_mounts.value(path);
    if (now.isEmpty())
        m_mounts.remove(path);
    else
        m_mounts[path] = now;
    if (!announce || !removable(path))
        return;
    for (const QString& point : before) {
        if (!now.contains(point))
            emit mediumRemoved(point);
    }
    for (const QString& point : now) {
        if (!before.contains(point))
            emit mediumArrived(point);
    }
}

void UDisksMedia::InterfacesAdded(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2)
        return;
    takeObject(objectPathOf(args[0]), readInterfaces(args[1].value<QDBusArgument>()), true);
}

void UDisksMedia::InterfacesRemoved(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2)
        return;
    const QString path = objectPathOf(args[0]);
    const QStringList gone = args[1].toStringList();
    if (gone.contains(kFilesystem))
        setMountPoints(path, {}, true);
    if (gone.contains(kBlock))
        m_blockDrive.remove(path);
    if (gone.contains(kDrive))
        m_driveRemovable.remove(path);
}

void UDisksMedia::PropertiesChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2)
        return;
    const QString interface = args[0].toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
    if (interface == kDrive && (changed.contains("Removable") || changed.contains("MediaRemovable"))) {
        m_driveRemovable[message.path()] = changed.value("Removable", m_driveRemovable.value(message.path())).toBool()
            || changed.value("MediaRemovable").toBool();
    } else if (interface == kFilesystem && changed.contains("MountPoints")) {
        setMountPoints(message.path(), mountPointsOf(changed.value("MountPoints")), true);
    }
}

} // namespace vmq
