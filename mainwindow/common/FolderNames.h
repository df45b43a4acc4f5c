#pragma once

// The names in a folder, in name order, without the hidden ones ("." and ".." included).

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vmq {

inline std::vector<std::string> SortedFolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vmq
