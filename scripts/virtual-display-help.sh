#!/usr/bin/env bash
# What start.sh tells a user whose Mirel runs on a virtual display of its
# own: how to open the widget there and how to look at it. Argument: the
# display (":1").
set -euo pipefail
display="$1"
# The right Super key by its key code: on the virtual display, the key name
# Super_R makes xdotool press left Super with it, which is no tap at all.
cat <<TEXT
No display: Mirel runs on the virtual display $display (Xvfb, 1440x900).
The widget opens once a chat model is installed (the menu's Intelligence
page, or a model of your own: see the README). Open it with two taps of the
right Super key:
  DISPLAY=$display xdotool key 134 sleep 0.1 key 134
Look at it with a screenshot (ImageMagick):
  DISPLAY=$display import -window root mirel.png
or live through a VNC server (x11vnc):
  x11vnc -display $display
TEXT
