# SPDX-License-Identifier: GPL-2.0-or-later
# The core's sources, relative to src/: display model, palette engine,
# primitives, sequencer, scenes, music control and the shell. The native build
# and the browser build (src/web) compile the same list.
set(RETRACE_CORE_SOURCES
  display/display_state.cpp
  display/frame_clock.cpp
  display/palette.cpp
  display/presenter.cpp
  display/primitives.cpp
  display/realtime_clock.cpp
  display/vga_look.cpp
  music/music_control.cpp
  music/music_player.cpp
  music/music_timer.cpp
  show/bands.cpp
  show/block_scroller.cpp
  show/data_file.cpp
  show/font_dissolve.cpp
  show/keyboard.cpp
  show/led_marquee.cpp
  show/picture_scenes.cpp
  show/plasma.cpp
  show/plasma_logo.cpp
  show/plasma_panels.cpp
  show/sequencer.cpp
  show/sliding_wipe.cpp
  show/sprite_image.cpp
  show/starfield.cpp
  shell/command_values.cpp
  shell/data_location.cpp
  shell/end_screen.cpp
  shell/end_screen_image.cpp
  shell/module_loader.cpp
  shell/start_screen.cpp
  shell/startup.cpp
)
