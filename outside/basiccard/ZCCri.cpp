// ZCCRI.DLL: the reader interface over the simulated readers.
#include "Exports.h"

#include <QApplication>
#include <QInputDialog>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {
// Copies at most 255 bytes plus a terminator, so buffer needs 256 bytes; names that pass validName
// always fit.
void copyName(const std::string& name, char* buffer)
{
    const size_t n = std::min<size_t>(name.size(), 255);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
}
} // namespace

// Counts the reader folders present now, so adding or removing a folder changes the count on the
// next call.
BC_EXPORT int32_t ZCCriGetReaderCount(int32_t* count)
{
    if (!count)
        return bcsim::kBadParameter;
    *count = static_cast<int32_t>(bcsim::readerNames().size());
    return bcsim::kOk;
}

BC_EXPORT int32_t ZCCriOpenReader(uint32_t* reader, const char* name)
{
    if (!reader)
        return bcsim::kBadParameter;
    // A null name becomes empty, which opens the default reader.
    return bcsim::openReader(name ? name : "", *reader);
}

BC_EXPORT int32_t ZCCriCloseReader(uint32_t reader) { return bcsim::closeReader(reader); }
// The timeout is not used; the reader's state is returned at once.
BC_EXPORT int32_t ZCCriWaitCard(uint32_t reader, int32_t /*timeout*/) { return bcsim::waitCard(reader); }
BC_EXPORT int32_t ZCCriConnect(uint32_t reader, unsigned char* atr) { return bcsim::connect(reader, atr); }

BC_EXPORT int32_t ZCCriReconnect(uint32_t reader, unsigned char* atr)
{
    // The result of disconnect is ignored, so a reader that was never connected still connects
    // here.
    bcsim::disconnect(reader);
    return bcsim::connect(reader, atr);
}

BC_EXPORT int32_t ZCCriDisconnect(uint32_t reader) { return bcsim::disconnect(reader); }

BC_EXPORT int32_t ZCCriSetDefaultReader(const char* name)
{
    // A null or empty name succeeds and changes nothing; every other failure, such as a name that
    // is not a reader, becomes kNoReader.
    return bcsim::setDefaultReader(name ? name : "") ? bcsim::kOk : bcsim::kNoReader;
}

BC_EXPORT int32_t ZCCriGetDefaultReader(char* buffer)
{
    if (!buffer)
        return bcsim::kBadParameter;
    const std::string name = bcsim::defaultReader();
    if (name.empty())
        return bcsim::kNoReader;
    copyName(name, buffer);
    return bcsim::kOk;
}

// One reader is taken at once; with several the user picks one from a list. A test puts its
// answer in the file "select-reader" (empty: cancelled).
BC_EXPORT int32_t ZCCriSelectReaderDialog(char* buffer)
{
    if (!buffer)
        return bcsim::kBadParameter;
    const std::vector<std::string> names = bcsim::readerNames();
    if (names.empty())
        return bcsim::kNoReader;
    std::string chosen;
    // The scripted file takes precedence even when there is only one reader, and only its first
    // line is read.
    std::ifstream scripted(bcsim::SimPaths::selectReaderFile());
    if (scripted) {
        std::getline(scripted, chosen);
    } else if (names.size() == 1) {
        chosen = names.front();
    } else if (qApp) {
        QStringList items;
        for (const std::string& n : names)
            items << QString::fromStdString(n);
        bool ok = false;
        const QString item = QInputDialog::getItem(nullptr, "SmartCard Lesegerät", "Lesegerät:", items, 0, false, &ok);
        if (ok)
            chosen = item.toStdString();
    }
    // A cancel returns kOk with an empty buffer, so callers tell it from a choice by the empty
    // string.
    buffer[0] = 0;
    if (chosen.empty())
        return bcsim::kOk;
    // A scripted name that is not among the current readers gives kNoReader and an empty buffer.
    if (std::find(names.begin(), names.end(), chosen) == names.end())
        return bcsim::kNoReader;
    copyName(chosen, buffer);
    return bcsim::kOk;
}

// Options are accepted and ignored.
BC_EXPORT int32_t ZCCriSetOptions2(int32_t, int32_t) { return bcsim::kOk; }

BC_UNSUPPORTED(ZCCriGetReaderName)
BC_UNSUPPORTED(ZCCriTransaction)
BC_UNSUPPORTED(ZCCriTransaction2)
BC_UNSUPPORTED(ZCCriSetLogFile)
BC_UNSUPPORTED(ZCCriRegisterService)
BC_UNSUPPORTED(ZCCriDeregisterService)
BC_UNSUPPORTED(ZCCriGetFeatures)
BC_UNSUPPORTED(ZCCriCardInReader)
BC_UNSUPPORTED(ZCCriSetOptions)
BC_UNSUPPORTED(ZCCriGetOptions)
BC_UNSUPPORTED(ZCCriGetOptions2)
