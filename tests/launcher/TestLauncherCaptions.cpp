// The launcher's dialogs as the window system shows them: their captions on the title bar, read
// from the X server, under the names the launcher gives the application.

#include "launcher/LauncherMessage.h"
#include "launcher/LauncherPasswordDlg.h"
#include "launcher/TfmDriveSelection.h"
#include "launcher/VagantSession.h"
#include "platform/DialogSeam.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

// The caption the window manager is given for the window: its _NET_WM_NAME, as the server holds it.
std::string titleOnTheServer(const QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t name = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), name, utf8, 0, 1024), nullptr);
    std::string title;
    if (reply)
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

// Waits until the window's caption has reached the server.
std::string shownTitle(const QWidget& window)
{
    std::string title;
    vmqtest::waitUntil([&] { return !(title = titleOnTheServer(window)).empty(); }, std::chrono::seconds(10));
    return title;
}

class LauncherCaptions : public ::testing::Test {
protected:
    void SetUp() override { vmq::NameLauncherApplication(); }
};

} // namespace

// The letter choice and the password dialog carry their captions alone, as the launcher's
// dialogs are named; nothing of the program's name is added to them.
TEST_F(LauncherCaptions, DialogCaptionsStandAlone)
{
    vmq::TfmDriveSelection letters;
    letters.show();
    EXPECT_EQ(shownTitle(letters), "Laufwerksbuchstabe wählen");
    letters.hide();

    vmq::ScriptedDialogs dialogs;
    std::string passwordTitle;
    dialogs.onDialog([&](QDialog& d) {
        passwordTitle = shownTitle(d);
        return int(QDialog::Rejected);
    });
    vmq::VagantSession session;
    vmq::SecureString typed;
    EXPECT_FALSE(vmq::RunLauncherPasswordDialog(session, nullptr, QStringLiteral("Laufwerk"), typed));
    EXPECT_EQ(passwordTitle, "Passwort eingeben");
}
