#pragma once
// Showing the frame: the per-frame flip, the re-present of the last frame, the software
// present into the window (unscaled, scaled and centred, the 320 x 240 screen at twice its
// size, full screen in its output rectangle), and the timer that keeps re-presenting while
// the front screen is the draw target.
#include <cstdint>

namespace ZiDiv {

inline constexpr uint64_t kFrontScreenTimerId = 0x7FFF;
inline constexpr uint32_t kFrontScreenTimerPeriod = 32;

int PresentScreen();
int RepresentScreen();
// Ends a masked draw left open, draws the on-screen log console over the screen when it is
// shown, and presents. A flip started from the console's own drawing returns 0 at once.
int FlipScreenBase();
// Draws with `draw` over the whole screen in blend mode 0 at white brightness, the console's
// re-entry guard set, then puts the draw area, blend and brightness back.
int DrawConsoleOverScreen(int (*draw)());
// The present in software mode: waits for the vertical blank when flips wait for it, then
// copies the software screen into the window (or, for a per-pixel transparent window, hands
// the locked back screen to the window, after a second wait).
int SoftwarePresentFrame();
// The wait for the vertical blank that the software present takes. The one it starts with is the
// wait without a vertical-blank object: no stand-in offers such an object (the display server
// has no wait for the blank outside a present), so it returns at once, as that wait does when
// the object is missing. SetVerticalBlankWait puts another in its place and returns the one it
// replaced.
using VerticalBlankWait = void (*)();
VerticalBlankWait SetVerticalBlankWait(VerticalBlankWait wait);
// Before initialisation only (-1 afterwards): whether flips wait for the vertical blank.
int SetWaitVSyncOnFlip(int flag);
int IsWaitVSyncOnFlip();
// Switches the wait for the vertical blank on (1) or off (0) for the presents that follow, at
// any time (a repaint's present is not held to the blank); returns the setting it replaced.
int SwitchPresentVSyncWait(int flag);
// What follows a change of draw target: in software mode the front screen (-4) starts the
// front-screen timer; with a device the back end decides. 0.
int Graphics_Platform_AfterSetDrawTarget(int target);
// When the new draw target is the front screen (-4), starts the main window's re-present timer
// (32 ms, FrontScreenPresentTimerProc); any other target sets nothing. 0.
int StartFrontScreenPresentTimer(int target);
void FrontScreenPresentTimerProc(uintptr_t window, uint32_t message, uint64_t id, uint32_t time);

}  // namespace ZiDiv
