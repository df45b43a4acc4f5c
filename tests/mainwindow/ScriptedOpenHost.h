#pragma once

#include "mainwindow/drives/DriveOpenHost.h"
#include "mainwindow/keys/KeyMaterial.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vmqtest {

// The window side of an open, scripted: dialogs are recorded, key requests answered in turn.
struct ScriptedOpenHost : vmq::DriveOpenHost {
    vmq::KeyMaterial* keys = nullptr;
    std::vector<std::string> errors, warnings, infos, questions;
    std::vector<int> infoIds;
    int questionAnswer = 7;
    bool inputOk = true;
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

    void ShowErrorMessage(const std::string& t) override { errors.push_back(t); }
    void ShowWarningMessage(const std::string& t) override { warnings.push_back(t); }
    int InformWithDontShowAgain(const std::string& t, int id) override
    {
        infos.push_back(t);
        infoIds.push_back(id);
        return 1;
    }
    int AskQuestion(const std::string& t) override
    {
        questions.push_back(t);
        return questionAnswer;
    }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override
    {
        EXPECT_EQ(caption, "Nachricht an Schreiber");
        EXPECT_EQ(prompt, "Kurznachricht");
        EXPECT_EQ(text, "Bitte das Laufwerk freigeben!");
        return inputOk;
    }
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

} // namespace vmqtest
