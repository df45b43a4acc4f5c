#pragma once

#include <QDialog>

class QLabel;

// "Über Velmorande Quor": the program's, the engine driver's and the filter's versions and the
// maker's home page.
class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);

    // The driver version shows in hexadecimal with at least three digits, the filter's in decimal.
    void SetVersions(const QString& fileVersion, uint32_t driverVersion, uint32_t filterVersion);
    void SetHomepage(const QString& homepage);

private:
    QLabel *lblVersion = nullptr, *lblDriverVersion = nullptr, *lblFilterVersion = nullptr, *lblHomepage = nullptr;
};
