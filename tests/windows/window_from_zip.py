#!/usr/bin/env python3
"""The deployment zip on a computer that has never run the program.

The zip is unpacked into a new folder and Wine gets a new prefix and a private X server of its
own, with one printer, «Офис», added to its spooler by the tests' wine_printer.exe. First the
console side, with a data folder of its own (ports from the system, an update feed on the
loopback that refuses): "--list" ends with 0 and lists «Офис» as a new printer in its format,
and "--service", started by hand in a console (the tests' start_program.exe holds one; Wine
turns SIGINT into Ctrl+C only for a program with a console), answers /api/status with «Офис» on
its panel port until Ctrl+C ends it with 0 and «Остановлен» in its log. Then kestrelink.exe starts without an option from another folder
(the prefix's own data folder). The window counts as up once
the program has put its titled window on the screen with the icon set; then its title (Cyrillic)
and icon are read from the X server as a window manager sees them, a screenshot is kept once the
window has stopped changing, and the window manager's close request (WM_DELETE_WINDOW) must end
the program with 0.

    window_from_zip.py <Kestrelink-X.Y.Z-win64.zip> <wine_printer.exe> <start_program.exe> <screenshot folder>
"""
import ctypes
import ctypes.util
import getpass
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipfile

TITLE = "Kestrelink — сетевые принтеры и папки"
# The printer's body in the icon (HEAD of the window's palette), as an opaque ARGB pixel.
ICON_BODY = 0xFF1F3A5F
LIMIT = 90  # seconds for each wait; a fresh prefix under load takes a while
WINE_DIRS = ("/usr/lib/wine", "/usr/lib/x86_64-linux-gnu/wine")
LOOPBACK_FEED = "http://127.0.0.1:1/"  # refuses at once: the service asks no outside server
PRINTER = "Офис"


def fail(text):
    print("ОШИБКА: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, check, limit=LIMIT, step=0.2):
    """The first true value of check() within `limit` seconds."""
    end = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            fail("не дождался: " + what)
        time.sleep(step)


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessage), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    # Only map_state is read; the rest is there for its size.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X:
    """What a window manager reads and sends, through Xlib."""

    IS_VIEWABLE = 2
    CLIENT_MESSAGE = 33

    def __init__(self, display):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_void_p)]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.d = lib.XOpenDisplay(display.encode())
        if not self.d:
            fail("нет соединения с X-сервером " + display)

    def close(self):
        self.lib.XCloseDisplay(self.d)

    def atom(self, name):
        return self.lib.XInternAtom(self.d, name.encode(), 0)

    def prop(self, window, name, kind):
        """The property's items: bytes for 8-bit ones, a list of numbers for 32-bit ones."""
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.lib.XGetWindowProperty(self.d, window, self.atom(name), 0, 1 << 22, 0, self.atom(kind),
                                       ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                       ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if fmt.value == 8:
                return ctypes.string_at(data.value, count.value)
            if fmt.value == 32:  # as C longs, whatever their width
                return list(ctypes.cast(data.value, ctypes.POINTER(ctypes.c_long))[:count.value])
            return None
        finally:
            self.lib.XFree(data)

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                   ctypes.byref(n)):
            return []
        found = [kids[i] for i in range(n.value)]
        if kids:
            self.lib.XFree(kids)
        return found

    def find(self, title):
        todo = [self.lib.XDefaultRootWindow(self.d)]
        while todo:
            w = todo.pop()
            name = self.prop(w, "_NET_WM_NAME", "UTF8_STRING")
            if name is not None and name.decode("utf-8", "replace") == title:
                return w
            todo.extend(self.children(w))
        return None

    def viewable(self, window):
        attrs = XWindowAttributes()
        return self.lib.XGetWindowAttributes(self.d, window, ctypes.byref(attrs)) and \
            attrs.map_state == self.IS_VIEWABLE

    def delete_window(self, window):
        """The close request a window manager sends for the close box of the title bar."""
        event = XEvent()
        event.client.type = self.CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        self.lib.XSendEvent(self.d, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.d)


