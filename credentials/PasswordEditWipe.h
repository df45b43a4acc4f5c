#pragma once

#include <QString>

#include <functional>
#include <initializer_list>

class QLineEdit;

namespace vmq {

// One pause of the edit wipe: waits the given milliseconds and lets pending messages run.
using EditWipePause = std::function<void(int milliseconds)>;

// Overwrites edits that held a key text: each is set to `filler`, then emptied; three pauses of
// 50 ms let the emptied edits be painted; then each is set to `filler` again, which stays.
void WipePasswordEdits(std::initializer_list<QLineEdit*> edits, const QString& filler);

// The same without the pauses, for an edit whose window is being destroyed.
void WipePasswordEditsAtOnce(std::initializer_list<QLineEdit*> edits, const QString& filler);

// `filler`, then empty at once: the edits end empty.
void WipePasswordEditsToEmpty(std::initializer_list<QLineEdit*> edits, const QString& filler);

// Replaces the pause for as long as the object lives (tests record it instead of waiting).
class ScopedEditWipePause {
public:
    explicit ScopedEditWipePause(EditWipePause pause);
    ~ScopedEditWipePause();
    ScopedEditWipePause(const ScopedEditWipePause&) = delete;
    ScopedEditWipePause& operator=(const ScopedEditWipePause&) = delete;

private:
    EditWipePause FPrevious;
};

} // namespace vmq
