// Halvane.clap's editor on Windows: embedded into an HWND of the host, as a Windows CLAP host
// embeds it, with the host's message loop serving the editor. Runs under Wine with a display.

#include "ClapHost.h"
#include "common/TempHome.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <memory>

namespace clapabi = halvane::clap;
using halvane::clap_host::Host;
using halvane::clap_host::Module;
using halvane::clap_host::Plugin;

namespace
{
constexpr const char* halvaneId = "com.quillfen.halvane";

/** A top-level window standing in for the host's plug-in window. */
struct HostWindow
{
    // WS_CLIPCHILDREN keeps the host window from painting over the editor inside it. SW_SHOWNA
    // shows the window without activating it, so a test run does not take the focus.
    HostWindow()
        : hwnd (CreateWindowExW (0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 900, 900,
                                 nullptr, nullptr, GetModuleHandleW (nullptr), nullptr))
    {
        ShowWindow (hwnd, SW_SHOWNA);
    }

    // Destroying a window destroys its children too, so an editor still embedded here loses its
    // window at this point.
    ~HostWindow()
    {
        if (hwnd != nullptr)
            DestroyWindow (hwnd);
    }

    HWND hwnd;
};

// Loads the CLAP module, then makes the host and a plug-in instance for each test. A failed ASSERT
// in SetUp skips the test body but TearDown still runs, and resetting a pointer that was never
// filled does nothing.
class ClapWin32Editor : public TempHomeTest
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Module> (HALVANE_CLAP_MODULE);
        ASSERT_TRUE (module->isLoaded()) << module->error();

        // A Windows host has no file-descriptor support; it does have timers.
        Host::Options options;
        options.fdSupport = false;
        host = std::make_unique<Host> (options);

        plugin = std::make_unique<Plugin> (*module, *host, halvaneId);
        ASSERT_TRUE (plugin->isCreated());
        // The host is given the plug-in before init, so it already has it if init calls back.
        host->attach (plugin->get());
        ASSERT_TRUE (plugin->init());
        ASSERT_NE (plugin->gui, nullptr) << "no gui extension for a Windows host";
    }

    void TearDown() override
    {
        // The reverse of SetUp: the plug-in's code lives in the module and it was created with the
        // host, so both must outlast it.
        plugin.reset();
        host.reset();
        module.reset();
    }

    const clapabi::clap_plugin_gui_t& gui() const { return *plugin->gui; }
    const clapabi::clap_plugin_t* p() const { return plugin->get(); }

    std::unique_ptr<Module> module;
    std::unique_ptr<Host> host;
    std::unique_ptr<Plugin> plugin;
};
} // namespace

