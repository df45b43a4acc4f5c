#include "launcher/LauncherKeyText.h"

#include "core/SecretFile.h"

namespace vmq {

namespace {

constexpr size_t kPasswordLength = 100;
// Enough to see the line end behind a full password; a longer file is only cut.
constexpr size_t kReadLimit = 1024;

} // namespace

SecureString ReadLauncherKeyText(const std::string& path)
{
    SecureString text;
    const SecretFileRead read = ReadSecretFile(path, kReadLimit, text);
    if (read != SecretFileRead::Ok && read != SecretFileRead::TooLong)
        return SecureString();
    size_t end = text.size();
    if (read == SecretFileRead::Ok)
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
            --end;
    text.assign(text.view().substr(0, end < kPasswordLength ? end : kPasswordLength));
    return text;
}

} // namespace vmq
