// Build tool: writes a payload store from named input files.
//   vmqstore --out <store> [--item <name> <file> [--file-name <name>] [--level none|fastest|default|max]]...
#include "installer/StoreError.h"
#include "installer/TmxStorage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One --item with the options that follow it.
struct ItemSource {
    std::string name, path, fileName;
    vmq::TCompressionLevel level = vmq::TCompressionLevel::clDefault;
};

// Only the four exact lower-case words are accepted; anything else makes main print usage.
bool parseLevel(const std::string& text, vmq::TCompressionLevel& level)
{
    static const std::pair<const char*, vmq::TCompressionLevel> levels[] = {
        {"none", vmq::TCompressionLevel::clNone},
        {"fastest", vmq::TCompressionLevel::clFastest},
        {"default", vmq::TCompressionLevel::clDefault},
        {"max", vmq::TCompressionLevel::clMax},
    };
    for (const auto& [name, value] : levels)
        if (text == name) {
            level = value;
            return true;
        }
    return false;
}

// Exit code 2 marks bad arguments, apart from 1 for failures while storing or saving.
int usage()
{
    std::fprintf(stderr, "usage: vmqstore --out <store> [--item <name> <file> [--file-name <name>]"
                         " [--level none|fastest|default|max]]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::vector<ItemSource> items;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--item" && i + 2 < argc) {
            items.push_back({argv[i + 1], argv[i + 2], {}, vmq::TCompressionLevel::clDefault});
            i += 2;
        } else if (arg == "--file-name" && i + 1 < argc && !items.empty()) {
            items.back().fileName = argv[++i];
        } else if (arg == "--level" && i + 1 < argc && !items.empty()) {
            if (!parseLevel(argv[++i], items.back().level))
                return usage();
        } else {
            return usage();
        }
    }
    // Items are optional, but the output path is required.
    if (out.empty())
        return usage();

    vmq::TmxStorage store;
    try {
        for (const ItemSource& source : items) {
            vmq::TmxStoredItem& item = store.StoredItems().Add();
            // A name clashing case-insensitively with an earlier item throws here and ends the
            // tool with exit code 1.
            item.SetName(source.name);
            // The level is set while the item is still empty, so the re-store it causes has
            // nothing to do and the file is compressed once, by StoreFromFile.
            item.SetCompression(source.level);
            item.StoreFromFile(source.path, source.fileName);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vmqstore: %s\n", e.what());
        return 1;
    }
    std::string error;
    if (!store.SaveToFile(out, &error)) {
        std::fprintf(stderr, "vmqstore: %s\n", error.c_str());
        return 1;
    }
    // Prints the item count, stored bytes, original bytes and their ratio, e.g. 400 of 1000 bytes
    // as "40.000000%".
    std::printf("vmqstore: %s: %d items, %llu of %llu bytes (%s)\n", out.c_str(), store.StoredItems().Count(),
                static_cast<unsigned long long>(store.Size()), static_cast<unsigned long long>(store.OriginalSize()),
                store.Ratio().c_str());
    return 0;
}
