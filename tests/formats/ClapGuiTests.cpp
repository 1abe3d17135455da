// The editor embedded into a host's X11 window, on a private X server started by the test.

#include "AllocationCounter.h"
#include "BlockingCallCounter.h"
#include "ClapTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace halvane::clap;

namespace
{
/** A private Xvfb server for the test's lifetime, so the test needs no display of the machine
    and never shows a window on one. DISPLAY points at it while it runs. */
class PrivateXServer
{
public:
    PrivateXServer()
    {
        int pipeFds[2];
        if (pipe (pipeFds) != 0)
            return;

        pid = fork();
        if (pid == 0)
        {
            close (pipeFds[0]);
            const int devNull = open ("/dev/null", O_RDWR);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            const auto fdText = std::to_string (pipeFds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", (char*) nullptr);
            _exit (127);
        }

        close (pipeFds[1]);

        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c;
        while (read (pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (pipeFds[0]);

        if (number.empty())
            return;

        if (const char* old = std::getenv ("DISPLAY"))
            previousDisplay = old;
        setenv ("DISPLAY", (":" + number).c_str(), 1);
        display = XOpenDisplay (nullptr);
    }

    ~PrivateXServer()
    {
        if (display != nullptr)
            XCloseDisplay (display);

        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }

        if (previousDisplay.empty())
            unsetenv ("DISPLAY");
        else
            setenv ("DISPLAY", previousDisplay.c_str(), 1);
    }

    Display* display = nullptr;

private:
    pid_t pid = -1;
    std::string previousDisplay;
};

std::vector<Window> childrenOf (Display* display, Window parent)
{
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;

    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }

    return result;
}

/** Pumps the host until `condition` holds or a second has passed. */
template <typename Condition>
bool pumpUntil (Host& host, Display* display, Condition condition)
{
    for (int i = 0; i < 100; ++i)
    {
        host.pump (10);
        XSync (display, False);
        if (condition())
            return true;
    }
    return false;
}
} // namespace

class ClapGuiTest : public ClapTest
{
protected:
    void SetUp() override
    {
        ClapTest::SetUp();
        ASSERT_NE (server.display, nullptr) << "could not start Xvfb (the xvfb package)";
    }

    /** One pixel of the screen, as 0xRRGGBB. */
    unsigned long pixel (int x, int y)
    {
        auto* d = server.display;
        XSync (d, False);
        auto* image = XGetImage (d, DefaultRootWindow (d), x, y, 1, 1, AllPlanes, ZPixmap);
        const auto value = image != nullptr ? (unsigned long) XGetPixel (image, 0, 0) & 0xFFFFFFu : 0ul;
        if (image != nullptr)
            XDestroyImage (image);
        return value;
    }

    /** A mouse click (or several) at a point of the screen, the host's loop running meanwhile. */
    void clickAt (Host& host, int x, int y, int clicks = 1)
    {
        auto* d = server.display;
        const auto fake = [&] (auto&& action)
        {
            action();
            XFlush (d);
            host.pump (40);
        };

        fake ([&] { XTestFakeMotionEvent (d, -1, x, y, CurrentTime); });
        for (int i = 0; i < clicks; ++i)
        {
            fake ([&] { XTestFakeButtonEvent (d, 1, True, CurrentTime); });
            fake ([&] { XTestFakeButtonEvent (d, 1, False, CurrentTime); });
        }
    }

    /** The editor created, parented to a new host window at the screen's origin and shown. */
    void openEditor (Host& host, Plugin& plugin)
    {
        auto* d = server.display;
        const auto parent = makeParent();
        editorParent = parent;
        ASSERT_TRUE (plugin.gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (plugin.gui->set_parent (plugin.get(), &window));
        ASSERT_TRUE (plugin.gui->show (plugin.get()));
        ASSERT_TRUE (pumpUntil (host, d, [&] { return childrenOf (d, parent).size() == 1; }));
        host.pump (200);
    }

    static constexpr unsigned long browserBackground = 0x181818;

    Window makeParent()
    {
        auto* d = server.display;
        const auto window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1000, 900, 0, 0, 0);
        XMapWindow (d, window);
        XSync (d, False);
        return window;
    }

