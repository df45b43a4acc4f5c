#pragma once

#include "mainwindow/drives/OpenCloseEngine.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace vmqtest {

// Records every open and close call with its arguments and answers from scripted queues.
class RecordingEngine : public vmq::OpenCloseEngine {
public:
    struct MountCall {
        bool fixed;
        int64_t offset;
        std::string letter;
        std::string file;
        int32_t cacheFlag;
        int32_t readOnlyFlag;
        std::string key;
    };
    struct UnMountCall {
        std::string letter;
        int32_t force;
    };

    // Probe answers by path; a path not listed is no drive.
    struct Probe {
        int32_t result = 0;
        int64_t offset = 0;
        int32_t version = 5;
    };
    std::map<std::string, Probe> probes;
    int probeCalls = 0;
    std::vector<std::string> devices;

    // Mount answers in order (0 when the queue is empty); the flag the engine leaves in the
    // cache flag after a call.
    std::deque<int32_t> mountResults;
    int32_t cacheFlagOnReturn = -1; // -1: leave it as passed
    int32_t readOnlyFlagOnReturn = -1;
    std::vector<MountCall> mounts;

    // Close answers by letter, each a queue (0 when empty).
    std::map<std::string, std::deque<int32_t>> unmountResults;
    std::vector<UnMountCall> unmounts;

    int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) override
    {
        ++probeCalls;
        auto it = probes.find(path);
        if (it == probes.end())
            return 4;
        offset = it->second.offset;
        version = it->second.version;
        return it->second.result;
    }
    bool IsDevicePresent(const std::string& path) override
    {
        for (const auto& d : devices)
            if (d == path)
                return true;
        return false;
    }
    int32_t Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file, int32_t& cacheFlag,
        int32_t& readOnlyFlag, const char* engineKey) override
    {
        mounts.push_back({ fixed, offset, letter, file, cacheFlag, readOnlyFlag, engineKey });
        int32_t r = 0;
        if (!mountResults.empty()) {
            r = mountResults.front();
            mountResults.pop_front();
        }
        if (cacheFlagOnReturn >= 0)
            cacheFlag = cacheFlagOnReturn;
        if (readOnlyFlagOnReturn >= 0)
            readOnlyFlag = readOnlyFlagOnReturn;
        return r;
    }
    int32_t UnMount(const std::string& letter, int32_t& force) override
    {
        unmounts.push_back({ letter, force });
        auto& queue = unmountResults[letter];
        if (queue.empty())
            return 0;
        const int32_t r = queue.front();
        queue.pop_front();
        return r;
    }
};

} // namespace vmqtest
