/*
 * Implements a dialog that lists partitions from a PartitionSource as a two-level tree of
 * rich-text entries and shows the details of the current entry. Each show posts a queued scan. The
 * scan fills FTree through PartitionTree::Scan with options built from the setters, and FillTree
 * then rebuilds the widget items from FTree's roots. Each item stores its root and child index,
 * which SelectedNode uses to map the current item back to its node. The details, the OK button,
 * GetSelection and the drive-letter click all read the node found this way.
 */
#include "mainwindow/partitions/TfmPartitionSelector.h"
#include "mainwindow/drives/DriveEngine.h"

#include "core/FileHelpers.h"
#include "core/HelpFile.h"
#include "core/SystemPaths.h"
#include "core/TextHelpers.h"
#include "core/WindowsVersion.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/services/HelpContexts.h"
#include "platform/DriveLetters.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

using vmq::named;

namespace {

constexpr int kNodeRole = Qt::UserRole + 1; // root index and child index of the entry

// The image list of the tree; "idx:N" in an entry's text names one of them.
QPixmap treeImage(int index)
{
    QStyle* style = QApplication::style();
    QStyle::StandardPixmap kind = QStyle::SP_DriveHDIcon;
    // Indexes other than 3, 4, 5 and 8 fall back to the hard-disk icon.
    switch (index) {
    case 3: kind = QStyle::SP_DialogNoButton; break;
    case 4: kind = QStyle::SP_DialogApplyButton; break;
    case 5: kind = QStyle::SP_MessageBoxWarning; break;
    case 8: kind = QStyle::SP_DriveFDIcon; break;
    default: break;
    }
    return style->standardIcon(kind).pixmap(16, 16);
}

void addImages(QTextDocument& doc)
{
    // Every document gets images 0 to 8, so any "idx:N" in an entry's HTML resolves.
    for (int i = 0; i <= 8; ++i)
        doc.addResource(QTextDocument::ImageResource, QUrl(QString("idx:%1").arg(i)), treeImage(i));
}

// Entries carry rich text; the tree draws it.
class RichTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The text is cleared so the style draws only the row's background, selection and focus;
        // the HTML is then drawn over it.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        addImages(doc);
        doc.setHtml(text);
        painter->save();
        // Centred vertically: e.g. a 30-pixel row and an 18-pixel document start 6 pixels down.
        painter->translate(opt.rect.left(), opt.rect.top() + (opt.rect.height() - doc.size().height()) / 2);
        QAbstractTextDocumentLayout::PaintContext context;
        // Selected rows use the palette's highlighted-text colour so the text stays readable on
        // the selection.
        if (opt.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QTextDocument doc;
        addImages(doc);
        doc.setHtml(index.data().toString());
        // The width is the HTML's ideal width; the height is never below 30.
        return QSize(int(doc.idealWidth()), std::max(30, option.rect.height()));
    }
};

QString bytesInWords(int language, int64_t bytes)
{
    return QString::fromStdString(vmq::ByteCountToText(language, true, bytes));
}

} // namespace

