/*
 * Builds the about dialog in code: a bold title, a form of four labels and an OK button that
 * accepts. The labels stay empty until SetVersions and SetHomepage fill them, so the caller sets
 * them before showing the dialog.
 */
#include "mainwindow/upkeep/TfmAbout.h"

#include "mainwindow/common/NamedWidget.h"
#include "platform/WatchedStart.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using vmq::named;

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("fmAbout");
    setWindowTitle("Über Velmorande Quor");
    // Its few short lines would make it narrower than its title, which the title bar then cuts.
    QFont titleFont = font();
    titleFont.setBold(true);
    // For example, a title 200 px wide in the bold font gives a minimum width of 320.
    setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 120);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel("<b>Velmorande Quor</b><br>Verschlüsselte Laufwerke");
    title->setTextFormat(Qt::RichText);
    column->addWidget(title);
    auto* form = new QFormLayout();
    lblVersion = named(new QLabel(), "lblVersion");
    lblDriverVersion = named(new QLabel(), "lblDriverVersion");
    lblFilterVersion = named(new QLabel(), "lblFilterVersion");
    lblHomepage = named(new QLabel(), "lblHomepage");
    // Rich text lets the homepage be an anchor. Its click emits linkActivated, which the handler
    // below passes to the opener as a single argument.
    lblHomepage->setTextFormat(Qt::RichText);
    // Opened by the desktop's opener as found along PATH (the label's own road looks in relative entries too).
    connect(lblHomepage, &QLabel::linkActivated, this,
            [](const QString& link) { (void)vmq::StartWatched(QStringLiteral("xdg-open"), { link }, {}); });
    form->addRow("Programm:", lblVersion);
    form->addRow("Treiber:", lblDriverVersion);
    form->addRow("Filter:", lblFilterVersion);
    form->addRow("Internet:", lblHomepage);
    column->addLayout(form);
    auto* ok = named(new QPushButton("OK"), "btnOK");
    // Enter presses OK.
    ok->setDefault(true);
    column->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmAbout::SetVersions(const QString& fileVersion, uint32_t driverVersion, uint32_t filterVersion)
{
    lblVersion->setText(fileVersion);
    // At least three hexadecimal digits, zero-padded and upper case. For example, 0x1A shows as
    // "01A" and 0x1234 as "1234".
    lblDriverVersion->setText(QString("%1").arg(driverVersion, 3, 16, QChar('0')).toUpper());
    lblFilterVersion->setText(QString::number(filterVersion));
}

void TfmAbout::SetHomepage(const QString& homepage)
{
    // Shown as given; an HTML anchor in it becomes the clickable link.
    lblHomepage->setText(homepage);
}