    PrivateXServer server;
    Window editorParent = 0;   // the host window openEditor made
};

TEST_F (ClapGuiTest, EditorIsCreatedParentedAndDestroyedTwice)
{
    auto* d = server.display;
    Host host;
    auto plugin = make (host);
    ASSERT_NE (plugin->gui, nullptr);
    const auto* gui = plugin->gui;
    const auto* p = plugin->get();

    EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WAYLAND, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (p, &api, &floating));
    EXPECT_STREQ (api, "x11");
    EXPECT_FALSE (floating);

    const auto parent = makeParent();

    // JUCE's message loop runs on the host's timer and descriptors: one timer, and JUCE's
    // message queue among the descriptors from the start.
    EXPECT_EQ (host.timers.size(), 1u);
    const auto descriptorsWithoutWindow = host.descriptors.size();
    EXPECT_GE (descriptorsWithoutWindow, 1u);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, true)) << "no floating window";
        ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, false)) << "one editor at a time";

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (p, &width, &height));
        EXPECT_GT (width, 0u);
        EXPECT_GT (height, 0u);

        // The host's scale multiplies the size it sees.
        ASSERT_TRUE (gui->set_scale (p, 2.0));
        uint32_t scaledW = 0, scaledH = 0;
        ASSERT_TRUE (gui->get_size (p, &scaledW, &scaledH));
        EXPECT_NEAR (scaledW, 2.0 * width, 2.0);
        EXPECT_NEAR (scaledH, 2.0 * height, 2.0);
        EXPECT_FALSE (gui->set_scale (p, 0.0));
        ASSERT_TRUE (gui->set_scale (p, 1.0));
        ASSERT_TRUE (gui->get_size (p, &scaledW, &scaledH));
        EXPECT_EQ (scaledW, width);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (p, &window));
        EXPECT_TRUE (gui->show (p));

        // The editor's window is a child of the host's window at once, with the reported size,
        // and JUCE's X11 connection is now one of the descriptors the host watches.
        ASSERT_TRUE (pumpUntil (host, d, [&] { return childrenOf (d, parent).size() == 1; }));
        EXPECT_GT (host.descriptors.size(), descriptorsWithoutWindow);
        XWindowAttributes attributes {};
        ASSERT_NE (XGetWindowAttributes (d, childrenOf (d, parent)[0], &attributes), 0);
        EXPECT_EQ ((uint32_t) attributes.width, width);
        EXPECT_EQ ((uint32_t) attributes.height, height);

        // Whatever size adjust_size proposes, set_size accepts and get_size reports.
        uint32_t w = width + 120, h = height + 80;
        ASSERT_TRUE (gui->adjust_size (p, &w, &h));
        EXPECT_TRUE (gui->set_size (p, w, h));
        uint32_t nowW = 0, nowH = 0;
        ASSERT_TRUE (gui->get_size (p, &nowW, &nowH));
        EXPECT_EQ (nowW, w);
        EXPECT_EQ (nowH, h);
        clap_gui_resize_hints_t hints {};
        ASSERT_TRUE (gui->get_resize_hints (p, &hints));
        EXPECT_EQ (hints.can_resize_horizontally, gui->can_resize (p));

        EXPECT_TRUE (gui->hide (p));
        gui->destroy (p);
        EXPECT_TRUE (pumpUntil (host, d, [&] { return childrenOf (d, parent).empty(); }));
        EXPECT_FALSE (gui->get_size (p, &width, &height)) << "no editor after destroy";
    }

    // A host that destroys its window first and the editor afterwards.
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    const auto doomed = makeParent();
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = doomed;
    ASSERT_TRUE (gui->set_parent (p, &window));
    pumpUntil (host, d, [&] { return childrenOf (d, doomed).size() == 1; });
    XDestroyWindow (d, doomed);
    XSync (d, False);
    host.pump (50);
    gui->destroy (p);
    host.pump (50);

    // Still a working plug-in, which hands its timer and descriptors back when it goes.
    ASSERT_TRUE (plugin->activate (48000.0, 1, 256));
    ASSERT_TRUE (plugin->startProcessing());
    EXPECT_TRUE (allFinite (run (*plugin, noise (1024), 256)));
    plugin.reset();
    EXPECT_TRUE (host.timers.empty());
    EXPECT_TRUE (host.descriptors.empty());
}

TEST_F (ClapGuiTest, NoEditorForAHostWithoutTimersOrDescriptors)
{
    Host::Options options;
    options.timerSupport = false;
    options.fdSupport = false;
    Host host (options);
    auto plugin = make (host);
    EXPECT_EQ (plugin->gui, nullptr);
}

