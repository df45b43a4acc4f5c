#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

#include <vector>

class QPushButton;

// A picture whose named regions answer clicks.
class HotSpotImage : public QLabel {
    Q_OBJECT
public:
    struct HotSpot {
        QString name;
        QRect area;
    };
    HotSpotImage(const QPixmap& picture, std::vector<HotSpot> spots, QWidget* parent = nullptr);
    // The name of the hot spot under the point, empty where there is none.
    QString HotSpotAt(const QPoint& point) const;
    const std::vector<HotSpot>& HotSpots() const { return m_spots; }

signals:
    void hotSpotClicked(const QString& name);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::vector<HotSpot> m_spots;
};

// The welcome panel of the very first start: two choices (create a drive, check for updates),
// the way to the video library and "STARTEN"; the picture's hot spots do the same.
class FirstStartPanel : public QFrame {
    Q_OBJECT
public:
    explicit FirstStartPanel(QWidget* parent = nullptr);

    bool CreateDriveChosen() const;
    bool UpdatesChosen() const;
    void HotSpotImage1HotSpotClick(const QString& name);
    void AdvGlowButton2Click(); // "STARTEN"

signals:
    void videoRequested();
    // "STARTEN": the panel went to the back; the choices as they stood.
    void started(bool createDrive, bool updates);

private:
    static QPixmap picture(std::vector<HotSpotImage::HotSpot>& spots);
    void showToggleState(QPushButton* toggle, QLabel* status);

    HotSpotImage* HotSpotImage1 = nullptr;
    QPushButton *AdvGlowButton2 = nullptr, *AdvGlowButton3 = nullptr, *AdvGlowButton6 = nullptr,
                *AdvGlowButton7 = nullptr;
    QLabel *Label56 = nullptr, *Label57 = nullptr;
};
