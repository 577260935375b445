# The seconds each test entry took in one CI run (two busy cores), by build. ctest starts the
# costliest entries first, so that no long one is left running alone at the end of a stage;
# only the order of the runs depends on these figures. An entry not listed starts last.
set(OSTEL_RUN_COSTS_normal
    "test_app.5=85" "test_app.4=71" "test_app.3=69" "test_app.11=59" "test_app.6=47" "test_app.2=42"
    "test_media_sound=28" "test_app.1=26" "test_media_movie=24" "test_app.9=24" "test_app.7=23"
    "test_media_soft=23" "test_app.12=21" "test_app.0=21" "test_media_d3d9=19" "test_media_d3d11=18"
    "test_app.15=18" "test_media_image=17" "test_app.8=17" "test_app.10=15" "test_engine_events=13"
    "test_app.13=13" "test_platform_win32=12" "test_app.14=10" "test_engine_game=10"
    "test_media_file=8" "test_media_model=7" "test_media_window=7" "test_engine_map=6"
    "test_media_core=5" "test_engine_text_sound=5" "test_engine_shell=5" "test_media_graphics=4"
    "test_media_font=2" "test_media_input=2" "test_engine_pictures=2" "test_platform_audio=1"
    "test_engine_data=1" "test_platform_midi=1" "test_platform_d3d11=0" "test_media_framework=0"
    "test_engine_text_sound_work=0" "test_engine_messages=0" "test_platform_input=0"
    "test_platform_gdi=0" "test_platform_codepage=0")
set(OSTEL_RUN_COSTS_sanitize
    "test_app.0=76" "test_media_soft.1=71" "test_app.1=66" "test_app.2=65" "test_app.4=62"
    "test_app.5=60" "test_app.3=59" "test_media_d3d11.0=34" "test_media_d3d11.3=33"
    "test_media_model.1=31" "test_engine_events.1=30" "test_media_d3d11.1=30"
    "test_media_model.0=28" "test_media_d3d11.2=28" "test_engine_game=24"
    "test_engine_text_sound=24" "test_engine_events.0=19" "test_media_soft.0=19"
    "test_media_core=19" "test_media_file=18" "test_media_graphics=15" "test_media_sound.2=11"
    "test_media_sound.1=11" "test_media_sound.0=10" "test_engine_map=9" "test_engine_shell=8"
    "test_media_movie.1=8" "test_media_movie.0=8" "test_media_font=8" "test_platform_d3d11=8"
    "test_platform_midi=6" "test_engine_data=5" "test_media_input=5" "test_media_image.1=5"
    "test_engine_pictures=5" "test_media_image.0=3" "test_media_movie.2=3" "test_media_framework=1"
    "test_platform_gdi=1")
set(OSTEL_RUN_COSTS_tsan
    "test_media_core=25" "test_media_window=23" "test_media_file=23" "test_media_movie.0=18"
    "test_media_sound.1=17" "test_engine_shell=17" "test_media_sound.2=16" "test_media_movie.1=16"
    "test_media_sound.0=15" "test_media_movie.2=6" "test_platform_midi=5" "test_platform_audio=3"
    "test_media_framework=2" "test_engine_messages=1")
