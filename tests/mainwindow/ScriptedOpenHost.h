#pragma once

#include "RecordingMessages.h"
#include "mainwindow/drives/DriveNotices.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/drives/WriteConflictCheck.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vmqtest {

// What an open asks of its surroundings, scripted: key requests answered in turn, the options and
// the slots it reads, the disks the hints look at; the messages are recorded by OpenMessages into
// its lists, and a message for the writer (the workgroup's part) is kept.
struct ScriptedOpenHost : vmq::WriteConflictCheck {
    ScriptedOpenHost()
    {
        // Neither a fixed disk nor old drives read-only unless a test says so.
        options.MountAsFixedDisk = false;
        options.OldReadOnly = false;
    }

    vmq::KeyMaterial* keys = nullptr;
    std::vector<std::string> errors, warnings, infos, questions;
    std::vector<int> infoIds;
    int questionAnswer = 7;
    std::vector<std::string> sentToWriter;
    std::string traegerdatei; // the drive file a request without its own arguments opens
    vmq::ProgramOptions options; // OldReadOnly, MountAsFixedDisk, KeyDiskPath
    std::unique_ptr<vmq::SlotService> service = std::make_unique<vmq::SlotService>();
    std::unique_ptr<vmq::DriveNotices> notices;
    struct Mounted {
        std::string letter, file;
        int slot;
    };
    std::vector<Mounted> afterMounts;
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

    bool CheckWriteConflict(const std::string&) override { return false; }
    void LeaveMessageForWriter(const std::string& file, const QString& text) override
    {
        sentToWriter.push_back(file + "|" + text.toStdString());
    }
    bool GetPassword(int kind, bool retry, const std::string& prompt)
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
    // Every slot taken, as by drives open elsewhere.
    void fillAllSlots()
    {
        for (int i = 0; i < vmq::SlotTable::Count; ++i)
            service->TakeOverDrive(i, static_cast<char>('K' + i), "/elsewhere/" + std::to_string(i) + ".vmq");
    }
    // The open over this script: the slots' letters as the system has them now.
    vmq::DriveOpener opener(vmq::OpenCloseEngine& engine, vmq::KeyMaterial& material, vmq::VolumeProbe& probe,
        vmq::MessageDialogs& messages)
    {
        service->FillFreeDriveLetters();
        notices = std::make_unique<vmq::DriveNotices>();
        QObject::connect(notices.get(), &vmq::DriveNotices::mounted,
            [this](const std::string& letter, const std::string& file, int slot) {
                afterMounts.push_back({ letter, file, slot });
            });
        vmq::DriveOpener::Disks disks;
        disks.freeBytes = [this](const std::string&) { return freeBytes; };
        disks.driveRoot = [](const std::string&) { return std::string("E:\\"); };
        disks.fixedOrRemote = [this](const std::string&) { return fixedOrRemote; };
        vmq::DriveOpener opener(engine, material, probe, *service, options, messages, *notices,
            [this](int kind, bool retry, const std::string& prompt) { return GetPassword(kind, retry, prompt); }, this,
            disks);
        opener.SetFileToOpen(traegerdatei);
        return opener;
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
