// The daemon's requests over a socket pair, answered from a drive table whose views and file
// systems are the recording mounter's: what each request is answered, and how the table's
// decisions reach the client and the log. Nothing is mounted.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingMounter.h"
#include "TableFixture.h"
#include "outside/engine/container/ResultCodes.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/DriverProtocol.h"
#include "outside/engine/daemon/DriverServer.h"
#include "outside/engine/daemon/Wire.h"

namespace {

namespace rc = vmqe::rc;
using Fields = std::vector<std::string>;

// One request sent as it stands to `server` from `peer` over a socket pair, and the fields of
// its answer (none when it sent none).
Fields ask(vmqe::DriverServer& server, const vmqe::Peer& peer, const Fields& fields)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    vmqe::Message request;
    for (const auto& f : fields)
        request.add(f);
    Fields out;
    if (vmqe::sendMessage(pair[0], request)) {
        server.serveConnection(pair[1], peer);
        ::close(pair[1]);
        pair[1] = -1;
        vmqe::Message answer;
        if (vmqe::receiveMessage(pair[0], answer))
            for (size_t i = 0; i < answer.size(); ++i)
                out.push_back(answer.field(i));
    }
    for (int fd : pair)
        if (fd >= 0)
            ::close(fd);
    return out;
}

// MOUNT as the engine library sends it: offset, path, letter, read-only, cache, fixed, key.
Fields mountOf(const std::string& container, const std::string& letter, const std::string& key = "pw",
               bool cache = false)
{
    return {"MOUNT", "0", container, letter, "0", cache ? "1" : "0", "0", key};
}

Fields result(int code) { return {"RESULT", std::to_string(code)}; }

class DriverServerTest : public ::testing::Test {
protected:
    vmqtest::TableFixture fx;
    // The engine of every user, as the installed service runs it.
    vmqe::DriverServer server {false, fx.log(), 0, fx.mounter()};
};

// Each request is answered as its fields say: too few, a letter that is not one letter, or an
// unknown command get 90, without the table being asked; a letter in use 5, a second writer of
// one container 35.
TEST_F(DriverServerTest, EveryRequestIsAnsweredAsItsFieldsSay)
{
    const std::string container = fx.makeDrive(fx.alice, "ihrs.vmq", "pw");
    ASSERT_FALSE(container.empty());
    struct Case {
        Fields request;
        Fields answer;
    };
    const Case cases[] = {
        {{"STATUS"}, {"OK", std::to_string(vmqe::protocol::kDriverVersion)}},
        {{"UNBEKANNT"}, result(rc::BadParameter)},
        {{""}, result(rc::BadParameter)},
        {{"MOUNT", "0", container, "E", "0", "0", "0"}, result(rc::BadParameter)},
        {mountOf(container, "EF"), result(rc::BadParameter)},
        {mountOf(container, ""), result(rc::BadParameter)},
        {{"UNMOUNT", "E"}, result(rc::BadParameter)},
        {{"UNMOUNT", "EF", "0"}, result(rc::BadParameter)},
        {{"SHRINK", container, "0", "pw", "0"}, result(rc::BadParameter)},
        {{"HANDOVER"}, result(rc::BadParameter)},
        {{"RELEASE"}, result(rc::BadParameter)},
        {mountOf(container, "E"), {"RESULT", "0", "0", "0"}},
        {{"LIST"}, {"DRIVES", "E", container}},
        {mountOf(container, "E"), {"RESULT", std::to_string(rc::BadDriveLetter), "0", "0"}},
        {mountOf(container, "F"), {"RESULT", std::to_string(rc::ExclusiveAccess), "0", "0"}}, // one writer
        {{"UNMOUNT", "e", "0"}, result(rc::Ok)},
        {{"LIST"}, {"DRIVES"}},
        {{"UNMOUNT", "E", "0"}, result(rc::NotFound)},
        {{"KILLCACHE"}, result(rc::Ok)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.front() + (c.request.size() > 3 ? " " + c.request[3] : ""));
        EXPECT_EQ(ask(server, fx.alice, c.request), c.answer);
    }
    EXPECT_EQ(fx.record().steps('E'), (std::vector<std::string> {"start", "mount", "flush file system",
                                                                 "flush container", "unmount", "flush container",
                                                                 "gone"}));
    EXPECT_TRUE(fx.record().steps('F').empty()) << "a second writer was let in";
}

