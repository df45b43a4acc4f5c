/*
 * Draws the welcome picture in code and sets it beside two toggle buttons with status labels, a
 * video-library button and "STARTEN". HotSpotImage turns a left-button release over one of the
 * picture's named areas into hotSpotClicked. The panel maps each name to the same effect as the
 * matching button. "STARTEN", by button or by picture, pushes the panel back, hides it and reports
 * both toggles' states through started.
 */
#include "mainwindow/pages/FirstStartPanel.h"

#include "mainwindow/common/NamedWidget.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

using vmq::named;

HotSpotImage::HotSpotImage(const QPixmap& picture, std::vector<HotSpot> spots, QWidget* parent)
    : QLabel(parent)
    , m_spots(std::move(spots))
{
    setPixmap(picture);
    // The label is exactly the picture's size, so a mouse position in the widget is also a
    // position in the picture and can be tested against the spots' areas directly.
    setFixedSize(picture.size());
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
}

QString HotSpotImage::HotSpotAt(const QPoint& point) const
{
    // Spots are tested in their order, so where areas overlap the first one wins; the four drawn
    // fields do not overlap.
    for (const HotSpot& spot : m_spots) {
        if (spot.area.contains(point))
            return spot.name;
    }
    return QString();
}

void HotSpotImage::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    const QString name = HotSpotAt(event->position().toPoint());
    // The point of release decides, not that of the press; any other button, or a release outside
    // every spot, does nothing.
    if (event->button() == Qt::LeftButton && !name.isEmpty())
        emit hotSpotClicked(name);
}

void HotSpotImage::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
    setCursor(HotSpotAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

FirstStartPanel::FirstStartPanel(QWidget* parent)
    : QFrame(parent)
{
    setObjectName("pnlFirstStart");
    setFrameShape(QFrame::StyledPanel);
    std::vector<HotSpotImage::HotSpot> spots;
    // picture fills spots with the four fields' names and areas, which are then handed to the
    // image widget.
    const QPixmap image = picture(spots);
    HotSpotImage1 = named(new HotSpotImage(image, std::move(spots), this), "HotSpotImage1");

    auto* grid = new QGridLayout(this);
    auto* title = new QLabel("<b>Willkommen bei Velmorande Quor</b>");
    title->setTextFormat(Qt::RichText);
    grid->addWidget(title, 0, 0, 1, 3);
    grid->addWidget(HotSpotImage1, 1, 0, 5, 1);
    AdvGlowButton6 = named(new QPushButton("Laufwerk erstellen"), "AdvGlowButton6");
    AdvGlowButton7 = named(new QPushButton("Updates"), "AdvGlowButton7");
    Label56 = named(new QLabel(), "Label56");
    Label57 = named(new QLabel(), "Label57");
    AdvGlowButton3 = named(new QPushButton("Zur Videothek..."), "AdvGlowButton3");
    AdvGlowButton2 = named(new QPushButton("STARTEN"), "AdvGlowButton2");
    for (QPushButton* toggle : { AdvGlowButton6, AdvGlowButton7 })
        toggle->setCheckable(true);
    // A new user most likely wants his first drive; the update check stays as the settings' default.
    AdvGlowButton6->setChecked(true);
    grid->addWidget(AdvGlowButton6, 1, 1);
    grid->addWidget(Label56, 1, 2);
    grid->addWidget(AdvGlowButton7, 2, 1);
    grid->addWidget(Label57, 2, 2);
    grid->addWidget(AdvGlowButton3, 3, 1, 1, 2);
    grid->addWidget(AdvGlowButton2, 4, 1, 1, 2);
    grid->setRowStretch(5, 1);
    // Set once before any click, so the labels read "aktiv" for the preselected drive choice and
    // "nicht aktiv" for updates.
    showToggleState(AdvGlowButton6, Label56);
    showToggleState(AdvGlowButton7, Label57);

    // clicked arrives after a checkable button has flipped, so the label shows the new state.
    connect(AdvGlowButton6, &QPushButton::clicked, this, [this] { showToggleState(AdvGlowButton6, Label56); });
    connect(AdvGlowButton7, &QPushButton::clicked, this, [this] { showToggleState(AdvGlowButton7, Label57); });
    connect(AdvGlowButton3, &QPushButton::clicked, this, &FirstStartPanel::videoRequested);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &FirstStartPanel::AdvGlowButton2Click);
    connect(HotSpotImage1, &HotSpotImage::hotSpotClicked, this, &FirstStartPanel::HotSpotImage1HotSpotClick);
}

QPixmap FirstStartPanel::picture(std::vector<HotSpotImage::HotSpot>& spots)
{
    // The picture is drawn here, so the program needs no image files: four fields, one per hot spot.
    QPixmap image(300, 200);
    image.fill(QColor(0x3D, 0x51, 0x8D));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const struct {
        const char* name;
        const char* caption;
        QRect area;
    } fields[] = {
        { "laufwerk", "Laufwerk erstellen", QRect(10, 10, 135, 80) },
        { "update", "Updates", QRect(155, 10, 135, 80) },
        { "videothek", "Videothek", QRect(10, 110, 135, 80) },
        { "start", "STARTEN", QRect(155, 110, 135, 80) },
    };
    // Each field is 135 by 80 with 10-pixel gaps: the left ones span x 10 to 145, the right ones
    // 155 to 290, the upper row y 10 to 90 and the lower 110 to 190.
    for (const auto& f : fields) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF0, 0xA0, 0x30));
        p.drawRoundedRect(f.area, 8, 8);
        p.setPen(Qt::white);
        p.drawText(f.area, Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(f.caption));
        // These names are exactly the ones HotSpotImage1HotSpotClick compares against.
        spots.push_back({ QString::fromLatin1(f.name), f.area });
    }
    return image;
}

void FirstStartPanel::showToggleState(QPushButton* toggle, QLabel* status)
{
    status->setText(toggle->isChecked() ? "aktiv" : "nicht aktiv");
}

bool FirstStartPanel::CreateDriveChosen() const { return AdvGlowButton6->isChecked(); }
bool FirstStartPanel::UpdatesChosen() const { return AdvGlowButton7->isChecked(); }

void FirstStartPanel::AdvGlowButton2Click()
{
    // The panel is out of sight before started is sent, so nothing the receivers show next is
    // covered by it.
    lower();
    hide();
    emit started(CreateDriveChosen(), UpdatesChosen());
}

void FirstStartPanel::HotSpotImage1HotSpotClick(const QString& name)
{
    if (name == "update") {
        // toggle() does not send clicked, so the label is updated here instead of by the
        // constructor's connection.
        AdvGlowButton7->toggle();
        showToggleState(AdvGlowButton7, Label57);
    } else if (name == "laufwerk") {
        AdvGlowButton6->toggle();
        showToggleState(AdvGlowButton6, Label56);
    } else if (name == "start") {
        AdvGlowButton2Click();
    } else if (name == "videothek") {
        emit videoRequested();
    }
}
