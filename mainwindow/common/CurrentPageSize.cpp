#include "mainwindow/common/CurrentPageSize.h"

#include <QSizePolicy>
#include <QStackedWidget>
#include <QVariant>

namespace vmq {

namespace {

const char* const kOwnPolicy = "vmqOwnSizePolicy";

void sizeToPage(QStackedWidget* stack, int current)
{
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        if (!page->property(kOwnPolicy).isValid())
            page->setProperty(kOwnPolicy, QVariant::fromValue(page->sizePolicy()));
        // A page out of sight asks for no room; the one in front for its own.
        page->setSizePolicy(i == current ? page->property(kOwnPolicy).value<QSizePolicy>()
                                         : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    stack->updateGeometry();
}

} // namespace

void SizeStackToCurrentPage(QStackedWidget* stack)
{
    sizeToPage(stack, stack->currentIndex());
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, [stack](int index) { sizeToPage(stack, index); });
}

} // namespace vmq
