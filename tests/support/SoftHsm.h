#pragma once

// SoftHSM2 for one test: its configuration and token folder inside the test's system root, and
// the switches of the p11wrap module (tests/support/p11wrap) that forwards to it.

#include "support/TempSystemRoot.h"

#include "credentials/pkcs11/PKCS11Session.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vmqtest {

inline const char* softHsmModule() { return "/usr/lib/softhsm/libsofthsm2.so"; }
inline bool softHsmInstalled() { return QFile::exists(softHsmModule()); }

// p11wrap's folder: in the system root the test runs in now (a fixture may have moved it).
inline std::string p11wrapFolder()
{
    const char* current = std::getenv("VMQ_SYSTEM_ROOT");
    return std::string(current ? current : "/tmp") + "/p11wrap/";
}

// libp11wrap.so, built beside the test programs.
inline std::string p11wrapModule()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libp11wrap.so").string();
}

// A fresh SoftHSM2 configuration in `root` with one token `label` (user PIN `pin`, SO PIN
// "5678"); SOFTHSM2_CONF points at it. Returns the token's slot id as SoftHSM2 numbers it.
inline bool setUpSoftHsm(const TempSystemRoot& root, const std::string& label, const std::string& pin,
    CK_SLOT_ID& slot, std::string& error)
{
    const std::string tokens = root.sub("tokens");
    std::filesystem::create_directories(tokens);
    std::filesystem::create_directories(p11wrapFolder());
    const std::string conf = root.sub("softhsm2.conf");
    std::ofstream(conf) << "directories.tokendir = " << tokens << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    QProcess init;
    init.start("softhsm2-util", { "--init-token", "--free", "--label", QString::fromStdString(label), "--pin",
                                    QString::fromStdString(pin), "--so-pin", "5678" });
    if (!init.waitForFinished(30000) || init.exitCode() != 0) {
        error = init.readAllStandardError().toStdString();
        return false;
    }
    vmq::TPKCS11Library library;
    std::vector<CK_SLOT_ID> slotIds;
    if (!library.Load(softHsmModule(), &error) || !library.Initialize(&error) || !library.SlotList(slotIds, &error))
        return false;
    for (CK_SLOT_ID each : slotIds)
        if (library.TokenLabel(each) == label) {
            slot = each;
            return true;
        }
    error = "no slot for " + label;
    return false;
}

// A session on `slot`, logged in with `pin` (empty: none when the login failed).
inline std::unique_ptr<vmq::TPKCS11Session> loggedInSession(vmq::TPKCS11Library& library, CK_SLOT_ID slot,
    const std::string& pin, std::string* error = nullptr)
{
    auto session = std::make_unique<vmq::TPKCS11Session>(library, slot);
    vmq::SecureString secret(pin);
    if (!session->Login(&secret, error))
        return nullptr;
    return session;
}

// The user's session with the PIN "1234" of the tokens set up here; a failed login fails the test.
inline std::unique_ptr<vmq::TPKCS11Session> userSession(vmq::TPKCS11Library& library, CK_SLOT_ID slot)
{
    std::string error;
    auto session = loggedInSession(library, slot, "1234", &error);
    EXPECT_NE(session, nullptr) << error;
    return session;
}

// A data object as another program (or a damaged key) would write it: CKR_OK when made.
inline CK_RV addDataObject(vmq::TPKCS11Session& session, const std::string& application, const std::string& label,
    const std::string& value)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE attributes[] = {
        { CKA_CLASS, &dataClass, sizeof dataClass },
        { CKA_TOKEN, &yes, sizeof yes },
        { CKA_PRIVATE, &yes, sizeof yes },
        { CKA_LABEL, const_cast<char*>(label.data()), label.size() },
        { CKA_APPLICATION, const_cast<char*>(application.data()), application.size() },
        { CKA_VALUE, const_cast<char*>(value.data()), value.size() },
    };
    CK_OBJECT_HANDLE object;
    return session.Functions()->C_CreateObject(session.Handle(), attributes, 6, &object);
}

// The slot id a caller of p11wrap sees for a SoftHSM2 slot.
inline CK_SLOT_ID wrappedSlot(CK_SLOT_ID slot, bool high) { return high ? slot + (CK_SLOT_ID(1) << 32) : slot; }

// Inserts (or pulls) the token of a p11wrap slot.
inline void setTokenPresent(CK_SLOT_ID wrapped, bool present)
{
    const std::string file = p11wrapFolder() + std::to_string(wrapped) + ".present";
    if (present)
        std::ofstream(file) << "1";
    else
        std::filesystem::remove(file);
}

// A p11wrap switch ("pinpad" with the PIN as its content, "norandom", "highslot").
inline void setP11wrapSwitch(const std::string& name, const std::string& content = "1")
{
    std::ofstream(p11wrapFolder() + name) << content;
}

// The lines of one of p11wrap's logs.
inline int p11wrapLogLines(const char* name)
{
    std::ifstream log(p11wrapFolder() + name);
    int lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    return lines;
}

// How often the module behind p11wrap was initialised.
inline int p11wrapInitializations() { return p11wrapLogLines("initialize.log"); }

// How many calls of C_WaitForSlotEvent have started to block.
inline int p11wrapBlockingWaits() { return p11wrapLogLines("wait.log"); }

} // namespace vmqtest
