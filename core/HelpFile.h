#pragma once

// The program's help: one HTML page per help context in the help folder ("Hilfe/<context>.html"),
// the contents page "index.html" for a context without its own page. Forms ask for a context;
// the main program sets the folder and the opener once at start.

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
    // The page of the context, else the contents page; context 0 is the contents page itself.
    static QUrl PageOf(int context);
    static bool ShowContext(int context);
    static bool ShowContents() { return ShowContext(0); }
};

} // namespace vmq
