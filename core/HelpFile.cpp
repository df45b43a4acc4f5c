/*
 * Keeps the help settings in one process-wide state behind a mutex and turns a help context into a
 * local HTML page. ShowContext copies the opener and failure handler under the lock, then calls
 * them unlocked, so a handler can set new ones without blocking on the same mutex. The desktop
 * fallback runs xdg-open on the page.
 */
#include "core/HelpFile.h"

#include "platform/WatchedStart.h"

#include <QFileInfo>

#include <mutex>

namespace vmq {

namespace {

struct HelpState {
    std::mutex lock;
    QString folder;
    HelpFile::Opener opener;
    std::function<void(const QString&)> failed;
};

HelpState& state()
{
    // The function-local static is created on first use, which C++ makes thread-safe, so the
    // setters may be called before anything else.
    static HelpState s;
    return s;
}

} // namespace

void HelpFile::SetFolder(const QString& folder)
{
    std::lock_guard<std::mutex> guard(state().lock);
    state().folder = folder;
}

QString HelpFile::Folder()
{
    std::lock_guard<std::mutex> guard(state().lock);
    return state().folder;
}

void HelpFile::SetOpener(Opener opener)
{
    std::lock_guard<std::mutex> guard(state().lock);
    state().opener = std::move(opener);
}

void HelpFile::SetFailureHandler(std::function<void(const QString& text)> handler)
{
    std::lock_guard<std::mutex> guard(state().lock);
    state().failed = std::move(handler);
}

QString HelpFile::NotShownText(const QUrl& page)
{
    return "Kann Browser nicht finden!\r\n\r\nÖffnen Sie die Hilfeseite selbst: " + page.toLocalFile();
}

QUrl HelpFile::PageOf(int context)
{
    const QString folder = Folder();
    // Example: folder "/opt/x/Hilfe" and context 12 give "/opt/x/Hilfe/12.html". When that file is
    // missing, or the context is 0, the result is index.html.
    const QString page = folder + "/" + QString::number(context) + ".html";
    // A fragment would be lost on the way through xdg-open, so every context has a page of its own.
    if (context != 0 && QFileInfo(page).isFile())
        return QUrl::fromLocalFile(page);
    return QUrl::fromLocalFile(folder + "/index.html");
}

bool HelpFile::ShowContext(int context)
{
    const QUrl page = PageOf(context);
    Opener opener;
    std::function<void(const QString&)> failed;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        opener = state().opener;
        failed = state().failed;
    }
    // A set opener replaces xdg-open entirely. Its result is returned, and the failure handler is
    // not called.
    if (opener)
        return opener(page);
    // tell holds copies of the handler and the text, so it stays usable even if StartWatched keeps
    // it beyond this call.
    auto tell = [failed, text = NotShownText(page)] {
        if (failed)
            failed(text);
    };
    if (StartWatched("xdg-open", {page.toLocalFile()}, tell))
        return true;
    tell();
    return false;
}

} // namespace vmq
