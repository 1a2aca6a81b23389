#include "tests/support/AppTest.h"

#include "app/App.h"
#include "app/Startup.h"
#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/testing/TestInput.h"
#include "framework/gui/testing/WindowIcon.h"

#include <filesystem>

namespace {

// The pictures the build lays out beside the executable: <build>/Vellisk/Resources, while the test
// programs run from <build>/tests.
std::filesystem::path BuiltResources() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "Vellisk" / "Resources";
}

} // namespace

void AppTest::SetUp() {
    // The windows draw with the real pictures, found in the application's folder.
    ASSERT_TRUE(std::filesystem::is_directory(BuiltResources())) << BuiltResources() << " is missing";
    std::filesystem::copy(BuiltResources(), folder.PathOf("Resources"),
                          std::filesystem::copy_options::recursive);
    // The window icon a test sees is the one its own application shows.
    ClearShownWindowIcon();
    SetMsgBoxRecording(true);
    ClearRecordedMsgBoxes();
    SetUnhandledExceptionObserver([this](const std::string& kind, const std::string& message) {
        unhandled.push_back(kind + ": " + message);
    });
    SetQuitObserver([this] { ++appQuits; });
    NewAppInstance();
    ApplicationAddMenuHandlers();
    app = App::Instance();
    ASSERT_NE(app, nullptr);
}

void AppTest::TearDown() {
    // Closing the first run's last window quits; a test's own observer may point into its finished body.
    SetQuitObserver([this] { ++appQuits; });
    CloseAllWindows();
    // The application object stays registered; the next test's windows must not quit through it.
    if (app) {
        app->AutoQuit = false;
    }
    TestInput::ClearKeys();
    SetQuitObserver({});
    SetUnhandledExceptionObserver({});
    EXPECT_TRUE(unhandled.empty()) << unhandled.front();
}

void AppTest::WritePreferences(const std::string& name, const std::string& port, const std::string& maxUsers,
                               const std::string& reserved) const {
    folder.WriteFile("Vellisk Preferences", reserved + "\r" + name + "\r" + port + "\r" + maxUsers + "\r");
}

void CloseAllWindows() {
    for (const auto& w : OpenWindows()) {
        w->Close();
    }
    for (int i = 0; i < 5; ++i) {
        ProcessEvents();
    }
}
