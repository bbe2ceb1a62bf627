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

async function outcomeOf(command, args) {
  try {
    return { ok: true, value: await window.__tavroInternals.invoke(command, args) };
  } catch (error) {
    return { ok: false, error: String(error && error.message) };
  }
}

window.tavroProbeCommands = async function (role) {
  const results = {};
  if (window.__tavroInternals) {
    for (const [command, args] of COMMAND_PROBES) results[command] = await outcomeOf(command, args);
  }
  return tavroReport({
    event: "commands",
    role,
    topLevel: window.top === window,
    internals: typeof window.__tavroInternals,
    results,
  });
};

// Waits until the test lets the page go on (the test service holds the answer).
window.tavroGate = function () {
  return fetch("/commands/go", { cache: "no-store" });
};
