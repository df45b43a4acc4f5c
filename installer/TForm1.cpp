/*
 * Builds the fixed-size installer window in code and connects its buttons to handlers that hand
 * the work to EngineInstaller. The form owns the three payload stores and passes the two engine
 * stores to EngineInstaller, together with itself as InstallerHost, so the rules can log, show
 * busy state and pump events. After construction FormCreate has to run: the rules decide whether
 * to go on, and PreparePages then shows either the notes page or the uninstall page. What the
 * single main button does is kept in m_action, which changes from Install or UnInstall to Quit
 * once a result is shown.
 */
#include "installer/TForm1.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>

#include <sstream>

#include "core/MessageBoxes.h"
#include "installer/TmxStoredItem.h"

namespace vmq {

namespace {

// Layout in pixels: the header takes the top 70, the pages get the remaining 435, and the boxes
// and buttons are placed inside each page.
constexpr int Width = 690;
constexpr int Height = 505;
constexpr int HeaderHeight = 70;
constexpr int BoxTop = 48;
constexpr int BoxHeight = 325;
constexpr int ButtonTop = 385;
constexpr int ButtonHeight = 32;

QLabel* pageTitle(const QString& text, QWidget* page)
{
    auto* title = new QLabel(text, page);
    title->setGeometry(20, 10, 650, 30);
    QFont font = title->font();
    font.setPointSize(14);
    font.setBold(true);
    title->setFont(font);
    return title;
}

QTextEdit* textBox(const char* name, QWidget* page)
{
    auto* box = new QTextEdit(page);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setGeometry(20, BoxTop, 650, BoxHeight);
    return box;
}

QPushButton* button(const char* name, const QString& caption, int x, QWidget* page)
{
    auto* b = new QPushButton(caption, page);
    b->setObjectName(name);
    b->setGeometry(x, ButtonTop, 130, ButtonHeight);
    return b;
}

} // namespace

TForm1::TForm1(InstallerSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8("Velmorande Quor Engine Installer"));
    setFixedSize(Width, Height);
    setStyleSheet("QWidget#Form1 { background: #f4f5f7; border: 1px solid #3a4a5e; }");
    // m_stores is declared before m_rules, so the stores already exist when EngineInstaller
    // receives references to them.
    m_rules = std::make_unique<EngineInstaller>(m_stores.EngineN, m_stores.Engine10, *this, std::move(setup));