// JUCE's timers post messages into its queue, whose descriptor the host watches: a host that
// offers descriptors but no timers still runs the editor (clicks, timers, repaints).
TEST_F (ClapGuiTest, EditorRunsOnTheHostsDescriptorsAlone)
{
    Host::Options options;
    options.timerSupport = false;
    Host host (options);
    auto plugin = make (host);
    ASSERT_NE (plugin->gui, nullptr);
    openEditor (host, *plugin);

    ASSERT_NE (pixel (3, 320), browserBackground);
    clickAt (host, 306, 18);   // the browse icon
    EXPECT_TRUE (pumpUntil (host, server.display, [&] { return pixel (3, 320) == browserBackground; }));

    plugin->gui->destroy (plugin->get());
    host.pump (50);
}

// A user drags the DUCKING knob in the embedded editor: the host hears one gesture with the new
// values inside it, through the flush the plug-in asks for from the main thread.
class ClapGuiEdits : public ClapGuiTest,
                     public ::testing::WithParamInterface<int> {};

// The host's event queue refusing the first pushes (0: a host that takes everything) must not
// lose the gesture's end: every edit arrives, in order, once the host takes events again.
INSTANTIATE_TEST_SUITE_P (RefusedPushes, ClapGuiEdits, ::testing::Values (0, 1, 3));

TEST_P (ClapGuiEdits, EditorEditsReachTheHostAsGestures)
{
    auto* d = server.display;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor)) << "Xvfb without XTEST";

    Host host;
    host.refuseFlushedEvents = GetParam();
    auto plugin = make (host);
    const auto* gui = plugin->gui;
    const auto* p = plugin->get();
    const auto ducking = idOf (*plugin, "ducking");

    const auto parent = makeParent();
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE (gui->set_parent (p, &window));
    ASSERT_TRUE (gui->show (p));
    ASSERT_TRUE (pumpUntil (host, d, [&] { return childrenOf (d, parent).size() == 1; }));
    host.pump (200);

    // The host's window sits at the origin of the screen, the editor at the origin of the
    // host's window; the knob's centre is at (428, 302) of the panel at scale 1.
    auto fake = [&] (auto&& action)
    {
        action();
        XFlush (d);
        host.pump (30);
    };
    fake ([&] { XTestFakeMotionEvent (d, -1, 428, 302, CurrentTime); });
    fake ([&] { XTestFakeButtonEvent (d, 1, True, CurrentTime); });
    for (int y = 297; y >= 222; y -= 5)
        fake ([&] { XTestFakeMotionEvent (d, -1, 428, y, CurrentTime); });
    fake ([&] { XTestFakeButtonEvent (d, 1, False, CurrentTime); });

    ASSERT_TRUE (pumpUntil (host, d, [&]
    {
        return ! host.flushedEvents.empty() && host.flushedEvents.back().type == CLAP_EVENT_PARAM_GESTURE_END;
    })) << host.flushedEvents.size() << " events";

    const auto& events = host.flushedEvents;
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (events.front().id, ducking);
    EXPECT_EQ (events.back().id, ducking);

    double last = 0.0;
    for (size_t i = 1; i + 1 < events.size(); ++i)
    {
        EXPECT_EQ (events[i].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ (events[i].id, ducking);
        last = events[i].value;
    }
    EXPECT_GT (last, 0.05) << "dragging up raises ducking from 0";

    double value = -1.0;
    ASSERT_TRUE (plugin->params->get_value (p, ducking, &value));
    EXPECT_EQ (value, last);

    // A value the host sends is applied but not sent back.
    host.flushedEvents.clear();
    InputEvents in;
    in.addValue (0, ducking, 0.25);
    OutputEvents out;
    plugin->params->flush (p, in.list(), out.list());
    EXPECT_TRUE (out.received.empty());
    host.pump (100);
    EXPECT_TRUE (host.flushedEvents.empty());

    gui->destroy (p);
    host.pump (50);
}

