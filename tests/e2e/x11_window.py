"""What the whole-app tests need of X11 beyond xwininfo and xdotool, through the X protocol itself.

  x11_window.py input-shape WINDOW_ID   prints the window's input shape rectangles as JSON
  x11_window.py request-close WINDOW_ID sends the close request a window manager sends (Alt+F4)
"""
import json
import sys

from Xlib import X, display
from Xlib.ext import shape
from Xlib.protocol import event


def input_shape(dpy, window):
    reply = window.shape_get_rectangles(shape.SK.Input)
    rects = [{"x": r.x, "y": r.y, "width": r.width, "height": r.height} for r in reply.rectangles]
    print(json.dumps(rects))


def request_close(dpy, window):
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    delete = dpy.intern_atom("WM_DELETE_WINDOW")
    message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    dpy.sync()


def main():
    command, window_id = sys.argv[1], int(sys.argv[2], 16)
    dpy = display.Display()
    window = dpy.create_resource_object("window", window_id)
    {"input-shape": input_shape, "request-close": request_close}[command](dpy, window)


if __name__ == "__main__":
    main()