TfmPartitionSelector::TfmPartitionSelector(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("TfmPartitionSelector");
    setWindowTitle("Partitionen");
    setWindowFlag(Qt::Tool);
    resize(640, 460);
    auto* column = new QVBoxLayout(this);
    lbl6 = named(new QLabel("Verfügbare Partitionen"), "lbl6");
    column->addWidget(lbl6);
    tvPartitions = named(new QTreeWidget(), "tvPartitions");
    tvPartitions->setHeaderHidden(true);
    tvPartitions->setItemDelegate(new RichTextDelegate(tvPartitions));
    tvPartitions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvPartitions->setWordWrap(true);
    tvPartitions->setUniformRowHeights(true);
    column->addWidget(tvPartitions, 1);

    auto* details = new QGridLayout();
    // Two caption and value pairs share each grid row: e.g. row 5 goes to grid row 2, with the
    // caption in column 2 and the value in column 3.
    const auto detail = [&](int row, const QString& caption, QLabel*& field, const char* name) {
        auto* captionLabel = new QLabel(caption);
        details->addWidget(captionLabel, row / 2, (row % 2) * 2);
        field = named(new QLabel(), name);
        details->addWidget(field, row / 2, (row % 2) * 2 + 1);
        return captionLabel;
    };
    detail(0, "Typ:", lbltyp, "lbltyp");
    detail(1, "Gerät:", lbldevice, "lbldevice");
    lblLaufwerk = detail(2, "Laufwerk:", lbllaufwerk, "lbllaufwerk");
    lblLaufwerk->setObjectName("lblLaufwerk");
    detail(3, "Bezeichnung:", lblbezeichnung, "lblbezeichnung");
    detail(4, "Partitionstyp:", lblpartitionstyp, "lblpartitionstyp");
    detail(5, "Kapazität:", lblkapazitaet, "lblkapazitaet");
    detail(6, "Verfügbar:", lblAvailable, "lblAvailable");
    for (QLabel* clickable : { lblLaufwerk, lbllaufwerk }) {
        clickable->setCursor(Qt::PointingHandCursor);
        // Only a mouse release counts as a click; returning false lets the label still handle the
        // event.
        new vmq::EventHook(clickable, [this](QEvent* event) {
            if (event->type() == QEvent::MouseButtonRelease)
                lblLaufwerkClick();
            return false;
        });
    }
    column->addLayout(details);

    auto* buttons = new QHBoxLayout();
    btn2 = named(new QPushButton("Hilfe"), "btn2");
    btnRefresh = named(new QPushButton("Aktualisieren"), "btnRefresh");
    btnOK = named(new QPushButton("OK"), "btnOK");
    btn1 = named(new QPushButton("Abbruch"), "btn1");
    buttons->addWidget(btn2);
    buttons->addWidget(btnRefresh);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btn1);
    column->addLayout(buttons);
    // OK stays off until tvPartitionsChange finds a choosable entry.
    btnOK->setEnabled(false);
    btnOK->setDefault(true);
    connect(btn2, &QPushButton::clicked, this, [] { (void)vmq::HelpFile::ShowContext(HelpContext); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnRefresh, &QPushButton::clicked, this, &TfmPartitionSelector::btnRefreshClick);
    connect(tvPartitions, &QTreeWidget::currentItemChanged, this, &TfmPartitionSelector::tvPartitionsChange);

    const char systemLetter = vmq::DriveLetters::letterOfPath(vmq::SystemFolder());
    // The root of the system folder's drive, or C when no letter is found, e.g. "C:\".
    FBaseOptions.systemRoot = std::string(1, systemLetter ? systemLetter : 'C') + ":\\";
    FBaseOptions.productIndex = vmq::DetectedWindowsVersion().product;
}

TfmPartitionSelector::~TfmPartitionSelector() = default;

void TfmPartitionSelector::SetEngine(vmq::DriveEngine& engine)
{
    // An engine that is not loaded leaves no source, and ScanPartitions then rejects the dialog.
    FSource = engine.Loaded() ? std::shared_ptr<vmq::PartitionSource>(vmq::MakeEnginePartitionSource(engine)) : nullptr;
}

void TfmPartitionSelector::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every show posts a new scan; FScanning keeps a second scan from starting while one runs.
    PostScan();
}

void TfmPartitionSelector::PostScan()
{
    // The form shows itself before the slow scan starts.
    QMetaObject::invokeMethod(this, &TfmPartitionSelector::ScanPartitions, Qt::QueuedConnection);
}

void TfmPartitionSelector::btnRefreshClick()
{
    tvPartitions->clear();
    FTree = vmq::PartitionTree();
    // Run on the cleared tree so the details are blanked and OK is disabled before the rescan.
    tvPartitionsChange();
    PostScan();
}

void TfmPartitionSelector::ScanPartitions()
{
    // Without a source there is nothing to list, so the dialog closes as cancelled.
    if (!FSource) {
        reject();
        return;
    }
    // A scan is already running, e.g. when this is re-entered through events processed during that
    // scan.
    if (FScanning)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lbl6->setStyleSheet("color: red;");
    lbl6->setText("Analysiere Partitionen! Bitte warten...");
    btnRefresh->setEnabled(false);
    FScanning = true;
    // The destructor restores the cursor, the caption and Refresh on every way out of this method,
    // including an exception from the scan.
    struct Finish {
        TfmPartitionSelector* f;
        ~Finish()
        {
            f->FScanning = false;
            QApplication::restoreOverrideCursor();
            f->lbl6->setStyleSheet("color: green;");
            f->lbl6->setText("Verfügbare Partitionen");
            f->btnRefresh->setEnabled(true);
        }
    } finish { this };
    vmq::PartitionScanOptions options = FBaseOptions;
    options.language = FLanguage;
    options.drivesOnlyShown = FDrivesOnlyShown;
    options.sizeCheck = FSizeCheck;
    options.systemPartitionMark = FSystemPartitionMark;
    // Lets the window repaint and handle events while the scan runs, whenever the scan calls it
    // before going to the engine.
    options.beforeEngineCall = [this] {
        QApplication::processEvents();
        tvPartitions->viewport()->update();
    };
    // The source stays alive through the scan even if the form is told to go meanwhile.
    std::shared_ptr<vmq::PartitionSource> source = FSource;
    FTree.Scan(*source, options);
    FillTree();
}

