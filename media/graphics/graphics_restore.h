#pragma once
// Getting the screen back after the device or the display mode was lost: the restore
// callback that refills the graphs, and the rebuild of the graphics system.
namespace ZiDiv {

// Stores the callback; null stores the built-in reload of every graph from its source. 0.
int SetGraphicsRestoreCallback(void (*callback)());
// 1 once a callback (or the built-in reload) is stored.
int HasGraphicsRestoreCallback();
// Refills every graph with asynchronous loading off, then re-creates the fonts. 0.
int RunGraphicsRestore();
int RestoreGraphicsDevice();
int Graphics_Platform_RebuildGraphSystem(int change_size, int width, int height, int color_bits,
                                         int refresh);
int Graphics_Platform_CheckDeviceLost();
int Graphics_Platform_ReleaseDeviceObjects();
// The main window's swap chain into (1) or out of (0) its full-screen state; 0 in software mode.
int Graphics_Platform_SetFullscreenState(int fullscreen);
int Graphics_Platform_ReapplyDeviceState();
void ResetGraphicsRestoreForTest();

// Test play's device loss on request: at the present whose count OSTEL_LOSE_DEVICE_AFTER_FRAMES
// names, calls lose (which takes the device away) and posts the window's deactivation and
// activation, whose device check then finds the device lost and rebuilds the graphics system.
void LoseDeviceWhenAsked(void (*lose)());

}  // namespace ZiDiv
