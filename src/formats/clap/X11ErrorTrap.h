#pragma once

namespace halvane::clap
{
/** While alive, X11 protocol errors raised on this thread are ignored instead of reaching the
    process's handler, whose default ends the program.

    JUCE installs a forgiving X error handler only in stand-alone applications; inside a host the
    host's handler (or Xlib's fatal default) sees the errors JUCE's windowing can provoke: asking
    about an atom that no window manager has created, or destroying the editor's window after the
    host already destroyed its parent window (which takes ours with it). Every entry point that
    runs JUCE's windowing code holds one of these. Nested traps are free; the previous handler is
    put back when the outermost one ends. Main thread only.

    With loadLibrary false, libX11 is reached only when something in the process has already
    loaded it (JUCE loads it when the first window opens) and the trap does nothing otherwise;
    the editor's own entry points pass true, since they are about to open a window anyway. */
class ScopedX11ErrorTrap
{
public:
    explicit ScopedX11ErrorTrap (bool loadLibrary = false);
    ~ScopedX11ErrorTrap();

    ScopedX11ErrorTrap (const ScopedX11ErrorTrap&) = delete;
    ScopedX11ErrorTrap& operator= (const ScopedX11ErrorTrap&) = delete;
};
/** True when window names an existing window of the X server the process talks to (DISPLAY).
    Asked on a connection of its own, with X errors trapped, so a stale or made-up id costs an
    error reply, never the process. False when libX11 or the display cannot be had. */
bool x11WindowExists (unsigned long window);
} // namespace halvane::clap
