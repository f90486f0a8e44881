"""Watches what an X11 window shows from the moment it is mapped, in a tight loop over Xlib
(ctypes, its own display connection): a screenshot every 100 ms misses a frame that lasts a few
milliseconds, this does not.

The window is found by its title among the root's children and their children (the window
manager's frames), read on the root window where it lies on the screen, one row across its
middle, until a colour that says the page has painted appears."""

import ctypes
import ctypes.util
import threading
import time

X11 = ctypes.CDLL(ctypes.util.find_library("X11"))

ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)
Z_PIXMAP = 2
IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
X11.XDefaultRootWindow.restype = ctypes.c_ulong
X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
X11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
X11.XFree.argtypes = [ctypes.c_void_p]
X11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                     ctypes.POINTER(XWindowAttributes)]
X11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
X11.XGetImage.restype = ctypes.POINTER(XImage)
X11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X11.XSetErrorHandler.argtypes = [ctypes.c_void_p]

# A window may vanish between two requests; Xlib's default handler would end the process.
_IGNORE_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda display, event: 0)
X11.XSetErrorHandler(ctypes.cast(_IGNORE_ERRORS, ctypes.c_void_p))


class PixelWatch:
    """Start before the program; `colours` is then every colour the watched row showed, in the
    order first seen, from the window's map until `stop_colour` (included) or the timeout."""

    def __init__(self, display_name, title, stop_colour, timeout=60):
        self.display_name = display_name.encode()
        self.title = title.encode()
        self.stop_colour = tuple(stop_colour)
        self.timeout = timeout
        self.colours = []
        self.samples = 0
        self.mapped_at = None
        self.stopped_at = None
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def join(self):
        self.thread.join(self.timeout + 10)
        return self

    def _children(self, display, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not X11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                              ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            X11.XFree(children)
        return found

    def _name(self, display, window):
        name = ctypes.c_char_p()
        if not X11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
            return None
        value = name.value
        X11.XFree(name)
        return value

    def _find(self, display, root, attributes):
        """The viewable window of the title: GTK's hidden leader window may share its name."""
        level = [root]
        for _ in range(3):
            below = []
            for window in level:
                for child in self._children(display, window):
                    if self._name(display, child) == self.title and \
                            X11.XGetWindowAttributes(display, child, ctypes.byref(attributes)) \
                            and attributes.map_state == IS_VIEWABLE:
                        return child
                    below.append(child)
            level = below
        return None

    def _row(self, display, root, x, y, width):
        image = X11.XGetImage(display, root, x, y, width, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return []
        data = ctypes.string_at(image.contents.data, width * 4)
        image.contents.destroy_image(image)
        # 24-bit TrueColor in 32-bit pixels, least significant byte first: blue, green, red.
        return set(zip(data[2::4], data[1::4], data[0::4]))

    def _run(self):
        display = X11.XOpenDisplay(self.display_name)
        root = X11.XDefaultRootWindow(display)
        deadline = time.monotonic() + self.timeout
        try:
            attributes = XWindowAttributes()
            while time.monotonic() < deadline:
                window = self._find(display, root, attributes)
                if window:
                    break
                time.sleep(0.001)
            else:
                return
            self.mapped_at = time.monotonic()
            x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            X11.XTranslateCoordinates(display, window, root, 0, attributes.height // 2,
                                      ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
            while time.monotonic() < deadline:
                for colour in sorted(self._row(display, root, x.value, y.value,
                                               attributes.width)):
                    if colour not in self.colours:
                        self.colours.append(colour)
                self.samples += 1
                if self.stop_colour in self.colours:
                    self.stopped_at = time.monotonic()
                    return
        finally:
            X11.XCloseDisplay(display)
