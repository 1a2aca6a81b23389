// The application started from its preferences file, with many listeners at once.
#include "app/App.h"
#include "app/MainWindow.h"
#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/StaticText.h"
#include "tests/support/AppTest.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListVas.h"

#include <array>
#include <typeinfo>

class AppListenersTest : public AppTest {};

TEST_F(AppListenersTest, TwentyListenersUnderALimitOf25GiveTwentyRowsAndTheTickCountsThem) {
    WriteSongs(folder.PathOf("Songs"), 3);
    int port = FreePort();
    WritePreferences("Crowd", std::to_string(port), "25");

    app->Event_Open();
    auto main = std::dynamic_pointer_cast<MainWindow>(FindOpenWindow(typeid(MainWindow)));
    ASSERT_NE(main, nullptr);

    std::array<LoopbackClient, 20> listeners;
    for (auto& l : listeners) {
        ASSERT_EQ(l.Connect(port), LoopbackClient::Result::Connected);
    }
    for (auto& l : listeners) {
        ASSERT_TRUE(l.Send("GET / HTTP/1.0\r\n\r\n"));
    }
    ASSERT_TRUE(RunEventsUntil([&] { return main->Playing->LastIndex == 20; }, 30000))
        << "rows: " << main->Playing->LastIndex;

    // Every listener gets the header and then song bytes.
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            for (auto& l : listeners) {
                if (l.Received().rfind("ICY 200 OK\r\n", 0) != 0 || l.Received().size() < 4096) {
                    return false;
                }
            }
            return true;
        },
        30000));

    // The accept handler writes its own count; clear it so only the tick can write the 20.
    main->Connected->SetText("");
    EXPECT_TRUE(RunEventsUntil([&] { return main->Connected->Text() == "Stream Count: 20"; }, 10000))
        << main->Connected->Text();
    EXPECT_EQ(main->Playing->LastIndex, 20);
    // Room is left under the limit, so one socket still listens for the 21st.
    LoopbackClient another;
    EXPECT_EQ(another.Connect(port), LoopbackClient::Result::Connected);
}