// The table's refusals reach the client with their codes and the log with user, path and code:
// a user beyond his share, another user's close, and a close whose writes are not stored, which
// fails until they are and leaves the drive listed.
TEST_F(DriverServerTest, TheTablesRefusalsReachTheClientAndTheLog)
{
    fx.setting("Driver", "DrivesPerUser=1");
    const std::string first = fx.makeDrive(fx.alice, "erstes.vmq", "pw");
    const std::string second = fx.makeDrive(fx.alice, "zweites.vmq", "pw");
    ASSERT_EQ(ask(server, fx.alice, mountOf(first, "D", "pw", true)), (Fields {"RESULT", "0", "0", "1"}));
    EXPECT_EQ(ask(server, fx.alice, mountOf(second, "E"))[1], std::to_string(rc::BadDriveLetter));
    EXPECT_EQ(ask(server, fx.bob, {"UNMOUNT", "D", "1"}), result(rc::AccessDenied));
    EXPECT_EQ(ask(server, fx.bob, {"LIST"}), (Fields {"DRIVES"}));

    fx.record().containerStores('D', false);
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(ask(server, fx.alice, {"UNMOUNT", "D", "0"}), result(rc::DismountFailed)) << attempt;
    EXPECT_EQ(ask(server, fx.root, {"LIST"}), (Fields {"DRIVES", "D", first}));
    EXPECT_EQ(ask(server, fx.alice, {"UNMOUNT", "D", "1"}), result(rc::Ok)) << "a forced close gave up";
    EXPECT_EQ(ask(server, fx.root, {"LIST"}), (Fields {"DRIVES"}));

    const std::string log = fx.logText();
    const std::string alice = " uid=" + std::to_string(fx.alice.uid);
    for (const std::string& line :
         {"MOUNT" + alice + " path=" + second + " (E:) result=5",
          "UNMOUNT uid=" + std::to_string(fx.bob.uid) + " path=D: result=38", "UNMOUNT" + alice + " path=D: result=147",
          "close D: " + first + ": flush before detaching failed", "forced close D: " + first + ": writes lost"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("pw"), std::string::npos) << "a key reached the log\n" << log;
}

// A thread or memory that the view cannot have fails that one open (1, 2), logged with its
// cause, and leaves the letter and the container free for the next.
TEST_F(DriverServerTest, WhatAViewCannotHaveFailsOnlyThatRequest)
{
    const std::string container = fx.makeDrive(fx.alice, "ihrs.vmq", "pw");
    for (auto [thrown, code] : {std::pair {vmqtest::FakeDrive::Throw::NoThread, rc::OsError},
                                std::pair {vmqtest::FakeDrive::Throw::NoMemory, rc::NoMemory}}) {
        SCOPED_TRACE(code);
        vmqtest::FakeDrive d;
        d.startThrows = thrown;
        fx.record().script('E', d);
        EXPECT_EQ(ask(server, fx.alice, mountOf(container, "E")), result(code));
        EXPECT_EQ(fx.record().last('E'), "gone");
    }
    EXPECT_NE(fx.logText().find("MOUNT failed: no thread for the view"), std::string::npos) << fx.logText();
    fx.record().script('E', {});
    EXPECT_EQ(ask(server, fx.alice, mountOf(container, "E")), (Fields {"RESULT", "0", "0", "0"}));
    EXPECT_EQ(ask(server, fx.alice, {"UNMOUNT", "E", "0"}), result(rc::Ok));
}

// An engine that a user started for himself answers him and root, nobody else.
TEST_F(DriverServerTest, AUsersOwnEngineAnswersNobodyElse)
{
    vmqe::DriverServer own(true, fx.log(), 0, fx.mounter());
    const vmqe::Peer self {::geteuid(), ::getegid(), ::getpid()};
    const vmqe::Peer stranger = self.uid == fx.bob.uid ? fx.alice : fx.bob;
    EXPECT_EQ(ask(own, self, {"STATUS"}).front(), "OK");
    EXPECT_EQ(ask(own, fx.root, {"STATUS"}).front(), "OK");
    EXPECT_EQ(ask(own, stranger, {"STATUS"}), result(rc::AccessDenied));
    EXPECT_EQ(ask(own, stranger, mountOf(fx.sub("egal.vmq"), "E")), result(rc::AccessDenied));
    EXPECT_TRUE(fx.record().all().empty());
}

// The engine library's own requests (DriverClient) reach the table through a listening engine
// of this user: open with a remembered key and a fixed drive, list, forget, close, stop.
TEST_F(DriverServerTest, TheEngineLibrarysRequestsReachTheTable)
{
    auto own = std::make_unique<vmqe::DriverServer>(true, fx.log(), 0, fx.mounter());
    std::string error;
    ASSERT_TRUE(own->listen(error)) << error;
    std::thread serving([&] { own->run(); });
    struct Stop {
        vmqe::DriverServer& server;
        std::thread& thread;
        ~Stop()
        {
            if (thread.joinable()) {
                server.stop();
                thread.join();
            }
        }
    } stop {*own, serving};

    const vmqe::Peer self {::geteuid(), ::getegid(), ::getpid()};
    const std::string container = fx.makeDrive(self, "meins.vmq", "pw");
    ASSERT_FALSE(container.empty());
    vmqe::DriverClient client;
    int version = 0;
    ASSERT_TRUE(client.status(version));
    EXPECT_EQ(version, vmqe::protocol::kDriverVersion);
    vmqe::MountRequest request;
    request.container = container;
    request.letter = 'K';
    request.cache = true;
    request.fixed = true;
    bool readOnly = true, cache = false;
    EXPECT_EQ(client.mount(request, "pw", readOnly, cache), rc::Ok);
    EXPECT_FALSE(readOnly);
    EXPECT_TRUE(cache);
    std::vector<vmqe::MountedDrive> drives;
    ASSERT_EQ(client.listDrives(drives), rc::Ok);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].letter, 'K');
    EXPECT_EQ(drives[0].container, container);
    EXPECT_EQ(client.killPasswordCache(), rc::Ok);
    EXPECT_EQ(client.unmount('K', false), rc::Ok);
    EXPECT_EQ(fx.record().steps('K'), (std::vector<std::string> {"start", "mount", "flush file system",
                                                                 "flush container", "unmount", "flush container",
                                                                 "gone"}));
    EXPECT_EQ(client.mount(request, "pw", readOnly, cache), rc::Ok);
    EXPECT_EQ(client.shutdown(), rc::Ok);
    serving.join();
    EXPECT_EQ(fx.record().last('K'), "gone") << "the engine's end left a drive open";
}

} // namespace
