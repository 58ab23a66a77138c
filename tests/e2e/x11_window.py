"""What the whole-app tests need of X11 beyond xwininfo and xdotool, through the X protocol itself.

  x11_window.py input-shape WINDOW_ID   prints the window's input shape rectangles as JSON
  x11_window.py request-close WINDOW_ID sends the close request a window manager sends (Alt+F4)
  x11_window.py panel LEFT RIGHT TOP BOTTOM
                                        maps a dock that reserves that much of each screen edge, as a
                                        desktop's panel does, prints "mapped", and stays until killed
"""
import json
import signal
import sys

from Xlib import X, Xatom, display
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


def panel(dpy, left, right, top, bottom):
    screen = dpy.screen()
    root = screen.root
    # A small window in the reserved strip; the strut, not the window's size, makes the work area.
    window = root.create_window(0, 0, 8, 8, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                background_pixel=screen.black_pixel)
    atom = dpy.intern_atom
    window.change_property(atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32, [atom("_NET_WM_WINDOW_TYPE_DOCK")])
    width, height = screen.width_in_pixels, screen.height_in_pixels
    partial = [left, right, top, bottom, 0, height - 1, 0, height - 1, 0, width - 1, 0, width - 1]
    window.change_property(atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [left, right, top, bottom])
    window.change_property(atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32, partial)
    window.map()
    dpy.sync()
    print("mapped", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        dpy.next_event()


def main():
    if sys.argv[1] == "panel":
        panel(display.Display(), *(int(value) for value in sys.argv[2:6]))
        return
    command, window_id = sys.argv[1], int(sys.argv[2], 16)
    dpy = display.Display()
    window = dpy.create_resource_object("window", window_id)
    {"input-shape": input_shape, "request-close": request_close}[command](dpy, window)


if __name__ == "__main__":
    main()
