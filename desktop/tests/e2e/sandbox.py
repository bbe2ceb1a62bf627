"""The private world the end-to-end tests run in.

Everything here runs inside fresh user, mount and network namespaces (a
script enters them through main_in_namespaces), so the changes below are seen
by the tests' own processes only:

- the network: loopback up, plus a veth pair with a link-local address so
  that GLib's resolver (which asks with AI_ADDRCONFIG) returns IPv4 answers;
- /etc/hosts mapping the test hosts to 127.0.0.1;
- a test certificate authority made with openssl, appended to the system
  CA bundle, which is bind-mounted over the system's;
- an X server (Xvfb on a free display) with a window manager that honours
  size hints;
- one home folder per test, with its own XDG folders and Downloads folder.
"""

import argparse
import dataclasses
import os
import pathlib
import shutil
import subprocess
import sys
import time

SERVICE_HOST = "tavro.test"
TEST_HOSTS = (SERVICE_HOST, "www." + SERVICE_HOST, "other.test")
SYSTEM_CA_BUNDLE = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")
SCREEN_SIZE = (1920, 1200)
INSIDE_FLAG = "--inside-namespace"


class SandboxError(RuntimeError):
    pass


def add_inside_flag(parser):
    """The hidden flag that marks a script started again inside the namespaces."""
    parser.add_argument(INSIDE_FLAG, action="store_true", help=argparse.SUPPRESS)


def main_in_namespaces(script, arguments, run):
    """Ends the process with the status of run(arguments), run inside fresh
    user, mount and network namespaces: started outside them (without the
    flag of add_inside_flag), the script starts itself again inside them
    (`unshare -r -m -n`), with the same arguments and the flag."""
    if not arguments.inside_namespace:
        command = ["unshare", "--map-root-user", "--mount", "--net", "--",
                   sys.executable, str(pathlib.Path(script).resolve()), INSIDE_FLAG, *sys.argv[1:]]
        os.execvp(command[0], command)
    sys.exit(run(arguments))