def icons(values):
    """The pictures of _NET_WM_ICON: {(width, height): [ARGB pixels]}."""
    found, i = {}, 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        found[(w, h)] = [p & 0xFFFFFFFF for p in values[i + 2:i + 2 + w * h]]
        i += 2 + w * h
    return found


def start_xvfb():
    read, write = os.pipe()
    # Under the display's abstract socket name alone: the path of ":N" in /tmp/.X11-unix is shared by
    # the X servers of every network namespace, and this one must take over none of theirs.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp", "-nolisten", "unix",
                               "-screen", "0", "1280x800x24"], pass_fds=[write], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)  # the server writes its number once it takes clients
        if not chunk:
            fail("Xvfb не запустился")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    """The path as programs under Wine see it: the Linux tree is drive Z:."""
    return "Z:" + path.replace("/", "\\")


def console_side(wine64, exe, start_tool, env, work):
    """--list and --service from the unpacked folder, on a data folder of their own."""
    data = os.path.join(work, "данные")
    os.makedirs(data)
    panel = free_port()
    config = {"panel_port": panel, "lpd_port": free_port(), "first_raw_port": free_port(),
              "update_feed": LOOPBACK_FEED}
    with open(os.path.join(data, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False)
    own = dict(env, KESTRELINK_DIR=windows_path(data),
               KESTRELINK_DISCOVERY_PORT=str(free_port(socket.SOCK_DGRAM)))

    listed = subprocess.run([wine64, exe, "--list"], env=own, cwd=work, capture_output=True, timeout=LIMIT)
    if listed.returncode != 0:
        fail(f"--list: код {listed.returncode}: {listed.stderr.decode(errors='replace')}")
    text = listed.stdout.decode("utf-8")
    if text != f"- {PRINTER}  новый  [готов] \r\n":
        fail("--list напечатал не то: " + repr(text))
    print("--list: код 0, " + repr(text))

    service = subprocess.Popen([wine64, start_tool, "console", windows_path(exe), "--service"], env=own, cwd=work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))

        def status():
            if service.poll() is not None:
                fail(f"--service завершился с кодом {service.returncode}: {service.stderr.read().decode()}")
            try:
                with direct.open(f"http://127.0.0.1:{panel}/api/status", timeout=5) as reply:
                    return json.load(reply)
            except OSError:
                return None

        answer = wait_for("ответ /api/status службы", status, step=0.5)
        names = [p.get("name") for p in answer.get("printers", [])]
        if names != [PRINTER]:
            fail("/api/status не с одним «Офис»: " + json.dumps(answer, ensure_ascii=False))
        print(f"--service: /api/status на порту {panel}: {names}")
        service.send_signal(signal.SIGINT)
        try:
            code = service.wait(LIMIT)
        except subprocess.TimeoutExpired:
            fail("служба не остановилась по прерыванию")
        if code != 0:
            fail(f"служба остановилась с кодом {code}: {service.stderr.read().decode()}")
    finally:
        if service.poll() is None:
            service.kill()
            service.wait()
    with open(os.path.join(data, "kestrelink.log"), encoding="utf-8") as f:
        if "Остановлен" not in f.read():
            fail("в kestrelink.log службы нет «Остановлен»")
    print("--service: код 0 после прерывания, «Остановлен» в журнале")


