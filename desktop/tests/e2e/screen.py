"""What the tests see of the X display and do on it: windows found and moved
with xdotool, screenshots with ImageMagick, their pixels, and the words in
them as tesseract reads them."""

import dataclasses
import difflib
import os
import subprocess
import time

from sandbox import wait_until


class Screen:
    def __init__(self, display, artifacts):
        self.display = display
        self.artifacts = artifacts
        self._shots = 0

    def _run(self, *command, timeout=15, check=True):
        done = subprocess.run(command, env={"PATH": "/usr/local/bin:/usr/bin:/bin", "DISPLAY": self.display},
                              capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    # Windows -------------------------------------------------------------

    def wait_window(self, name, timeout, alive=lambda: True):
        """The first visible window whose whole title is name, waited for with
        xdotool --sync, in short rounds so that a program that has ended
        (alive() false) is noticed at once. A window that goes away during the
        search makes xdotool fail; the search then starts again."""
        deadline = time.monotonic() + timeout
        while alive():
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no window titled {name!r} within {timeout} s")
            try:
                found = self._run("xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{name}$",
                                  timeout=min(left, 1.0))
                return int(found.split()[0])
            except subprocess.TimeoutExpired:
                continue
            except RuntimeError as error:
                if "BadWindow" not in str(error):
                    raise
                time.sleep(0.1)
        raise TimeoutError(f"the program ended before a window titled {name!r} showed")

    def windows(self, name):
        found = self._run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$", check=False)
        return [int(w) for w in found.split() if w.isdigit()]

    def title(self, window):
        return self._run("xdotool", "getwindowname", str(window)).rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of the window, position on the screen."""
        values = dict(line.split("=", 1) for line in
                      self._run("xdotool", "getwindowgeometry", "--shell", str(window)).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def size(self, window):
        return self.geometry(window)[2:]

    def resize(self, window, width, height):
        self._run("xdotool", "windowsize", str(window), str(width), str(height))

    def wm_class(self, window):
        return self._run("xprop", "-id", str(window), "WM_CLASS")

    def normal_hints(self, window):
        return self._run("xprop", "-id", str(window), "WM_NORMAL_HINTS")

    def wait_size_settled(self, window, timeout, unlike):
        """The window's size once it differs from unlike and holds for a few polls."""
        seen = []

        def settled():
            seen.append(self.size(window))
            recent = seen[-4:]
            return len(recent) == 4 and recent[0] != unlike and len(set(recent)) == 1 and recent[0]
        return wait_until(settled, timeout, interval=0.1, what="the window size to settle")

    def activate(self, window):
        self._run("xdotool", "windowactivate", "--sync", str(window), check=False)

    def click(self, x, y):
        # no --sync: it waits for the pointer to move, for ever when it is there already
        self._run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def key(self, *keys):
        self._run("xdotool", "key", "--clearmodifiers", *keys)

    # Screenshots ---------------------------------------------------------

    def screenshot(self, name):
        """A screenshot of the whole screen, kept among the artifacts."""
        self._shots += 1
        path = self.artifacts / f"{self._shots:03d}-{name}.png"
        self._run("import", "-window", "root", str(path))
        return Shot(path)

    def wait_pixel(self, point, wanted, timeout, name):
        """Takes screenshots until wanted(colour at point) holds; gives that
        shot, kept as an artifact. Much quicker than reading text, so it can
        catch a state that lasts only seconds."""
        poll = self.artifacts / f"polling-{os.getpid()}.png"
        shot = None

        def look():
            nonlocal shot
            self._run("import", "-window", "root", str(poll))
            shot = Shot(poll)
            return wanted(shot.pixel(*point))
        try:
            wait_until(look, timeout, interval=0.05, what=f"a change of colour at {point}")
        finally:
            if poll.exists():
                self._shots += 1
                shot = Shot(poll.rename(self.artifacts / f"{self._shots:03d}-{name}.png"))
        return shot

    def wait_phrase(self, phrase, within, timeout, name, languages="eng", threshold=None):
        """Takes screenshots until phrase can be read inside within; gives the
        shot (kept as an artifact) and the phrase's box."""
        poll = self.artifacts / f"polling-{os.getpid()}.png"
        found = None

        def read():
            nonlocal found
            self._run("import", "-window", "root", str(poll))
            found = Shot(poll).find_phrase(phrase, within, languages, threshold)
            return found is not None
        try:
            wait_until(read, timeout, interval=0.2, what=f"the text {phrase!r} on screen")
        finally:
            if poll.exists():
                self._shots += 1
                kept = poll.rename(self.artifacts / f"{self._shots:03d}-{name}.png")
        return Shot(kept), found


def near(colour, other, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, other))


def comparable(word):
    """A word as compared with what OCR read: quotes unified, edge punctuation dropped."""
    return word.replace("\u2019", "'").replace("\u2018", "'").strip(".,:;!?\"()[]|").casefold()


