#!/usr/bin/env python3
"""Runs the end-to-end tests.

Started normally, it starts itself again inside new user, mount and network
namespaces (`unshare -r -m -n`), where it sets up the sandbox, starts the test
service and runs the tests; it ends with the line "N passed, N failed" and a
non-zero exit status when a test failed.

    run_tests.py --program build/e2e/bin/tavro --update-driver build/e2e/bin/tavro_update_driver
                 --keys DIR --artifacts DIR [TEST ...]

TEST names a module, class or test (e.g. test_main_window.StartPage); the
default is every test_*.py module here. Without --program only the sandbox's
own checks can pass; without --update-driver the tests of the updater's
download and verification are skipped.
"""

import argparse
import faulthandler
import pathlib
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from sandbox import add_inside_flag, main_in_namespaces  # noqa: E402
TEST_TIME_LIMIT = 300  # seconds; every wait inside a test is bounded well below this


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", type=pathlib.Path, help="the program under test")
    parser.add_argument("--update-driver", type=pathlib.Path,
                        help="the driver of the program's self-update plug-in, built with the program")
    parser.add_argument("--keys", type=pathlib.Path, help="folder with the update signing key pair")
    parser.add_argument("--artifacts", type=pathlib.Path, default=pathlib.Path("build/e2e/artifacts"),
                        help="where screenshots and logs are kept")
    parser.add_argument("--keep", action="store_true", help="keep the sandbox's temporary folder")
    add_inside_flag(parser)
    parser.add_argument("tests", nargs="*", help="tests to run (module, module.Class or module.Class.test)")
    return parser.parse_args()


def load_tests(names):
    loader = unittest.TestLoader()
    if names:
        return loader.loadTestsFromNames(names)
    modules = sorted(p.stem for p in HERE.glob("test_*.py"))
    return loader.loadTestsFromNames(modules)


class Summary(unittest.TextTestResult):
    """The usual verbose report with each test's time, then one closing line of counts."""

    def startTest(self, test):
        self._started = time.monotonic()
        # a test that hangs shows where, and ends the run instead of the CI's clock
        faulthandler.dump_traceback_later(TEST_TIME_LIMIT, exit=True)
        super().startTest(test)

    def stopTest(self, test):
        faulthandler.cancel_dump_traceback_later()
        super().stopTest(test)
        self.stream.writeln(f"    ({time.monotonic() - self._started:.1f} s)")

    def summary_line(self):
        failed = len(self.failures) + len(self.errors) + len(self.unexpectedSuccesses)
        passed = self.testsRun - failed - len(self.skipped) - len(self.expectedFailures)
        line = f"{passed} passed, {failed} failed"
        if self.skipped:
            line = f"{len(self.skipped)} skipped; " + line
        return failed, line


def run(arguments):
    faulthandler.register(signal.SIGUSR1)
    from harness import E2ETest, World
    from sandbox import Sandbox
    from screen import Screen
    from service import Service

    artifacts = arguments.artifacts.resolve()
    shutil.rmtree(artifacts, ignore_errors=True)
    artifacts.mkdir(parents=True)
    root = pathlib.Path(tempfile.mkdtemp(prefix="tavro-e2e-"))
    sandbox = Sandbox(root, artifacts)
    service = None
    try:
        sandbox.enter()
        service = Service(sandbox.certificates, artifacts / "service.log")
        E2ETest.world = World(
            sandbox=sandbox, service=service, screen=Screen(sandbox.display.name, artifacts),
            program=arguments.program.resolve() if arguments.program else None,
            update_driver=arguments.update_driver.resolve() if arguments.update_driver else None,
            keys=arguments.keys.resolve() if arguments.keys else None, artifacts=artifacts)
        suite = load_tests(arguments.tests)
        result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=Summary).run(suite)
        failed, line = result.summary_line()
    finally:
        if service is not None:
            service.close()
        sandbox.close()
        if arguments.keep:
            print(f"sandbox kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print(line)
    return 1 if failed else 0


def main():
    main_in_namespaces(__file__, parse_arguments(), run)


if __name__ == "__main__":
    main()
