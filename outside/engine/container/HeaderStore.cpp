/*
 * Keeps a drive header crash-safe with a journal copy kJournalOffset bytes past it. writeRaw
 * stores the journal, then the header, then wipes the journal, and readRaw prefers a journal that
 * parses. read and write add parsing and the generation count on top of these.
 */
#include "HeaderStore.h"

#include "ResultCodes.h"

#include <algorithm>

namespace vmqe {

int HeaderStore::readRaw(const ContainerFile& f, uint64_t off, VolumeHeader::Bytes& out)
{
    VolumeHeader::Bytes main{}, journal{};
    bool haveMain = f.read(off, main.data(), main.size());
    f.readSome(off + kJournalOffset, journal.data(), journal.size());
    VolumeHeader probe;
    // A journal that parses means a write stopped before its wipe, so its bytes are the newest.
    if (VolumeHeader::parse(journal, probe)) {
        out = journal;
        return rc::Ok;
    }
    if (haveMain && VolumeHeader::parse(main, probe)) {
        out = main;
        return rc::Ok;
    }
    return rc::BadFormat;
}

int HeaderStore::read(const ContainerFile& f, uint64_t off, VolumeHeader& out)
{
    VolumeHeader::Bytes raw{};
    int r = readRaw(f, off, raw);
    if (r)
        return r;
    return VolumeHeader::parse(raw, out) ? rc::Ok : rc::BadFormat;
}

int HeaderStore::writeRaw(ContainerFile& f, uint64_t off, const VolumeHeader::Bytes& raw)
{
    static const VolumeHeader::Bytes zero{};
    // Each step is synced before the next, so a crash at any point leaves a whole journal or a
    // whole header to read.
    if (!f.write(off + kJournalOffset, raw.data(), raw.size()) || !f.sync())
        return rc::HeaderWriteFailed;
    if (!f.write(off, raw.data(), raw.size()) || !f.sync())
        return rc::HeaderWriteFailed;
    if (!f.write(off + kJournalOffset, zero.data(), zero.size()) || !f.sync())
        return rc::HeaderWriteFailed;
    return rc::Ok;
}

int HeaderStore::write(ContainerFile& f, uint64_t off, VolumeHeader& h)
{
    ++h.generation;
    return writeRaw(f, off, h.serialize());
}

} // namespace vmqe