TEST_F (ClapGuiTest, PresetBrowserOpensLoadsAndClosesInTheEmbeddedEditor)
{
    auto* d = server.display;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor)) << "Xvfb without XTEST";

    Host host;
    auto plugin = make (host);
    const auto* p = plugin->get();
    openEditor (host, *plugin);

    // The editor sits at the screen's origin at scale 1.
    const auto corner = [&] { return pixel (3, 320); };
    ASSERT_NE (corner(), browserBackground);

    clickAt (host, 306, 18);   // the browse icon
    ASSERT_TRUE (pumpUntil (host, d, [&] { return corner() == browserBackground; })) << std::hex << corner();

    // The second row (browser zoom 0.75: header 37, rows 24) is the first factory preset after
    // "Default": selecting it loads it, which the host sees in the parameter values.
    const auto size = idOf (*plugin, "effectreverbsize");
    double before = -1.0, after = -1.0;
    ASSERT_TRUE (plugin->params->get_value (p, size, &before));
    host.pump (300);   // the list is published and the chips are built
    clickAt (host, 400, 37 + 24 + 12);
    ASSERT_TRUE (pumpUntil (host, d, [&]
    {
        plugin->params->get_value (p, size, &after);
        return after != before;
    }));

    // Escape closes the browser again.
    const auto escape = XKeysymToKeycode (d, XStringToKeysym ("Escape"));
    XTestFakeKeyEvent (d, escape, True, CurrentTime);
    XTestFakeKeyEvent (d, escape, False, CurrentTime);
    XFlush (d);
    EXPECT_TRUE (pumpUntil (host, d, [&] { return corner() != browserBackground; }));

    plugin->gui->destroy (p);
    host.pump (50);
}

// Three instances whose hosts share one poll loop, as a DAW's do: JUCE's descriptors are
// registered by the first instance only (the loop refuses them twice). When that instance goes,
// another takes them over, so the remaining editors keep running with no timer to fall back on.
TEST_F (ClapGuiTest, EditorsKeepTheirLoopWhenTheInstanceHoldingItGoes)
{
    Host::Options options;
    options.timerSupport = false;
    options.sharedDescriptors = std::make_shared<halvane::clap_host::SharedDescriptors>();
    Host first (options), second (options), third (options);

    auto a = make (first);
    auto b = make (second);
    auto c = make (third);
    ASSERT_FALSE (first.descriptors.empty());
    EXPECT_TRUE (second.descriptors.empty()) << "the shared loop refuses a descriptor twice";

    a.reset();
    EXPECT_TRUE (first.descriptors.empty());
    ASSERT_FALSE (second.descriptors.empty() && third.descriptors.empty()) << "nobody took JUCE's descriptors over";

    // The editor of an instance whose host holds the loop now works: a click opens the browser.
    auto& holder = second.descriptors.empty() ? third : second;
    auto& plugin = &holder == &second ? *b : *c;
    openEditor (holder, plugin);
    clickAt (holder, 306, 18);
    EXPECT_TRUE (pumpUntil (holder, server.display, [&] { return pixel (3, 320) == browserBackground; }));

    plugin.gui->destroy (plugin.get());
    holder.pump (50);
}

// A host that calls gui.destroy from another thread (it is main-thread only, so it is refused)
// and then destroys the instance there too: the editor still goes before the processor.
TEST_F (ClapGuiTest, TheEditorNeverOutlivesTheProcessor)
{
    Host host;
    auto plugin = make (host);
    openEditor (host, *plugin);

    std::thread elsewhere ([&]
    {
        plugin->gui->destroy (plugin->get());
        plugin.reset();
    });
    elsewhere.join();

    EXPECT_EQ (plugin, nullptr);
    host.pump (50);

    // The module is still usable afterwards.
    auto again = make (host);
    openEditor (host, *again);
    again->gui->destroy (again->get());
}

TEST_F (ClapGuiTest, ANonexistentParentWindowIsRefused)
{
    Host host;
    auto plugin = make (host);
    ASSERT_TRUE (plugin->gui->create (plugin->get(), CLAP_WINDOW_API_X11, false));

    // An id the server never handed out, and a window the host has already destroyed.
    auto* d = server.display;
    const auto gone = makeParent();
    XDestroyWindow (d, gone);
    XSync (d, False);

    for (const auto id : { (unsigned long) 0x7ffffe, (unsigned long) gone })
    {
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = id;
        EXPECT_FALSE (plugin->gui->set_parent (plugin->get(), &window)) << std::hex << id;
    }

    // A real one still works afterwards.
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = makeParent();
    EXPECT_TRUE (plugin->gui->set_parent (plugin->get(), &window));
    plugin->gui->destroy (plugin->get());
}

