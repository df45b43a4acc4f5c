#pragma once

#include <QString>

#include <functional>

class LinkOpener;
class QWidget;

namespace vmq {

// Starting the program again with administrator rights; the instance area does it, since it owns
// the instance's mutex and receiver that the new process takes over.
class Elevation {
public:
    virtual ~Elevation() = default;
    // Asks first; false when the user declined or the restart failed (he was told).
    virtual bool OfferElevatedRestart(const QString& action) = 0;
    virtual bool RestartElevated(const QString& action, bool alreadyElevated) = 0;
};

// What the areas take from the desktop the window runs on: the rights of this run, the parent of
// their dialogs, the file manager and the browser, the restart with rights. The frame builds it
// once and hands it by reference.
class Desktop {
public:
    // The elevation is asked for when first needed: the instance area is made late.
    Desktop(QWidget& dialogParent, LinkOpener& links, std::function<Elevation&()> elevation);

    bool IsAdministrator() const { return m_administrator; }
    void SetAdministrator(bool administrator) { m_administrator = administrator; } // found at start
    QWidget* DialogParent() const { return &m_dialogParent; }

    // False when the folder is not there or could not be shown.
    bool OpenInFileManager(const QString& folder);
    // True for a slot out of range or without a letter: there is nothing to show.
    bool OpenSlotInFileManager(int slot);
    void OpenWebLink(const QString& address, bool askForConnection);

    bool OfferElevatedRestart(const QString& action);
    bool RestartElevated(const QString& action, bool alreadyElevated);

private:
    QWidget& m_dialogParent;
    LinkOpener& m_links;
    std::function<Elevation&()> m_elevation;
    bool m_administrator = false;
};

} // namespace vmq
