"""The base of every end-to-end test: the shared world (sandbox, service,
screen, the program under test) and the steps most tests take."""

import dataclasses
import pathlib
import re
import unittest

from program import Program
from sandbox import wait_until

PRODUCT_NAME = "Tavro"
FIXTURES = pathlib.Path(__file__).resolve().parent / "fixtures_commands"
PYTHON = "/usr/bin/python3"          # the system's, which has GLib's bindings
WINDOW_TIMEOUT = 60   # a cold start of the web view under Xvfb can be slow
PAGE_TIMEOUT = 30


@dataclasses.dataclass
class World:
    sandbox: object
    service: object
    screen: object
    program: pathlib.Path | None
    update_driver: pathlib.Path | None
    keys: pathlib.Path | None
    artifacts: pathlib.Path


class E2ETest(unittest.TestCase):
    world: World = None  # set once by run_tests.py before the run

    @property
    def service(self):
        return self.world.service

    @property
    def journal(self):
        return self.world.service.journal

    @property
    def screen(self):
        return self.world.screen

    def setUp(self):
        self.service.reset()
        self.slug = re.sub(r"[^A-Za-z0-9]+", "-", self.id().split(".", 1)[-1]).strip("-")
        self.home = self.world.sandbox.new_home(self.slug)
        self._programs = []
        self.addCleanup(self._stop_programs)

    def _stop_programs(self):
        if any(p.running() for p in self._programs):
            self.screen.screenshot(f"{self.slug}-end")
        for program in self._programs:
            program.stop()
        self.service.down()
        wait_until(lambda: not self.screen.windows(PRODUCT_NAME), 10, what="the program's windows to go")

    def launch(self, command, lang="en_US.UTF-8", tag="program"):
        program = Program(command, self.home, self.world.sandbox.display.name, lang,
                          self.world.artifacts / f"{self.slug}-{tag}.log")
        self._programs.append(program)
        return program.start()

    def start_tavro(self, lang="en_US.UTF-8"):
        """Starts the program under test and waits for its main window."""
        program = self.launch_tavro(lang)
        return program, self.wait_main_window(program)

    def launch_tavro(self, lang="en_US.UTF-8"):
        """Starts the program under test without waiting for anything."""
        if self.world.program is None:
            self.fail("no program to test: run with --program")
        return self.launch([self.world.program], lang, tag="tavro")

    def install_default_browser(self):
        """Makes record_open.py the home's default handler for web and mail
        addresses; gives the file it records them in."""
        record = self.home.root / "opened.txt"
        (self.home.applications / "tavro-test-browser.desktop").write_text(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Test browser\n"
            f"Exec={PYTHON} {FIXTURES / 'record_open.py'} {record} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
            "NoDisplay=true\n")
        (self.home.config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            "x-scheme-handler/http=tavro-test-browser.desktop\n"
            "x-scheme-handler/https=tavro-test-browser.desktop\n"
            "x-scheme-handler/mailto=tavro-test-browser.desktop\n")
        return record

    def wait_main_window(self, program):
        try:
            return self.screen.wait_window(PRODUCT_NAME, WINDOW_TIMEOUT, alive=program.running)
        except TimeoutError as error:
            self.fail(f"{error}; the program's output:\n{program.output()[-3000:]}")
