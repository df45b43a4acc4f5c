// Key checks and changes, key-header backup and restore.

#include "ExportSupport.h"

#include "container/EngineSettings.h"
#include "container/HeaderStore.h"
#include "container/VolumeKeys.h"
#include "container/VolumeLocator.h"

#include <cstring>
#include <string_view>

using namespace vmqe;

namespace {

// A null key becomes an empty view, so checkKeyText and unlock never see a null pointer.
std::string_view keyOf(const char* k) { return k ? std::string_view(k) : std::string_view(); }

} // namespace

VMQE_EXPORT int32_t GetPasswordKindWithOffset(const char* path, const char* password, int64_t volumeOffset)
{
    return guarded(__func__, [&]() -> int32_t {
        // The key text is checked before the header is read, so a malformed key fails without
        // touching the file.
        if (int r = VolumeKeys::checkKeyText(keyOf(password)))
            return r;
        VolumeHeader h;
        if (int r = HeaderAccess::read(path, volumeOffset, h))
            return r;
        int slot = 0;
        SlotPayload payload;
        if (int r = VolumeKeys::unlock(h, password, slot, payload))
            return r;
        // Slots count from 1, so slot 1 gives 1024 and slot 2 gives 1025; failures come back as
        // their own codes.
        return 1024 + slot - 1;
    });
}

VMQE_EXPORT int32_t ChangeVMQVolumePasswordWithOffset(const char* path, const char* adminPassword,
                                                      const char* currentPassword, const char* newPassword,
                                                      int32_t slot, int64_t volumeOffset)
{
    return guarded(__func__, [&]() -> int32_t {
        // Only slots 1 to 5 can be set; anything else fails before any key is checked.
        if (slot < 1 || slot > 5)
            return rc::OutOfRange;
        std::string_view admin = keyOf(adminPassword), current = keyOf(currentPassword), fresh = keyOf(newPassword);
        // The current key is not checked here; it is needed only for slot 2, and checked there.
        if (int r = VolumeKeys::checkKeyText(admin))
            return r;
        if (int r = VolumeKeys::checkKeyText(fresh))
            return r;
        return HeaderAccess::modify(path, volumeOffset, [&](VolumeHeader& h) -> int {
            if (h.version < 5)
                return rc::OldFormat;
            int adminSlot = 0;
            SlotPayload payload;
            // The admin key must open slot 1; its payload is what the new key wraps for every slot
            // except 2.
            if (int r = VolumeKeys::unlock(h, admin, adminSlot, payload))
                return r;
            if (adminSlot != 1)
                return rc::WrongPassword;  // only the administrator changes keys
            if (slot == 2) {
                // The compartment's own key unwraps what its slot holds; the new key wraps the same.
                int hiddenSlot = 0;
                // Cleared so that nothing from the admin slot's payload can reach slot 2 if the
                // unlock below leaves it unset.
                payload = SlotPayload{};
                if (VolumeKeys::checkKeyText(current) || VolumeKeys::unlock(h, current, hiddenSlot, payload) ||
                    hiddenSlot != 2)
                    return rc::WrongPassword;
            }
            // A key that already opens another slot would shadow it (slots are tried in order).
            int other = 0;
            SlotPayload ignored;
            // If the new key opens a slot other than the target, setting it is refused; if it
            // opens the target slot itself, it is allowed. An unlock error other than
            // WrongPassword leaves other at 0, which never equals a slot of 1 to 5, so it is
            // refused too.
            if (VolumeKeys::unlock(h, fresh, other, ignored) != rc::WrongPassword && other != slot)
                return rc::BadParameter;
            // The slot is sealed with the engine's default key derivation settings.
            return VolumeKeys::seal(h, slot, fresh, payload, EngineSettings::defaultKdf());
        });
    });
}

VMQE_EXPORT int32_t VMQBackupKey(const char* path, const char* backupPath)
{
    return guarded(__func__, [&]() -> int32_t {
        if (!isAbsolutePath(backupPath))
            return rc::BadPath;
        ContainerFile f;
        if (int r = f.open(path, ContainerFile::ReadOnly))
            return r;
        // The header is copied as raw bytes, so the backup holds it exactly as stored.
        VolumeHeader::Bytes raw{};
        {
            if (int r = f.lockShared())
                return r;
            uint64_t offset = 0;
            VolumeHeader h;
            if (int r = VolumeLocator::find(f, offset, h))
                return r;
            // The raw header is read at the located offset, so for a glued drive the header behind
            // the carrier is backed up.
            if (int r = HeaderStore::readRaw(f, offset, raw))
                return r;
        }
        // The backup holds wrapped keys: readable by its owner only.
        TempTarget out(backupPath, 0600);
        if (out.error())
            return out.error();
        // The backup is exactly one raw header, written at offset 0.
        if (!out.file().write(0, raw.data(), raw.size()))
            return rc::OsError;
        return out.commit();
    });
}

VMQE_EXPORT int32_t VMQRestoreKey(const char* path, const char* backupPath, int32_t acceptOther)
{
    return guarded(__func__, [&]() -> int32_t {
        ContainerFile b;
        if (int r = b.open(backupPath, ContainerFile::ReadOnly))
            return r;
        VolumeHeader::Bytes raw{};
        VolumeHeader backup;
        // A short read and a failed parse both give BadFormat.
        if (!b.read(0, raw.data(), raw.size()) || !VolumeHeader::parse(raw, backup))
            return rc::BadFormat;

        ContainerFile f;
        if (int r = f.open(path, ContainerFile::ReadWrite))
            return r == rc::AccessDenied ? rc::RestoreFailed : r;
        if (f.lockExclusive())
            return rc::RestoreFailed;
        uint64_t offset = 0;
        VolumeHeader current;
        // False when no valid header is found, for instance when the header in place is damaged.
        bool haveCurrent = VolumeLocator::find(f, offset, current) == rc::Ok;
        if (!haveCurrent) {
            // A damaged header in place: a glued drive still has its trailer.
            uint8_t t[kTrailerSize];
            uint64_t len = 0, size = f.size();
            // The trailer is looked for in the container's last kTrailerSize bytes.
            if (size >= kTrailerSize && f.read(size - kTrailerSize, t, kTrailerSize)
                && !GlueTrailer::parse(t, offset, len))
                offset = 0;
            // An offset at or past the end of the file falls back to 0.
            if (offset >= size)
                offset = 0;
        }
        // Unless acceptOther is set, the container must hold a readable header with the backup's
        // version and the same 16-byte driveId; a damaged header always fails here.
        if (!acceptOther) {
            if (!haveCurrent || current.version != backup.version ||
                std::memcmp(current.driveId.data(), backup.driveId.data(), 16) != 0)
                return rc::BadFormat;
        }
        // With offset 10 MiB, dataOffset 128 KiB and dataSize 1 GiB, the container must be at
        // least their sum.
        if (f.size() < offset + backup.dataOffset + backup.dataSize)
            return rc::BadSize;  // the backup describes a larger drive than this container holds
        return HeaderStore::writeRaw(f, offset, raw) ? rc::RestoreFailed : rc::Ok;
    });
}