@dataclasses.dataclass(frozen=True)
class Box:
    left: int
    top: int
    width: int
    height: int

    @property
    def bottom(self):
        return self.top + self.height

    @property
    def centre(self):
        return self.left + self.width // 2, self.top + self.height // 2

    def inside(self, other):
        return (other.left <= self.left and other.top <= self.top and
                self.left + self.width <= other.left + other.width and
                self.top + self.height <= other.top + other.height)


@dataclasses.dataclass(frozen=True)
class Word:
    text: str
    box: Box
    confidence: float


class Shot:
    """One screenshot: its pixels and its words."""

    def __init__(self, path):
        self.path = path
        self._pixels = None

    def _load(self):
        if self._pixels is None:
            ppm = subprocess.run(["convert", str(self.path), "-depth", "8", "ppm:-"],
                                 capture_output=True, check=True).stdout
            # binary PPM: "P6\n<width> <height>\n255\n", then the RGB bytes
            magic, size, _maximum, pixels = ppm.split(b"\n", 3)
            assert magic == b"P6", "ImageMagick gave no binary PPM"
            self.width, self.height = map(int, size.split())
            self._pixels = pixels
        return self._pixels

    def pixel(self, x, y):
        pixels = self._load()
        offset = (y * self.width + x) * 3
        return tuple(pixels[offset:offset + 3])

    def colour_box(self, colour, within, tolerance=6):
        """The bounding box of the pixels of colour inside the box within, or None."""
        pixels = self._load()
        xs, ys = [], []
        for y in range(within.top, within.top + within.height):
            row = y * self.width * 3
            for x in range(within.left, within.left + within.width):
                offset = row + x * 3
                if all(abs(pixels[offset + i] - colour[i]) <= tolerance for i in range(3)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return Box(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def share_of_colour(self, colour, within, tolerance=6, step=4):
        """The share of sampled pixels inside within that have colour."""
        pixels = self._load()
        hits = total = 0
        for y in range(within.top, within.top + within.height, step):
            for x in range(within.left, within.left + within.width, step):
                offset = (y * self.width + x) * 3
                total += 1
                hits += all(abs(pixels[offset + i] - colour[i]) <= tolerance for i in range(3))
        return hits / total if total else 0.0

    def words(self, within, languages="eng", threshold=None):
        """The words tesseract reads inside the box within, with boxes in screen
        pixels. threshold (a percentage of white) turns the crop black and white
        first: dark text on a coloured button needs it, thin grey text does not."""
        scale = 1.5
        crop = f"{within.width}x{within.height}+{within.left}+{within.top}"
        contrast = ["-threshold", f"{threshold}%"] if threshold else []
        enlarged = subprocess.run(
            ["convert", str(self.path), "-crop", crop, "+repage", "-resize", f"{scale * 100:.0f}%",
             "-colorspace", "Gray", *contrast, "png:-"], capture_output=True, check=True).stdout
        # one thread: tesseract's thread pool only slows it down on a busy machine
        tsv = subprocess.run(["tesseract", "-", "-", "-l", languages, "--psm", "11", "tsv"],
                             input=enlarged, capture_output=True, check=True, timeout=60,
                             env={"PATH": "/usr/bin:/bin", "OMP_THREAD_LIMIT": "1"}).stdout.decode()
        words = []
        for line in tsv.splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) < 12 or not fields[11].strip():
                continue
            left, top, width, height = (round(int(v) / scale) for v in fields[6:10])
            words.append(Word(fields[11].strip(),
                              Box(within.left + left, within.top + top, width, height),
                              float(fields[10])))
        return words

    def text(self, within, languages="eng", threshold=None):
        return " ".join(w.text for w in self.words(within, languages, threshold))

    def find_phrase(self, phrase, within, languages="eng", threshold=None, similarity=0.85):
        """The box around the words that read most like phrase, or None when
        nothing reads like it closely enough (OCR drops or mistakes a letter
        now and then, and may split or join words)."""
        wanted = " ".join(comparable(w) for w in phrase.split())
        count = len(phrase.split())
        words = self.words(within, languages, threshold)
        best, best_ratio = None, similarity
        for size in range(max(1, count - 1), count + 2):
            for start in range(len(words) - size + 1):
                run = words[start:start + size]
                read = " ".join(comparable(w.text) for w in run)
                ratio = difflib.SequenceMatcher(None, read, wanted).ratio()
                if ratio >= best_ratio:
                    best, best_ratio = run, ratio
        if best is None:
            return None
        left = min(w.box.left for w in best)
        top = min(w.box.top for w in best)
        right = max(w.box.left + w.box.width for w in best)
        bottom = max(w.box.top + w.box.height for w in best)
        return Box(left, top, right - left, bottom - top)
