"""The program as `cmake --install` lays it out: installed into a fresh
prefix, far from the build tree, it finds its page bridge extension, its
desktop entry and icons are where a desktop looks for them, and the window,
the notifications and the badge name that entry."""

import configparser
import pathlib
import shutil
import struct
import subprocess
import tempfile

import test_page_commands
from harness import PAGE_TIMEOUT, PRODUCT_NAME, WINDOW_TIMEOUT
from sandbox import run

APP_IDENTIFIER = test_page_commands.APP_IDENTIFIER
ICON_SIZES = (32, 128, 256)


def png_size(path):
    """Width and height from a PNG file's header."""
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", header[16:24])


class InstalledProgram:
    """One installation of the build under test into a temporary prefix."""

    prefix = None

    @classmethod
    def install(cls, program):
        if cls.prefix is None:
            build = pathlib.Path(program).resolve().parent.parent
            cls.prefix = pathlib.Path(tempfile.mkdtemp(prefix="tavro-prefix-")) / "a prefix"
            run("cmake", "--install", str(build), "--prefix", str(cls.prefix), timeout=120)
        return cls.prefix

    @classmethod
    def remove(cls):
        if cls.prefix is not None:
            shutil.rmtree(cls.prefix.parent, ignore_errors=True)
            cls.prefix = None


def tearDownModule():
    InstalledProgram.remove()


class InstalledTest(test_page_commands.PageCommandTest):
    def setUp(self):
        super().setUp()
        if self.world.program is None:
            self.fail("no program to test: run with --program")
        self.prefix = InstalledProgram.install(self.world.program)

    def start_tavro(self, lang="en_US.UTF-8"):
        """Starts the installed program, not the one in the build tree."""
        program = self.launch([self.prefix / "bin" / "tavro"], lang, tag="installed")
        try:
            window = self.screen.wait_window(PRODUCT_NAME, WINDOW_TIMEOUT,
                                             alive=program.running)
        except TimeoutError as error:
            self.fail(f"{error}; the program's output:\n{program.output()[-3000:]}")
        return program, window


class Layout(InstalledTest):
    def entry(self):
        return self.prefix / "share" / "applications" / f"{APP_IDENTIFIER}.desktop"

    def test_desktop_entry_is_valid_and_starts_the_installed_program(self):
        entry = self.entry()
        checked = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, "", "no warnings or hints either")

        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        fields = dict(parser["Desktop Entry"])
        self.assertEqual(fields["Type"], "Application")
        self.assertEqual(fields["Name"], PRODUCT_NAME)
        self.assertEqual(fields["Icon"], APP_IDENTIFIER)
        self.assertEqual(fields["StartupWMClass"], APP_IDENTIFIER)
        # the prefix has a space in it: the whole path is one quoted argument
        self.assertEqual(fields["Exec"], f'"{self.prefix / "bin" / "tavro"}"')
        self.assertTrue(fields["Categories"].endswith(";"))

    def test_icons_lie_in_the_icon_theme_at_their_sizes(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = self.prefix / "share/icons/hicolor" / f"{size}x{size}" / "apps" / f"{APP_IDENTIFIER}.png"
                self.assertEqual(png_size(icon), (size, size))

    def test_extension_lies_in_the_private_library_folder_only(self):
        found = sorted(p.relative_to(self.prefix) for p in self.prefix.rglob("*.so"))
        self.assertEqual(len(found), 1, found)
        self.assertEqual(found[0].name, "libtavro_page_bridge.so")
        self.assertEqual(found[0].parent.name, "tavro")
        self.assertEqual(found[0].parent.parent.name[:3], "lib")

    def test_window_class_is_the_application_identifier(self):
        self.service.up()
        _, window = self.start_tavro()
        self.assertEqual(self.screen.wm_class(window).strip(), f'WM_CLASS(STRING) = "{APP_IDENTIFIER}", "{APP_IDENTIFIER}"')


class Commands(InstalledTest):
    """A page command answered by the installed program shows that it found
    its extension: without it the page has no bridge at all."""

    def test_service_page_sends_the_granted_commands(self):
        self.service.dashboard = "commands.html"
        self.service.up()
        self.start_tavro()
        report = self.journal.wait_report(PAGE_TIMEOUT, event="commands")
        self.assert_outcomes(report, self.service_page_outcomes())


class Notifications(InstalledTest, test_page_commands.Notifications):
    """The notification and badge tests of the build tree, run against the
    installed program."""
