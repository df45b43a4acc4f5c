#include "credentials/PasswordEditWipe.h"

#include "core/WipeHelpers.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QThread>

#include <vector>

namespace vmq {

namespace {

void SleepAndProcessMessages(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
    QCoreApplication::processEvents();
}

EditWipePause& CurrentPause()
{
    static EditWipePause pause = &SleepAndProcessMessages;
    return pause;
}

// Pending messages may close a window during a pause, so the edits are held weakly.
using EditList = std::vector<QPointer<QLineEdit>>;

// Setting a new text only releases the old buffer: it is zeroed first, through a copy that shares
// it, when the edit is its only other holder (a text the caller handed in and keeps stays his).
void ZeroHeldTexts(const EditList& edits)
{
    for (const QPointer<QLineEdit>& edit : edits)
        if (edit) {
            QString held = edit->text();
            QArrayData* buffer = held.data_ptr().d_ptr();
            if (buffer && buffer->ref_.loadRelaxed() == 2)
                WipeString(held);
        }
}

void SetAll(const EditList& edits, const QString& text)
{
    for (const QPointer<QLineEdit>& edit : edits)
        if (edit)
            edit->setText(text);
}

} // namespace

void WipePasswordEdits(std::initializer_list<QLineEdit*> list, const QString& filler)
{
    const EditList edits(list.begin(), list.end());
    ZeroHeldTexts(edits);
    SetAll(edits, filler);
    SetAll(edits, QString());
    for (int i = 0; i < 3; ++i)
        CurrentPause()(50);
    SetAll(edits, filler);
}

void WipePasswordEditsAtOnce(std::initializer_list<QLineEdit*> list, const QString& filler)
{
    const EditList edits(list.begin(), list.end());
    ZeroHeldTexts(edits);
    SetAll(edits, filler);
    SetAll(edits, QString());
    SetAll(edits, filler);
}

void WipePasswordEditsToEmpty(std::initializer_list<QLineEdit*> list, const QString& filler)
{
    const EditList edits(list.begin(), list.end());
    ZeroHeldTexts(edits);
    SetAll(edits, filler);
    SetAll(edits, QString());
}

ScopedEditWipePause::ScopedEditWipePause(EditWipePause pause)
    : FPrevious(std::move(CurrentPause()))
{
    CurrentPause() = std::move(pause);
}

ScopedEditWipePause::~ScopedEditWipePause() { CurrentPause() = std::move(FPrevious); }

} // namespace vmq
