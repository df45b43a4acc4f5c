#include "core/HelpFile.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <mutex>

namespace vmq {

namespace {

struct HelpState {
    std::mutex lock;
    QString folder;
    HelpFile::Opener opener;
};

HelpState& state()
{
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

QUrl HelpFile::PageOf(int context)
{
    const QString folder = Folder();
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
    {
        std::lock_guard<std::mutex> guard(state().lock);
        opener = state().opener;
    }
    return opener ? opener(page) : QDesktopServices::openUrl(page);
}

} // namespace vmq