// A preset stepped to with the bar's arrow is the plug-in's own change: the host reads the new
// values again and learns that its project changed, and records no automation for it.
TEST_F (ClapGuiTest, PresetLoadsInTheEditorReachTheHostAsNewValuesAndADirtyProject)
{
    Host host;
    auto plugin = make (host);
    openEditor (host, *plugin);
    host.flushedEvents.clear();
    const int rescansBefore = host.valueRescans.load(), dirtyBefore = host.dirtyMarks.load();

    const auto size = idOf (*plugin, "effectreverbsize");
    double before = -1.0, after = -1.0;
    ASSERT_TRUE (plugin->params->get_value (plugin->get(), size, &before));

    clickAt (host, 14 + 246 + 13, 6 + 13);   // the preset bar's next arrow
    ASSERT_TRUE (pumpUntil (host, server.display, [&] { return host.dirtyMarks.load() > dirtyBefore; }));
    host.pump (100);

    EXPECT_GT (host.valueRescans.load(), rescansBefore);
    ASSERT_TRUE (plugin->params->get_value (plugin->get(), size, &after));
    EXPECT_NE (after, before) << "the next preset was loaded";

    for (const auto& event : host.flushedEvents)
        EXPECT_NE (event.type, CLAP_EVENT_PARAM_VALUE) << "a preset load is not automation";

    // The host's preset browser follows: the file now loaded.
    ASSERT_EQ (host.loadedPresets.size(), 1u);
    EXPECT_TRUE (juce::File (host.loadedPresets[0]).existsAsFile()) << host.loadedPresets[0];
    EXPECT_TRUE (juce::String (host.loadedPresets[0]).endsWith (".halvane"));

    plugin->gui->destroy (plugin->get());
    host.pump (50);
}

// The user drags the editor's resize corner. A host that agrees gets the new size from get_size
// and the window has it; a host that refuses keeps the old size, and so does the window.
TEST_F (ClapGuiTest, AResizeTheHostRefusesLeavesTheWindowAtTheHostsSize)
{
    for (const bool accept : { true, false })
    {
        SCOPED_TRACE (accept);
        Host::Options options;
        options.acceptResize = accept;
        Host host (options);
        auto plugin = make (host);
        openEditor (host, *plugin);

        auto* d = server.display;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (plugin->gui->get_size (plugin->get(), &width, &height));

        const auto fake = [&] (auto&& action)
        {
            action();
            XFlush (d);
            host.pump (30);
        };
        const int x = (int) width - 4, y = (int) height - 4;   // inside the resize corner
        fake ([&] { XTestFakeMotionEvent (d, -1, x, y, CurrentTime); });
        fake ([&] { XTestFakeButtonEvent (d, 1, True, CurrentTime); });
        for (int step = 1; step <= 8; ++step)
            fake ([&] { XTestFakeMotionEvent (d, -1, x + step * 10, y + step * 10, CurrentTime); });
        fake ([&] { XTestFakeButtonEvent (d, 1, False, CurrentTime); });
        host.pump (200);

        EXPECT_GT (host.resizeRequests.load(), 0) << "the editor asked the host";

        uint32_t nowWidth = 0, nowHeight = 0;
        ASSERT_TRUE (plugin->gui->get_size (plugin->get(), &nowWidth, &nowHeight));
        EXPECT_EQ (nowWidth > width, accept);

        // The real X window has the size the host is told.
        auto children = childrenOf (d, DefaultRootWindow (d));
        XWindowAttributes attributes {};
        bool found = false;
        for (const auto parent : children)
            for (const auto child : childrenOf (d, parent))
                if (XGetWindowAttributes (d, child, &attributes) != 0 && attributes.map_state == IsViewable)
                    found = true;
        ASSERT_TRUE (found);
        EXPECT_EQ ((uint32_t) attributes.width, nowWidth);
        EXPECT_EQ ((uint32_t) attributes.height, nowHeight);

        plugin->gui->destroy (plugin->get());
        host.pump (50);
    }
}

