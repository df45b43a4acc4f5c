#pragma once

#include <QString>
#include <QStringList>

namespace vmq {

// What the user has chosen in the slots area, for the areas that open a drive beside the road's
// own buttons: the letters of the letter boxes; and the cloud sync folders the slots found. The
// slots area implements it.
class SlotChoice {
public:
    virtual ~SlotChoice() = default;
    virtual QString LastFreeLetter() const = 0;
    virtual QString ChosenLetter() const = 0; // the letter picked below the slots
    virtual QString NextOpenLetter() const = 0; // the letter the next open takes
    virtual const QStringList& CloudFolders() const = 0; // by service; empty: not found
};

} // namespace vmq