def run(*command, timeout=30, **kwargs):
    """Runs a set-up command and fails loudly with its output."""
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)
    if done.returncode != 0:
        raise SandboxError(f"{' '.join(map(str, command))} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def wait_until(probe, timeout, interval=0.05, what="condition"):
    """Polls probe() until it returns something truthy; bounded by timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def is_fresh_network_namespace():
    """True when loopback is the only network interface, as in a new namespace."""
    lines = pathlib.Path("/proc/self/net/dev").read_text().splitlines()[2:]
    return [line.split(":")[0].strip() for line in lines] == ["lo"]


def bring_up_network():
    run("ip", "link", "set", "lo", "up")
    run("ip", "link", "add", "tavro0", "type", "veth", "peer", "name", "tavro1")
    run("ip", "addr", "add", "169.254.77.1/32", "dev", "tavro0")
    run("ip", "link", "set", "tavro0", "up")
    run("ip", "link", "set", "tavro1", "up")
    # With no default route GLib's network monitor, and so the web view's
    # navigator.onLine, reports the machine offline, and live pages show the
    # offline screen over their content.
    run("ip", "route", "add", "default", "dev", "tavro0")


def bind_over(source, target):
    run("mount", "--bind", str(source), str(target))


@dataclasses.dataclass(frozen=True)
class Certificates:
    ca_cert: pathlib.Path
    server_cert: pathlib.Path
    server_key: pathlib.Path
    server_spki_sha256: str  # base64, as browsers' SPKI allow-lists take it


def make_certificates(folder, hosts):
    """A test CA and one server certificate for all test hosts, signed by it."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_cert = folder / "ca.key", folder / "ca.crt"
    key, csr, cert = folder / "server.key", folder / "server.csr", folder / "server.crt"
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    run("openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca_cert, "-days", "2",
        "-subj", "/CN=Tavro end-to-end test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", f"/CN={hosts[0]}")
    extensions = folder / "server.ext"
    extensions.write_text(
        "basicConstraints=CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n"
        "subjectAltName=" + ",".join(f"DNS:{h}" for h in hosts) + "\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", extensions)
    return Certificates(ca_cert, cert, key, spki_sha256(cert))


def spki_sha256(cert):
    public_key = subprocess.run(["openssl", "x509", "-in", str(cert), "-noout", "-pubkey"],
                                capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=public_key,
                         capture_output=True, check=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            capture_output=True, check=True).stdout
    return subprocess.run(["base64", "-w0"], input=digest, capture_output=True, check=True).stdout.decode()


@dataclasses.dataclass(frozen=True)
class Home:
    """One test's home folder and its XDG folders."""
    root: pathlib.Path

    @property
    def home(self):
        return self.root / "home"

    @property
    def config(self):
        return self.home / ".config"

    @property
    def data(self):
        return self.home / ".local" / "share"

    @property
    def cache(self):
        return self.home / ".cache"

    @property
    def runtime(self):
        return self.root / "runtime"

    @property
    def downloads(self):
        return self.home / "Downloads"

    @property
    def applications(self):
        return self.data / "applications"

    def create(self):
        for folder in (self.config, self.data, self.cache, self.downloads, self.applications):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
        (self.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        return self

    def environment(self, display, lang):
        """A clean environment for a program of this home, with LANG as given."""
        keep = {k: v for k, v in os.environ.items() if k in ("PATH", "TERM", "TZ")}
        return keep | {
            "HOME": str(self.home),
            "USER": "tester",
            "LOGNAME": "tester",
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "DISPLAY": display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": lang,
        }


class Display:
    """Xvfb on a free display number, with openbox managing its windows."""

    def __init__(self, log_folder):
        self._log_folder = log_folder
        self._xvfb = None
        self._wm = None
        self.name = None

    def start(self):
        read_end, write_end = os.pipe()
        width, height = SCREEN_SIZE
        log = open(self._log_folder / "xvfb.log", "wb")
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        self.name = ":" + self._read_display_number(read_end)
        self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.environment(),
                                    stdout=log, stderr=log)
        wait_until(self._window_manager_running, 15, what="the window manager")
        return self

    def _read_display_number(self, read_end):
        with os.fdopen(read_end, "r") as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise SandboxError("Xvfb did not report a display number")
        return number

    def _window_manager_running(self):
        if self._wm.poll() is not None:
            raise SandboxError("openbox ended at start")
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.environment(),
                              capture_output=True, text=True)
        return "window id" in root.stdout

    def environment(self):
        return {"PATH": os.environ["PATH"], "DISPLAY": self.name, "HOME": str(self._log_folder)}

    def stop(self):
        for process in (self._wm, self._xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Sandbox:
    """The whole test world; enter() once, at the start of the run."""

    def __init__(self, root, artifacts):
        self.root = pathlib.Path(root)
        self.artifacts = pathlib.Path(artifacts)
        self.certificates = None
        self.display = Display(self.root)
        self._homes = 0

    def enter(self):
        if not is_fresh_network_namespace():
            raise SandboxError("not inside a fresh network namespace: enter through main_in_namespaces")
        self.artifacts.mkdir(parents=True, exist_ok=True)
        bring_up_network()
        self._install_hosts()
        self.certificates = make_certificates(self.root / "tls", TEST_HOSTS)
        self._install_ca_bundle()
        self.display.start()
        return self

    def _install_hosts(self):
        hosts = self.root / "hosts"
        hosts.write_text("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 " + " ".join(TEST_HOSTS) + "\n")
        bind_over(hosts, "/etc/hosts")

    def _install_ca_bundle(self):
        bundle = self.root / "ca-certificates.crt"
        shutil.copyfile(SYSTEM_CA_BUNDLE, bundle)
        with bundle.open("a") as out:
            out.write("\n" + self.certificates.ca_cert.read_text())
        bind_over(bundle, SYSTEM_CA_BUNDLE)

    def new_home(self, name):
        self._homes += 1
        return Home(self.root / "homes" / f"{self._homes:02d}-{name}").create()

    def close(self):
        self.display.stop()