namespace
{
/** The editor's pixels as the X server has them. */
std::vector<unsigned long> screenshot (Display* d, Window window)
{
    XSync (d, False);
    XWindowAttributes attributes {};
    std::vector<unsigned long> pixels;

    if (XGetWindowAttributes (d, window, &attributes) == 0)
        return pixels;

    if (auto* image = XGetImage (d, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
    {
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                pixels.push_back (XGetPixel (image, x, y));
        XDestroyImage (image);
    }

    return pixels;
}
} // namespace

// The host's audio thread applies parameter events with and without the editor open: nothing
// it runs allocates, and the editor follows the new values on the main thread without sending
// them back to the host as edits.
class ClapAudioThread : public ClapGuiTest,
                        public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P (EditorOpenOrClosed, ClapAudioThread, ::testing::Values (false, true),
                          [] (const auto& instance) { return instance.param ? "EditorOpen" : "EditorClosed"; });

TEST_P (ClapAudioThread, ProcessAndFlushDoNotAllocateAndTheEditorFollowsOnTheMainThread)
{
    const bool editorOpen = GetParam();
    Host host;
    auto plugin = makeRunning (host, 48000.0, 512);
    if (editorOpen)
        openEditor (host, *plugin);
    host.flushedEvents.clear();

    const auto wet = idOf (*plugin, "effectreverbamount");
    const auto rate = idOf (*plugin, "effectmodaltionspeed");
    const auto input = noise (512, 8);
    const auto side = noise (512, 9);
    StereoBuffer output (512);
    const float* in[2] = { input.left.data(), input.right.data() };
    const float* sideIn[2] = { side.left.data(), side.right.data() };
    float* out[2] = { output.left.data(), output.right.data() };

    // Events prepared before counting: building them is the host's business.
    std::vector<InputEvents> blocks (64);
    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        blocks[b].addValue ((uint32_t) (b * 7 % 512), wet, 0.1 + 0.01 * (double) b);
        blocks[b].addValue ((uint32_t) (b * 13 % 512), rate, 0.3 + 0.005 * (double) b);
    }
    OutputEvents fromPlugin;
    fromPlugin.received.reserve (64);

    // What the work did on the host's audio thread that a real-time thread must not do.
    struct Calls { std::size_t allocations = 0, locks = 0, writes = 0; };
    const auto audioThread = [&] (auto&& work)
    {
        Calls calls;
        std::thread audio ([&]
        {
            const Host::AudioThreadScope scope;
            const testalloc::ScopedAllocationCounter allocations;
            const testblocking::ScopedBlockingCallCounter blocking;
            work();
            calls = { allocations.count(), blocking.locks(), blocking.writes() };
        });
        audio.join();
        return calls;
    };

    const auto calls = audioThread ([&]
    {
        for (auto& events : blocks)
            plugin->process (in, out, 512, &events, &fromPlugin, sideIn, 2);
        plugin->params->flush (plugin->get(), blocks[0].list(), fromPlugin.list());
    });

    EXPECT_EQ (calls.allocations, 0u);
    EXPECT_EQ (calls.locks, 0u);
    EXPECT_EQ (calls.writes, 0u);
    EXPECT_TRUE (allFinite (output));

    double value = -1.0;
    ASSERT_TRUE (plugin->params->get_value (plugin->get(), wet, &value));
    EXPECT_NEAR (value, 0.1, 1e-6) << "the flush's value, at once";

    // The main thread tells the editor; nothing goes back to the host.
    host.pump (200);
    EXPECT_TRUE (fromPlugin.received.empty());
    EXPECT_TRUE (host.flushedEvents.empty());

    if (! editorOpen)
        return;

    // The editor shows a value the host set: its pixels change once the main thread runs.
    auto* d = server.display;
    ASSERT_EQ (childrenOf (d, editorParent).size(), 1u);
    const auto editor = childrenOf (d, editorParent)[0];
    auto before = screenshot (d, editor);
    for (int i = 0; i < 50; ++i)   // until the meters have settled
    {
        host.pump (100);
        auto now = screenshot (d, editor);
        if (now == before)
            break;
        before = std::move (now);
    }

    InputEvents jump;
    jump.addValue (0, wet, 1.0);
    jump.addValue (0, idOf (*plugin, "effectreverbsize"), 1.0);
    const auto jumpCalls = audioThread ([&] { plugin->params->flush (plugin->get(), jump.list(), fromPlugin.list()); });
    EXPECT_EQ (jumpCalls.allocations + jumpCalls.locks + jumpCalls.writes, 0u);
    EXPECT_TRUE (pumpUntil (host, d, [&] { return screenshot (d, editor) != before; }));
    EXPECT_TRUE (host.flushedEvents.empty());
}

namespace
{
/** What a HiDPI desktop puts on the X server and in the environment: GDK_SCALE, Xft.dpi among
    the X resources, a work area, and an XSETTINGS manager announcing a window scaling factor. */
class HiDpiDesktop
{
public:
    explicit HiDpiDesktop (Display* d) : display (d)
    {
        const auto root = DefaultRootWindow (d);
        setenv ("GDK_SCALE", "2", 1);
        setenv ("GDK_DPI_SCALE", "0.5", 1);

        const std::string resources = "Xft.dpi:\t192\n";
        XChangeProperty (d, root, XInternAtom (d, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (resources.data()), (int) resources.size());

        const long workArea[4] = { 0, 0, 1280, 1024 };
        XChangeProperty (d, root, XInternAtom (d, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (workArea), 4);

        // The XSETTINGS block: byte order, serial, one integer setting.
        const std::string name = "Gdk/WindowScalingFactor";
        std::vector<unsigned char> block;
        const auto card16 = [&] (uint16_t v) { block.push_back ((unsigned char) (v & 0xff)); block.push_back ((unsigned char) (v >> 8)); };
        const auto card32 = [&] (uint32_t v) { for (int i = 0; i < 4; ++i) block.push_back ((unsigned char) (v >> (8 * i))); };
        block = { 0 /* LSBFirst */, 0, 0, 0 };
        card32 (1);                                  // serial
        card32 (1);                                  // one setting
        block.push_back (0);                         // an integer
        block.push_back (0);
        card16 ((uint16_t) name.size());
        block.insert (block.end(), name.begin(), name.end());
        while (block.size() % 4 != 0)
            block.push_back (0);
        card32 (0);                                  // last change
        card32 (2);                                  // the value

        manager = XCreateSimpleWindow (d, root, 0, 0, 1, 1, 0, 0, 0);
        const auto settingsAtom = XInternAtom (d, "_XSETTINGS_SETTINGS", False);
        XChangeProperty (d, manager, settingsAtom, settingsAtom, 8, PropModeReplace, block.data(), (int) block.size());
        XSetSelectionOwner (d, XInternAtom (d, "_XSETTINGS_S0", False), manager, CurrentTime);
        XSync (d, False);
    }

    ~HiDpiDesktop()
    {
        unsetenv ("GDK_SCALE");
        unsetenv ("GDK_DPI_SCALE");
        XDestroyWindow (display, manager);
        XSync (display, False);
    }

private:
    Display* display;
    Window manager = 0;
};
} // namespace

// On a plain X server and on one set up as a HiDPI desktop, at the host's scales 1, 1.5 and 2:
// the editor's real X window has the size get_size reports (no display scale of JUCE's own on
// top of the host's).
class ClapGuiScale : public ClapGuiTest,
                     public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P (Desktops, ClapGuiScale, ::testing::Values (false, true),
                          [] (const auto& instance) { return instance.param ? "HiDpi" : "Plain"; });

TEST_P (ClapGuiScale, TheWindowHasTheSizeGetSizeReportsAtEveryHostScale)
{
    auto* d = server.display;
    std::optional<HiDpiDesktop> desktop;
    if (GetParam())
        desktop.emplace (d);

    Host host;
    auto plugin = make (host);
    const auto* gui = plugin->gui;
    const auto* p = plugin->get();
    uint32_t unscaledWidth = 0, unscaledHeight = 0;

    for (double scale : { 1.0, 1.5, 2.0 })
    {
        SCOPED_TRACE (scale);
        const auto parent = makeParent();
        ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_scale (p, scale));
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (p, &window));
        ASSERT_TRUE (gui->show (p));
        ASSERT_TRUE (pumpUntil (host, d, [&] { return childrenOf (d, parent).size() == 1; }));
        host.pump (100);

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (p, &width, &height));
        if (scale == 1.0)
        {
            unscaledWidth = width;
            unscaledHeight = height;
        }
        EXPECT_NEAR (width, scale * unscaledWidth, 2.0);
        EXPECT_NEAR (height, scale * unscaledHeight, 2.0);

        XWindowAttributes attributes {};
        ASSERT_NE (XGetWindowAttributes (d, childrenOf (d, parent)[0], &attributes), 0);
        EXPECT_EQ ((uint32_t) attributes.width, width);
        EXPECT_EQ ((uint32_t) attributes.height, height);

        gui->destroy (p);
        host.pump (50);
        XDestroyWindow (d, parent);
    }
}
