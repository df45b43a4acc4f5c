// The window's own size against the room its pages ask for, over a plain window whose one
// control changes the least width it needs.

#include "mainwindow/frame/FrameSize.h"
#include "support/LayoutCheck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class FrameSizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&frame);
        layout->addWidget(page);
        frame.resize(300, 200);
        new vmq::FrameSize(&frame);
        frame.show();
        settle();
    }
    // A page that needs `width` at least, as a wider step of the wizard does.
    void pageNeeds(int width)
    {
        page->setMinimumWidth(width);
        settle();
    }
    void settle() { vmqtest::settleLayouts(frame); }

    QWidget frame;
    QWidget* page = new QWidget(&frame);
};

} // namespace

TEST_F(FrameSizeTest, AWiderPageWidensTheWindowOnlyWhileItNeedsTheRoom)
{
    const QSize own = frame.size();
    pageNeeds(500);
    EXPECT_GE(frame.width(), 500);
    EXPECT_EQ(frame.height(), own.height());
    pageNeeds(50);
    EXPECT_EQ(frame.size(), own);
}

TEST_F(FrameSizeTest, WhatTheUserChoseStays)
{
    frame.resize(600, 250); // as the user drags the window's edge
    settle();
    pageNeeds(800);
    EXPECT_GE(frame.width(), 800);
    pageNeeds(50);
    EXPECT_EQ(frame.size(), QSize(600, 250));
    // A maximised window is the window manager's; nothing is taken back there.
    frame.showMaximized();
    settle();
    const QSize maximised = frame.size();
    pageNeeds(60);
    EXPECT_EQ(frame.size(), maximised);
}
