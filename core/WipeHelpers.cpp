#include "core/WipeHelpers.h"

#include <openssl/crypto.h>

namespace vmq {

const char* const kWipeMarker = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
                                "Morvik"
                                "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
                                "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

void WipeString(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
}

void WipeString(QString& text)
{
    // Writing through data() would detach and zero only a fresh copy; the buffer that every
    // holder shares is zeroed instead. A literal lies in read-only memory and is left as it is.
    QString::DataPointer& d = text.data_ptr();
    if (text.isEmpty() || !d.isMutable())
        return;
    OPENSSL_cleanse(d.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
}

void WipeString(SecureString& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
}

void WipeStringWithMarker(std::string& text)
{
    WipeString(text);
    // Assigned into the same buffer where it fits, so the marker lies over the old bytes.
    text.assign(kWipeMarker);
    text.clear();
}

void WipeStringWithMarker(QString& text)
{
    WipeString(text);
    text = QString::fromLatin1(kWipeMarker);
    text.clear();
}

void WipeStringWithMarker(SecureString& text) { text.wipe(); }

void WipeStringList(std::vector<std::string>& lines)
{
    for (std::string& l : lines)
        WipeString(l);
}

void WipeStringList(QStringList& lines)
{
    for (QString& l : lines)
        WipeString(l);
}

} // namespace vmq
