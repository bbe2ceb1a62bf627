// Page commands as a service page would send them, each one's outcome
// reported to the test service.
const COMMAND_PROBES = [
  ["notification.is_permission_granted", {}],
  ["window.set_badge_count", { count: 3 }],
  ["app.get_version", {}],
  ["window.get_title", {}],
  ["updater.check", {}],
  ["dialog.open_file", {}],
  ["opener.open_url", { url: "file:///etc/hostname" }],
];

async function outcomeOf(invoke, command, args) {
  try {
    return { ok: true, value: await invoke(command, args) };
  } catch (error) {
    return { ok: false, error: String(error && error.message) };
  }
}

async function outcomesOf(invoke) {
  const results = {};
  if (typeof invoke === "function") {
    for (const [command, args] of COMMAND_PROBES) results[command] = await outcomeOf(invoke, command, args);
  }
  return results;
}

// The members of the page-bridge object, and a call through two of them.
async function bridgeOf(bridge) {
  if (typeof bridge !== "object" || bridge === null) return null;
  const call = (member, method) => outcomeOf((m) => bridge[m][method](), member);
  return {
    members: Object.keys(bridge).sort(),
    results: {
      "notification.isPermissionGranted": await call("notification", "isPermissionGranted"),
      "updater.check": await call("updater", "check"),
    },
  };
}

window.tavroProbeCommands = async function (role) {
  const internals = window.__tavroInternals;
  return tavroReport({
    event: "commands",
    role,
    topLevel: window.top === window,
    internals: typeof internals,
    results: await outcomesOf(internals && internals.invoke),
    bridge: await bridgeOf(window.__tavroBridge),
  });
};

// A page that keeps the command function of a child frame of its own origin,
// sends the child to another document (target) and calls the kept function
// there: it must speak for no document but the one it was made for.
window.tavroProbeKeptFunction = async function (role, target) {
  const child = document.createElement("iframe");
  document.body.appendChild(child);
  const internals = child.contentWindow.__tavroInternals;
  const kept = internals && internals.invoke;
  await new Promise((resolve) => {
    child.addEventListener("load", resolve, { once: true });
    setTimeout(resolve, 5000);
    child.src = target;
  });
  return tavroReport({
    event: "commands",
    role,
    topLevel: window.top === window,
    internals: typeof kept === "function" ? "object" : typeof internals,
    results: await outcomesOf(kept),
  });
};

// Whether this page can load an image of the given address.
window.tavroProbeImage = function (address) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("blocked");
    image.src = address;
  });
};

// Waits until the test lets the page past the named gate (the test service
// holds the answer).
window.tavroGate = function (name = "go") {
  return fetch("/commands/" + name, { cache: "no-store" });
};
