#pragma once

#include "core/VMQEngine.h"

#include <QMetaObject>
#include <QPushButton>

#include <vector>

namespace vmqtest {

// An engine run with progress (two paths and a callback, as the image and copy exports take
// them) during which the user presses the start button again: the press waits in the queue, as a
// real one would, and runs when the callback lets window events in. It records how many runs
// started, whether one started inside another, and which watched controls were enabled then.
struct EnginePressedAgain {
    static inline int runs = 0, nested = 0, depth = 0;
    static inline QPushButton* start = nullptr;
    static inline std::vector<QWidget*> watched;
    static inline std::vector<bool> enabledDuring;

    static void Prepare(QPushButton* startButton, std::vector<QWidget*> watch)
    {
        runs = nested = depth = 0;
        start = startButton;
        watched = std::move(watch);
        enabledDuring.clear();
    }
    static int32_t Run(const char*, const char*, vmq::EngineProgressCallback callback, int32_t, int32_t, int32_t,
        int32_t, int32_t, int32_t)
    {
        ++runs;
        if (depth++ > 0)
            ++nested;
        if (depth == 1)
            QMetaObject::invokeMethod(start, "click", Qt::QueuedConnection);
        callback(50, 2, 0, 0, 0, 0, 0, 0);
        enabledDuring.clear();
        for (QWidget* w : watched)
            enabledDuring.push_back(w->isEnabled());
        --depth;
        return 0;
    }
};

} // namespace vmqtest