def main():
    if len(sys.argv) != 5:
        fail("нужны: zip-архив, wine_printer.exe, start_program.exe и папка для снимка")
    archive, printer_tool, start_tool, shots = sys.argv[1:]
    if not os.path.isfile(archive):
        fail(archive + " нет: его собирает scripts/windows (цель dist)")
    wine_dir = next((d for d in WINE_DIRS if os.access(os.path.join(d, "wine64"), os.X_OK)), None)
    if not wine_dir:
        fail("wine64 не найден")
    wine64, wineserver = os.path.join(wine_dir, "wine64"), os.path.join(wine_dir, "wineserver")

    work = tempfile.mkdtemp(prefix="kl-zip.")
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(work, "prefix"), WINEARCH="win64",
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d", LANG="ru_RU.UTF-8",
               LC_ALL="ru_RU.UTF-8")
    for name in ("TCL_LIBRARY", "TK_LIBRARY", "KESTRELINK_DIR", "LOCALAPPDATA"):
        env.pop(name, None)
    program, x = None, None
    try:
        with zipfile.ZipFile(archive) as z:
            z.extractall(os.path.join(work, "unpacked"))
        (folder,) = os.listdir(os.path.join(work, "unpacked"))
        exe = os.path.join(work, "unpacked", folder, "kestrelink.exe")
        os.makedirs(env["WINEPREFIX"])
        t0 = time.monotonic()
        subprocess.run([wine64, "wineboot", "--init"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # The window runs in a session started after the set-up's has ended: in the session that
        # made the prefix the Running Object Table refuses every registration, and Tk cannot start.
        subprocess.run([wineserver, "-w"], env=env, check=True, timeout=300)
        print(f"префикс Wine: {time.monotonic() - t0:.0f} с")

        added = subprocess.run([wine64, printer_tool, "add", PRINTER, "|cat >/dev/null"], env=env,
                               capture_output=True, timeout=LIMIT)
        if added.returncode != 0:
            fail(f"принтер не добавлен: {added.stderr.decode(errors='replace')}")
        console_side(wine64, exe, start_tool, env, work)

        t0 = time.monotonic()
        program = subprocess.Popen([wine64, exe], env=env, cwd=work, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        x = X(display)

        def window_up():
            if program.poll() is not None:
                fail(f"программа завершилась с кодом {program.returncode}: {program.stderr.read().decode()}")
            w = x.find(TITLE)
            return w if w and x.viewable(w) and x.prop(w, "_NET_WM_ICON", "CARDINAL") else None

        window = wait_for("окно с заголовком и значком", window_up)
        print(f"окно открылось: {time.monotonic() - t0:.1f} с")
        title = x.prop(window, "_NET_WM_NAME", "UTF8_STRING").decode()
        print("заголовок: " + title)
        pictures = icons(x.prop(window, "_NET_WM_ICON", "CARDINAL"))
        sizes = sorted(pictures)
        print("значок: " + ", ".join(f"{w}×{h}" for w, h in sizes))
        if (32, 32) not in pictures or ICON_BODY not in pictures[(32, 32)]:
            fail("значок окна — не kestrelink.ico (нет цвета корпуса принтера в картинке 32×32)")
        user = getpass.getuser()
        log = os.path.join(env["WINEPREFIX"], "drive_c", "users", user, "AppData", "Local", "Kestrelink",
                           "client.log")
        if not os.path.isfile(log):
            fail("нет журнала окна " + log)

        # The picture once two in a row are the same: the first status has been drawn.
        last = [None]

        def settled():
            shot = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                                  stdout=subprocess.PIPE).stdout
            same = shot == last[0]
            last[0] = shot
            return same

        wait_for("окно перестало меняться", settled, step=0.5)
        os.makedirs(shots, exist_ok=True)
        png = os.path.join(shots, "window_from_zip.png")
        subprocess.run(["convert", "xwd:-", "png:" + png], input=last[0], check=True)
        print("снимок: " + png)

        x.delete_window(window)
        try:
            code = program.wait(LIMIT)
        except subprocess.TimeoutExpired:
            fail("окно не закрылось по WM_DELETE_WINDOW")
        print(f"код выхода: {code}")
        if code != 0:
            fail(f"код выхода {code}, ожидался 0: {program.stderr.read().decode()}")
    finally:
        if x:
            x.close()
        if program and program.poll() is None:
            program.kill()
        subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
