#pragma once

#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/keys/KeySource.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QWidget;

namespace vmq {
class Desktop;
class KeyMaterial;
class MessageDialogs;

class RunState;
class TPasswordDlg;
class TVelmorandeCard;

// The window's smart card: the card component, the decision whether card support is on (the
// three card libraries with all their exports, no "NoSmartCard.txt" in the program folder, and a
// default reader among at least one), the card controls, the card tools (personalise, clone,
// choose the reader) and the card key. Insertions and removals are told upward.
class CardArea : public QObject, public KeySource, public CardForEvents {
    Q_OBJECT
public:
    // `libraryFolder`: where the card libraries lie; empty: the loader's search from the program folder.
    // The card's key and PIN go into `keys`; its dialogs show over the desktop's dialog parent.
    // `run` gives the program folder and the settings file (the channel key).
    CardArea(const RunState& run, KeyMaterial& keys, Desktop& desktop, vmq::MessageDialogs& messages,
        std::string libraryFolder, QObject* parent = nullptr);
    ~CardArea() override;

    // Run once at the start: decides the support and shows the card controls with it.
    void InitSmartCardSupport();
    // At the first showing: the reader's state on the pages, the card item of the key choices.
    void ShowCardReaderState();
    void BindCardEvents(bool bind);
    void CardInsertedEvent();
    void CardRemovedEvent();

    void btnPersonalizeSmartCardClick();
    void btnCopySmartCardClick();
    void btnSelectCardReaderClick();

    // The card key through the card dialog (with the cached PIN) into the current key.
    [[nodiscard]] bool ReadCardKey(bool opening);
    // The cached PIN, the card and the card key source for the password dialog.
    void HandCardToPasswordDialog(TPasswordDlg& dialog);
    // Whether the card in the reader is one of ours: connected and disconnected again at once.
    [[nodiscard]] bool ConnectForEvents();
    bool ConnectCard() override { return ConnectForEvents(); }

    // The card as a key source of the key dialogs.
    bool Support() const override { return FSupport; }
    void HandToPasswordDialog(TPasswordDlg& dialog) override { HandCardToPasswordDialog(dialog); }
    [[nodiscard]] bool ReadKey(int opening) override { return ReadCardKey(opening != 0); }
    // "Notaus bei Schließen mit Velmorande Card/Token" shows with the token's support as well.
    void SetTokenSource(const KeySource* token) { m_token = token; }

    TVelmorandeCard* Card() const { return FCard.get(); }
    bool Present() const { return FPresent; }
    // Releases the reader at the end.
    void Disconnect();

signals:
    void cardInserted();
    void cardRemoved();

private:
    // True when card support is on. The card object exists afterwards unless creating it failed.
    bool InitSupport(const QString& programFolder);
    // The channel key of the settings ("SmartCard", "ChannelKey", 32 hex digits), else the build's.
    void ApplyChannelKey();
    void setShown(const char* control, bool shown);
    // The card controls lie on the options and tools pages and in the wizard: the window's
    // control of that object name, or null.
    QWidget* control(const char* objectName) const;

    const RunState& m_run;
    KeyMaterial& m_keys;
    Desktop& m_desktop;
    const KeySource* m_token = nullptr;
    vmq::MessageDialogs& m_messages;
    std::string FLibraryFolder;
    std::unique_ptr<TVelmorandeCard> FCard;
    bool FSupport = false;
    bool FPresent = false;
};

} // namespace vmq
