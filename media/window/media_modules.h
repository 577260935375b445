#pragma once
// The services of graphics, input, sound and models that library start-up, shutdown, the
// window and the message pump call. Each module fills its table when it is built into the
// program; until then (and for any entry left null) the call does nothing and reports success,
// so that the library starts and ends without them. Tests install recording tables.
#include <cstdint>

namespace ZiDiv {

struct TouchFrame;

struct GraphicsModule {
  int (*reset_graphics_restore_callback)() = nullptr;  // the built-in reload
  int (*has_graphics_restore_callback)() = nullptr;    // 1 when a program's callback is set
  int (*start_soft_image_manager)() = nullptr;
  int (*start_graphics_system)() = nullptr;  // negative: start-up fails
  int (*set_draw_target_screen)(int screen) = nullptr;
  int (*get_draw_target_screen)() = nullptr;
  int (*release_all_soft_image_handles)() = nullptr;
  int (*end_graphics_system)() = nullptr;
  int (*end_soft_image_manager)() = nullptr;
  int (*represent_screen)() = nullptr;
  // Whether presents wait for the vertical blank from now on (1) or not (0); returns the setting
  // it replaced.
  int (*switch_present_vsync_wait)(int flag) = nullptr;
  int (*release_idle_work_textures)() = nullptr;
  int (*change_graphics_mode)() = nullptr;
  // The screen-mode size and colour bits; 640 x 480 x 32 when null.
  int (*get_screen_mode)(int* width, int* height, int* color_bits) = nullptr;
  // 1 while a 320 x 240 screen is shown at 640 x 480 (the half-resolution emulation), else 0.
  int (*half_resolution_emulation)() = nullptr;
  // 0 desktop full screen; other values change the display mode. 0 when null.
  int (*full_screen_fit_mode)() = nullptr;
  // The background colour set for drawing, as red, green and blue; 1 when one was set, 0 (and
  // nothing stored) when none was.
  int (*get_background_color)(int* red, int* green, int* blue) = nullptr;
  int (*selected_display)() = nullptr;  // the display chosen for the window; 0 when null
  // Full screen: a point of the display (relative to its top-left) to a screen point.
  int (*display_point_to_screen)(int x, int y, int* screen_x, int* screen_y) = nullptr;
  int (*is_device_busy)() = nullptr;
  // On activation: a lost device is made again (windowed, or desktop full screen).
  int (*check_device_lost)() = nullptr;
  // Mask use: switched on or off, and whether it is on.
  int (*enable_mask_screen)(int flag) = nullptr;
  int (*is_mask_screen_enabled)() = nullptr;
  // 1 while a graphics device draws (0: the software renderer).
  int (*graphics_device_in_use)() = nullptr;
  // Applies again whether GDI output may show over the screen.
  int (*reapply_gdi_dialog_mode)() = nullptr;
  // Whether the selected display has a mode of that size and colour depth (the display table
  // built first): 1 or 0; -1 when the table cannot be built.
  int (*display_has_mode)(int width, int height, int color_bits) = nullptr;
  // Before start-up: whether drawing on a graphics device is allowed.
  int (*hardware_drawing_allowed)() = nullptr;
  // The screen mode asked for before start-up (SetScreenMode's arguments and result).
  int (*set_screen_mode)(int width, int height, int color_bits, int refresh_rate) = nullptr;
  // The selected display's refresh rate (-1 when unknown).
  int (*display_refresh_rate)() = nullptr;
  // The back end in use: 2 Direct3D 11, 1 Direct3D 9, 0 the software renderer.
  int (*graphics_api_type)() = nullptr;
  // Full screen with a display-mode change left and restored as the window loses and regains
  // the activation: the Direct3D 11 swap chain out of (0) or into (1) its full-screen state; on
  // the other paths every device object released, and the graphics system rebuilt after.
  int (*set_fullscreen_state)(int fullscreen) = nullptr;
  int (*release_device_objects)() = nullptr;
  int (*restore_graphics_device)() = nullptr;
  // 1 while the display mode stands changed for full screen.
  int (*display_mode_changed)() = nullptr;
  // 1 when the vertical-blank object (DirectDraw) exists.
  int (*directdraw_object_exists)() = nullptr;
};

// The draw target that is the front screen (the window itself).
inline constexpr int kFrontScreenTarget = -4;

struct InputModule {
  int (*initialize_input_system)() = nullptr;  // -1: start-up fails
  int (*terminate_input_system)() = nullptr;
  int (*initialize_input_char_buffer)() = nullptr;
  int (*terminate_input_char_buffer)() = nullptr;
  int (*push_input_char)(char16_t character) = nullptr;
  int (*input_char_buffer_full)() = nullptr;
  int (*ime_open)() = nullptr;
  int (*ime_composing)() = nullptr;
  int (*append_mouse_click_log)(int x, int y, int button) = nullptr;
  int (*append_mouse_button_log)(int x, int y, int button, int pressed) = nullptr;
  int (*store_touch_input)(const TouchFrame* frame) = nullptr;
  int (*notify_activation)(int active) = nullptr;
  int (*reacquire_devices)() = nullptr;
  int (*refresh_pad_vibration)() = nullptr;
  int (*reinitialize_joypads)() = nullptr;
  int (*set_f10_held)(int held) = nullptr;
  int (*set_message_key)(int held) = nullptr;
  int (*update_keyboard_state_guarded)(int flag) = nullptr;
  int (*update_pad_vibration)() = nullptr;
  int (*update_key_input_handles)() = nullptr;
  int (*delete_key_input_handles)() = nullptr;
  int64_t (*process_ime_message)(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) = nullptr;
  // Gives the window the input method or takes it away, as the text-input layer's use of it
  // says (at window start-up: away, unless a text input wants it).
  int (*apply_ime_use)() = nullptr;
};

struct SoundModule {
  int (*initialize_sound_convert_module)() = nullptr;
  int (*initialize_sound_module)() = nullptr;
  int (*initialize_movie_module)() = nullptr;
  int (*terminate_movie_module)() = nullptr;
  int (*terminate_sound_module)() = nullptr;
  int (*terminate_sound_convert_module)() = nullptr;
  int (*stop_current_music)() = nullptr;
  int (*delete_sounds_after_play)() = nullptr;
  int (*update_stream_sounds)() = nullptr;
  int (*update_soft_sound_players)() = nullptr;
  int (*process_sound_buffer_cycles)() = nullptr;
  // 1 while the sound stream thread serves the streams (the pump then does not).
  int (*sound_stream_thread_running)() = nullptr;
  int (*update_music_handles)() = nullptr;
  int (*restart_sound_output_if_device_changed)() = nullptr;
  int (*pause_all_sounds)(int pause) = nullptr;
  int (*pause_soft_sound_players)(int pause) = nullptr;
  int (*pause_all_movies)() = nullptr;
  int (*resume_all_movies)() = nullptr;
  int (*handle_midi_notify)(uint64_t wparam, int64_t lparam) = nullptr;
};

struct ModelModule {
  int (*mv1_startup)() = nullptr;  // negative: start-up fails
  int (*live2d_startup)() = nullptr;
  int (*mv1_shutdown)() = nullptr;
  int (*live2d_shutdown)() = nullptr;
};

// The installed tables; fields left null do nothing and report 0.
GraphicsModule& GetGraphicsModule();
InputModule& GetInputModule();
SoundModule& GetSoundModule();
ModelModule& GetModelModule();

// Calls an entry of a module table, or reports 0 when it is not filled.
template <typename Result, typename... Parameters, typename... Arguments>
inline Result CallModule(Result (*entry)(Parameters...), Arguments... arguments) {
  return entry != nullptr ? entry(arguments...) : Result{};
}

// The screen-mode size of the graphics module (640 x 480 x 32 when it gives none).
void GetModuleScreenMode(int* width, int* height, int* color_bits);

}  // namespace ZiDiv