TEST_F (ClapWin32Editor, OffersTheWin32ApiOnly)
{
    // Both start with the wrong answer, so the checks below hold only if the call really writes
    // them.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui().get_preferred_api (p(), &api, &floating));
    EXPECT_STREQ (api, clapabi::CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE (floating);

    EXPECT_TRUE (gui().is_api_supported (p(), clapabi::CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE (gui().is_api_supported (p(), clapabi::CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE (gui().is_api_supported (p(), clapabi::CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui().create (p(), clapabi::CLAP_WINDOW_API_X11, false));
}

TEST_F (ClapWin32Editor, EmbedsIntoTheHostWindowShowsAndGoesTwice)
{
    HostWindow parent;
    ASSERT_NE (parent.hwnd, nullptr);

    // The second round uses the same plug-in and host window, so anything the first destroy left
    // behind would show.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));
        ASSERT_TRUE (gui().create (p(), clapabi::CLAP_WINDOW_API_WIN32, false));

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui().get_size (p(), &width, &height));
        EXPECT_GE (width, 300u);
        EXPECT_GE (height, 300u);

        // Zeroed first; api then tells the plug-in which of the handle members to read.
        clapabi::clap_window_t window {};
        window.api = clapabi::CLAP_WINDOW_API_WIN32;
        window.win32 = parent.hwnd;
        ASSERT_TRUE (gui().set_parent (p(), &window));
        ASSERT_TRUE (gui().show (p()));
        host->pump (300);

        // The editor is a child window of the host's, of the size it reported.
        HWND child = GetWindow (parent.hwnd, GW_CHILD);
        ASSERT_NE (child, nullptr) << "the editor did not embed into the host's window";
        EXPECT_EQ (GetParent (child), parent.hwnd);
        // IsWindowVisible is true only if the parents are visible as well, which is why HostWindow
        // shows itself when it is made.
        EXPECT_TRUE (IsWindowVisible (child));

        RECT area {};
        ASSERT_TRUE (GetClientRect (child, &area));
        EXPECT_EQ ((uint32_t) (area.right - area.left), width);
        EXPECT_EQ ((uint32_t) (area.bottom - area.top), height);

        EXPECT_TRUE (gui().hide (p()));
        host->pump (50);
        // Hidden but not yet destroyed: the handle stays in use until gui.destroy.
        EXPECT_FALSE (IsWindowVisible (child));

        gui().destroy (p());
        // Gives window messages still waiting after the destroy a chance to be handled before the
        // handle is checked.
        host->pump (50);
        EXPECT_FALSE (IsWindow (child)) << "the editor's window outlived gui.destroy";
        EXPECT_EQ (GetWindow (parent.hwnd, GW_CHILD), nullptr);
    }
}

TEST_F (ClapWin32Editor, RefusesAParentThatIsNoWindow)
{
    ASSERT_TRUE (gui().create (p(), clapabi::CLAP_WINDOW_API_WIN32, false));

    clapabi::clap_window_t window {};
    window.api = clapabi::CLAP_WINDOW_API_WIN32;
    window.win32 = nullptr;
    EXPECT_FALSE (gui().set_parent (p(), &window));

    // A window that existed once and is gone.
    HWND stale = nullptr;
    {
        HostWindow gone;
        stale = gone.hwnd;
    }
    // This handle is not null but names no window any more, so a test for null alone would let it
    // through.
    window.win32 = stale;
    EXPECT_FALSE (gui().set_parent (p(), &window));

    clapabi::clap_window_t x11 {};
    x11.api = clapabi::CLAP_WINDOW_API_X11;
    // A nonzero id, so that it is the window system that has to be refused and not an empty
    // handle.
    x11.x11 = 1;
    EXPECT_FALSE (gui().set_parent (p(), &x11));

    // The editor was created but never got a parent, and destroying it must work in that state
    // too.
    gui().destroy (p());
}

TEST_F (ClapWin32Editor, SurvivesTheHostDestroyingItsWindowFirst)
{
    ASSERT_TRUE (gui().create (p(), clapabi::CLAP_WINDOW_API_WIN32, false));

    {
        HostWindow parent;
        clapabi::clap_window_t window {};
        window.api = clapabi::CLAP_WINDOW_API_WIN32;
        window.win32 = parent.hwnd;
        ASSERT_TRUE (gui().set_parent (p(), &window));
        ASSERT_TRUE (gui().show (p()));
        host->pump (100);
    }   // Windows destroys the editor's window with its parent

    // The editor's window is gone by now while the editor itself still exists. The host handles
    // its messages in that state, and only then is gui.destroy called, which must cope with the
    // lost window.
    host->pump (50);
    gui().destroy (p());
    host->pump (50);

    // Still a working plug-in: a new editor embeds again.
    HostWindow parent;
    ASSERT_TRUE (gui().create (p(), clapabi::CLAP_WINDOW_API_WIN32, false));
    clapabi::clap_window_t window {};
    window.api = clapabi::CLAP_WINDOW_API_WIN32;
    window.win32 = parent.hwnd;
    EXPECT_TRUE (gui().set_parent (p(), &window));
    host->pump (50);
    // set_parent alone has to embed the editor: show is not called here, so the child is looked
    // for without asking whether it is visible.
    EXPECT_NE (GetWindow (parent.hwnd, GW_CHILD), nullptr);
    gui().destroy (p());
}
