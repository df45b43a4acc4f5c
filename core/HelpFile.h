#pragma once

// The program's help: one HTML page per help context in the help folder ("Hilfe/<context>.html"),
// the contents page "index.html" for a context without its own page. Forms ask for a context;
// the main program sets the folder and the opener once at start. Without an opener a page opens
// with xdg-open; when nothing can show it, the failure handler gets a text naming the page.

#include <QString>
#include <QUrl>

#include <functional>

namespace vmq {

class HelpFile {
public:
    using Opener = std::function<bool(const QUrl&)>;

    static void SetFolder(const QString& folder);
    static QString Folder();
    static void SetOpener(Opener opener); // empty: the desktop's browser
    // Told, possibly later on the event loop, when the browser could not show a page.
    static void SetFailureHandler(std::function<void(const QString& text)> handler);
    static QString NotShownText(const QUrl& page);
    // The page of the context, else the contents page; context 0 is the contents page itself.
    static QUrl PageOf(int context);
    [[nodiscard]] static bool ShowContext(int context);
    [[nodiscard]] static bool ShowContents() { return ShowContext(0); }
};

} // namespace vmq
