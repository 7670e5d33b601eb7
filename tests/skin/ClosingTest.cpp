// When the window closes: Escape, Alt+F4 and the window manager's request
// while closing is allowed, the exit delay, and the reply to AutoPlay.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/skin/SkinTestWindow.h"

namespace {

class ClosingTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
        Load("[Button1]\nx=10\ny=10\n");
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
        ASSERT_TRUE(window->Visible());
    }
    // The main form closed: hidden, and the application ends.
    bool Closed() const { return !window->Visible() && app->Terminated(); }
};

}  // namespace

TEST_F(ClosingTest, KeysAndCloseRequestCloseOnlyWhileAllowed)
{
    enum EWay { Key, Request };
    struct Case {
        const char* name;
        EWay way;
        uint16_t key;
        TShiftState shift;
        bool canClose;
        bool closes;
    };
    const Case cases[] = {
        {"Escape", Key, VK_ESCAPE, 0, true, true},
        {"Escape with Shift", Key, VK_ESCAPE, ssShift, true, true},
        {"Escape while forbidden", Key, VK_ESCAPE, 0, false, false},
        {"Alt+F4", Key, VK_F4, ssAlt, true, true},
        {"Alt+F4 while forbidden", Key, VK_F4, ssAlt, false, false},
        {"F4 alone", Key, VK_F4, 0, true, false},
        {"Return", Key, VK_RETURN, 0, true, false},
        {"Space", Key, VK_SPACE, 0, true, false},
        {"window manager's request", Request, 0, 0, true, true},
        {"window manager's request while forbidden", Request, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->canClose = c.canClose;
        if (c.way == Key)
            PlatformTesting::KeyDown(window, c.key, c.shift);
        else
            PlatformTesting::CloseRequest(window);
        app->ProcessMessages();
        EXPECT_EQ(Closed(), c.closes);
        // A fresh application and window for the next case.
        TearDown();
        SetUp();
    }
}

TEST_F(ClosingTest, ExitDelayOfNoSecondsClosesAtOnce)
{
    for (int32_t seconds : {0, -3, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(seconds);
        window->StartExitDelay(seconds);
        EXPECT_FALSE(window->Visible());
        app->ProcessMessages();
        EXPECT_TRUE(app->Terminated());
        EXPECT_FALSE(window->timerDelayExit->Enabled());
        TearDown();
        SetUp();
    }
}

TEST_F(ClosingTest, ExitDelayClosesWhenItRunsOutEvenWhileClosingIsForbidden)
{
    window->canClose = false;
    window->StartExitDelay(2);
    EXPECT_EQ(window->timerDelayExit->Interval(), 2000u);
    EXPECT_TRUE(window->timerDelayExit->Enabled());
    app->ProcessMessages();
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(PlatformTesting::RunUntil([this] { return Closed(); }, 10000));
}

TEST_F(ClosingTest, ExitDelayIntervalIsClampedToTheLongestTimer)
{
    struct Case {
        int32_t seconds;
        uint32_t interval;
    };
    const Case cases[] = {
        {1, 1000},
        {15, 15000},
        {2147483, 2147483000u},
        {2147484, 2147483647u},
        {std::numeric_limits<int32_t>::max(), 2147483647u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        window->StartExitDelay(c.seconds);
        EXPECT_EQ(window->timerDelayExit->Interval(), c.interval);
        EXPECT_TRUE(window->timerDelayExit->Enabled());
        app->ProcessMessages();
        EXPECT_TRUE(window->Visible());
    }
}

TEST_F(ClosingTest, AutoPlayQueryIsAnsweredOnlyForItsRegisteredNumber)
{
    const UINT query = RegisterWindowMessageA("QueryCancelAutoPlay");
    ASSERT_NE(query, 0u);
    EXPECT_EQ(window->autoPlayMessage, query);
    EXPECT_EQ(window->Perform(query, 0, 0), 1);
    EXPECT_EQ(window->Perform(RegisterWindowMessageA("SomeOtherMessage"), 0, 0), 0);

    // With no number registered nothing is treated as the query, message 0 included.
    window->autoPlayMessage = 0;
    EXPECT_EQ(window->Perform(query, 0, 0), 0);
    EXPECT_EQ(window->Perform(0, 0, 0), 0);
    EXPECT_TRUE(window->Visible());
}
