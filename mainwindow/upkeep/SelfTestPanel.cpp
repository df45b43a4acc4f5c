/*
 * Builds the self-test grid: an encryption speed bar with a hex line beneath it, and verdict
 * images for the encryption test and the module signatures. StartAnimation runs a TAnimationThread
 * whose signals set the bars' maxima, each step's values and hex text, the measuring labels and
 * the final verdict. StartHighlight runs a thread that recolours one label. Stop disconnects,
 * interrupts and waits for both threads, and it runs before each new animation and in the
 * destructor.
 */
#include "mainwindow/upkeep/SelfTestPanel.h"

#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/upkeep/SelfTest.h"
#include "core/TextHelpers.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>

#include <algorithm>

using vmq::named;

namespace {

QLabel* verdictImage(QStyle::StandardPixmap kind, const char* name)
{
    auto* image = named(new QLabel(), name);
    // Icons come from the current style at 20 by 20 pixels; each image stays hidden until a
    // verdict shows it.
    image->setPixmap(image->style()->standardIcon(kind).pixmap(20, 20));
    image->hide();
    return image;
}

} // namespace

SelfTestPanel::SelfTestPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("pnlSelfTest");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    pbSpeedIndicator = named(new QProgressBar(), "pbSpeedIndicator");
    pbSpeedIndicator->setToolTip("Zeigt an, wie viel MB pro Sekunde verschlüsselt werden können. Neben der Taktung "
                                 "spielt die Anzahl der CPU Kerne eine Rolle. Erlaubt den Vergleich verschiedener "
                                 "Rechner.");
    pbSpeedIndicator->setFormat("%v MB/s");
    // A maximum of 0 would make Qt's bar a busy bar; an unmeasured bar stays empty instead.
    pbSpeedIndicator->setRange(0, 1);
    pbSpeedIndicator->setValue(0);
    lblHex = named(new QLabel(), "lblHex");
    lblHex->setStyleSheet("font-family: monospace;");
    lblCheckEncryption = named(new QLabel("teste"), "lblCheckEncryption");
    imgCheckAES = verdictImage(QStyle::SP_DialogApplyButton, "imgCheckAES");
    imageBad = verdictImage(QStyle::SP_MessageBoxCritical, "imageBad");
    imgCheckCert = verdictImage(QStyle::SP_DialogApplyButton, "imgCheckCert");
    imgBadCert = verdictImage(QStyle::SP_MessageBoxCritical, "imgBadCert");
    for (QLabel* label : { lblHex, lblCheckEncryption })
        label->hide();
    grid->addWidget(new QLabel("Verschlüsselung:"), 0, 0);
    grid->addWidget(pbSpeedIndicator, 0, 1);
    grid->addWidget(lblCheckEncryption, 0, 2);
    grid->addWidget(imgCheckAES, 0, 3);
    // The good and bad images share one cell; StartAnimation hides both and showFinished shows
    // one.
    grid->addWidget(imageBad, 0, 3);
    grid->addWidget(lblHex, 1, 1);
    grid->addWidget(new QLabel("Signaturen:"), 2, 0);
    grid->addWidget(imgCheckCert, 2, 1, Qt::AlignLeft);
    grid->addWidget(imgBadCert, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
}

SelfTestPanel::~SelfTestPanel()
{
    Stop();
}

void SelfTestPanel::StartAnimation(vmq::DriveEngine& engine, QProgressBar* secondBar, TAnimationThread::Pause pause)
{
    // A running animation or highlight is disconnected and waited for before its thread object is
    // replaced.
    Stop();
    pbSpeedIndicatorNi = secondBar;
    if (secondBar) {
        // The second bar is optional; whether there is one goes to the thread as its second
        // argument.
        secondBar->setRange(0, 1);
        secondBar->setValue(0);
    }
    for (QLabel* w : { imgCheckAES, imageBad, lblHex, lblCheckEncryption })
        w->hide();
    m_animation = std::make_unique<TAnimationThread>(engine, secondBar != nullptr, std::move(pause));
    connect(m_animation.get(), &TAnimationThread::maximaKnown, this, &SelfTestPanel::setMaxima);
    connect(m_animation.get(), &TAnimationThread::stepShown, this, &SelfTestPanel::showStep);
    connect(m_animation.get(), &TAnimationThread::measuringShown, this, [this] {
        lblHex->show();
        lblCheckEncryption->show();
    });
    connect(m_animation.get(), &TAnimationThread::measured, this, &SelfTestPanel::showFinished);
    m_animation->start();
}