void TfmPartitionSelector::FillTree()
{
    tvPartitions->clear();
    const auto& roots = FTree.Roots();
    QTreeWidgetItem* selected = nullptr;
    for (int r = 0; r < int(roots.size()); ++r) {
        auto* rootItem = new QTreeWidgetItem(tvPartitions, { roots[r].text });
        // Roots store child index -1, which is how SelectedNode tells a root from a child.
        rootItem->setData(0, kNodeRole, QPoint(r, -1));
        rootItem->setSizeHint(0, QSize(0, 30));
        // The selection that FTree remembers is restored once the items are filled.
        if (FTree.SelectedRoot() == r && FTree.SelectedChild() < 0)
            selected = rootItem;
        for (int c = 0; c < int(roots[r].children.size()); ++c) {
            auto* item = new QTreeWidgetItem(rootItem, { roots[r].children[c].text });
            item->setData(0, kNodeRole, QPoint(r, c));
            item->setSizeHint(0, QSize(0, 30));
            if (FTree.SelectedRoot() == r && FTree.SelectedChild() == c)
                selected = item;
        }
    }
    tvPartitions->expandAll();
    if (selected) {
        tvPartitions->scrollToItem(selected, QAbstractItemView::PositionAtTop);
        tvPartitions->setCurrentItem(selected);
        tvPartitions->setFocus();
    }
    // Called even when nothing is selected, so stale details are cleared and OK is disabled.
    tvPartitionsChange();
}

const vmq::PartitionNode* TfmPartitionSelector::SelectedNode(int* level) const
{
    QTreeWidgetItem* item = tvPartitions->currentItem();
    if (!item)
        return nullptr;
    const QPoint at = item->data(0, kNodeRole).toPoint();
    const auto& roots = FTree.Roots();
    // The stored indexes are checked against the current tree, so an out-of-range item gives null.
    if (at.x() < 0 || at.x() >= int(roots.size()))
        return nullptr;
    const vmq::PartitionNode& root = roots[at.x()];
    // level must point to an int; it is written only when a node is returned.
    if (at.y() < 0) {
        *level = 0;
        return &root;
    }
    if (at.y() >= int(root.children.size()))
        return nullptr;
    *level = 1;
    return &root.children[at.y()];
}

void TfmPartitionSelector::tvPartitionsChange()
{
    // OK is disabled first so that every early return leaves it off.
    btnOK->setEnabled(false);
    int level = 0;
    const vmq::PartitionNode* node = SelectedNode(&level);
    if (!node || !vmq::PartitionTree::ShowsDetails(*node, level)) {
        for (QLabel* l : { lbltyp, lbldevice, lbllaufwerk, lblbezeichnung, lblpartitionstyp, lblkapazitaet, lblAvailable })
            l->clear();
        return;
    }
    const vmq::TTreeData& d = node->data;
    lbltyp->setText(QString::fromStdString(d.Kind));
    lbldevice->setText(QString::fromStdString(d.DevicePath));
    lbllaufwerk->setText(QString::fromStdString(d.Letters));
    lblbezeichnung->setText(QString::fromStdString(d.Label));
    lblpartitionstyp->setText(QString::fromStdString(d.TypeName));
    lblkapazitaet->setText(QString::fromStdString(d.SizeText));
    lblAvailable->setText(bytesInWords(FLanguage, d.Free));
    // Whether OK can be pressed depends on the node, its level, the drives-only flag and the size
    // check.
    btnOK->setEnabled(vmq::PartitionTree::Choosable(*node, level, FDrivesOnlySelectable, FSizeCheck));
}

bool TfmPartitionSelector::GetSelection(vmq::TTreeData& data) const
{
    int level = 0;
    const vmq::PartitionNode* node = SelectedNode(&level);
    // An entry without a record cannot be returned, and data is left as it was.
    if (!node || !node->hasRecord)
        return false;
    data = node->data;
    return true;
}

void TfmPartitionSelector::lblLaufwerkClick()
{
    int level = 0;
    const vmq::PartitionNode* node = SelectedNode(&level);
    // Acts only when a selected entry shows drive letters and a file-manager callback has been
    // set.
    if (!node || lbllaufwerk->text().isEmpty() || !FFileManager)
        return;
    const QString root = vmq::LetterRootOf(node->data);
    // An entry whose letters give no root opens nothing.
    if (!root.isEmpty())
        FFileManager(root);
}
