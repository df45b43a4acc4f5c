// The favourites lists ("Fast8.lst" and the older "Fast.lst"): the input is the file, read in
// both formats. What was read is saved, and the saved list reads and saves again to the same bytes.

#include "FuzzCheck.h"

#include "mainwindow/favourites/FavouriteListFile.h"

#include <fstream>
#include <iterator>

namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

vmq::FavouriteList quietList()
{
    vmq::FavouriteList list;
    list.isFileOrDevicePresent = [](const std::string&) { return true; };
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const vmqfuzz::ScratchFile input("favourites-in");
    static const vmqfuzz::ScratchFile saved("favourites-saved");
    static const vmqfuzz::ScratchFile resaved("favourites-resaved");
    input.write(data, size);
    for (bool oldFormat : {false, true}) {
        vmq::FavouriteList list = quietList();
        FUZZ_CHECK(vmq::FavouriteListFile::Load(input.path(), list, oldFormat));
        FUZZ_CHECK(vmq::FavouriteListFile::Save(saved.path(), list));

        vmq::FavouriteList back = quietList();
        FUZZ_CHECK(vmq::FavouriteListFile::Load(saved.path(), back));
        for (int i = 0; i < vmq::kFavouriteCount; ++i)
            if (back.places[i].defined())
                FUZZ_CHECK(list.places[i].defined() && back.places[i].letter == list.places[i].letter);
        FUZZ_CHECK(vmq::FavouriteListFile::Save(resaved.path(), back));
        FUZZ_CHECK(contentOf(resaved.path()) == contentOf(saved.path()));
    }
    return 0;
}