void SelfTestPanel::setMaxima(int first, int second)
{
    // Both bars share one scale once the second one has a maximum.
    pbSpeedIndicator->setRange(0, std::max(1, second > 0 ? second : first));
    if (pbSpeedIndicatorNi)
        pbSpeedIndicatorNi->setRange(0, std::max(1, second));
}

void SelfTestPanel::showStep(const QString& hexText, int first, int second)
{
    lblHex->setText(hexText);
    pbSpeedIndicator->setValue(first);
    if (pbSpeedIndicatorNi)
        pbSpeedIndicatorNi->setValue(second);
}

void SelfTestPanel::showFinished(bool measured)
{
    if (!measured) {
        // When not measured, the bad image appears and the hex line and label stay as they were.
        imageBad->show();
        return;
    }
    imgCheckAES->show();
    lblHex->hide();
    lblCheckEncryption->hide();
}

void SelfTestPanel::ShowModuleVerdicts(const vmq::ModuleVerdicts& verdicts)
{
    // Both images and their notes are cleared first so nothing of an earlier verdict remains.
    imgCheckCert->hide();
    imgBadCert->hide();
    setNotes(imgCheckCert, QString());
    setNotes(imgBadCert, QString());
    if (!verdicts.allGood()) {
        setNotes(imgBadCert, vmq::BadModulesNotes(verdicts.bad));
        imgBadCert->show();
    } else {
        setNotes(imgCheckCert, vmq::GoodModulesNote());
        imgCheckCert->show();
    }
}

void SelfTestPanel::setNotes(QLabel* image, const QString& notes)
{
    // The raw notes stay in the "notes" property for Notes to read back; only the tooltip gets the
    // text passed through WithQtColours.
    image->setProperty("notes", notes);
    image->setToolTip(vmq::WithQtColours(notes));
}

QString SelfTestPanel::Notes(const QLabel* image) const
{
    return image->property("notes").toString();
}

void SelfTestPanel::StartHighlight(QLabel* label, QColor normal, TAnimationThread::Pause pause)
{
    // Only the previous highlight thread is stopped and waited for; a running animation is left
    // alone.
    if (m_highlight) {
        m_highlight->requestInterruption();
        m_highlight->wait();
    }
    m_highlighted = label;
    m_highlight = std::make_unique<THighlightControlThread>(normal, std::move(pause));
    connect(m_highlight.get(), &THighlightControlThread::colourShown, this, [this](const QColor& colour) {
        // Skipped when no label is set, as after Stop cleared it.
        if (!m_highlighted)
            return;
        QPalette palette = m_highlighted->palette();
        // Both roles take the colour, so the label's plain and link text change together.
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Link, colour);
        m_highlighted->setPalette(palette);
    });
    m_highlight->start();
}

bool SelfTestPanel::AnimationRunning() const
{
    // False before the first start, after Stop, and once the thread has finished.
    return m_animation && m_animation->isRunning();
}

void SelfTestPanel::Stop()
{
    for (QThread* thread : { static_cast<QThread*>(m_animation.get()), static_cast<QThread*>(m_highlight.get()) }) {
        if (!thread)
            continue;
        // Disconnected first so no signal emitted from now on reaches this panel, which may be in
        // its destructor.
        thread->disconnect(this);
        thread->requestInterruption();
    }
    // The threads never wait on this thread, so waiting here cannot deadlock; the measurement
    // itself cannot be cut short and is waited for, so the engine outlives its last call.
    if (m_animation)
        m_animation->wait();
    if (m_highlight)
        m_highlight->wait();
    // Reset only after the waits, so no thread object is destroyed while it runs.
    m_animation.reset();
    m_highlight.reset();
    m_highlighted.clear();
}