    buildHeader();
    m_pages = new QStackedWidget(this);
    m_pages->setGeometry(0, HeaderHeight, Width, Height - HeaderHeight);
    m_pages->addWidget(buildReadmePage());
    m_pages->addWidget(buildInstallPage());
    // Centres the window on the primary screen; with no screen it keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Finish runs here as well as in DoQuit, so the rules are finished even when the form is destroyed
// without DoQuit.
TForm1::~TForm1() { m_rules->Finish(); }

QWidget* TForm1::buildHeader()
{
    auto* header = new QLabel(this);
    header->setObjectName("lblHeading");
    header->setGeometry(0, 0, Width, HeaderHeight);
    header->setStyleSheet("background: #3a4a5e; color: white; padding-left: 20px;");
    header->setTextFormat(Qt::RichText);
    header->setText(QString::fromUtf8("<span style='font-size:20pt'>Velmorande Quor</span>"
                                      "<span style='font-size:28pt; font-weight:bold'> 8 </span>"
                                      "<span style='font-size:14pt'>- Installation Engine</span>"));
    return header;
}

QWidget* TForm1::buildReadmePage()
{
    m_pnlReadme = new QWidget;
    m_pnlReadme->setObjectName("pnlReadme");
    pageTitle(QString::fromUtf8("Wichtige Hinweise"), m_pnlReadme)->setObjectName("lblReadmeTitle");
    m_edtHinweise = textBox("edtHinweise", m_pnlReadme);
    auto* cancel = button("btnDenyLicence", QString::fromUtf8("Abbruch"), 20, m_pnlReadme);
    // Right-aligned: 690 - 20 - 130 = 540, which mirrors the 20-pixel left margin.
    auto* next = button("btnReadmeWeiter", QString::fromUtf8("&Weiter>>>"), Width - 20 - 130, m_pnlReadme);
    connect(cancel, &QPushButton::clicked, this, &TForm1::btnDenyLicenceClick);
    connect(next, &QPushButton::clicked, this, &TForm1::btnReadmeWeiterClick);
    return m_pnlReadme;
}

QWidget* TForm1::buildInstallPage()
{
    m_pnlInstall = new QWidget;
    m_pnlInstall->setObjectName("pnlInstall");
    m_installTitle = pageTitle(QString::fromUtf8("Installation"), m_pnlInstall);
    m_installTitle->setObjectName("lblInstallTitle");
    m_mmo = textBox("mmo", m_pnlInstall);
    m_btnLastcancel = button("btnLastcancel", QString::fromUtf8("Abbruch"), 20, m_pnlInstall);
    m_btnMulti = button("btnMulti", QString::fromUtf8("&Installieren"), Width - 20 - 130, m_pnlInstall);
    // The installation page's cancel button reuses the licence-deny handler, so both buttons
    // simply quit.
    connect(m_btnLastcancel, &QPushButton::clicked, this, &TForm1::btnDenyLicenceClick);
    connect(m_btnMulti, &QPushButton::clicked, this, &TForm1::btnMultiClick);
    return m_pnlInstall;
}

bool TForm1::FormCreate(const QStringList& parameters)
{
    if (m_rules->FormCreate(parameters) == EngineInstaller::StartOutcome::End)
        return false;
    PreparePages();
    return true;
}

void TForm1::setMultiAction(EngineInstaller::MultiAction action, const QString& caption)
{
    m_action = action;
    m_btnMulti->setText(caption);
}

void TForm1::PreparePages()
{
    // Install mode starts on the notes page. Uninstall mode skips that page and opens the
    // installation page with the main button already enabled.
    if (!m_rules->UninstallMode()) {
        (void)LoadRtfItem("Hinweis", m_edtHinweise); // a text the payload lacks leaves the page empty
        m_installTitle->setText(QString::fromUtf8("ENGINE INSTALLATION"));
        setMultiAction(EngineInstaller::MultiAction::Install, QString::fromUtf8("&Installieren"));
        m_pages->setCurrentWidget(m_pnlReadme);
    } else {
        m_installTitle->setText(QString::fromUtf8("ENGINE DEINSTALLATION"));
        m_btnMulti->setVisible(true);
        m_btnMulti->setEnabled(true);
        setMultiAction(EngineInstaller::MultiAction::UnInstall, QString::fromUtf8("&Deinstallieren"));
        (void)LoadRtfItem("Deinst", m_mmo);
        m_pages->setCurrentWidget(m_pnlInstall);
    }
}

// The text items are Qt rich text (Qt reads no RTF), kept under their given names.
bool TForm1::LoadRtfItem(const char* itemName, QTextEdit* box)
{
    TmxStoredItem* item = m_stores.stored.FindStoredItem(itemName);
    if (!item)
        return false;
    std::ostringstream bytes;
    try {
        item->ExtractToStream(&bytes);
    } catch (const std::exception&) {
        return false;
    }
    box->setHtml(QString::fromUtf8(bytes.str()));
    // Returns true only when the item produced visible text. A missing item or one that fails to
    // extract returns false before the box is touched.
    return !box->toPlainText().isEmpty();
}

void TForm1::btnReadmeWeiterClick()
{
    m_pages->setCurrentWidget(m_pnlInstall);
    m_btnMulti->setVisible(true);
    m_btnMulti->setEnabled(true);
    (void)LoadRtfItem("Lizenz", m_mmo);
}

void TForm1::btnMultiClick()
{
    switch (m_action) {
    case EngineInstaller::MultiAction::Install:
    case EngineInstaller::MultiAction::UnInstall: {
        const bool ok = m_action == EngineInstaller::MultiAction::Install ? m_rules->Install() : m_rules->UnInstall();
        // Ending lets the rules close the window at once instead of showing the result.
        if (m_rules->Ending())
            DoQuit();
        else
            ShowResultPage(ok);
        break;
    }
    case EngineInstaller::MultiAction::Quit:
        DoQuit();
        break;
    }
}

void TForm1::ShowResultPage(bool succeeded)
{
    setMultiAction(EngineInstaller::MultiAction::Quit, QString::fromUtf8("&Fertig"));
    m_btnLastcancel->hide();
    // The log reaches down to where the hidden button ended, beside the main button.
    const QRect gone = m_btnLastcancel->geometry();
    // Worked numbers: the cancel button spans y 385..416 and the main button starts at x 540, so
    // the box becomes 540 - 10 - 20 = 510 wide and 416 + 1 - 48 = 369 high.
    m_mmo->setGeometry(m_mmo->x(), m_mmo->y(), m_btnMulti->x() - 10 - m_mmo->x(), gone.bottom() + 1 - m_mmo->y());
    const QString text = InstallerResultText(m_rules->UninstallMode(), succeeded);
    MessageBoxOk(text, succeeded ? mtInformation : mtError);
}

void TForm1::btnDenyLicenceClick() { DoQuit(); }

void TForm1::DoQuit()
{
    m_rules->Finish();
    close();
}

void TForm1::ClearLog() { m_mmo->clear(); }

void TForm1::AppendLog(const QString& line)
{
    QTextCursor cursor(m_mmo->document());
    cursor.movePosition(QTextCursor::End);
    // No new block is added before the first line, so the box never starts with an empty line.
    if (!m_mmo->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    m_mmo->ensureCursorVisible();
}

void TForm1::SetBusy(bool on)
{
    // Ignoring repeated calls keeps every setOverrideCursor paired with exactly one
    // restoreOverrideCursor.
    if (on == m_busy)
        return;
    m_busy = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    // Disabling the whole form blocks clicks while work runs; ProcessMessages still lets the
    // window repaint.
    setEnabled(!on);
}

// The rules call this during long work so the window keeps handling events.
void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

} // namespace vmq
