#pragma once

#include "RecordingMessages.h"
#include "mainwindow/drives/DriveOpenHost.h"
#include "mainwindow/keys/KeyMaterial.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vmqtest {

// The window side of an open, scripted: key requests answered in turn; its messages are recorded
// by OpenMessages into its lists.
struct ScriptedOpenHost : vmq::DriveOpenHost {
    vmq::KeyMaterial* keys = nullptr;
    std::vector<std::string> errors, warnings, infos, questions;
    std::vector<int> infoIds;
    int questionAnswer = 7;
    std::vector<std::string> sentToWriter;
    std::string traegerdatei;
    bool readOnlyChosen = false, readOnlyOld = false, fixedDisk = false;
    std::string keyDiskPath;
    int freeSlot = 0;
    std::string lastFreeLetter = "Z";
    std::set<char> freeLetters = { 'X', 'Y', 'Z' };
    int fillCalls = 0;
    struct Mounted {
        std::string letter, file;
        int slot;
    };
    std::vector<Mounted> afterMounts;
    int trayUpdates = 0;
    // Answers of GetPassword in turn: a key, or nothing for cancel.
    std::deque<std::optional<std::string>> passwords;
    struct Ask {
        int kind;
        bool retry;
        std::string prompt;
    };
    std::vector<Ask> asks;
    int64_t freeBytes = int64_t(1) << 40;
    bool fixedOrRemote = true;

    std::string EngineErrorText(int32_t code) override { return "engine text " + std::to_string(code); }
    std::string TraegerdateiText() override { return traegerdatei; }
    bool ReadOnlyChosen() override { return readOnlyChosen; }
    bool ReadOnlyOldVolumes() override { return readOnlyOld; }
    bool MountAsFixedDisk() override { return fixedDisk; }
    std::string KeyDiskPath() override { return keyDiskPath; }
    int FirstFreeSlot() override { return freeSlot; }
    std::string LastFreeLetter() override { return lastFreeLetter; }
    void FillFreeDriveLetters() override { ++fillCalls; }
    bool IsLetterFree(char l) override { return freeLetters.count(l) > 0; }
    void AfterMount(const std::string& letter, const std::string& file, int slot) override
    {
        afterMounts.push_back({ letter, file, slot });
    }
    void UpdateTrayIcon() override { ++trayUpdates; }
    bool GetPassword(int kind, bool retry, const std::string& prompt) override
    {
        asks.push_back({ kind, retry, prompt });
        if (passwords.empty() || !passwords.front()) {
            if (!passwords.empty())
                passwords.pop_front();
            return false;
        }
        keys->setCurrentKey(*passwords.front());
        passwords.pop_front();
        return true;
    }
    int64_t FreeBytesOfPath(const std::string&) override { return freeBytes; }
    std::string DriveRootOfPath(const std::string&) override { return "E:\\"; }
    bool IsOnFixedOrRemoteDrive(const std::string&) override { return fixedOrRemote; }
    void SendMessageToWriter(const std::string& file, const std::string& text) override
    {
        sentToWriter.push_back(file + "|" + text);
    }
};

// The window's messages during an open, told into the host's lists and answered by its script. It
// stands apart from the host, which tests reset by assigning a fresh one.
class OpenMessages : public RecordingMessages {
public:
    explicit OpenMessages(ScriptedOpenHost& host)
        : m_host(host)
    {
        typed = "Bitte das Laufwerk freigeben!"; // the preset message, as it stands
        onTold = [this](const QString& line) {
            const int colon = line.indexOf(": ");
            const QString kind = line.left(colon);
            const std::string text = line.mid(colon + 2).toStdString();
            if (kind == "error")
                m_host.errors.push_back(text);
            else if (kind == "warning")
                m_host.warnings.push_back(text);
            else if (kind == "question")
                m_host.questions.push_back(text);
            else if (kind.startsWith("inform ")) {
                m_host.infos.push_back(text);
                m_host.infoIds.push_back(kind.mid(7).toInt());
            } else if (kind == "input") {
                EXPECT_EQ(text, "Nachricht an Schreiber|Kurznachricht|Bitte das Laufwerk freigeben!");
            }
        };
    }
    int AskQuestion(const QString& text) override
    {
        answer = m_host.questionAnswer;
        return RecordingMessages::AskQuestion(text);
    }

private:
    ScriptedOpenHost& m_host;
};

} // namespace vmqtest
